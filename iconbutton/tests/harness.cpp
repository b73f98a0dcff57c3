// Test windows and message recording for the IconButton tests.
#include "iconbutton/tests/harness.h"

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

static LRESULT CALLBACK RecordingButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (Recorded(message))
        harness.log.Add(FROM_BUTTON, message);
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
        harness.log.Add(FROM_PARENT, WM_COMMAND, wParam);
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
    RegisterTestClass(PARENT_CLASS, ParentProc, COLOR_WINDOW);

    ClearLog();
    harness.ctlColorAnswer = CTLCOLOR_DEFAULT;
    harness.onCommand = NULL;
    harness.handling = 0;

    // A popup has no frame, so its client area starts at its window position.
    harness.parent = CreateWindowExA(0, PARENT_CLASS, "IconButton test", WS_POPUP | WS_VISIBLE,
                                     PARENT_X, PARENT_Y, PARENT_W, PARENT_H, NULL, NULL, instance, NULL);
    ASSERT_NE(nullptr, harness.parent);
    BringToFront(harness.parent);
    SetFocus(harness.parent);
    PumpFor(50);
    ClearLog();
}

void ButtonTest::TearDown()
{
    // A test that failed in the middle of a press leaves nothing held down.
    if (GetAsyncKeyState(VK_LBUTTON) & 0x8000)
        MouseButton(false);
    if (GetAsyncKeyState(VK_SPACE) & 0x8000)
        Key(VK_SPACE, false);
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
    harness.log.Clear();
    harness.commandWindows.clear();
    harness.commandIds.clear();
    harness.commandSources.clear();
    harness.paints = 0;
    harness.mouseMoves = 0;
}

::testing::AssertionResult SequenceIs(const Msg *expected)
{
    std::vector<Msg> got = harness.log.messages;
    harness.log.Clear();
    return ::SequenceIs(got, expected);
}

bool PumpUntilReceived(UINT message, int count, DWORD timeoutMs)
{
    return PumpUntil([&] { return Received(message) >= count; }, timeoutMs);
}
