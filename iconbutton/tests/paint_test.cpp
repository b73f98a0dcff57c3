// IconButton drawing into a memory DC with a 32-bit DIB section: frames in
// both looks, focus mark, pushed-in face shift, outline inversion, disabled
// hatch, icon faces, labels, the parent's background and the shared GDI objects.
#include "iconbutton/tests/harness.h"

#include "iconbutton/paint.h"
#include "iconbutton/tests/test_resources.h"
#include "iconbutton/ui_settings.h"

#include <vector>

// A top-down 32-bit DIB selected into a memory DC.
struct Canvas {
    // Width and height in pixels. The constructor body sizes the bitmap from them, and At uses w
    // as the row stride.
    int w, h;
    HDC dc;
    HBITMAP bitmap;
    // The bitmap that came with the DC, kept so that the destructor can put it back.
    HGDIOBJ old;
    // Points into the DIB section's own memory, so it lives exactly as long as bitmap and is not
    // freed separately.
    DWORD *bits;

    // Builds the surface and fills it with one colour. The object owns its DC and bitmap, so hand
    // it around by reference: a plain copy would share the handles and release them twice.
    Canvas(int width, int height, COLORREF fill) : w(width), h(height)
    {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = w;
        // The negative height puts row 0 at the top. With 32-bit pixels the rows have no padding,
        // so pixel (x, y) is simply bits[y * w + x].
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        dc = CreateCompatibleDC(NULL);
        bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, (void **)&bits, NULL, 0);
        old = SelectObject(dc, bitmap);
        // A COLORREF holds red in its low byte, while a 32-bit DIB holds blue there, so the
        // channels are swapped on the way in. RGB(1, 2, 3) is 0x030201 as a COLORREF and is stored
        // as 0x010203.
        for (int i = 0; i < w * h; i++)
            bits[i] = (GetRValue(fill) << 16) | (GetGValue(fill) << 8) | GetBValue(fill);
    }
    ~Canvas()
    {
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF At(int x, int y) const
    {
        // GDI may batch drawing calls. Without the flush, the memory read below could still hold
        // pixels from before the last call.
        GdiFlush();
        // There is no bounds check: x must be in 0..w-1 and y in 0..h-1. The top byte of the pixel
        // is dropped below, since GDI does not keep it meaningful.
        DWORD v = bits[y * w + x];
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    RECT Rect() const { return { 0, 0, w, h }; }
};

// The usual fill of a canvas before painting. A pixel that still reads 010203 afterwards was left
// alone by the paint code, which several cases expect.
static const COLORREF MARKER = RGB(1, 2, 3);
static const COLORREF RED = RGB(255, 0, 0), BLUE = RGB(0, 0, 255), BLACK = RGB(0, 0, 0);
static const COLORREF GREEN = RGB(0, 255, 0), MAGENTA = RGB(255, 0, 255);

// Writes the channels in the order RRGGBB, so RED reads FF0000 in a failure message. Printing the
// raw COLORREF would show 0000FF.
static std::string Hex(COLORREF c)
{
    char s[16];
    snprintf(s, sizeof(s), "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return s;
}

// Colours named in the tables.
enum Colour { FACE, HIGH, SHADOW, FRAME, INV_FACE, C_BLACK, C_RED, C_CYAN, C_BLUE, C_YELLOW, C_MARKER };

// Turns a table name into a colour at run time. The tables are static and system colours depend on
// the user's settings, so the lookup has to wait until a pixel is compared.
static COLORREF Resolve(Colour c)
{
    switch (c) {
    case FACE: return GetSysColor(COLOR_BTNFACE);
    case HIGH: return GetSysColor(COLOR_BTNHIGHLIGHT);
    case SHADOW: return GetSysColor(COLOR_BTNSHADOW);
    case FRAME: return GetSysColor(COLOR_WINDOWFRAME);
    // The XOR flips all three channels, which is what an inverted face looks like: C0C0C0 becomes
    // 3F3F3F.
    case INV_FACE: return GetSysColor(COLOR_BTNFACE) ^ 0xFFFFFF;
    case C_BLACK: return BLACK;
    case C_RED: return RED;
    case C_CYAN: return RGB(0, 255, 255);
    case C_BLUE: return BLUE;
    case C_YELLOW: return RGB(255, 255, 0);
    case C_MARKER: return MARKER;
    }
    return MARKER;
}

struct Px {
    int x, y;
    Colour colour;
};

// Walks the table until an entry with a negative x and reports all wrong pixels together, so one
// run shows the shape of a broken frame. A table that lacks END would be read past its last entry.
static ::testing::AssertionResult PixelsAre(const Canvas &c, const Px *px)
{
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    int bad = 0;
    for (; px->x >= 0; px++) {
        COLORREF want = Resolve(px->colour), got = c.At(px->x, px->y);
        if (want != got) {
            // The result switches to failure at the first mismatch and not again, because a second
            // assignment would discard the lines already streamed into it.
            if (!bad++)
                result = ::testing::AssertionFailure();
            result << "(" << px->x << "," << px->y << ") expected " << Hex(want) << " got " << Hex(got) << "\n";
        }
    }
    return result;
}

// The UI settings are global to the process, so they are cleared both before and after a test. A
// look, font or icon module set by one test therefore does not leak into the next.
class Paint : public ButtonTest {
protected:
    void SetUp() override
    {
        ButtonTest::SetUp();
        SetUiSettings(NULL, NULL, NULL, 0);
    }
    void TearDown() override
    {
        SetUiSettings(NULL, NULL, NULL, 0);
        ButtonTest::TearDown();
    }
    // Paints straight into the canvas, without a WM_PAINT. The rectangle covers the whole canvas,
    // so tests create the canvas in the size of the button. The checked and pressed states come in
    // as arguments; style, control ID and focus belong to the window.
    void Draw(Canvas &c, HWND b, WORD check, int pressed)
    {
        RECT r = c.Rect();
        PaintIconButton(c.dc, b, &r, check, pressed);
    }
};

enum { S = 20 };
// Terminator for pixel tables. PixelsAre stops on the negative x before it looks at the colour, so
// FACE here has no effect.
#define END { -1, -1, FACE }

// One painting and the pixels expected from it. The px array must have room for END: the first row
// has 23 pixels plus END and fills all 24 places. Unused places are zero, which reads as a valid
// pixel (0, 0, FACE) and does not end the walk.
struct FrameCase {
    const char *what;
    int look;
    DWORD style;
    int focus;
    WORD check;
    int pressed;
    Px px[24];
};

// 20 by 20 buttons without a face: L = T = 0, R = B = 19.
static const FrameCase frameCases[] = {
    { "up", 0, WS_TABSTOP, 0, 0, 0, {
        {0, 0, FACE}, {19, 0, FACE}, {0, 19, FACE}, {19, 19, FACE},             // cut corners
        {1, 0, FRAME}, {18, 0, FRAME}, {19, 1, FRAME}, {19, 18, FRAME},
        {0, 1, FRAME}, {0, 18, FRAME}, {1, 19, FRAME}, {18, 19, FRAME},
        {1, 18, HIGH}, {1, 1, HIGH}, {17, 1, HIGH}, {18, 1, SHADOW}, {18, 18, SHADOW}, {2, 18, SHADOW},
        {2, 17, HIGH}, {16, 2, HIGH}, {17, 2, SHADOW}, {3, 17, SHADOW}, {3, 3, FACE}, END } },
    { "pressed without the focus is up", 0, WS_TABSTOP, 0, 0, 1, {
        {1, 1, HIGH}, {18, 18, SHADOW}, {2, 2, HIGH}, {17, 17, SHADOW}, {10, 10, FACE}, END } },
    { "focus", 0, WS_TABSTOP, 1, 0, 0, {
        {0, 0, FACE}, {1, 0, FRAME},
        {1, 1, FRAME}, {18, 1, FRAME}, {18, 18, FRAME}, {1, 18, FRAME},             // full outline
        {2, 17, HIGH}, {2, 2, HIGH}, {17, 2, SHADOW}, {17, 17, SHADOW},
        {3, 3, HIGH}, {16, 3, SHADOW}, {16, 16, SHADOW}, {3, 16, HIGH}, {4, 4, FACE}, END } },
    { "focus without WS_TABSTOP is not shown", 0, 0, 1, 0, 0, {
        {1, 1, HIGH}, {18, 18, SHADOW}, END } },
    { "checked", 0, WS_TABSTOP, 0, 1, 0, {
        {0, 0, HIGH}, {19, 19, HIGH}, {1, 0, FRAME}, {19, 1, FRAME},
        {1, 18, FRAME}, {1, 1, FRAME}, {18, 1, FRAME},
        {2, 18, SHADOW}, {2, 2, SHADOW}, {18, 2, SHADOW},
        {18, 3, HIGH}, {18, 18, HIGH}, {17, 17, HIGH}, {3, 3, HIGH}, END } },
    { "pressed with the focus", 0, WS_TABSTOP, 1, 0, 1, {
        {1, 1, FRAME}, {18, 18, FRAME},
        {2, 17, FRAME}, {2, 2, FRAME}, {17, 2, FRAME},
        {3, 17, SHADOW}, {3, 3, SHADOW}, {17, 3, SHADOW},
        {17, 17, HIGH}, {17, 4, HIGH}, {4, 4, HIGH}, END } },
    { "checked, disabled: raised, face fill", 0, WS_TABSTOP | IBS_GRAYED, 0, 1, 0, {
        {0, 0, FACE}, {1, 1, HIGH}, {18, 18, SHADOW}, {2, 2, HIGH}, {17, 17, SHADOW}, {10, 10, FACE}, END } },
    { "second look, up", 1, WS_TABSTOP, 0, 0, 0, {
        {19, 0, FRAME}, {19, 19, FRAME}, {0, 19, FRAME},
        {0, 0, HIGH}, {18, 0, HIGH}, {0, 18, HIGH},
        {18, 1, SHADOW}, {18, 18, SHADOW}, {1, 18, SHADOW},
        {1, 1, FACE}, {17, 1, FACE}, {1, 17, FACE}, {2, 2, FACE}, END } },
    { "second look, focus not shown", 1, WS_TABSTOP, 1, 0, 0, {
        {0, 0, HIGH}, {19, 19, FRAME}, {1, 1, FACE}, {18, 18, SHADOW}, END } },
    { "second look, checked", 1, WS_TABSTOP, 0, 1, 0, {
        {19, 0, HIGH}, {19, 19, HIGH}, {0, 19, HIGH},
        {0, 0, FRAME}, {18, 0, FRAME}, {0, 18, FRAME},
        {18, 1, FACE}, {18, 18, FACE}, {1, 18, FACE},
        {1, 1, SHADOW}, {17, 1, SHADOW}, {1, 17, SHADOW}, {2, 2, HIGH}, END } },
};

TEST_F(Paint, Frames)
{
    for (const FrameCase &fc : frameCases) {
        SCOPED_TRACE(fc.what);
        // The look is a global setting and not a property of the button, so it is set anew for
        // each row.
        SetUiSettings(NULL, NULL, NULL, fc.look);
        HWND b = CreateButton(fc.style, 210, 0, 0, S, S);
        // Focus is given explicitly in both cases, so a row does not depend on where the previous
        // row or the creation of the button left it.
        SetFocus(fc.focus ? b : harness.parent);
        Canvas c(S, S, MARKER);
        Draw(c, b, fc.check, fc.pressed);
        EXPECT_TRUE(PixelsAre(c, fc.px));
        DestroyWindow(b);
    }
}

// One bitmap-face painting. The down state comes from check alone, as the test passes 0 for
// pressed. The face covers 6 to 13 in both directions, since 10 - 4 = 6; moved down by 2 it covers
// 8 to 15.
struct FaceCase {
    const char *what;
    DWORD style;
    WORD check;
    Px px[12];
};

// The 8 by 8 test face (red top-left pixel, blue elsewhere) centred at (10, 10).
static const FaceCase faceCases[] = {
    { "up", IBS_BITMAP, 0, {
        {6, 6, C_RED}, {7, 7, C_BLUE}, {13, 13, C_BLUE}, {5, 5, FACE}, {14, 14, FACE}, END } },
    { "down moves 2 right and 2 down", IBS_BITMAP, 1, {
        {8, 8, C_RED}, {9, 9, C_BLUE}, {15, 15, C_BLUE}, {6, 6, HIGH}, {7, 7, HIGH}, END } },
    { "disabled never moves", IBS_BITMAP | IBS_GRAYED, 1, {
        {6, 6, C_RED}, {7, 7, C_BLUE}, {2, 2, HIGH}, END } },
    { "outline, up", IBS_BITMAP | IBS_OUTLINE, 0, {
        {0, 0, C_BLACK}, {19, 0, C_BLACK}, {19, 19, C_BLACK}, {0, 19, C_BLACK}, {10, 0, C_BLACK},
        {1, 1, FACE}, {18, 18, FACE}, {6, 6, C_RED}, END } },
    { "outline, down: inside inverted, face not moved", IBS_BITMAP | IBS_OUTLINE, 1, {
        {0, 0, C_BLACK}, {19, 19, C_BLACK}, {10, 19, C_BLACK},
        {1, 1, INV_FACE}, {18, 18, INV_FACE}, {6, 6, C_CYAN}, {7, 7, C_YELLOW}, END } },
    { "centre button: flat, outlined, disabled", 0x58010106 & ~WS_VISIBLE, 0, {
        {0, 0, C_BLACK}, {19, 19, C_BLACK}, {1, 1, C_MARKER}, {3, 3, C_MARKER}, {6, 6, C_RED},
        {7, 7, C_BLUE}, END } },
};

TEST_F(Paint, BitmapFaces)
{
    for (const FaceCase &fc : faceCases) {
        SCOPED_TRACE(fc.what);
        // The control ID doubles as the resource ID of the face bitmap, so passing
        // TEST_FACE_BITMAP as the ID is what selects the picture.
        HWND b = CreateButton(WS_TABSTOP | fc.style, TEST_FACE_BITMAP, 0, 0, S, S);
        Canvas c(S, S, MARKER);
        Draw(c, b, fc.check, 0);
        EXPECT_TRUE(PixelsAre(c, fc.px));
        DestroyWindow(b);
    }
}

TEST_F(Paint, MissingBitmapLeavesNoFace)
{
    // No bitmap is expected under ID 299. The button must still get its normal background where
    // the picture would have been, instead of keeping the marker colour.
    HWND b = CreateButton(WS_TABSTOP | IBS_BITMAP, 299, 0, 0, S, S);
    Canvas c(S, S, MARKER);
    Draw(c, b, 0, 0);
    const Px px[] = { {6, 6, FACE}, {10, 10, FACE}, END };
    EXPECT_TRUE(PixelsAre(c, px));
}

// One combination of the three inputs that decide the icon: the control ID, the word stored in the
// window, and whether a module to load icons from is set.
struct IconCase {
    int id;
    WORD iconWord;
    int module;
    COLORREF centre;    // 0xFFFFFFFF: the face colour
};

TEST_F(Paint, IconFaces)
{
    static const IconCase cases[] = {
        { 211, 0, 1, GREEN },                   // icon 1 for a button with a control ID
        { 211, TEST_ICON_OWN, 1, GREEN },       // icon 1 comes first
        { 0, TEST_ICON_OWN, 1, MAGENTA },       // no control ID: the icon word
        { 0, 0, 1, 0xFFFFFFFF },
        { 211, TEST_ICON_OWN, 0, 0xFFFFFFFF },  // no icon module
    };
    for (const IconCase &ic : cases) {
        SCOPED_TRACE(testing::Message() << "id " << ic.id << " icon word " << ic.iconWord << " module " << ic.module);
        SetUiSettings(NULL, NULL, ic.module ? GetModuleHandleA(NULL) : NULL, 0);
        HWND b = CreateButton(WS_TABSTOP, ic.id, 0, 0, 40, 40);
        // The icon word lives in the window's extra bytes, so it can be set after creation as long
        // as that happens before the painting.
        SetWindowWord(b, IBW_ICONID, ic.iconWord);
        Canvas c(40, 40, MARKER);
        Draw(c, b, 0, 0);
        // RGB() leaves the top byte zero, so 0xFFFFFFFF cannot collide with a real colour and can
        // stand for a button without an icon.
        COLORREF want = ic.centre == 0xFFFFFFFF ? GetSysColor(COLOR_BTNFACE) : ic.centre;
        EXPECT_EQ(Hex(want), Hex(c.At(20, 20)));
        EXPECT_EQ(Hex(want), Hex(c.At(4, 4))) << "32 by 32 with its top-left corner at centre - 16";
        DestroyWindow(b);
    }
}

// A disabled button with an icon face: the 3-pixel border as drawn, inside it
// the checkerboard turns every other pixel white and ORs the rest with the frame colour.
static void CheckHatch(const Canvas &enabled, const Canvas &disabled, int border)
{
    // Expected pixels are derived from the enabled painting, so the check needs no knowledge of
    // the icon. Both canvases must have the same size and come from the same button in the same
    // state apart from IBS_GRAYED.
    COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
    // The count stops both loops after five wrong pixels, which keeps a completely wrong hatch
    // from flooding the log.
    int bad = 0;
    for (int y = 0; y < enabled.h && bad < 5; y++)
        for (int x = 0; x < enabled.w && bad < 5; x++) {
            COLORREF want = enabled.At(x, y);
            // With a 40-pixel side and a border of 3 the inside runs from 3 to 36. Pixel (3, 3)
            // has an even sum and must be white; (4, 3) has an odd sum and keeps its colour ORed
            // with the frame colour.
            int inside = x >= border && y >= border && x < enabled.w - border && y < enabled.h - border;
            if (inside)
                want = (x + y) % 2 == 0 ? RGB(255, 255, 255) : (want | frame);
            if (disabled.At(x, y) != want) {
                bad++;
                ADD_FAILURE() << "(" << x << "," << y << ") expected " << Hex(want) << " got " << Hex(disabled.At(x, y));
            }
        }
}

TEST_F(Paint, DisabledIconFaceIsHatchedInsideThreePixelBorder)
{
    SetUiSettings(NULL, NULL, GetModuleHandleA(NULL), 0);
    HWND b = CreateButton(WS_TABSTOP, 211, 0, 0, 40, 40);
    Canvas enabled(40, 40, MARKER), disabled(40, 40, MARKER);
    Draw(enabled, b, 0, 0);
    // Changing the style in place keeps the same window for both paintings, so IBS_GRAYED is the
    // one difference between them.
    SetWindowLongA(b, GWL_STYLE, GetWindowLongA(b, GWL_STYLE) | IBS_GRAYED);
    Draw(disabled, b, 0, 0);
    CheckHatch(enabled, disabled, 3);
}

TEST_F(Paint, HatchOfTinyButtonStaysInside)
{
    SetUiSettings(NULL, NULL, GetModuleHandleA(NULL), 0);
    // With a side of 5 and a border of 3 the inside would have to start at 3 and end before 2, so
    // it is empty. The disabled painting must then equal the enabled one; a hatch with a negative
    // size must not spill over the border.
    HWND b = CreateButton(WS_TABSTOP, 211, 0, 0, 5, 5);
    Canvas enabled(5, 5, MARKER), disabled(5, 5, MARKER);
    Draw(enabled, b, 0, 0);
    SetWindowLongA(b, GWL_STYLE, GetWindowLongA(b, GWL_STYLE) | IBS_GRAYED);
    Draw(disabled, b, 0, 0);
    CheckHatch(enabled, disabled, 3);
}

TEST_F(Paint, FlatDisabledIconFaceIsNotHatched)
{
    SetUiSettings(NULL, NULL, GetModuleHandleA(NULL), 0);
    HWND b = CreateButton(IBS_FLAT | IBS_GRAYED, 211, 0, 0, 40, 40);
    Canvas c(40, 40, MARKER);
    Draw(c, b, 0, 0);
    // The 32 by 32 icon covers 4 to 35, so (3, 3) and (36, 36) lie just outside it. They are also
    // the corners of the area a hatch would cover, and must keep the marker colour.
    const Px px[] = { {0, 0, C_MARKER}, {3, 3, C_MARKER}, {36, 36, C_MARKER}, END };
    EXPECT_TRUE(PixelsAre(c, px));
    EXPECT_EQ(Hex(GREEN), Hex(c.At(20, 20)));
}

// The answer is either a real brush handle or a small number, the Win32 convention of a system
// colour index plus 1. The plus 1 lets index 0, COLOR_SCROLLBAR, be told apart from a zero answer.
struct BackgroundCase {
    const char *what;
    LRESULT answer;     // the parent's answer to WM_CTLCOLORBTN; -2: a red brush
    COLORREF colour;    // 0xFFFFFFFF: system colour answer - 1
};

TEST_F(Paint, BackgroundFromParent)
{
    static const BackgroundCase cases[] = {
        { "16 is COLOR_BTNFACE + 1", 16, 0xFFFFFFFF },
        { "21 is COLOR_BTNHIGHLIGHT + 1", 21, 0xFFFFFFFF },
        { "1 is COLOR_SCROLLBAR + 1", 1, 0xFFFFFFFF },
        { "0 is the white stock brush", 0, RGB(255, 255, 255) },
        { "a brush of the parent", -2, RED },
    };
    HBRUSH red = CreateSolidBrush(RED);
    HWND b = CreateButton(IBS_FLAT, 210, 0, 0, S, S);
    for (const BackgroundCase &bc : cases) {
        SCOPED_TRACE(bc.what);
        // The red brush exists only at run time, so the static table holds -2 and the handle is
        // put in here.
        harness.ctlColorAnswer = bc.answer == -2 ? (LRESULT)red : bc.answer;
        COLORREF want = bc.colour == 0xFFFFFFFF ? GetSysColor((int)bc.answer - 1) : bc.colour;

        Canvas painted(S, S, MARKER);
        Draw(painted, b, 0, 0);
        EXPECT_EQ(Hex(want), Hex(painted.At(10, 10))) << "flat paint";
        EXPECT_EQ(Hex(want), Hex(painted.At(0, 0))) << "no frame";

        Canvas erased(S, S, MARKER);
        // Erasing goes through the window procedure rather than the paint function. Both must take
        // the same background from the parent, and the return value 1 tells Windows that the
        // background has been erased.
        EXPECT_EQ(1, SendMessageA(b, WM_ERASEBKGND, (WPARAM)erased.dc, 0));
        EXPECT_EQ(Hex(want), Hex(erased.At(19, 19))) << "WM_ERASEBKGND";
    }
    // The answer is reset before the brush is deleted, otherwise the harness would go on handing
    // out a dead handle.
    harness.ctlColorAnswer = CTLCOLOR_DEFAULT;
    DestroyWindow(b);
    DeleteObject(red);
}

TEST_F(Paint, CtlColorFallbackSetsWindowColours)
{
    HWND b = CreateButton(IBS_FLAT, 210, 0, 0, S, S);
    Canvas c(S, S, MARKER);
    // A zero answer means the parent supplied no brush. The fallback then has to set the DC's text
    // and background colours as well as return a brush.
    harness.ctlColorAnswer = 0;
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), GetCtlColorBrush(b, c.dc, CTLCOLOR_BTN));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), GetBkColor(c.dc));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), GetTextColor(c.dc));
    harness.ctlColorAnswer = 16;
    // The small number is passed through unchanged and not turned into a real brush, so callers
    // must use it where a system colour value is accepted.
    EXPECT_EQ((HBRUSH)16, GetCtlColorBrush(b, c.dc, CTLCOLOR_BTN));
    // The parent's answer is still 16 here, so getting the white brush shows that the parent was
    // not asked.
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), GetCtlColorBrush(b, c.dc, 7)) << "types above 6 ask nobody";
    harness.ctlColorAnswer = CTLCOLOR_DEFAULT;
}

