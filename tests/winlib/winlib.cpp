// Message records, the pump and real input for the GUI tests.
#include "tests/winlib/winlib.h"

#include <sstream>

// The arguments are not interchangeable: row is the pattern and got the recorded message. Code and
// id count for WM_COMMAND only, where an id of 0 in row accepts any control but a code of 0
// matches only code 0.
bool MsgMatches(const Msg &row, const Msg &got)
{
    if (row.from != got.from || row.message != got.message)
        return false;
    if (row.message != WM_COMMAND)
        return true;
    return row.code == got.code && (row.id == 0 || row.id == got.id);
}

void MessageLog::Add(int from, UINT message, WPARAM wParam)
{
    Msg m = {from, message, 0, 0};
    // WM_COMMAND packs the notification code into the high word of wParam and the control's id
    // into the low word; for any other message both stay 0.
    if (message == WM_COMMAND) {
        m.code = HIWORD(wParam);
        m.id = LOWORD(wParam);
    }
    messages.push_back(m);
}

int MessageLog::Count(const Msg &row) const
{
    int n = 0;
    for (const Msg &m : messages)
        n += MsgMatches(row, m);
    return n;
}

// The sender is not looked at, so messages of parent and control stay mixed, in the order they
// were logged.
std::vector<Msg> MessageLog::Only(UINT message) const
{
    std::vector<Msg> only;
    for (const Msg &m : messages)
        if (m.message == message)
            only.push_back(m);
    return only;
}

