// The effect window's preview with real input: what it shows at each zoom is
// the written file's pixels, a drag chooses the rectangle that OK engraves,
// the preview settles on the newest render, and Cancel stops OK's run.
#include <gtest/gtest.h>
#include <math.h>
#include <string>
#include <vector>

#include "host/fxhost/testkit/images.h"
#include "host/fxhost/testkit/panel_process.h"
#include "tests/winlib/winlib.h"
#include <commctrl.h>

namespace {

// A drag with a button between points of a window's client area, each piece
// of input with a moment for the host's process.
void Drag(HWND window, Button button, POINT from, POINT to, int steps = 8,
          DWORD pause = kHostPause)
{
    DragMouse(ClientPoint(window, from.x, from.y), ClientPoint(window, to.x, to.y), button, steps,
              pause);
}

std::wstring Name(HWND window)
{
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

// ---- the effect window ----

struct Window {
    Child child;
    HWND host = NULL, panel = NULL, preview = NULL;
};

::testing::AssertionResult Open(Window &w, const std::wstring &folder, const Picture &in,
                                const std::wstring &extra)
{
    ::testing::AssertionResult opened = OpenWindow(w.child, folder, in, extra, &w.host, &w.panel);
    if (!opened)
        return opened;
    w.preview = FindWindowExW(w.host, NULL, L"fxhostpreview", NULL);
    if (!w.preview)
        return ::testing::AssertionFailure() << "no preview in the host window";
    return ::testing::AssertionSuccess();
}

// What the preview names itself once the newest render for the text and the
// rectangle is on screen at the zoom.
std::wstring Settled(const char *text, RECT r, const wchar_t *zoom)
{
    wchar_t name[200];
    _snwprintf(name, 200, L"Preview of \"%hs\" on %ld,%ld,%ld,%ld at %ls", text, r.left, r.top,
               r.right, r.bottom, zoom);
    return name;
}

::testing::AssertionResult WaitSettled(const Window &w, const std::wstring &name)
{
    if (WaitFor([&] { return Name(w.preview) == name; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the preview shows \"" << ::testing::PrintToString(Name(w.preview))
                                         << "\", not " << ::testing::PrintToString(name);
}

RECT Whole(const Picture &p)
{
    RECT r = {0, 0, p.width - 1, p.height - 1};
    return r;
}

// Writes the picture as the folder's in.png and opens the window on it with
// the extra arguments, waiting for its first render (on the whole image
// unless the extra arguments set a rectangle).
::testing::AssertionResult OpenOn(Window &w, const std::wstring &folder, const Picture &in,
                                  const std::wstring &extra, const char *text, RECT shown)
{
    ::testing::AssertionResult opened = Open(w, folder, in, extra);
    if (!opened)
        return opened;
    return WaitSettled(w, Settled(text, shown, L"fit"));
}

// Presses OK: the host ends with status 0, having printed the text where one
// is given, and the file at path holds the reference's pixels.
void ExpectOkWrites(Window &w, const std::wstring &path, const Picture &ref,
                    const char *text = nullptr)
{
    Click(GetDlgItem(w.host, IDOK), kHostPause);
    std::string printed;
    EXPECT_EQ(0u, Finish(w.child, &printed));
    if (text) {
        EXPECT_EQ(text, printed);
    }
    Picture out;
    ASSERT_TRUE(ReadPicture(path, 3, &out));
    EXPECT_TRUE(out.data == ref.data) << "OK's output";
}

SIZE ClientSize(HWND window)
{
    RECT r;
    GetClientRect(window, &r);
    SIZE s = {r.right, r.bottom};
    return s;
}

// Where an image smaller than the preview has its top left: at 100 %, centred.
POINT Centred(const Window &w, const Picture &in)
{
    SIZE cs = ClientSize(w.preview);
    return {(cs.cx - in.width) / 2, (cs.cy - in.height) / 2};
}

// The preview's client area as it is on the screen, R, G, B.
Picture Capture(HWND window)
{
    SIZE size = ClientSize(window);
    Picture shot(size.cx, size.cy, 3);
    shot.data = ScreenRgb(window, {0, 0, size.cx, size.cy});
    return shot;
}

// Screen pixels that differ from the picture under a mapping from screen to
// picture coordinates; pixels that map off the picture are skipped, and so
// are those for which skip() says so.
template <typename Map, typename Skip>
long Differences(const Picture &shot, const Picture &expected, Map map, Skip skip)
{
    long wrong = 0;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++) {
            int ix, iy;
            map(x, y, &ix, &iy);
            if (ix < 0 || iy < 0 || ix >= expected.width || iy >= expected.height || skip(x, y))
                continue;
            wrong += memcmp(shot.At(x, y), expected.At(ix, iy), 3) != 0;
        }
    return wrong;
}

auto kNothing = [](int, int) { return false; };

// Waits until the preview on screen agrees with the picture under the map.
template <typename Map, typename Skip = decltype(kNothing)>
::testing::AssertionResult Shows(const Window &w, const Picture &expected, Map map,
                                 Skip skip = kNothing)
{
    long wrong = 0;
    if (WaitFor([&] { return (wrong = Differences(Capture(w.preview), expected, map, skip)) == 0; },
                5000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " screen pixels differ";
}

// The picture reduced by the average of the pixels behind each one, as the
// fit zoom shows it.
Picture Reduce(const Picture &p, int w, int h)
{
    Picture r(w, h, p.bytes);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int x0 = (int)((long long)x * p.width / w), x1 = (int)((long long)(x + 1) * p.width / w);
            int y0 = (int)((long long)y * p.height / h), y1 = (int)((long long)(y + 1) * p.height / h);
            x1 = std::max(x1, x0 + 1);
            y1 = std::max(y1, y0 + 1);
            for (int c = 0; c < p.bytes; c++) {
                unsigned sum = 0, n = 0;
                for (int yy = y0; yy < y1; yy++)
                    for (int xx = x0; xx < x1; xx++, n++)
                        sum += p.At(xx, yy)[c];
                r.At(x, y)[c] = (BYTE)((sum + n / 2) / n);
            }
        }
    return r;
}

// The command line's result for the same input, text and rectangle.
Picture Reference(const std::wstring &folder, const char *text, RECT r)
{
    wchar_t arguments[512];
    _snwprintf(arguments, 512, L"\"%lsin.png\" \"%lsref.png\" --params \"%hs\" --rect %ld,%ld,%ld,%ld",
               folder.c_str(), folder.c_str(), text, r.left, r.top, r.right, r.bottom);
    HostRun run = RunHost(arguments);
    EXPECT_EQ(0u, run.status) << run.err;
    Picture ref;
    EXPECT_TRUE(ReadPicture(folder + L"ref.png", 3, &ref));
    return ref;
}

// Whether a screen point lies near the edges of the rectangle's outline,
// where the outline and its handles are drawn.
bool NearOutline(int x, int y, RECT s)
{
    const int band = 5;
    bool nearX = abs(x - s.left) <= band || abs(x - s.right) <= band;
    bool nearY = abs(y - s.top) <= band || abs(y - s.bottom) <= band;
    bool insideX = x >= s.left - band && x <= s.right + band;
    bool insideY = y >= s.top - band && y <= s.bottom + band;
    return (nearX && insideY) || (nearY && insideX);
}

// ---- zoom and pan ----

// At 100 % a screen pixel is a pixel of the written file, at 200 % a block of
// four; a middle drag pans and the wheel zooms about the pointer.
TEST(Viewer, ZoomAndPanShowTheWrittenPixels)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(1000, 800, 3, 31);
    Window w;
    ASSERT_TRUE(OpenOn(w, folder, in, L"--params \"5 17\"", "5 17", Whole(in)));
    Picture ref = Reference(folder, "5 17", Whole(in));
    const POINT centre = {ClientSize(w.preview).cx / 2, ClientSize(w.preview).cy / 2};
    const POINT away = {centre.x + 3000, centre.y + 3000};

    // Ctrl+1, then a middle drag far down and right: the top left at 0, 0.
    Chord(VK_CONTROL, '1', kHostPause);
    ASSERT_TRUE(WaitSettled(w, Settled("5 17", Whole(in), L"100 %")));
    Drag(w.preview, MIDDLE_BUTTON, centre, away, 4);
    EXPECT_TRUE(Shows(w, ref, [](int x, int y, int *ix, int *iy) { *ix = x, *iy = y; }));
    // Pan by 100, 60 to the left and up: the view moves on by that much.
    Drag(w.preview, MIDDLE_BUTTON, centre, {centre.x - 100, centre.y - 60}, 4);
    EXPECT_TRUE(Shows(w, ref, [](int x, int y, int *ix, int *iy) { *ix = x + 100, *iy = y + 60; }));

    // One notch of the wheel over pixel (300, 210): 200 % with that pixel
    // still under the pointer.
    ASSERT_TRUE(MoveMouseTo(ClientPoint(w.preview, 200, 150)));
    Wheel(1);
    ASSERT_TRUE(WaitSettled(w, Settled("5 17", Whole(in), L"200 %")));
    EXPECT_TRUE(Shows(w, ref, [](int x, int y, int *ix, int *iy) {
        *ix = (x + 400) / 2, *iy = (y + 270) / 2;
    }));

    // Ctrl+2 from fit and home again: every image pixel is a 2 x 2 block.
    Chord(VK_CONTROL, '0', kHostPause);
    ASSERT_TRUE(WaitSettled(w, Settled("5 17", Whole(in), L"fit")));
    Chord(VK_CONTROL, '2', kHostPause);
    ASSERT_TRUE(WaitSettled(w, Settled("5 17", Whole(in), L"200 %")));
    Drag(w.preview, MIDDLE_BUTTON, centre, away, 4);
    EXPECT_TRUE(Shows(w, ref, [](int x, int y, int *ix, int *iy) { *ix = x / 2, *iy = y / 2; }));

    // OK writes exactly what was shown.
    ExpectOkWrites(w, folder + L"out.png", ref);
}

// ---- the rectangle ----

// A drag chooses the rectangle (the pixels under the press and the release
// included); OK engraves only inside it, as the command line does with the
// same --rect. --rect chooses it at the start.
TEST(Viewer, RectangleFromDragOrOption)
{
    struct {
        const wchar_t *option;
        POINT from, to;    // image pixels; none for --rect
        RECT rect;
    } cases[] = {
        {L"", {20, 30}, {120, 90}, {20, 30, 120, 90}},
        {L"", {250, 150}, {40, 10}, {40, 10, 250, 150}},   // dragged up and left
        {L"--rect 5,6,50,40", {0, 0}, {0, 0}, {5, 6, 50, 40}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "the rectangle " << c.rect.left << "," << c.rect.top
                                          << "," << c.rect.right << "," << c.rect.bottom);
        std::wstring folder = TempFolder();
        Picture in = MakePicture(300, 200, 3, 17);
        Window w;
        ASSERT_TRUE(Open(w, folder, in, c.option));
        const POINT o = Centred(w, in);
        if (!*c.option)
            Drag(w.preview, LEFT_BUTTON, {o.x + c.from.x, o.y + c.from.y},
                 {o.x + c.to.x, o.y + c.to.y});
        ASSERT_TRUE(WaitSettled(w, Settled("2 11", c.rect, L"fit")));
        Picture ref = Reference(folder, "2 11", c.rect);
        RECT outline = {o.x + c.rect.left, o.y + c.rect.top, o.x + c.rect.right + 1,
                        o.y + c.rect.bottom + 1};
        EXPECT_TRUE(Shows(
            w, ref, [&](int x, int y, int *ix, int *iy) { *ix = x - o.x, *iy = y - o.y; },
            [&](int x, int y) { return NearOutline(x, y, outline); }));
        ExpectOkWrites(w, folder + L"out.png", ref, "2 11\n");
    }
}

// Escape clears the rectangle, and with none it cancels; a click off the
// rectangle clears it too.
TEST(Viewer, EscapeAndClickClearTheRectangle)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(300, 200, 3, 19);
    Window w;
    RECT r = {10, 10, 100, 100};
    ASSERT_TRUE(OpenOn(w, folder, in, L"--rect 10,10,100,100", "2 11", r));
    const POINT o = Centred(w, in);
    Drag(w.preview, LEFT_BUTTON, {o.x + 200, o.y + 150}, {o.x + 200, o.y + 150}, 1);
    ASSERT_TRUE(WaitSettled(w, Settled("2 11", Whole(in), L"fit"))) << "a click off it";
    Drag(w.preview, LEFT_BUTTON, {o.x + 30, o.y + 40}, {o.x + 60, o.y + 70});
    r = {30, 40, 60, 70};
    ASSERT_TRUE(WaitSettled(w, Settled("2 11", r, L"fit")));
    Tap(VK_ESCAPE, kHostPause);
    ASSERT_TRUE(WaitSettled(w, Settled("2 11", Whole(in), L"fit"))) << "Escape";
    Tap(VK_ESCAPE, kHostPause);
    ExpectCancelled(w.child, folder);
}

// Many changes while renders run: once it settles, the preview is the
// newest one's result, reduced for the fit zoom from the full result.
TEST(Viewer, DragWhileRenderingSettlesOnTheNewest)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(2000, 1500, 3, 23);
    Window w;
    ASSERT_TRUE(OpenOn(w, folder, in, L"", "2 11", Whole(in)));
    SIZE cs = ClientSize(w.preview);
    ASSERT_EQ(640, cs.cx);
    ASSERT_EQ(480, cs.cy);   // a fit of 32 %: each screen pixel is a box of the image
    // Forty moves, five milliseconds apart: each one a new rectangle.
    Drag(w.preview, LEFT_BUTTON, {100, 80}, {500, 400}, 40, 5);
    // The release lands on screen (500, 400): image pixel 500 * 2000 / 640.
    RECT r = {100 * 2000 / 640, 80 * 1500 / 480, 500 * 2000 / 640, 400 * 1500 / 480};
    ASSERT_TRUE(WaitSettled(w, Settled("2 11", r, L"fit")));
    Picture shown = Reduce(Reference(folder, "2 11", r), 640, 480);
    RECT outline = {100, 80, 501, 401};
    EXPECT_TRUE(Shows(w, shown, [](int x, int y, int *ix, int *iy) { *ix = x, *iy = y; },
                      [&](int x, int y) { return NearOutline(x, y, outline); }));
}

// The share of black pixels: at the fit zoom the preview keeps the written
// image's, where the effect run on a reduced copy of the input would not.
TEST(Viewer, FitPreviewKeepsTheBlackShare)
{
    std::wstring folder = TempFolder();
    // Smooth shading: at full size little of it turns black.
    Picture in(2400, 1800, 3);
    for (int y = 0; y < in.height; y++)
        for (int x = 0; x < in.width; x++) {
            double v = 128 + 100 * sin(x / 12.0) * cos(y / 9.6);
            for (int c = 0; c < 3; c++)
                in.At(x, y)[c] = (BYTE)std::min(255.0, std::max(0.0, v + 10 * c));
        }
    Window w;
    ASSERT_TRUE(OpenOn(w, folder, in, L"--params \"0 11\"", "0 11", Whole(in)));
    auto blackShare = [](const Picture &p) {
        long black = 0;
        for (int i = 0; i < p.width * p.height; i++)
            black += !p.data[3 * i] && !p.data[3 * i + 1] && !p.data[3 * i + 2];
        return 100.0 * black / (p.width * p.height);
    };
    double written = blackShare(Reference(folder, "0 11", Whole(in)));
    double shown = blackShare(Capture(w.preview));
    Picture small = Reduce(in, 640, 480);
    RECT all = {0, 0, 639, 479};
    double ofReducedInput = blackShare(ModelEngrave(small, 0, 11, all));
    printf("black pixels: written %.3f %%, preview %.3f %%, effect on the reduced input %.3f %%\n",
           written, shown, ofReducedInput);
    EXPECT_NEAR(written, shown, 0.25);
    EXPECT_GT(fabs(ofReducedInput - written), 1.0) << "the fixture shows the difference";
}

// ---- OK on a large image ----

// OK's run shows its progress with everything but Cancel disabled; Cancel
// stops it through the callback and nothing is written; the window stays.
TEST(Viewer, CancelDuringOkWritesNothing)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(1600, 1200, 3, 29);
    Window w;
    // The run waits at row 300 until it is stopped, as a slow one would.
    ASSERT_TRUE(OpenOn(w, folder, in, L"--hold-at-call 300", "2 11", Whole(in)));
    HWND ok = GetDlgItem(w.host, IDOK), cancel = GetDlgItem(w.host, IDCANCEL);
    HWND progress = FindWindowExW(w.host, NULL, L"msctls_progress32", NULL);
    ASSERT_TRUE(progress != NULL);
    EXPECT_FALSE(IsWindowVisible(progress));
    Click(ok, kHostPause);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(progress) != 0; }));
    // The bar counts the effect's 1200 rows, then the 1200 written.
    EXPECT_TRUE(WaitFor([&] { return SendMessageW(progress, PBM_GETPOS, 0, 0) >= 300 * 100 / 2400; }))
        << "the bar follows the rows";
    EXPECT_FALSE(IsWindowEnabled(ok));
    EXPECT_FALSE(IsWindowEnabled(w.panel));
    EXPECT_FALSE(IsWindowEnabled(w.preview));
    EXPECT_TRUE(IsWindowEnabled(cancel));
    Click(cancel, kHostPause);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(progress); })) << "the run did not stop";
    EXPECT_TRUE(IsWindowEnabled(ok));
    EXPECT_TRUE(IsWindowEnabled(w.panel));
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"out*").c_str(), &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, search) << "left behind: " << ::testing::PrintToString(std::wstring(found.cFileName));
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    // The window is still there. Closing it during a second run stops that
    // run, writes nothing and ends as Cancel does.
    Click(ok, kHostPause);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(progress) != 0; }));
    Chord(VK_MENU, VK_F4, kHostPause);
    ExpectCancelled(w.child, folder);
}