// Bounding box of the pixels of one colour in the label's area.
static RECT FindColour(const Canvas &c, COLORREF colour)
{
    // The box starts inverted, so a colour that is not found leaves right at -1, less than left.
    // Callers can test for that.
    RECT box = { c.w, c.h, -1, -1 };
    // The margins keep the bevel out of the search. Its shadow lines have the same colour as
    // disabled text and would otherwise stretch the box.
    for (int y = 4; y < c.h - 4; y++)
        for (int x = 4; x < c.w - 20; x++)
            if (c.At(x, y) == colour) {
                box.left = x < box.left ? x : box.left;
                box.top = y < box.top ? y : box.top;
                box.right = x > box.right ? x : box.right;
                box.bottom = y > box.bottom ? y : box.bottom;
            }
    return box;
}

// One label state with the system colour index of its text and the expected move in pixels,
// applied both right and down. Unlike a bitmap face, the label of a disabled button still moves
// when checked.
struct LabelCase {
    const char *what;
    DWORD style;
    WORD check;
    int textColour;
    int shift;
};

TEST_F(Paint, LabelPositionAndColour)
{
    static const LabelCase cases[] = {
        { "up", 0, 0, COLOR_WINDOWTEXT, 0 },
        { "down", 0, 1, COLOR_WINDOWTEXT, 2 },
        { "disabled", IBS_GRAYED, 0, COLOR_BTNSHADOW, 0 },
        { "disabled and checked still moves", IBS_GRAYED, 1, COLOR_BTNSHADOW, 2 },
    };
    const int w = 120, h = 30;
    HWND b = CreateButton(WS_TABSTOP | IBS_LABEL, 210, 0, 0, w, h);
    SendMessageA(b, WM_SETTEXT, 0, (LPARAM)"IIII");
    SendMessageA(b, WM_SETFONT, (WPARAM)GetStockObject(ANSI_VAR_FONT), 0);
    // Measures the label in its resting state first. The rows compare against this box, so the
    // test does not rely on exact font metrics.
    Canvas reference(w, h, MARKER);
    Draw(reference, b, 0, 0);
    RECT up = FindColour(reference, GetSysColor(COLOR_WINDOWTEXT));
    // This has to be an assertion that ends the test: with an empty box the comparisons below
    // would mean nothing.
    ASSERT_GE(up.right, up.left) << "no text found";
    EXPECT_GE(up.left, 6);

    for (const LabelCase &lc : cases) {
        SCOPED_TRACE(lc.what);
        // The whole style is replaced, including the basic window bits, so that IBS_GRAYED from
        // one row does not linger in the next.
        SetWindowLongA(b, GWL_STYLE, WS_CHILD | WS_VISIBLE | WS_TABSTOP | IBS_LABEL | lc.style);
        Canvas c(w, h, MARKER);
        Draw(c, b, lc.check, 0);
        RECT box = FindColour(c, GetSysColor(lc.textColour));
        EXPECT_EQ(up.left + lc.shift, box.left);
        EXPECT_EQ(up.top + lc.shift, box.top);
        EXPECT_EQ(up.right - up.left, box.right - box.left);
    }
}

