// Test windows, message recording, pumping and input for the IconButton tests.
#include "iconbutton/tests/harness.h"

#include <sstream>

Harness harness;

static const char PARENT_CLASS[] = "IconButtonTestParent";
static WNDPROC buttonProc;      // the class procedure behind the recording subclass

// Messages of the button that the sequences compare; the rest (hit tests,
// cursor, mouse moves, non-client painting) vary with the platform.
static int Recorded(UINT message)
{
    switch (message) {
    case WM_PAINT: case WM_ERASEBKGND: case WM_SETFOCUS: case WM_KILLFOCUS:
    case WM_ENABLE: case WM_SETTEXT: case WM_SETFONT: case WM_TIMER:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_KEYDOWN: case WM_KEYUP: case WM_CAPTURECHANGED:
    case BM_SETCHECK: case BM_SETSTATE: case WM_USER + 1: case WM_USER + 3:
        return 1;
    }
    return 0;
}

static const char *MessageName(UINT message)
{
    static const struct { UINT message; const char *name; } names[] = {
        {WM_PAINT, "WM_PAINT"}, {WM_ERASEBKGND, "WM_ERASEBKGND"}, {WM_SETFOCUS, "WM_SETFOCUS"},
        {WM_KILLFOCUS, "WM_KILLFOCUS"}, {WM_ENABLE, "WM_ENABLE"}, {WM_SETTEXT, "WM_SETTEXT"},
        {WM_SETFONT, "WM_SETFONT"}, {WM_TIMER, "WM_TIMER"}, {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
        {WM_LBUTTONUP, "WM_LBUTTONUP"}, {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"},
        {WM_KEYDOWN, "WM_KEYDOWN"}, {WM_KEYUP, "WM_KEYUP"}, {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
        {BM_SETCHECK, "BM_SETCHECK"}, {BM_SETSTATE, "BM_SETSTATE"}, {WM_USER + 1, "WM_USER+1"},
        {WM_USER + 3, "WM_USER+3"}, {WM_COMMAND, "WM_COMMAND"},
    };
    for (const auto &n : names)
        if (n.message == message)
            return n.name;
    return "?";
}

static LRESULT CALLBACK RecordingButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (Recorded(message))
        harness.log.push_back({FROM_BUTTON, message, 0});
    if (message == WM_PAINT)
        harness.paints++;
    if (message == WM_MOUSEMOVE)
        harness.mouseMoves++;
    UINT outer = harness.handling;
    harness.handling = message;
    LRESULT result = CallWindowProcA(buttonProc, window, message, wParam, lParam);
    harness.handling = outer;
    return result;
}

static LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        harness.log.push_back({FROM_PARENT, WM_COMMAND, HIWORD(wParam)});
        harness.commandWindows.push_back((HWND)lParam);
        harness.commandIds.push_back(LOWORD(wParam));
        harness.commandSources.push_back(harness.handling);
        if (harness.onCommand)
            harness.onCommand((HWND)lParam, HIWORD(wParam));
        return 0;
    case WM_CTLCOLORBTN:
        if (harness.ctlColorAnswer != CTLCOLOR_DEFAULT)
            return harness.ctlColorAnswer;
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void ButtonTest::SetUp()
{
    HINSTANCE instance = GetModuleHandleA(NULL);
    ASSERT_NE(0, RegisterIconButtonClass(instance, 0)) << "error " << GetLastError();

    WNDCLASSA wc = {};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = PARENT_CLASS;
    RegisterClassA(&wc);

    harness.log.clear();
    harness.commandWindows.clear();
    harness.commandIds.clear();
    harness.commandSources.clear();
    harness.paints = 0;
    harness.mouseMoves = 0;
    harness.ctlColorAnswer = CTLCOLOR_DEFAULT;
    harness.onCommand = NULL;
    harness.handling = 0;

    // A popup has no frame, so its client area starts at its window position.
    harness.parent = CreateWindowExA(0, PARENT_CLASS, "IconButton test", WS_POPUP | WS_VISIBLE,
                                     PARENT_X, PARENT_Y, PARENT_W, PARENT_H, NULL, NULL, instance, NULL);
    ASSERT_NE(nullptr, harness.parent);
    SetForegroundWindow(harness.parent);
    SetActiveWindow(harness.parent);
    SetFocus(harness.parent);
    PumpFor(50);
    ClearLog();
}

void ButtonTest::TearDown()
{
    // A test that failed in the middle of a press leaves nothing held down.
    if (GetAsyncKeyState(VK_LBUTTON) & 0x8000)
        MouseButton(0);
    if (GetAsyncKeyState(VK_SPACE) & 0x8000)
        Key(VK_SPACE, 0);
    PumpFor(10);
    if (GetCapture())
        ReleaseCapture();
    DestroyWindow(harness.parent);
    harness.parent = NULL;
    PumpFor(10);
    UnregisterIconButtonClass(GetModuleHandleA(NULL));
}

HWND ButtonTest::CreateButton(DWORD style, int id, int x, int y, int w, int h)
{
    HWND button = CreateWindowExA(0, ICONBUTTON_CLASS, "", WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                                  harness.parent, (HMENU)(INT_PTR)id, GetModuleHandleA(NULL), NULL);
    if (!button)
        return NULL;
    buttonProc = (WNDPROC)SetWindowLongPtrA(button, GWLP_WNDPROC, (LONG_PTR)RecordingButtonProc);
    // Let the first paint of the new window pass before anything is recorded.
    UpdateWindow(button);
    PumpFor(10);
    ClearLog();
    return button;
}

void ClearLog()
{
    harness.log.clear();
    harness.commandWindows.clear();
    harness.commandIds.clear();
    harness.commandSources.clear();
    harness.paints = 0;
    harness.mouseMoves = 0;
}

std::string DescribeLog(const std::vector<Msg> &log)
{
    std::ostringstream s;
    for (const Msg &m : log) {
        s << "  " << (m.from == FROM_PARENT ? "parent " : "button ") << MessageName(m.message);
        if (m.message == WM_COMMAND)
            s << " code " << m.code;
        s << "\n";
    }
    if (log.empty())
        s << "  (nothing)\n";
    return s.str();
}

::testing::AssertionResult SequenceIs(const Msg *expected)
{
    std::vector<Msg> want;
    for (const Msg *m = expected; m->from; m++)
        want.push_back(*m);
    std::vector<Msg> got = harness.log;
    harness.log.clear();

    int same = want.size() == got.size();
    for (size_t i = 0; same && i < want.size(); i++)
        same = want[i].from == got[i].from && want[i].message == got[i].message &&
               (want[i].message != WM_COMMAND || want[i].code == got[i].code);
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected:\n" << DescribeLog(want) << "got:\n" << DescribeLog(got);
}

int CountCommands(WORD code)
{
    int n = 0;
    for (const Msg &m : harness.log)
        n += m.from == FROM_PARENT && m.message == WM_COMMAND && m.code == code;
    return n;
}

static void DispatchWaiting()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool PumpUntil(bool (*done)(void *), void *arg, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        DispatchWaiting();
        if (done && done(arg))
            return true;
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, NULL, FALSE, timeoutMs - elapsed < 10 ? timeoutMs - elapsed : 10,
                                  QS_ALLINPUT);
    }
}

