// A host for the panel tests: loads Engrave.dll by path for each test, as a
// host does, and drives the panel through its exported entries. The host's
// window is a child of a top-level frame, as in a paint program's effect
// dialog; what the panel and its controls receive is recorded by hooks, and
// input is real, through SendInput.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "base/records.h"

struct PanelModule {
    typedef int(__cdecl *BeginParmsFn)(FXParmsInfo *, const char *);
    typedef int(__cdecl *EndParmsFn)(FXParmsInfo *);
    typedef char *(__cdecl *GetParmsFn)(FXParmsInfo *);

    HMODULE module = NULL;
    BeginParmsFn beginParms = NULL;
    EndParmsFn endParms = NULL;
    GetParmsFn getParms = NULL;
    DLGPROC dlgProc = NULL;

    bool Load();
    void Unload();
};

// One message as a hook saw it. For WM_COMMAND, id and code are the low and
// high words of wParam. A table of rows ends with {0}.
struct Msg {
    UINT message;
    WORD id;
    WORD code;
};

enum { FRAME_X = 100, FRAME_Y = 80, FRAME_W = 480, FRAME_H = 400 };

class PanelTest : public ::testing::Test {
protected:
    static PanelModule plugin;
    HWND frame = NULL;
    HWND host = NULL;
    FXParmsInfo info;

    void SetUp() override;
    void TearDown() override;

    // A record as the host fills it: host data everywhere, no parameters.
    void FillRecord(FXParmsInfo &record, const char *face = "Tahoma", WORD points = 8);
    HWND Panel() const;
    HWND Control(int id) const;
    // The parameter text FXGetParms gives now, or "(null)".
    std::string ParmsText(FXParmsInfo &record) const;
    std::string ControlText(int id) const;
    // The direction buttons whose check word is set.
    std::vector<int> CheckedButtons() const;
};

// Messages that the panel received, sent or posted, since the last clear;
// WM_COMMAND only from controls, WM_SETCURSOR with the window it names.
struct PanelLog {
    std::vector<Msg> messages;
    std::vector<HWND> setCursorTargets;
};
extern PanelLog panelLog;
void ClearPanelLog();
std::string DescribeLog();
// Compares the recorded WM_COMMAND messages with a {0}-terminated table.
::testing::AssertionResult CommandsAre(const Msg *expected);
int CountCommands(WORD id, WORD code);

// Dispatches messages until done() is true or timeoutMs has passed.
template <typename F> bool PumpUntil(F done, DWORD timeoutMs = 3000)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (done())
                return true;
        }
        if (done())
            return true;
        if (GetTickCount() - start > timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
    }
}
// Dispatches what is waiting now.
void PumpPending();

// Real input.
void MoveMouseTo(POINT screen);
void MouseButton(bool down);
void Key(WORD vk, bool down);
// The centre of a window, or a point in its client area, on the screen.
POINT CentreOf(HWND window);
POINT ClientPoint(HWND window, int x, int y);
// Moves to the window's centre, presses and releases, and waits for the release
// to have been handled by the window.
bool ClickOn(HWND window);