TEST_F(Paint, LabelFontChoice)
{
    HFONT own = (HFONT)GetStockObject(ANSI_VAR_FONT), label = (HFONT)GetStockObject(ANSI_FIXED_FONT);
    HWND b = CreateButton(IBS_LABEL, 210, 0, 0, 80, 24);
    Canvas c(80, 24, MARKER);
    // The font is the one piece of DC state that painting a label may leave changed, so the test
    // remembers the DC's own and follows it through three paintings on one canvas.
    HGDIOBJ initial = GetCurrentObject(c.dc, OBJ_FONT);
    Draw(c, b, 0, 0);
    EXPECT_EQ(initial, GetCurrentObject(c.dc, OBJ_FONT)) << "no font at all: the DC's own";
    SendMessageA(b, WM_SETFONT, (WPARAM)own, 0);
    Draw(c, b, 0, 0);
    EXPECT_EQ((HGDIOBJ)own, GetCurrentObject(c.dc, OBJ_FONT)) << "the font from WM_SETFONT stays selected";
    SetUiSettings(NULL, label, NULL, 0);
    Draw(c, b, 0, 0);
    EXPECT_EQ((HGDIOBJ)label, GetCurrentObject(c.dc, OBJ_FONT)) << "the label font comes first";
    // Puts the first font back before the canvas goes. The other two are stock fonts and need no
    // deletion.
    SelectObject(c.dc, initial);
}