void PumpFor(DWORD ms)
{
    PumpUntil(NULL, NULL, ms);
}

int Received(UINT message)
{
    int n = 0;
    for (const Msg &m : harness.log)
        n += m.from == FROM_BUTTON && m.message == message;
    return n;
}

struct ReceivedWait { UINT message; int count; };

static bool HasReceived(void *arg)
{
    const ReceivedWait *w = (const ReceivedWait *)arg;
    return Received(w->message) >= w->count;
}

bool PumpUntilReceived(UINT message, int count, DWORD timeoutMs)
{
    ReceivedWait w = { message, count };
    return PumpUntil(HasReceived, &w, timeoutMs);
}

static void Send(INPUT *input)
{
    UINT sent = SendInput(1, input, sizeof(INPUT));
    EXPECT_EQ(1u, sent) << "SendInput failed, error " << GetLastError();
}

void MoveMouseTo(int screenX, int screenY)
{
    // Absolute coordinates are 0 to 65535 over the primary screen; rounding up
    // makes the platform's truncating conversion land on the pixel asked for.
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = (screenX * 65536 + w - 1) / w;
    input.mi.dy = (screenY * 65536 + h - 1) / h;
    input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    Send(&input);
}

void MouseButton(int down)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    Send(&input);
}

void Key(WORD vk, int down)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = (WORD)MapVirtualKeyA(vk, MAPVK_VK_TO_VSC);
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    Send(&input);
}

POINT ScreenPoint(HWND button, int x, int y)
{
    POINT p = { x, y };
    ClientToScreen(button, &p);
    return p;
}

COLORREF WindowPixel(HWND window, int x, int y)
{
    HDC dc = GetDC(window);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return c;
}
