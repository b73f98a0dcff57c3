// IconButton drawing: background, face bitmap or icon, label, bevelled or
// outlined frame, focus mark, pushed-in and disabled looks.
#include "iconbutton/button_state.h"
#include "iconbutton/paint.h"
#include "iconbutton/ui_settings.h"

// Built when the module is loaded, before its attach code, and released
// after its detach code: a static of the module.
ButtonGdiObjects buttonGdiObjects;

ButtonGdiObjects::ButtonGdiObjects()
    : faceBrush(NULL), highlightBrush(NULL), patternBrush(NULL),
      facePen(NULL), shadowPen(NULL), highlightPen(NULL), framePen(NULL)
{
    Build();
}

ButtonGdiObjects::~ButtonGdiObjects()
{
    Release();
}

static HPEN SysColorPen(int index)
{
    return CreatePen(PS_SOLID, 1, GetSysColor(index));
}

void ButtonGdiObjects::Build()
{
    // A checkerboard whose top-left pixel is a 1 bit; monochrome rows are
    // word aligned, so one 16-bit word makes a row.
    static const WORD checkerboard[16] = {
        0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555,
        0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555,
    };
    Release();
    faceBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    highlightBrush = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
    HBITMAP pattern = CreateBitmap(16, 16, 1, 1, checkerboard);
    patternBrush = CreatePatternBrush(pattern);
    DeleteObject(pattern);
    facePen = SysColorPen(COLOR_BTNFACE);
    shadowPen = SysColorPen(COLOR_BTNSHADOW);
    highlightPen = SysColorPen(COLOR_BTNHIGHLIGHT);
    framePen = SysColorPen(COLOR_WINDOWFRAME);
}

void ButtonGdiObjects::Release()
{
    if (!faceBrush)
        return;
    DeleteObject(faceBrush);
    DeleteObject(highlightBrush);
    DeleteObject(patternBrush);
    DeleteObject(facePen);
    DeleteObject(shadowPen);
    DeleteObject(highlightPen);
    DeleteObject(framePen);
    faceBrush = highlightBrush = patternBrush = NULL;
    facePen = shadowPen = highlightPen = framePen = NULL;
}

// Lines and polylines: each segment covers its start and stops short of its end.
static void Line(HDC dc, int x0, int y0, int x1, int y1)
{
    MoveToEx(dc, x0, y0, NULL);
    LineTo(dc, x1, y1);
}

static void Polyline3(HDC dc, int x0, int y0, int x1, int y1, int x2, int y2)
{
    MoveToEx(dc, x0, y0, NULL);
    LineTo(dc, x1, y1);
    LineTo(dc, x2, y2);
}

struct FrameEdges {
    int l, t, r, b;     // the outermost columns and rows, inclusive
    void Inward() { l++; t++; r--; b--; }
};

// Up: highlight top and left, shadow right and bottom. Down: a line along the
// top and left only, in the pen given, after which only the top-left corner moves in.
static void DrawBevelRing(HDC dc, FrameEdges *e, int down, HPEN downPen)
{
    if (!down) {
        SelectObject(dc, buttonGdiObjects.highlightPen);
        Polyline3(dc, e->l, e->b, e->l, e->t, e->r, e->t);
        SelectObject(dc, buttonGdiObjects.shadowPen);
        LineTo(dc, e->r, e->b);
        LineTo(dc, e->l, e->b);
        e->Inward();
    } else {
        SelectObject(dc, downPen);
        Polyline3(dc, e->l, e->b, e->l, e->t, e->r, e->t);
        LineTo(dc, e->r, e->t + 1);
        e->l++;
        e->t++;
    }
}

// Two full rings: right and bottom first, then left and top, no corner cut.
static void DrawFlatLookRing(HDC dc, const FrameEdges *e, HPEN rightBottom, HPEN topLeft)
{
    SelectObject(dc, rightBottom);
    Polyline3(dc, e->r, e->t, e->r, e->b, e->l - 1, e->b);
    SelectObject(dc, topLeft);
    Polyline3(dc, e->l, e->b - 1, e->l, e->t, e->r, e->t);
}

