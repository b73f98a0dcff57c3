// IconButton behaviour: class registration, the window procedure, press and
// release for mouse and space key, the auto-repeat timer and the reports to
// the parent. The drawing is in paint.cpp.
#include "iconbutton/iconbutton.h"
#include "iconbutton/button_state.h"
#include "iconbutton/paint.h"

// Turns mouse, space key and timer messages into presses of a button and reports them to the
// parent with WM_COMMAND. IconButtonWndProc hands each message to a small handler: Press takes the
// capture and arms the button, Track disarms or rearms it as the pointer moves, and Release ends
// the press and reports a click if the button is still armed. An auto-repeat button reports from
// Press and from the timer instead. The press state lives in the window's extra bytes, so each
// button has its own, and IBF_CAPTURED marks a press in progress.
enum { REPEAT_TIMER_ID = 1, REPEAT_PERIOD_MS = 100 };

// The 16-bit Windows numbers of BM_SETCHECK and BM_SETSTATE.
enum { BM_SETCHECK16 = WM_USER + 1, BM_SETSTATE16 = WM_USER + 3 };

ATOM RegisterIconButtonClass(HINSTANCE instance, UINT32 extraClassStyle)
{
    WNDCLASSA wc;
    // Windows sends WM_LBUTTONDBLCLK only to classes with CS_DBLCLKS, which OnDoubleClick depends
    // on.
    wc.style = CS_DBLCLKS | extraClassStyle;
    wc.lpfnWndProc = IconButtonWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = IBW_EXTRA_BYTES;
    wc.hInstance = instance;
    wc.hIcon = NULL;
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = NULL;
    wc.lpszMenuName = NULL;
    wc.lpszClassName = ICONBUTTON_CLASS;
    return RegisterClassA(&wc);
}

BOOL UnregisterIconButtonClass(HINSTANCE instance)
{
    return UnregisterClassA(ICONBUTTON_CLASS, instance);
}

static void RepaintNow(HWND window)
{
    InvalidateRect(window, NULL, FALSE);
    // UpdateWindow sends WM_PAINT at once instead of leaving it queued, so the new look is on
    // screen before the caller goes on to report or start a timer.
    UpdateWindow(window);
}

static int HasPressFlag(HWND window, WORD flag)
{
    return HasWordFlags(window, IBW_FLAGS, flag);
}

static void SetPressFlag(HWND window, WORD flag, int on)
{
    SetWordFlags(window, IBW_FLAGS, flag, on);
}

// Gives up the capture only while this button holds it, so that a window
// which took the capture during the press keeps it.
static void ReleaseOwnCapture(HWND window)
{
    if (GetCapture() == window)
        ReleaseCapture();
}

// Sends a WM_COMMAND with the control ID of this moment to the parent.
static void Report(HWND window, WORD code)
{
    WORD id = (WORD)GetWindowLongA(window, GWL_ID);
    // SendMessageA returns only after the parent has handled the report, so the button's check or
    // enabled state may have changed by then.
    SendMessageA(GetParent(window), WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)window);
}

// Stops the repeat timer and gives up the capture, as destroying or
// disabling the button does in the middle of a press.
static void CancelPress(HWND window)
{
    if (HasPressFlag(window, IBF_REPEATING)) {
        KillTimer(window, REPEAT_TIMER_ID);
        SetPressFlag(window, IBF_REPEATING, 0);
    }
    // With IBF_CAPTURED cleared, the button-up or key-up that still follows returns early from
    // Release, and the cancelled press gives no click.
    if (HasPressFlag(window, IBF_CAPTURED)) {
        ReleaseOwnCapture(window);
        SetPressFlag(window, IBF_CAPTURED, 0);
    }
}

static void Release(HWND window)
{
    if (!HasPressFlag(window, IBF_CAPTURED))
        return;
    // The press is fully ended before the report, so the parent's handler runs with no capture or
    // timer left over from it.
    ReleaseOwnCapture(window);
    SetPressFlag(window, IBF_CAPTURED, 0);
    if (HasPressFlag(window, IBF_REPEATING)) {
        KillTimer(window, REPEAT_TIMER_ID);
        SetPressFlag(window, IBF_REPEATING, 0);
    }
    // The parent's answer to the click (a new check state) is painted below.
    if (HasPressFlag(window, IBF_ARMED) && !HasStyle(window, IBS_AUTOREPEAT))
        Report(window, BN_CLICKED);
    RepaintNow(window);
}

