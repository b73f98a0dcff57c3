// The panel's dialog procedure: sets the controls from the parameters when the
// panel opens, writes every change of direction or depth straight into the
// current record, shows the help box and the help cursor, and turns the
// slider's scroll notifications into commands that it handles itself.
#include "panel/panel.h"
#include <commctrl.h>
#include "base/module.h"
#include "resources/resource.h"
#include "support/text.h"

// Routes each panel message from DlgProc to a small handler, which works on the controls and on
// the record that PanelParms finds. A trackbar scroll makes a round trip: OnScroll checks the
// sender's class, ForwardSliderScroll sends WM_COMMAND to the slider's parent, and OnCommand has
// OnDepthChanged read the position back. Nothing is cached here between messages, so a change of
// currentParmsInfo redirects the next edit.
enum {
    MIN_DEPTH = 1,
    MAX_DEPTH = 25,
    SLIDER_TEXT_BYTES = 260,
    CLASS_NAME_BYTES = 260,
    HELP_CAPTION_BYTES = 1024,
    HELP_TEXT_BYTES = 4096,
    HELP_CAPTION_OFFSET = 1,    // the help strings follow the title button's ID
    HELP_TEXT_OFFSET = 2,
    // Tokens of the slider's set-up text.
    SLIDER_LINE_TOKEN = 3,
    SLIDER_TIC_TOKEN_A = 4,
    SLIDER_TIC_TOKEN_B = 5,
    // Command notification codes the slider's scrolls become.
    SLIDER_TRACKING = 1,
    SLIDER_CHANGED = 2,
};

static const char TRACKBAR_CLASS_NAME[] = "msctls_trackbar32";

// The parameters the panel edits, reached anew at every use; none when the
// current record holds none, so a record without parameters is never written.
static EngraveParms *PanelParms()
{
    return currentParmsInfo ? currentParmsInfo->parms : NULL;
}

// Goes by found, not by the value, so a token that really is 0 is kept and a missing one gives the
// fallback.
static int TokenOr(const char *text, int n, int fallback)
{
    int found = 0;
    int value = GetTokenInt(text, n, &found);
    return found ? value : fallback;
}

int SetUpSlider(HWND dialog, int id, int position, int minimum, int maximum)
{
    HWND slider = GetDlgItem(dialog, id);
    if (!slider)
        return 0;
    char text[SLIDER_TEXT_BYTES];
    text[0] = '\0';
    GetWindowTextA(slider, text, sizeof text);
    if (text[0]) {
        SendMessageA(slider, TBM_SETLINESIZE, 0, TokenOr(text, SLIDER_LINE_TOKEN, 1));
        int a = TokenOr(text, SLIDER_TIC_TOKEN_A, 0);
        int b = TokenOr(text, SLIDER_TIC_TOKEN_B, 0);
        // The smaller of the two tokens, or the other one if that is 0: 5 and 0 first give 0, then
        // 5.
        int freq = a < b ? a : b;
        if (freq == 0)
            freq = a ? a : b;
        SendMessageA(slider, TBM_SETTICFREQ, freq, 0);
    }
    // The range goes in before the position because the trackbar clamps to it: a depth of 30 ends
    // at 25. Only the last message asks for a redraw.
    SendMessageA(slider, TBM_SETRANGEMIN, FALSE, minimum);
    SendMessageA(slider, TBM_SETRANGEMAX, FALSE, maximum);
    SendMessageA(slider, TBM_SETPOS, TRUE, position);
    return 1;
}

int GetSliderPosition(HWND dialog, int id)
{
    HWND slider = GetDlgItem(dialog, id);
    return slider ? (int)SendMessageA(slider, TBM_GETPOS, 0, 0) : 0;
}

// Sent, not posted, so the record and the read-out are up to date before the scroll message
// returns.
void ForwardSliderScroll(HWND slider, int scrollCode)
{
    WORD code = scrollCode == TB_THUMBTRACK ? SLIDER_TRACKING : SLIDER_CHANGED;
    WORD id = (WORD)GetDlgCtrlID(slider);
    SendMessageA(GetParent(slider), WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)slider);
}