// The folder's names other than in.png: what a run left behind.
std::vector<std::wstring> LeftBehind(const std::wstring &folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L".." && name != L"in.png")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Escape, a click on Cancel and Alt+F4 each stop an OK run under way on a
// large image, one that nothing holds: nothing is written, no temporary file
// stays, and after Escape or Cancel the window is still there.
TEST(Viewer, StopsDuringAnUnheldOkRun)
{
    enum { ESCAPE, CANCEL, CLOSE };
    const struct {
        int how;
        const char *name;
    } cases[] = {{ESCAPE, "Escape"}, {CANCEL, "Cancel"}, {CLOSE, "Alt+F4"}};
    Picture in = MakePicture(6000, 4000, 3, 43);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring folder = TempFolder();
        Window w;
        ASSERT_TRUE(OpenOn(w, folder, in, L"", "2 11", Whole(in)));
        HWND ok = GetDlgItem(w.host, IDOK), cancel = GetDlgItem(w.host, IDCANCEL);
        HWND progress = FindWindowExW(w.host, NULL, L"msctls_progress32", NULL);
        ASSERT_TRUE(progress != NULL);
        Tap(VK_RETURN);
        ASSERT_TRUE(WaitFor([&] {
            return IsWindowVisible(progress) && SendMessageW(progress, PBM_GETPOS, 0, 0) > 0;
        })) << "the run's progress was never seen";
        DWORD asked = GetTickCount();
        if (c.how == ESCAPE)
            Tap(VK_ESCAPE);
        else if (c.how == CANCEL)
            Click(cancel);
        else
            Chord(VK_MENU, VK_F4);
        if (c.how == CLOSE) {
            ExpectCancelled(w.child, folder);
            printf("%s: the host ended %lu ms after the input\n", c.name, GetTickCount() - asked);
        } else {
            ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(ok) != 0; })) << "the run did not stop";
            printf("%s: the run stopped %lu ms after the input\n", c.name, GetTickCount() - asked);
            EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(w.child.pi.hProcess, 0)) << "the host ended";
            EXPECT_TRUE(IsWindowVisible(w.host));
        }
        EXPECT_EQ(std::vector<std::wstring>(), LeftBehind(folder));
    }
}