void DrawButtonFrame(HDC dc, const RECT *rect, int focus, int down)
{
    const ButtonGdiObjects &g = buttonGdiObjects;
    FrameEdges e = { rect->left, rect->top, rect->right - 1, rect->bottom - 1 };
    POINT oldPos;
    MoveToEx(dc, 0, 0, &oldPos);
    HGDIOBJ oldPen = SelectObject(dc, g.framePen);

    if (UiLookFlag() == 0) {
        // The outline without its four corner pixels.
        Line(dc, e.l + 1, e.t, e.r, e.t);
        Line(dc, e.r, e.t + 1, e.r, e.b);
        Line(dc, e.r - 1, e.b, e.l, e.b);
        Line(dc, e.l, e.b - 1, e.l, e.t);
        e.Inward();
        if (focus) {
            MoveToEx(dc, e.l, e.t, NULL);
            LineTo(dc, e.r, e.t);
            LineTo(dc, e.r, e.b);
            LineTo(dc, e.l, e.b);
            LineTo(dc, e.l, e.t);
            e.Inward();
        }
        DrawBevelRing(dc, &e, down, g.framePen);
        DrawBevelRing(dc, &e, down, g.shadowPen);
    } else {
        DrawFlatLookRing(dc, &e, down ? g.highlightPen : g.framePen, down ? g.framePen : g.highlightPen);
        e.Inward();
        DrawFlatLookRing(dc, &e, down ? g.facePen : g.shadowPen, down ? g.shadowPen : g.facePen);
    }

    SelectObject(dc, oldPen);
    MoveToEx(dc, oldPos.x, oldPos.y, NULL);
}

HBRUSH GetCtlColorBrush(HWND window, HDC dc, WORD ctlColorType)
{
    if (ctlColorType <= CTLCOLOR_STATIC) {
        HBRUSH brush = (HBRUSH)SendMessageA(GetParent(window), WM_CTLCOLORMSGBOX + ctlColorType,
                                            (WPARAM)dc, (LPARAM)window);
        if (brush)
            return brush;
    }
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return (HBRUSH)GetStockObject(WHITE_BRUSH);
}

void FillCtlColorBackground(HWND window, HDC dc, const RECT *rect, WORD ctlColorType)
{
    HBRUSH brush = GetCtlColorBrush(window, dc, ctlColorType);
    UINT_PTR value = (UINT_PTR)brush;
    // A parent may answer with a system colour index plus one instead of a brush.
    if (value >= 1 && value <= COLOR_BTNHIGHLIGHT + 1) {
        HBRUSH solid = CreateSolidBrush(GetSysColor((int)value - 1));
        FillRect(dc, rect, solid);
        DeleteObject(solid);
    } else {
        FillRect(dc, rect, brush);
    }
}

void DrawCentredBitmap(HDC dc, int cx, int cy, HBITMAP bitmap)
{
    if (!dc)
        return;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory)
        return;
    HGDIOBJ old = SelectObject(memory, bitmap);
    BITMAP info;
    if (old && GetObjectA(bitmap, sizeof(info), &info)) {
        int w = info.bmWidth, h = info.bmHeight;
        BitBlt(dc, cx - w / 2, cy - h / 2, w, h, memory, 0, 0, SRCCOPY);
    }
    if (old)
        SelectObject(memory, old);
    DeleteDC(memory);
}

void HatchDisabledFace(HDC dc, HWND window)
{
    if (!IsIconButtonDisabled(window))
        return;
    RECT r;
    GetClientRect(window, &r);
    InflateRect(&r, -3, -3);
    // A button of six pixels or less has nothing inside the border to hatch.
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    HGDIOBJ oldBrush = SelectObject(dc, buttonGdiObjects.patternBrush);
    COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 255));
    COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_WINDOWFRAME));
    // Pattern OR destination: 1 bits turn white, 0 bits take the frame colour in.
    PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0x00FA0089);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    SelectObject(dc, oldBrush);
}

// The icon of a button without IBS_BITMAP: icon 1 of the icon module for a
// button with a control ID, else the icon whose ID the button holds.
static HICON LoadFaceIcon(HWND window)
{
    HINSTANCE module = UiIconModule();
    if (!module)
        return NULL;
    HICON icon = NULL;
    if ((WORD)GetWindowLongA(window, GWL_ID) != 0)
        icon = LoadIconA(module, MAKEINTRESOURCEA(1));
    WORD iconId = IconButtonIconId(window);
    if (!icon && iconId != 0)
        icon = LoadIconA(module, MAKEINTRESOURCEA(iconId));
    return icon;
}

