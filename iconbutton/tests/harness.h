// Test windows for the IconButton: a top-level parent at a known place that
// records WM_COMMAND, and buttons subclassed to record what they receive; the
// records, pumping and real input come from the GUI tests' library.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>
#include <vector>

#include "iconbutton/iconbutton.h"
#include "tests/winlib/winlib.h"

enum { FROM_BUTTON = FROM_CONTROL };

// Where the parent window sits on the screen, and its client size.
enum { PARENT_X = 200, PARENT_Y = 150, PARENT_W = 320, PARENT_H = 240 };

// A parent answer to WM_CTLCOLORBTN that means "pass it to DefWindowProc".
#define CTLCOLOR_DEFAULT ((LRESULT)-1)

struct Harness {
    HWND parent;
    MessageLog log;
    std::vector<HWND> commandWindows;   // lParam of each WM_COMMAND, in order
    std::vector<WORD> commandIds;       // the control ID in its wParam
    std::vector<UINT> commandSources;   // the message the button was handling
    int paints;
    int mouseMoves;
    LRESULT ctlColorAnswer;
    void (*onCommand)(HWND button, WORD code);
    UINT handling;                      // message the button is in, outermost
};
extern Harness harness;

// Registers the class with the test program's instance and makes the parent;
// the destructor undoes both.
class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A visible child button of the parent, subclassed to record its messages.
    HWND CreateButton(DWORD style, int id, int x, int y, int w, int h);
};

void ClearLog();
// Compares what was recorded with a {0}-terminated table and clears the log.
::testing::AssertionResult SequenceIs(const Msg *expected);
// BN_CLICKED or IBN_DBLCLK reports the parent received, from any button.
inline int CountCommands(WORD code) { return harness.log.Count({FROM_PARENT, WM_COMMAND, code}); }
// How often the buttons received a message, and pumping until they have.
inline int Received(UINT message) { return harness.log.Count({FROM_BUTTON, message}); }
bool PumpUntilReceived(UINT message, int count, DWORD timeoutMs = 2000);

// The press-state flags of a button.
inline WORD PressFlags(HWND button) { return IconButtonPressFlags(button); }