int ShowHelpBox(HWND dialog, int id)
{
    char caption[HELP_CAPTION_BYTES];
    char text[HELP_TEXT_BYTES];
    LoadResourceText(id + HELP_CAPTION_OFFSET, caption, sizeof caption);
    LoadResourceText(id + HELP_TEXT_OFFSET, text, sizeof text);
    HWND focus = GetFocus();
    // The box is owned by the host window's parent. If that is null, MB_TASKMODAL still disables
    // the thread's top-level windows.
    MessageBoxA(GetParent(GetParent(dialog)), text, caption,
                MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
    SetFocus(focus);
    return 1;
}

// The stored direction is itself a control ID. One outside the button range leaves them all
// unchecked.
static void CheckDirection(HWND dialog, UINT32 direction)
{
    CheckRadioButton(dialog, IDC_DIR_UPPER_LEFT, IDC_DIR_LOWER_RIGHT, (int)direction);
}

static BOOL OnInitDialog(HWND dialog)
{
    const EngraveParms *parms = PanelParms();
    UINT32 depth = parms ? parms->depth : (UINT32)ENGRAVE_DEFAULT_DEPTH;
    UINT32 direction = parms ? parms->direction : (UINT32)ENGRAVE_DEFAULT_DIRECTION;
    SetUpSlider(dialog, IDC_DEPTH_SLIDER, (int)depth, MIN_DEPTH, MAX_DEPTH);
    // Shows the stored depth, not the slider's clamped one; a stored -5 reads 4294967291.
    SetDlgItemInt(dialog, IDC_DEPTH_READOUT, depth, FALSE);
    CheckDirection(dialog, direction);
    // FALSE keeps the dialog manager from moving the focus into the panel.
    return FALSE;
}

static void OnDepthChanged(HWND dialog)
{
    EngraveParms *parms = PanelParms();
    if (!parms)
        return;
    parms->depth = (UINT32)GetSliderPosition(dialog, IDC_DEPTH_SLIDER);
    SetDlgItemInt(dialog, IDC_DEPTH_READOUT, parms->depth, FALSE);
}

static void OnDirectionClicked(HWND dialog, int id)
{
    EngraveParms *parms = PanelParms();
    if (!parms)
        return;
    parms->direction = (UINT32)id;
    CheckDirection(dialog, parms->direction);
}

// The slider acts on both of its codes. A direction button needs BN_CLICKED, so its double-click
// report changes nothing.
static BOOL OnCommand(HWND dialog, int id, int code)
{
    if (id == IDC_DEPTH_SLIDER)
        OnDepthChanged(dialog);
    else if (id == IDC_TITLE)
        ShowHelpBox(dialog, IDC_TITLE);
    else if (id >= IDC_DIR_UPPER_LEFT && id <= IDC_DIR_LOWER_RIGHT && code == BN_CLICKED)
        OnDirectionClicked(dialog, id);
    return TRUE;
}

// A window's own scroll bar sends no control handle; the class name then stays empty and the
// scroll is ignored.
static BOOL OnScroll(HWND control, int scrollCode)
{
    char className[CLASS_NAME_BYTES];
    className[0] = '\0';
    if (control)
        GetClassNameA(control, className, sizeof className);
    if (SameTextNoCase(className, TRACKBAR_CLASS_NAME))
        ForwardSliderScroll(control, scrollCode);
    return FALSE;
}

static BOOL OnSetCursor(HWND dialog, HWND under)
{
    if (!under || GetDlgCtrlID(under) != IDC_TITLE)
        return FALSE;
    HCURSOR cursor = LoadCursorA(ModuleInstance, MAKEINTRESOURCEA(IDC_HELP_CURSOR));
    if (!cursor)
        return FALSE;
    SetCursor(cursor);
    // TRUE as the message result stops further cursor handling, which would put the class cursor
    // back. The FALSE returns above leave the cursor to the default processing.
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
    return TRUE;
}

extern "C" INT_PTR CALLBACK DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(dialog);
    case WM_COMMAND:
        return OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
    // Claimed without any drawing, so the default background erase does not take place.
    case WM_ERASEBKGND:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
        // The dialog manager answers the sender with DWLP_MSGRESULT.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_SETCURSOR:
        return OnSetCursor(dialog, (HWND)wParam);
    case WM_HSCROLL:
    case WM_VSCROLL:
        return OnScroll((HWND)lParam, LOWORD(wParam));
    default:
        return FALSE;
    }
}