struct StateCase {
    const char *what;
    DWORD style;
    WORD check;
    int look;
};

// Gives the DC values that a paint routine is unlikely to set itself, paints once, and expects
// them all back. The rows pick different drawing paths, since each path selects its own pens and
// brushes.
TEST_F(Paint, DcStateIsRestored)
{
    static const StateCase cases[] = {
        { "bevel, checked", WS_TABSTOP, 1, 0 },
        { "second look", WS_TABSTOP, 0, 1 },
        { "outline, checked", IBS_OUTLINE | IBS_BITMAP, 1, 0 },
        { "hatched icon with label", IBS_GRAYED | IBS_LABEL, 0, 0 },
    };
    HPEN pen = CreatePen(PS_SOLID, 1, RED);
    HBRUSH brush = CreateSolidBrush(BLUE);
    for (const StateCase &sc : cases) {
        SCOPED_TRACE(sc.what);
        SetUiSettings(NULL, NULL, GetModuleHandleA(NULL), sc.look);
        HWND b = CreateButton(sc.style, TEST_FACE_BITMAP, 0, 0, 40, 40);
        // With WS_TABSTOP in the first look the focus adds an extra outline, so that drawing is
        // covered too.
        SetFocus(b);
        Canvas c(40, 40, MARKER);
        SelectObject(c.dc, pen);
        SelectObject(c.dc, brush);
        SetTextColor(c.dc, RGB(1, 1, 1));
        SetBkColor(c.dc, RGB(2, 2, 2));
        SetBkMode(c.dc, OPAQUE);
        // Line drawing moves the current position, so it is checked along with the selected
        // objects.
        MoveToEx(c.dc, 7, 9, NULL);
        Draw(c, b, sc.check, 0);
        EXPECT_EQ((HGDIOBJ)pen, GetCurrentObject(c.dc, OBJ_PEN));
        EXPECT_EQ((HGDIOBJ)brush, GetCurrentObject(c.dc, OBJ_BRUSH));
        EXPECT_EQ(RGB(1, 1, 1), GetTextColor(c.dc));
        EXPECT_EQ(RGB(2, 2, 2), GetBkColor(c.dc));
        EXPECT_EQ(OPAQUE, GetBkMode(c.dc));
        POINT pos;
        GetCurrentPositionEx(c.dc, &pos);
        EXPECT_EQ(7, pos.x);
        EXPECT_EQ(9, pos.y);
        // The pen and brush are shared by all rows and deleted after the loop. Stock objects take
        // their place so that neither is still selected in a DC by then.
        SelectObject(c.dc, GetStockObject(BLACK_PEN));
        SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
        DestroyWindow(b);
    }
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST_F(Paint, CentredBitmapWithoutDcDoesNothing)
{
    HBITMAP bitmap = LoadBitmapA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(TEST_FACE_BITMAP));
    ASSERT_NE(nullptr, bitmap);
    // There is nothing to compare here: the call passes if it returns without a crash.
    DrawCentredBitmap(NULL, 10, 10, bitmap);
    Canvas c(S, S, MARKER);
    // The centre minus half the size gives 3 - 4 = -1, so the bitmap covers -1 to 6. Its red
    // corner pixel is clipped away, (0, 0) shows blue, and (7, 7) is the first pixel beyond it.
    DrawCentredBitmap(c.dc, 3, 3, bitmap);      // 8 by 8 at (-1, -1)
    EXPECT_EQ(Hex(BLUE), Hex(c.At(0, 0)));
    EXPECT_EQ(Hex(BLUE), Hex(c.At(6, 6)));
    EXPECT_EQ(Hex(MARKER), Hex(c.At(7, 7)));
    DeleteObject(bitmap);
}

