// Test windows for the IconButton: a top-level parent at a known place that
// records WM_COMMAND, buttons subclassed to record what they receive, message
// pumping with a timeout and real input through SendInput.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "iconbutton/iconbutton.h"

enum { FROM_BUTTON = 1, FROM_PARENT = 2 };

// One message as recorded, or one row of an expected sequence; a table of
// rows ends with {0}. For WM_COMMAND, code is the notification code.
struct Msg {
    int from;
    UINT message;
    WORD code;
};

// Where the parent window sits on the screen, and its client size.
enum { PARENT_X = 200, PARENT_Y = 150, PARENT_W = 320, PARENT_H = 240 };

// A parent answer to WM_CTLCOLORBTN that means "pass it to DefWindowProc".
#define CTLCOLOR_DEFAULT ((LRESULT)-1)

struct Harness {
    HWND parent;
    std::vector<Msg> log;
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
std::string DescribeLog(const std::vector<Msg> &log);
// Compares what was recorded with a {0}-terminated table and clears the log.
::testing::AssertionResult SequenceIs(const Msg *expected);
int CountCommands(WORD code);

// Dispatches messages until done() is true or timeoutMs has passed.
bool PumpUntil(bool (*done)(void *), void *arg, DWORD timeoutMs);
// Dispatches messages for the given time.
void PumpFor(DWORD ms);
// Dispatches messages until the button has received message at least count times in all.
bool PumpUntilReceived(UINT message, int count, DWORD timeoutMs = 2000);
int Received(UINT message);

// Real input.
void MoveMouseTo(int screenX, int screenY);
void MouseButton(int down);
void Key(WORD vk, int down);
// A point in the button's client area, in screen coordinates.
POINT ScreenPoint(HWND button, int x, int y);

// The press-state flags of a button.
inline WORD PressFlags(HWND button) { return GetWindowWord(button, IBW_FLAGS); }

// Pixel colours as GetPixel and GetSysColor give them.
COLORREF WindowPixel(HWND window, int x, int y);
