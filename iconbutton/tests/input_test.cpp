// IconButton driven by real mouse and keyboard input through SendInput:
// press and release, dragging out and back in, double click, the space key,
// auto-repeat, click-on-press and disabling in the middle of a press.
#include "iconbutton/tests/harness.h"

#include "iconbutton/ui_settings.h"

// Injects real mouse and keyboard input, pumps until the recording subclass has seen the resulting
// message, and only then checks capture, focus, pixels and reports. Make puts a test's button in
// b, and Centre, Drag and Sunk work on that window, so it has to run before them. Outside needs
// nothing but the position constants, which lets SetUp park the pointer before a button exists.
// Reports are read from the shared harness: commandIds gives their number, commandSources the
// message the button was handling when it sent each one.
enum { ID = 211, BX = 20, BY = 20, BW = 40, BH = 40 };

class Input : public ButtonTest {
protected:
    HWND b = NULL;

    void SetUp() override
    {
        ButtonTest::SetUp();
        // No face: the centre of a button shows its fill, highlight when sunk.
        SetUiSettings(NULL, NULL, NULL, 0);
        // Parks the pointer at screen (320, 190), inside the parent but 60 pixels right of the
        // button's edge, so a test starts with the pointer off the button.
        MoveTo(Outside());
    }

    void Make(DWORD style)
    {
        b = CreateButton(WS_TABSTOP | style, ID, BX, BY, BW, BH);
        ASSERT_NE(nullptr, b);
    }

    POINT Centre() { return ClientPoint(b, BW / 2, BH / 2); }
    // A point of the parent well away from the button.
    POINT Outside() { return { PARENT_X + BX + BW + 60, PARENT_Y + BY + BH / 2 }; }

    void MoveTo(POINT p)
    {
        ASSERT_TRUE(MoveMouseTo(p, 2000)) << "pointer did not reach " << p.x << "," << p.y;
    }

    // Moves the pointer and waits until the button has followed it.
    void Drag(POINT p, int inside)
    {
        MoveMouseTo(p);
        // Waits for the flag rather than the pointer position, so the move has been handled by the
        // button. The comparison needs inside to be exactly 0 or 1.
        ASSERT_TRUE(PumpUntil([&] { return HasWordFlags(b, IBW_FLAGS, IBF_ARMED) == inside; }, 2000))
            << "armed flag did not become " << inside;
    }

    void WaitCommands(int n)
    {
        // Returns at n reports or more; a test that wants an exact number checks it afterwards.
        ASSERT_TRUE(PumpUntil([&] { return harness.commandIds.size() >= (size_t)n; }, 3000))
            << "expected " << n << " reports, got " << harness.commandIds.size();
    }

    // PaintIconButton switches this fill for buttons with neither IBS_FLAT nor IBS_OUTLINE, so the
    // pixel tells the state for those alone.
    int Sunk() { return WindowPixel(b, BW / 2, BH / 2) == GetSysColor(COLOR_BTNHIGHLIGHT); }
    // A nested message such as WM_CAPTURECHANGED puts the outer one back when it returns, so a
    // report sent after it during a release still counts for WM_LBUTTONUP.
    int CountFrom(UINT message)
    {
        int n = 0;
        for (UINT m : harness.commandSources)
            n += m == message;
        return n;
    }
};

TEST_F(Input, ClickInside)
{
    Make(0);
    MoveTo(Centre());
    MouseButton(1);
    // The injected press takes effect when this thread dispatches it; before that, capture and
    // focus would still show the old state.
    ASSERT_TRUE(PumpUntilReceived(WM_LBUTTONDOWN, 1));
    EXPECT_EQ(b, GetCapture());
    EXPECT_EQ(b, GetFocus());
    EXPECT_EQ(1, Sunk()) << "drawn pushed in while held";
    EXPECT_EQ(0u, harness.commandIds.size()) << "nothing at the press";

    MouseButton(0);
    WaitCommands(1);
    PumpUntilReceived(WM_LBUTTONUP, 1);
    EXPECT_EQ(1, CountCommands(BN_CLICKED));
    EXPECT_EQ(1, CountFrom(WM_LBUTTONUP));
    // PaintIconButtonWindow wants the captured and armed flags together, so the end of the capture
    // is enough to pop the face out.
    EXPECT_EQ(0, Sunk());
    EXPECT_EQ(nullptr, GetCapture());
}

TEST_F(Input, DragOutAndBackIn)
{
    Make(0);
    MoveTo(Centre());
    MouseButton(1);
    ASSERT_TRUE(PumpUntilReceived(WM_LBUTTONDOWN, 1));
    Drag(Outside(), 0);
    EXPECT_EQ(0, Sunk()) << "pops out when the pointer leaves";
    Drag(Centre(), 1);
    EXPECT_EQ(1, Sunk()) << "pushed in again when it comes back";
    MouseButton(0);
    WaitCommands(1);
    EXPECT_EQ(1, CountCommands(BN_CLICKED));
}

TEST_F(Input, ReleaseOutsideReportsNothing)
{
    Make(0);
    MoveTo(Centre());
    MouseButton(1);
    ASSERT_TRUE(PumpUntilReceived(WM_LBUTTONDOWN, 1));
    Drag(Outside(), 0);
    MouseButton(0);
    // Without this wait the zero below could pass before the release had been handled.
    ASSERT_TRUE(PumpUntilReceived(WM_LBUTTONUP, 1)) << "the captured button gets the button-up";
    EXPECT_EQ(0u, harness.commandIds.size());
    EXPECT_EQ(nullptr, GetCapture());
}