// Reads the colour back from the GDI object itself. It is meaningful for solid brushes; for the
// pattern brush the test looks at the style instead.
static COLORREF BrushColour(HBRUSH brush)
{
    LOGBRUSH lb = {};
    GetObjectA(brush, sizeof(lb), &lb);
    return lb.lbColor;
}

static COLORREF PenColour(HPEN pen)
{
    LOGPEN lp = {};
    GetObjectA(pen, sizeof(lp), &lp);
    return lp.lopnColor;
}

// Checks the global set of pens and brushes that painting shares. It needs no window, hence no
// fixture, but it tears down and rebuilds state that other tests in the process use.
TEST(ButtonGdiObjectsTest, BuiltAtLoadInSystemColours)
{
    ButtonGdiObjects &g = buttonGdiObjects;
    ASSERT_NE(nullptr, g.faceBrush) << "constructed before main";
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), BrushColour(g.faceBrush));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), BrushColour(g.highlightBrush));
    LOGBRUSH lb = {};
    GetObjectA(g.patternBrush, sizeof(lb), &lb);
    EXPECT_EQ((UINT)BS_PATTERN, lb.lbStyle);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), PenColour(g.facePen));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), PenColour(g.shadowPen));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), PenColour(g.highlightPen));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWFRAME), PenColour(g.framePen));

    // Release clears the members, so the handle is copied first to be able to ask GDI about it
    // afterwards.
    HBRUSH oldFace = g.faceBrush;
    g.Release();
    EXPECT_EQ(nullptr, g.faceBrush);
    EXPECT_EQ(nullptr, g.framePen);
    // GetObjectType returns 0 for a handle that is no longer valid. The check comes before Build
    // because GDI may reuse the handle value for a new object.
    EXPECT_EQ(0, GetObjectType(oldFace)) << "deleted";
    g.Release();    // twice is harmless
    // Besides testing the rebuild, this restores the shared objects for tests that run later.
    g.Build();
    EXPECT_NE(nullptr, g.faceBrush);
    EXPECT_NE(nullptr, g.framePen);
}
