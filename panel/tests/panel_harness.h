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
#include "iconbutton/iconbutton.h"
#include "resources/resource.h"
#include "tests/winlib/engrave_module.h"
#include "tests/winlib/winlib.h"

typedef EngraveModule PanelModule;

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

// Messages that the panel received, sent or posted, since the last clear:
// WM_COMMAND only from controls, mouse buttons and key releases reaching any
// window (with its control ID); and the windows that WM_SETCURSOR named.
extern MessageLog panelLog;
extern std::vector<HWND> setCursorTargets;
void ClearPanelLog();
std::string DescribeLog();
// A row of an expected sequence of commands.
constexpr Msg Command(WORD id, WORD code) { return {0, WM_COMMAND, code, id}; }
// Compares the recorded WM_COMMAND messages with a {0}-terminated table.
::testing::AssertionResult CommandsAre(const Msg *expected);
inline int CountCommands(WORD id, WORD code) { return panelLog.Count(Command(id, code)); }
inline int CountMessages(UINT message) { return panelLog.Count({0, message}); }

// Moves to the window's centre, presses and releases, and waits for the release
// to have been handled by the window.
bool ClickOn(HWND window);