TEST_F(Input, DoubleClickReportsClickThenDoubleClick)
{
    Make(0);
    MoveTo(Centre());
    // Nothing is pumped between the clicks, so they follow each other closely at one point, and
    // CS_DBLCLKS turns the second press into WM_LBUTTONDBLCLK.
    for (int i = 0; i < 2; i++) {
        MouseButton(1);
        MouseButton(0);
    }
    ASSERT_TRUE(PumpUntilReceived(WM_LBUTTONUP, 2));
    const Msg seq[] = {
        {FROM_BUTTON, WM_LBUTTONDOWN}, {FROM_BUTTON, WM_SETFOCUS}, {FROM_BUTTON, WM_PAINT},
        {FROM_BUTTON, WM_PAINT},
        {FROM_BUTTON, WM_LBUTTONUP}, {FROM_BUTTON, WM_CAPTURECHANGED},
        {FROM_PARENT, WM_COMMAND, BN_CLICKED}, {FROM_BUTTON, WM_PAINT},
        {FROM_BUTTON, WM_LBUTTONDBLCLK}, {FROM_PARENT, WM_COMMAND, IBN_DBLCLK},
        {FROM_BUTTON, WM_LBUTTONUP},
        {0}
    };
    EXPECT_TRUE(SequenceIs(seq));
}

TEST_F(Input, SpaceKeyClicks)
{
    Make(0);
    SetFocus(b);
    Key(VK_SPACE, 1);
    ASSERT_TRUE(PumpUntilReceived(WM_KEYDOWN, 1));
    EXPECT_EQ(b, GetCapture()) << "a key press takes the capture too";
    // The pointer is still parked outside: a key press arms the button wherever the pointer is.
    EXPECT_EQ(1, Sunk());
    Key(VK_SPACE, 0);
    WaitCommands(1);
    EXPECT_EQ(1, CountFrom(WM_KEYUP));
    EXPECT_EQ(nullptr, GetCapture());
}

TEST_F(Input, MouseMoveOutsideCancelsSpaceKeyClick)
{
    Make(0);
    SetFocus(b);
    Key(VK_SPACE, 1);
    ASSERT_TRUE(PumpUntilReceived(WM_KEYDOWN, 1));
    POINT p = Outside();
    // The pointer already rests at Outside(), so a point three pixels lower makes it really move
    // and brings the WM_MOUSEMOVE that disarms the button.
    p.y += 3;
    Drag(p, 0);
    Key(VK_SPACE, 0);
    ASSERT_TRUE(PumpUntilReceived(WM_KEYUP, 1));
    EXPECT_EQ(0u, harness.commandIds.size());
}

TEST_F(Input, AutoRepeatReportsWhileHeldWhereverThePointerIs)
{
    Make(IBS_AUTOREPEAT);
    MoveTo(Centre());
    MouseButton(1);
    WaitCommands(1);
    EXPECT_EQ(1, CountFrom(WM_LBUTTONDOWN)) << "the first report comes at the press";
    WaitCommands(4);
    Drag(Outside(), 0);
    int before = (int)harness.commandIds.size();
    WaitCommands(before + 1);
    MouseButton(0);
    ASSERT_TRUE(PumpUntilReceived(WM_LBUTTONUP, 1));
    // Ticks may arrive while waiting, so the total is taken after the release. With 6 reports, 1
    // came from the press and 5 from the timer.
    int atRelease = (int)harness.commandIds.size();
    EXPECT_EQ(0, CountFrom(WM_LBUTTONUP)) << "nothing at the release";
    EXPECT_EQ(atRelease - 1, CountFrom(WM_TIMER));
    PumpFor(250);
    EXPECT_EQ(atRelease, (int)harness.commandIds.size()) << "the timer stopped at the release";
}

TEST_F(Input, ClickOnPressReportsAtPress)
{
    Make(IBS_CLICKONPRESS);
    MoveTo(Centre());
    MouseButton(1);
    WaitCommands(1);
    EXPECT_EQ(1, CountFrom(WM_LBUTTONDOWN));
    EXPECT_EQ(nullptr, GetCapture()) << "the press has ended already";
    MouseButton(0);
    ASSERT_TRUE(PumpUntilReceived(WM_LBUTTONUP, 1));
    EXPECT_EQ(1u, harness.commandIds.size());
}

TEST_F(Input, DisableDuringPressEndsIt)
{
    Make(0);
    MoveTo(Centre());
    MouseButton(1);
    ASSERT_TRUE(PumpUntilReceived(WM_LBUTTONDOWN, 1));
    EnableWindow(b, FALSE);
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_EQ(0, HasWordFlags(b, IBW_FLAGS, IBF_CAPTURED));
    MouseButton(0);
    // A disabled window gets no button-up to wait for, so the wait watches the key state, which
    // follows the input this thread has taken from its queue.
    ASSERT_TRUE(PumpUntil([] { return (GetKeyState(VK_LBUTTON) & 0x8000) == 0; }, 2000));
    EXPECT_EQ(0u, harness.commandIds.size());
}

TEST_F(Input, GrayedButtonIgnoresClicks)
{
    Make(IBS_GRAYED);
    MoveTo(Centre());
    MouseButton(1);
    ASSERT_TRUE(PumpUntilReceived(WM_LBUTTONDOWN, 1)) << "the window itself is enabled";
    EXPECT_EQ(nullptr, GetCapture());
    MouseButton(0);
    ASSERT_TRUE(PumpUntilReceived(WM_LBUTTONUP, 1));
    EXPECT_EQ(0u, harness.commandIds.size());
}