static std::string MessageName(UINT message)
{
    static const struct { UINT message; const char *name; } names[] = {
        {WM_PAINT, "WM_PAINT"}, {WM_ERASEBKGND, "WM_ERASEBKGND"}, {WM_SETFOCUS, "WM_SETFOCUS"},
        {WM_KILLFOCUS, "WM_KILLFOCUS"}, {WM_ENABLE, "WM_ENABLE"}, {WM_SETTEXT, "WM_SETTEXT"},
        {WM_SETFONT, "WM_SETFONT"}, {WM_TIMER, "WM_TIMER"}, {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
        {WM_LBUTTONUP, "WM_LBUTTONUP"}, {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"},
        {WM_KEYDOWN, "WM_KEYDOWN"}, {WM_KEYUP, "WM_KEYUP"}, {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
        {WM_SETCURSOR, "WM_SETCURSOR"}, {WM_HSCROLL, "WM_HSCROLL"}, {WM_VSCROLL, "WM_VSCROLL"},
        {BM_SETCHECK, "BM_SETCHECK"}, {BM_SETSTATE, "BM_SETSTATE"}, {WM_COMMAND, "WM_COMMAND"},
    };
    for (const auto &n : names)
        if (n.message == message)
            return n.name;
    std::ostringstream s;
    // Messages without a name in the table are shown by number: 0x405 becomes WM_USER+5, while
    // 0x500 is past the range and stays 0x500.
    if (message >= WM_USER && message < WM_USER + 0x100)
        s << "WM_USER+" << message - WM_USER;
    else
        s << "0x" << std::hex << message;
    return s.str();
}

std::string DescribeMessages(const std::vector<Msg> &messages)
{
    std::ostringstream s;
    for (const Msg &m : messages) {
        s << "  ";
        if (m.from)
            s << (m.from == FROM_PARENT ? "parent " : "control ");
        s << MessageName(m.message);
        if (m.message == WM_COMMAND)
            s << " code " << m.code << " id " << m.id;
        else if (m.id)
            s << " to " << m.id;
        s << "\n";
    }
    if (messages.empty())
        s << "  (nothing)\n";
    return s.str();
}

::testing::AssertionResult SequenceIs(const std::vector<Msg> &got, const Msg *expected)
{
    std::vector<Msg> want;
    // A row with message 0 ends the expected list, so the array must have one, and message 0
    // itself cannot be expected.
    for (const Msg *m = expected; m->message; m++)
        want.push_back(*m);
    bool same = want.size() == got.size();
    // With different lengths same is false already and the loop never runs, so neither index can
    // pass its end.
    for (size_t i = 0; same && i < want.size(); i++)
        same = MsgMatches(want[i], got[i]);
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected:\n" << DescribeMessages(want)
                                         << "got:\n" << DescribeMessages(got);
}

void PumpPending()
{
    MSG msg;
    // Messages that handlers post while this runs are taken too; it returns once the queue is
    // empty.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void WaitForMessage(DWORD ms)
{
    // Waits 10 ms at most, so a caller's loop can test its condition again even if no message
    // comes: 500 waits up to 10, 4 up to 4. A longer wait takes repeated calls.
    MsgWaitForMultipleObjects(0, NULL, FALSE, ms < 10 ? ms : 10, QS_ALLINPUT);
}

void PumpFor(DWORD ms)
{
    // The condition is never true, so only the time limit ends the pumping.
    PumpUntil([] { return false; }, ms);
}

ATOM RegisterTestClass(const char *name, WNDPROC proc, int backgroundColour)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    // A class background takes a system colour index plus 1, so that index 0 differs from a null
    // brush.
    wc.hbrBackground = (HBRUSH)(INT_PTR)(backgroundColour + 1);
    wc.lpszClassName = name;
    return RegisterClassA(&wc);
}

void BringToFront(HWND window)
{
    SetForegroundWindow(window);
    SetActiveWindow(window);
}

static void Send(INPUT *input)
{
    UINT sent = SendInput(1, input, sizeof(INPUT));
    EXPECT_EQ(1u, sent) << "SendInput failed, error " << GetLastError();
}

bool CursorAt(POINT screen)
{
    POINT now;
    GetCursorPos(&now);
    return now.x == screen.x && now.y == screen.y;
}

bool MoveMouseTo(POINT screen, DWORD timeoutMs)
{
    // Absolute coordinates are 0 to 65535 over the primary screen; rounding up
    // makes the platform's truncating conversion land on the pixel asked for.
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    // The cursor cannot leave the screen, so a point outside is moved to the nearest edge; the
    // wait below compares with this adjusted point and can still succeed.
    screen.x = screen.x < 0 ? 0 : screen.x >= w ? w - 1 : screen.x;
    screen.y = screen.y < 0 ? 0 : screen.y >= h ? h - 1 : screen.y;
    INPUT input = {};
    input.type = INPUT_MOUSE;
    // With w = 1920 and x = 100 this gives 3414, and 3414 * 1920 / 65536 truncates to 100.
    // Rounding down would give 3413, which lands on 99.
    input.mi.dx = (screen.x * 65536 + w - 1) / w;
    input.mi.dy = (screen.y * 65536 + h - 1) / h;
    input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    Send(&input);
    return PumpUntil([&] { return CursorAt(screen); }, timeoutMs);
}

void MouseButton(bool down, Button button)
{
    // The rows are indexed by the Button value and the columns by down, with false as 0, so the
    // release flag comes first and the rows must keep the order of Button.
    static const DWORD flags[][2] = {
        {MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTDOWN},
        {MOUSEEVENTF_MIDDLEUP, MOUSEEVENTF_MIDDLEDOWN},
        {MOUSEEVENTF_RIGHTUP, MOUSEEVENTF_RIGHTDOWN},
    };
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags[button][down];
    Send(&input);
}

void Wheel(int notches)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    // Turning back needs a negative value, which travels in the unsigned field as its two's
    // complement: -2 notches are -240.
    input.mi.mouseData = (DWORD)(notches * WHEEL_DELTA);
    input.mi.dwFlags = MOUSEEVENTF_WHEEL;
    Send(&input);
}

void Key(WORD vk, bool down)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = (WORD)MapVirtualKeyA(vk, MAPVK_VK_TO_VSC);
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    Send(&input);
}

// The moment after a piece of input; none at all for no time.
static void Pause(DWORD ms)
{
    if (ms)
        PumpFor(ms);
}

void ClickAt(POINT screen, DWORD pauseMs)
{
    // MoveMouseTo pumps until the cursor has arrived or its time is up, so the button normally
    // goes down at the new place.
    MoveMouseTo(screen);
    Pause(pauseMs);
    MouseButton(true);
    Pause(pauseMs);
    MouseButton(false);
    Pause(pauseMs);
}

void Click(HWND window, DWORD pauseMs)
{
    ClickAt(CentreOf(window), pauseMs);
}

void DragMouse(POINT from, POINT to, Button button, int steps, DWORD pauseMs)
{
    MoveMouseTo(from);
    Pause(pauseMs);
    MouseButton(true, button);
    Pause(pauseMs);
    for (int i = 1; i <= steps; i++) {
        // Multiplying before dividing keeps the rounding from adding up, and the last step lands
        // exactly on the target: 10 to 20 in 4 steps gives 12, 15, 17, 20. With steps of 0 the
        // button is released where it was pressed.
        MoveMouseTo({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        Pause(pauseMs);
    }
    MouseButton(false, button);
    Pause(pauseMs);
}

void Tap(WORD vk, DWORD pauseMs)
{
    Key(vk, true);
    Pause(pauseMs);
    Key(vk, false);
    Pause(pauseMs);
}

void Chord(WORD modifier, WORD vk, DWORD pauseMs)
{
    Key(modifier, true);
    Pause(pauseMs);
    // The whole tap lies between press and release of the modifier, so both the key's down and up
    // are seen with it held.
    Tap(vk, pauseMs);
    Key(modifier, false);
    Pause(pauseMs);
}

POINT ClientPoint(HWND window, int x, int y)
{
    POINT p = {x, y};
    ClientToScreen(window, &p);
    return p;
}

POINT CentreOf(HWND window)
{
    RECT r;
    GetClientRect(window, &r);
    return ClientPoint(window, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

COLORREF WindowPixel(HWND window, int x, int y)
{
    HDC dc = GetDC(window);
    // The coordinates are relative to the client area; a point outside the clipping region gives
    // CLR_INVALID.
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return c;
}

std::vector<BYTE> ScreenRgb(HWND window, const RECT &part)
{
    // The part is given in the window's client coordinates, or in screen coordinates when window
    // is null.
    POINT at = {part.left, part.top};
    if (window)
        ClientToScreen(window, &at);
    int w = part.right - part.left, h = part.bottom - part.top;
    std::vector<BYTE> rgb((size_t)w * h * 3);
    if (w <= 0 || h <= 0)
        return rgb;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height makes the rows run from top to bottom, so the result starts with the top
    // row.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel the rows need no padding, so the copy below can treat the bitmap as one
    // run of pixels.
    bi.bmiHeader.biBitCount = 32;
    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    EXPECT_TRUE(bitmap != NULL) << "no bitmap of " << w << " x " << h;
    if (!bitmap) {
        DeleteDC(memory);
        ReleaseDC(NULL, screen);
        return rgb;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, at.x, at.y, SRCCOPY);
    // GDI may batch its calls; the flush completes the BitBlt before the bits are read directly
    // from memory.
    GdiFlush();
    // The section holds B, G, R and a spare byte a pixel.
    const BYTE *p = (const BYTE *)bits;
    for (size_t i = 0; i < (size_t)w * h; i++) {
        rgb[3 * i + 0] = p[4 * i + 2];
        rgb[3 * i + 1] = p[4 * i + 1];
        rgb[3 * i + 2] = p[4 * i + 0];
    }
    // The bitmap must leave the DC before it can be deleted, and its deletion frees the bits, so
    // this comes after the copy.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return rgb;
}
