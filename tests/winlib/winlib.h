// Windows and input for the GUI tests, after Wine's message tests: a record of
// the messages that a test's windows receive with a compare against a table of
// expected rows, a pump that waits for a condition, real mouse and keyboard
// input through SendInput, and pixels read back from a window.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Who received a recorded message, as the test tells it; 0 where it does not.
enum { FROM_CONTROL = 1, FROM_PARENT = 2 };

// One message as recorded, or one row of an expected sequence; a table of rows
// ends with {0}. For WM_COMMAND, code and id are the high and low words of
// wParam, and a row whose id is 0 takes a command from any control.
struct Msg {
    int from;
    UINT message;
    WORD code;
    WORD id;
};

// Whether a recorded message is what a row expects: the same receiver and
// message and, for WM_COMMAND, the same code and control ID.
bool MsgMatches(const Msg &row, const Msg &got);

// The messages recorded since the last Clear, in order.
struct MessageLog {
    std::vector<Msg> messages;

    void Add(int from, UINT message, WPARAM wParam = 0);
    void Clear() { messages.clear(); }
    int Count(const Msg &row) const;
    // The recorded messages of one kind.
    std::vector<Msg> Only(UINT message) const;
};

// The messages as lines of text, for a failure message.
std::string DescribeMessages(const std::vector<Msg> &messages);
// Compares recorded messages with a {0}-terminated table, row by row, as
// Wine's ok_sequence does, and shows both when they differ.
::testing::AssertionResult SequenceIs(const std::vector<Msg> &got, const Msg *expected);

// Dispatches what is waiting in this thread's queue.
void PumpPending();
// Waits for the next message, at most ms milliseconds.
void WaitForMessage(DWORD ms);
// Dispatches messages until done() holds after the queue has been emptied, or
// until timeoutMs has passed; whether done() held.
template <typename F> bool PumpUntil(F done, DWORD timeoutMs = 3000)
{
    DWORD start = GetTickCount();
    for (;;) {
        PumpPending();
        if (done())
            return true;
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return false;
        WaitForMessage(timeoutMs - elapsed);
    }
}
// Dispatches messages for the given time.
void PumpFor(DWORD ms);

// Top-level test windows: a class of the test program with an arrow cursor and
// a system-colour background, and a window brought to the front.
ATOM RegisterTestClass(const char *name, WNDPROC proc, int backgroundColour);
void BringToFront(HWND window);

// Real input. The pointer lands on exactly the pixel asked for (a point off
// the screen, on its nearest edge); MoveMouseTo pumps until it is there and
// says whether it arrived within timeoutMs.
bool MoveMouseTo(POINT screen, DWORD timeoutMs = 3000);
bool CursorAt(POINT screen);
enum Button { LEFT_BUTTON, MIDDLE_BUTTON, RIGHT_BUTTON };
void MouseButton(bool down, Button button = LEFT_BUTTON);
// Notches of the wheel at the pointer: away from the user, or towards for a
// negative count.
void Wheel(int notches);
void Key(WORD vk, bool down);

// Gestures made of those. Each piece of input is followed by pauseMs of
// pumping, the moment that a window of another process needs to take it.
//   ClickAt: the left button pressed and let go at a point of the screen;
//     Click: at the centre of a window's client area.
//   DragMouse: the pointer to from, the button down, steps moves in a line
//     to the screen point to, the button up there.
//   Tap: a key pressed and let go.  Chord: a key tapped with the modifier held.
void ClickAt(POINT screen, DWORD pauseMs = 0);
void Click(HWND window, DWORD pauseMs = 0);
void DragMouse(POINT from, POINT to, Button button = LEFT_BUTTON, int steps = 8,
               DWORD pauseMs = 0);
void Tap(WORD vk, DWORD pauseMs = 0);
void Chord(WORD modifier, WORD vk, DWORD pauseMs = 0);

// A point of a window's client area, and the client area's centre, on the screen.
POINT ClientPoint(HWND window, int x, int y);
POINT CentreOf(HWND window);
// A pixel of a window's client area (of the screen for a null window), as GetPixel gives it.
COLORREF WindowPixel(HWND window, int x, int y);
// The screen under a rectangle of a window's client area (of the screen for a
// null window), R, G, B a pixel, the rows top down.
std::vector<BYTE> ScreenRgb(HWND window, const RECT &part);