// Returns the icon drawn, or none for a bitmap face or no face at all.
static HICON DrawFace(HDC dc, HWND window, LONG style, int cx, int cy)
{
    if (style & IBS_BITMAP) {
        HINSTANCE instance = (HINSTANCE)GetWindowLongPtrA(window, GWLP_HINSTANCE);
        WORD id = (WORD)GetWindowLongA(window, GWL_ID);
        HBITMAP bitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(id));
        if (bitmap) {
            DrawCentredBitmap(dc, cx, cy, bitmap);
            DeleteObject(bitmap);
        }
        return NULL;
    }
    HICON icon = LoadFaceIcon(window);
    if (icon && DrawIcon(dc, cx - 16, cy - 16, icon))
        return icon;
    return NULL;
}

// The label stays in the font it selects; the text colour and mode are put back.
static void DrawLabel(HDC dc, HWND window, const RECT *rect, int down, int enabled, HICON faceIcon)
{
    HFONT font = UiLabelFont();
    if (!font)
        font = IconButtonFont(window);
    if (font)
        SelectObject(dc, font);

    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    char text[260];
    int length = GetWindowTextA(window, text, sizeof(text));

    int x = 6;
    int y = (rect->bottom - rect->top - metrics.tmInternalLeading - metrics.tmHeight + 1) / 2;
    if (down) {
        x += 2;
        y += 2;
    }
    int colour = (enabled || faceIcon) ? COLOR_WINDOWTEXT : COLOR_BTNSHADOW;
    COLORREF oldText = SetTextColor(dc, GetSysColor(colour));
    int oldMode = SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, x, y, text, length);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldText);
}

static void DrawOutline(HDC dc, const RECT *rect, int down)
{
    POINT oldPos;
    MoveToEx(dc, rect->left, rect->top, &oldPos);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    LineTo(dc, rect->right - 1, rect->top);
    LineTo(dc, rect->right - 1, rect->bottom - 1);
    LineTo(dc, rect->left, rect->bottom - 1);
    LineTo(dc, rect->left, rect->top);
    SelectObject(dc, oldPen);
    MoveToEx(dc, oldPos.x, oldPos.y, NULL);
    if (down) {
        RECT inside = *rect;
        InflateRect(&inside, -1, -1);
        InvertRect(dc, &inside);
    }
}

void PaintIconButton(HDC dc, HWND window, const RECT *rect, WORD check, int pressed)
{
    LONG style = GetWindowLongA(window, GWL_STYLE);
    int focused = GetFocus() == window;
    int enabled = (style & IB_DISABLED_MASK) == 0;
    int down = check != 0 || (pressed && focused);
    int sunk = down && enabled && !(style & IBS_OUTLINE);

    if (!(style & IBS_FLAT))
        FillRect(dc, rect, sunk ? buttonGdiObjects.highlightBrush : buttonGdiObjects.faceBrush);
    else if (enabled)
        FillCtlColorBackground(window, dc, rect, CTLCOLOR_BTN);

    int cx = (style & IBS_LABEL) ? rect->right - 16 : (rect->left + rect->right + 1) / 2;
    int cy = (rect->top + rect->bottom + 1) / 2;
    if (sunk) {
        cx += 2;
        cy += 2;
    }
    HICON faceIcon = DrawFace(dc, window, style, cx, cy);

    if (style & IBS_LABEL)
        DrawLabel(dc, window, rect, down, enabled, faceIcon);

    if (style & IBS_OUTLINE)
        DrawOutline(dc, rect, down);
    else if (!(style & IBS_FLAT))
        DrawButtonFrame(dc, rect, focused && (style & WS_TABSTOP), down && enabled);

    if (faceIcon && !enabled && !(style & IBS_FLAT))
        HatchDisabledFace(dc, window);
}

void PaintIconButtonWindow(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc)
        return;
    RECT client;
    GetClientRect(window, &client);
    WORD check = IconButtonCheck(window);
    int pressed = HasWordFlags(window, IBW_FLAGS, IBF_CAPTURED | IBF_ARMED);
    PaintIconButton(dc, window, &client, check, pressed);
    EndPaint(window, &ps);
}

void EraseIconButtonBackground(HWND window, HDC dc)
{
    RECT client;
    GetClientRect(window, &client);
    FillCtlColorBackground(window, dc, &client, CTLCOLOR_BTN);
}