// ---- before and after ----

// Holding O shows the original in the same place; letting go, the result.
TEST(Viewer, HoldKeyShowsTheOriginal)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(300, 200, 3, 37);
    Window w;
    ASSERT_TRUE(OpenOn(w, folder, in, L"", "2 11", Whole(in)));
    Picture ref = Reference(folder, "2 11", Whole(in));
    const POINT o = Centred(w, in);
    auto map = [&](int x, int y, int *ix, int *iy) { *ix = x - o.x, *iy = y - o.y; };
    EXPECT_TRUE(Shows(w, ref, map));
    Key('O', true);
    EXPECT_TRUE(Shows(w, in, map)) << "while O is held";
    Key('O', false);
    EXPECT_TRUE(Shows(w, ref, map)) << "once O is let go";
}

// ---- the file dialogs ----

// The system's file dialog of the process, once it is up.
HWND FindDialog(DWORD processId, const wchar_t *title, DWORD timeoutMs = 15000)
{
    HWND found = NULL;
    WaitFor([&] {
        for (HWND h = FindWindowW(L"#32770", title); h; h = FindWindowExW(NULL, h, L"#32770", title)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(h, &pid);
            if (pid == processId && IsWindowVisible(h))
                found = h;
        }
        return found != NULL;
    }, timeoutMs);
    return found;
}

