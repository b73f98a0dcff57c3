// The panel tests' host: frame and host windows, the DLL loaded for each test,
// hooks that record what the panel receives, and real input.
#include "panel/tests/panel_harness.h"

#include <commctrl.h>
#include <sstream>

PanelModule PanelTest::plugin;
PanelLog panelLog;

static HHOOK sentHook, postedHook;
static const char FRAME_CLASS[] = "panel-test-frame";
static const char HOST_CLASS[] = "panel-test-host";

bool PanelModule::Load()
{
    module = LoadLibraryA("Engrave.dll");
    if (!module)
        return false;
    beginParms = (BeginParmsFn)GetProcAddress(module, "FXBeginParms");
    endParms = (EndParmsFn)GetProcAddress(module, "FXEndParms");
    getParms = (GetParmsFn)GetProcAddress(module, "FXGetParms");
    dlgProc = (DLGPROC)GetProcAddress(module, "DlgProc");
    return beginParms && endParms && getParms && dlgProc;
}

void PanelModule::Unload()
{
    if (module)
        FreeLibrary(module);
    module = NULL;
}

static bool IsPanel(HWND window)
{
    return window && GetParent(window) && GetDlgCtrlID(window) == 0 &&
           GetDlgItem(window, 218) != NULL;
}

static void Record(HWND window, UINT message, WPARAM wParam)
{
    if (!IsPanel(window))
        return;
    if (message == WM_COMMAND)
        panelLog.messages.push_back({message, LOWORD(wParam), HIWORD(wParam)});
    else if (message == WM_SETCURSOR)
        panelLog.setCursorTargets.push_back((HWND)wParam);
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
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        const MSG *m = reinterpret_cast<const MSG *>(lParam);
        if (m->message == WM_LBUTTONUP || m->message == WM_LBUTTONDOWN ||
            m->message == WM_LBUTTONDBLCLK || m->message == WM_KEYUP)
            panelLog.messages.push_back({m->message, (WORD)GetDlgCtrlID(m->hwnd), 0});
    }
    return CallNextHookEx(postedHook, code, wParam, lParam);
}

void ClearPanelLog()
{
    panelLog.messages.clear();
    panelLog.setCursorTargets.clear();
}

std::string DescribeLog()
{
    std::ostringstream s;
    for (const Msg &m : panelLog.messages)
        s << " {0x" << std::hex << m.message << std::dec << ", " << m.id << ", " << m.code << "}";
    return s.str();
}

::testing::AssertionResult CommandsAre(const Msg *expected)
{
    std::vector<Msg> got;
    for (const Msg &m : panelLog.messages)
        if (m.message == WM_COMMAND)
            got.push_back(m);
    size_t i = 0;
    for (; expected[i].message; ++i)
        if (i >= got.size() || got[i].id != expected[i].id || got[i].code != expected[i].code)
            break;
    if (!expected[i].message && i == got.size())
        return ::testing::AssertionSuccess();
    std::ostringstream s;
    s << "expected commands";
    for (size_t k = 0; expected[k].message; ++k)
        s << " {" << expected[k].id << ", " << expected[k].code << "}";
    s << "; got";
    for (const Msg &m : got)
        s << " {" << m.id << ", " << m.code << "}";
    return ::testing::AssertionFailure() << s.str();
}

int CountCommands(WORD id, WORD code)
{
    int n = 0;
    for (const Msg &m : panelLog.messages)
        n += m.message == WM_COMMAND && m.id == id && m.code == code;
    return n;
}

void PumpPending()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

static LRESULT CALLBACK PlainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

void PanelTest::SetUp()
{
    static bool once;
    if (!once) {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = PlainWndProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
        wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
        wc.lpszClassName = FRAME_CLASS;
        RegisterClassA(&wc);
        wc.lpszClassName = HOST_CLASS;
        RegisterClassA(&wc);
        once = true;
    }
    ASSERT_TRUE(plugin.Load()) << "Engrave.dll or one of its panel entries is missing";
    frame = CreateWindowExA(0, FRAME_CLASS, "Effect", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                            FRAME_X, FRAME_Y, FRAME_W, FRAME_H, NULL, NULL,
                            GetModuleHandleA(NULL), NULL);
    host = CreateWindowExA(0, HOST_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, FRAME_W, FRAME_H,
                           frame, NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_TRUE(frame && host);
    SetForegroundWindow(frame);
    SetActiveWindow(frame);
    PumpPending();
    FillRecord(info);
    sentHook = SetWindowsHookExA(WH_CALLWNDPROC, SentHook, NULL, GetCurrentThreadId());
    postedHook = SetWindowsHookExA(WH_GETMESSAGE, PostedHook, NULL, GetCurrentThreadId());
    ClearPanelLog();
}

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
    return GetWindow(host, GW_CHILD);
}

HWND PanelTest::Control(int id) const
{
    return GetDlgItem(Panel(), id);
}

std::string PanelTest::ParmsText(FXParmsInfo &record) const
{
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
    for (int id = 209; id <= 217; ++id)
        if (Control(id) && GetWindowWord(Control(id), 0))
            checked.push_back(id);
    return checked;
}

static void SendOne(INPUT &input)
{
    SendInput(1, &input, sizeof input);
}

void MoveMouseTo(POINT screen)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(screen.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
    input.mi.dy = MulDiv(screen.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendOne(input);
    PumpUntil([&] {
        POINT p;
        GetCursorPos(&p);
        return p.x == screen.x && p.y == screen.y;
    });
}

void MouseButton(bool down)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendOne(input);
}

void Key(WORD vk, bool down)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendOne(input);
}

POINT CentreOf(HWND window)
{
    RECT r;
    GetClientRect(window, &r);
    return ClientPoint(window, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

POINT ClientPoint(HWND window, int x, int y)
{
    POINT p = {x, y};
    ClientToScreen(window, &p);
    return p;
}

static int CountMessage(UINT message)
{
    int n = 0;
    for (const Msg &m : panelLog.messages)
        n += m.message == message;
    return n;
}

bool ClickOn(HWND window)
{
    MoveMouseTo(CentreOf(window));
    int ups = CountMessage(WM_LBUTTONUP);
    MouseButton(true);
    MouseButton(false);
    return PumpUntil([&] { return CountMessage(WM_LBUTTONUP) > ups; });
}