static void Press(HWND window)
{
    // The IBF_CAPTURED test also swallows the repeated WM_KEYDOWN messages that Windows sends
    // while space is held down.
    if (IsIconButtonDisabled(window) || HasPressFlag(window, IBF_CAPTURED))
        return;
    SetCapture(window);
    SetPressFlag(window, IBF_CAPTURED, 1);
    if (GetFocus() != window)
        SetFocus(window);
    SetPressFlag(window, IBF_ARMED, 1);
    RepaintNow(window);

    if (HasStyle(window, IBS_CLICKONPRESS)) {
        // The button was armed just above, so Release reports the click now; the later button-up
        // finds no press and does nothing.
        Release(window);
        return;
    }
    if (HasStyle(window, IBS_AUTOREPEAT)) {
        // The first click comes at once and the timer adds the rest: held for 350 ms, the button
        // reports at 0 and at about 100, 200 and 300 ms.
        Report(window, BN_CLICKED);
        // The parent may have disabled the button while handling the report.
        if (!IsIconButtonDisabled(window) && SetTimer(window, REPEAT_TIMER_ID, REPEAT_PERIOD_MS, NULL))
            SetPressFlag(window, IBF_REPEATING, 1);
    }
}

static void Track(HWND window, int x, int y)
{
    if (!HasPressFlag(window, IBF_CAPTURED))
        return;
    RECT client;
    GetClientRect(window, &client);
    POINT pt = { x, y };
    // PtInRect leaves out the right and bottom edges: in a client area 24 wide, x = 23 is inside
    // and x = 24 is outside.
    int inside = PtInRect(&client, pt) != 0;
    if (inside != HasPressFlag(window, IBF_ARMED)) {
        SetPressFlag(window, IBF_ARMED, inside);
        RepaintNow(window);
    }
}

static void SetCheck(HWND window, WPARAM check)
{
    // Setting the state it already has causes no repaint. The parent gets no report of a change
    // either, so it can set the check while handling a click.
    if (check == (WPARAM)IconButtonCheck(window))
        return;
    SetIconButtonCheck(window, (WORD)check);
    RepaintNow(window);
}

static void OnDestroy(HWND window)
{
    CancelPress(window);
}

static void OnFocusChange(HWND window)
{
    if (!IsIconButtonDisabled(window) && HasStyle(window, WS_TABSTOP))
        RepaintNow(window);
}

static void OnEnable(HWND window, WPARAM enable)
{
    // Has to come first, since a disabled button must not keep the capture or a running timer.
    if (!enable)
        CancelPress(window);
    DefWindowProcA(window, WM_ENABLE, enable, 0);
    RepaintNow(window);
}

static void OnSetText(HWND window, LPARAM text)
{
    DefWindowProcA(window, WM_SETTEXT, 0, text);
    RepaintNow(window);
}

static void OnSetFont(HWND window, HFONT font, int redraw)
{
    SetIconButtonFont(window, font);
    if (redraw)
        InvalidateRect(window, NULL, TRUE);
}

static void OnKeyDown(HWND window, WPARAM key)
{
    if (key == VK_SPACE && !IsIconButtonDisabled(window))
        Press(window);
}

static void OnKeyUp(HWND window, WPARAM key)
{
    if (key == VK_SPACE)
        Release(window);
}

static void OnTimer(HWND window)
{
    if (!IsIconButtonDisabled(window))
        Report(window, BN_CLICKED);
}

static void OnDoubleClick(HWND window)
{
    // The second button-down of a quick pair arrives as this message and starts no press, so its
    // button-up reports no further BN_CLICKED.
    if (!IsIconButtonDisabled(window))
        Report(window, IBN_DBLCLK);
}

LRESULT CALLBACK IconButtonWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        OnDestroy(window);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        OnFocusChange(window);
        return 0;
    case WM_ENABLE:
        OnEnable(window, wParam);
        return 0;
    case WM_SETTEXT:
        OnSetText(window, lParam);
        return 0;
    case WM_PAINT:
        PaintIconButtonWindow(window);
        return 0;
    case WM_ERASEBKGND:
        EraseIconButtonBackground(window, (HDC)wParam);
        return 1;
    case WM_SETFONT:
        OnSetFont(window, (HFONT)wParam, lParam != 0);
        return 0;
    case WM_GETDLGCODE:
        // In a dialog this keeps the arrow keys from moving the focus to another control; they
        // arrive here and OnKeyDown ignores them.
        return DLGC_WANTARROWS;
    case BM_SETCHECK:
    case BM_SETSTATE:
    case BM_SETCHECK16:
    case BM_SETSTATE16:
        SetCheck(window, wParam);
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(window, wParam);
        return 0;
    case WM_KEYUP:
        OnKeyUp(window, wParam);
        return 0;
    case WM_TIMER:
        OnTimer(window);
        return 0;
    case WM_MOUSEMOVE:
        // During a capture the pointer can be left of or above the client area, so the words are
        // read as signed: 0xFFFB is -5, not 65531.
        Track(window, (short)LOWORD(lParam), (short)HIWORD(lParam));
        return 0;
    case WM_LBUTTONDOWN:
        Press(window);
        return 0;
    case WM_LBUTTONUP:
        Release(window);
        return 0;
    case WM_LBUTTONDBLCLK:
        OnDoubleClick(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