// The dialog's file name field: the edit of its file name box (cmb13), or
// its plain edit (edt1).
BOOL CALLBACK FindNameField(HWND child, LPARAM found)
{
    HWND parent = GetParent(child);
    int id = GetDlgCtrlID(child), parentId = parent ? GetDlgCtrlID(parent) : 0;
    wchar_t name[32] = L"";
    GetClassNameW(child, name, 32);
    if (!_wcsicmp(name, L"Edit") && (id == 0x480 || parentId == 0x47c || id == 0x47c)) {
        *(HWND *)found = child;
        return FALSE;
    }
    return TRUE;
}

// The text of a window of another process, asked of the window itself (an
// edit keeps its text where GetWindowText of another process does not look).
std::wstring TextOf(HWND window)
{
    wchar_t text[MAX_PATH + 32] = L"";
    DWORD_PTR got = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, MAX_PATH + 32, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &got);
    return text;
}

BOOL CALLBACK AppendStatic(HWND child, LPARAM to)
{
    wchar_t name[32] = L"";
    GetClassNameW(child, name, 32);
    if (!_wcsicmp(name, L"Static") && IsWindowVisible(child))
        *(std::wstring *)to += L" \"" + TextOf(child) + L"\"";
    return TRUE;
}

// The process's visible dialogs other than 'except', with their captions and
// texts: what stood in the way when a dialog would not close.
std::string OtherDialogs(DWORD processId, HWND except)
{
    std::wstring found;
    for (HWND h = FindWindowW(L"#32770", NULL); h; h = FindWindowExW(NULL, h, L"#32770", NULL)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        if (pid != processId || h == except || !IsWindowVisible(h))
            continue;
        found += L" [" + TextOf(h) + L":";
        EnumChildWindows(h, AppendStatic, (LPARAM)&found);
        found += L"]";
    }
    return ::testing::PrintToString(found.empty() ? L"none" : found);
}

