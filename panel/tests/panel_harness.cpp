// The panel tests' host: frame and host windows, the DLL loaded for each test,
// hooks that record what the panel receives, and clicks.
#include "panel/tests/panel_harness.h"

#include <commctrl.h>

// Each test gets a visible frame with a child host window, a freshly loaded DLL and two hooks on
// its own thread. The hooks append to panelLog and setCursorTargets, shared globals that SetUp
// clears once the windows have settled. Tests then find the panel as the host's child, click its
// controls with real input and compare the log with what they expect.
PanelModule PanelTest::plugin;
MessageLog panelLog;
std::vector<HWND> setCursorTargets;

static HHOOK sentHook, postedHook;
static const char FRAME_CLASS[] = "panel-test-frame";
static const char HOST_CLASS[] = "panel-test-host";

// The host has control ID 0 too, but GetDlgItem searches direct children alone, so the slider
// tells the panel from the host above it.
static bool IsPanel(HWND window)
{
    return window && GetParent(window) && GetDlgCtrlID(window) == 0 &&
           GetDlgItem(window, IDC_DEPTH_SLIDER) != NULL;
}

static void Record(HWND window, UINT message, WPARAM wParam)
{
    if (!IsPanel(window))
        return;
    if (message == WM_COMMAND)
        panelLog.Add(0, message, wParam);
    else if (message == WM_SETCURSOR)
        setCursorTargets.push_back((HWND)wParam);
}

static LRESULT CALLBACK SentHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const CWPSTRUCT *m = reinterpret_cast<const CWPSTRUCT *>(lParam);
        Record(m->hwnd, m->message, m->wParam);
    }
    return CallNextHookEx(sentHook, code, wParam, lParam);
}

// Mouse buttons reaching any window, so that a test can wait for its release.
static LRESULT CALLBACK PostedHook(int code, WPARAM wParam, LPARAM lParam)
{
    // A message peeked with PM_NOREMOVE passes the hook again when it is removed, so counting
    // removals alone logs it once.
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        const MSG *m = reinterpret_cast<const MSG *>(lParam);
        if (m->message == WM_LBUTTONUP || m->message == WM_LBUTTONDOWN ||
            m->message == WM_LBUTTONDBLCLK || m->message == WM_KEYUP)
            panelLog.messages.push_back({0, m->message, 0, (WORD)GetDlgCtrlID(m->hwnd)});
    }
    return CallNextHookEx(postedHook, code, wParam, lParam);
}

void ClearPanelLog()
{
    panelLog.Clear();
    setCursorTargets.clear();
}

std::string DescribeLog()
{
    return "\n" + DescribeMessages(panelLog.messages);
}

::testing::AssertionResult CommandsAre(const Msg *expected)
{
    return SequenceIs(panelLog.Only(WM_COMMAND), expected);
}

void PanelTest::SetUp()
{
    static bool once;
    if (!once) {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
        RegisterTestClass(FRAME_CLASS, DefWindowProcA, COLOR_BTNFACE);
        RegisterTestClass(HOST_CLASS, DefWindowProcA, COLOR_BTNFACE);
        once = true;
    }
    ASSERT_TRUE(plugin.Load()) << "Engrave.dll or one of its panel entries is missing";
    frame = CreateWindowExA(0, FRAME_CLASS, "Effect", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                            FRAME_X, FRAME_Y, FRAME_W, FRAME_H, NULL, NULL,
                            GetModuleHandleA(NULL), NULL);
    host = CreateWindowExA(0, HOST_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, FRAME_W, FRAME_H,
                           frame, NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_TRUE(frame && host);
    BringToFront(frame);
    PumpPending();
    // The record needs the host's handle. The hooks follow the pumping, so the messages of window
    // creation stay out of the log.
    FillRecord(info);
    sentHook = SetWindowsHookExA(WH_CALLWNDPROC, SentHook, NULL, GetCurrentThreadId());
    postedHook = SetWindowsHookExA(WH_GETMESSAGE, PostedHook, NULL, GetCurrentThreadId());
    ClearPanelLog();
}

// GoogleTest calls this even when an assertion stopped SetUp, hence the tests of module and frame.
// The hooks go first, which keeps closing messages out of the log, and endParms must run while the
// DLL is still loaded.
void PanelTest::TearDown()
{
    UnhookWindowsHookEx(sentHook);
    UnhookWindowsHookEx(postedHook);
    if (plugin.module) {
        plugin.endParms(&info);
        plugin.Unload();
    }
    if (frame)
        DestroyWindow(frame);
    PumpPending();
}

void PanelTest::FillRecord(FXParmsInfo &record, const char *face, WORD points)
{
    memset(&record, 0x5A, sizeof record);
    record.hostWindow = host;
    record.parms = NULL;
    record.hostFont = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    memset(record.faceName, 0, sizeof record.faceName);
    lstrcpynA(record.faceName, face, sizeof record.faceName);
    record.pointSize = points;
}

HWND PanelTest::Panel() const
{
    // Without a panel this is NULL, and Control then finds nothing either.
    return GetWindow(host, GW_CHILD);
}

HWND PanelTest::Control(int id) const
{
    return GetDlgItem(Panel(), id);
}

std::string PanelTest::ParmsText(FXParmsInfo &record) const
{
    // The caller owns the returned global block. Its text is copied before the free, and
    // GlobalHandle recovers the handle from the locked pointer.
    char *text = plugin.getParms(&record);
    if (!text)
        return "(null)";
    std::string s(text);
    HGLOBAL handle = GlobalHandle(text);
    GlobalUnlock(handle);
    GlobalFree(handle);
    return s;
}

std::string PanelTest::ControlText(int id) const
{
    char text[64] = "";
    GetWindowTextA(Control(id), text, sizeof text);
    return text;
}

std::vector<int> PanelTest::CheckedButtons() const
{
    std::vector<int> checked;
    for (int id = IDC_DIR_CENTRE; id <= IDC_DIR_LOWER_RIGHT; ++id)
        if (Control(id) && IconButtonCheck(Control(id)))
            checked.push_back(id);
    return checked;
}

bool ClickOn(HWND window)
{
    MoveMouseTo(CentreOf(window));
    // The log is cumulative, so the wait is for one release more than before the press.
    int ups = CountMessages(WM_LBUTTONUP);
    MouseButton(true);
    MouseButton(false);
    return PumpUntil([&] { return CountMessages(WM_LBUTTONUP) > ups; });
}