// Types a path into the dialog's file name field and presses its OK button
// until the dialog has gone: under load a click can be lost, and the dialog
// can fill the field from its list after the path was typed.
::testing::AssertionResult ChoosePath(HWND dialog, DWORD processId, const std::wstring &path)
{
    HWND edit = NULL;
    EnumChildWindows(dialog, FindNameField, (LPARAM)&edit);
    if (!edit)
        return ::testing::AssertionFailure() << "no file name field";
    std::wstring typed;
    for (int tries = 0; tries < 3; tries++) {
        if (TextOf(edit) != path)
            SendMessageW(edit, WM_SETTEXT, 0, (LPARAM)path.c_str());
        typed = TextOf(edit);
        Click(GetDlgItem(dialog, IDOK), kHostPause);
        if (WaitFor([&] { return !IsWindow(dialog); }, 10000))
            return ::testing::AssertionSuccess();
        if (!IsWindowEnabled(dialog))
            break; // a prompt of its own holds it
    }
    return ::testing::AssertionFailure() << "the dialog stayed with " << ::testing::PrintToString(typed)
                                         << " in its field; other dialogs: " << OtherDialogs(processId, dialog);
}

// Without IN the Open dialog asks for the image, Ctrl+S chooses OUT with the
// Save dialog; the title names both, and OK writes the chosen file.
TEST(Viewer, OpenAndSaveDialogs)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(200, 150, 3, 41);
    ASSERT_TRUE(WritePng(folder + L"in.png", in));
    Window w;
    Start(w.child, L"--params \"1 9\"");
    ASSERT_TRUE(w.child.started);
    HWND open = FindDialog(w.child.pi.dwProcessId, NULL);
    ASSERT_TRUE(open != NULL) << "no Open dialog";
    ASSERT_TRUE(ChoosePath(open, w.child.pi.dwProcessId, folder + L"in.png"));
    w.host = FindHostWindow(w.child.pi.dwProcessId);
    ASSERT_TRUE(w.host != NULL);
    EXPECT_EQ(L"in.png - Engrave", Name(w.host));
    // Keys reach the host once its window is active and something in it has
    // the focus, after the Open dialog's has gone.
    ASSERT_TRUE(WaitFor([&] {
        BringToFront(w.host);
        GUITHREADINFO gui = {};
        gui.cbSize = sizeof gui;
        GetGUIThreadInfo(GetWindowThreadProcessId(w.host, NULL), &gui);
        return GetForegroundWindow() == w.host && gui.hwndActive == w.host && gui.hwndFocus;
    }));
    w.preview = FindWindowExW(w.host, NULL, L"fxhostpreview", NULL);
    ASSERT_TRUE(WaitSettled(w, Settled("1 9", Whole(in), L"fit")));
    // Ctrl+S until the Save dialog shows: under load a chord can reach the
    // display before it gives the host the keyboard and is lost; a repeat
    // that comes after the dialog goes to the dialog, which ignores it.
    HWND save = NULL;
    for (int tries = 0; tries < 3 && !save; tries++) {
        Chord(VK_CONTROL, 'S', kHostPause);
        save = FindDialog(w.child.pi.dwProcessId, NULL, 5000);
    }
    ASSERT_TRUE(save != NULL) << "no Save dialog";
    ASSERT_TRUE(ChoosePath(save, w.child.pi.dwProcessId, folder + L"chosen.png"));
    EXPECT_TRUE(WaitFor([&] { return Name(w.host) == L"in.png - Engrave (OK writes chosen.png)"; }))
        << ::testing::PrintToString(Name(w.host));
    ExpectOkWrites(w, folder + L"chosen.png", Reference(folder, "1 9", Whole(in)), "1 9\n");
}

} // namespace
