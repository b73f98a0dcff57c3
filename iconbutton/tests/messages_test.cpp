// IconButton messages sent directly: class registration, the window-word
// helpers, the set-check messages, focus, font, text, enable, timer ticks and
// the press and release logic driven without real input.
#include "iconbutton/tests/harness.h"

// Sends messages straight to a button and compares what it and its parent received with
// {0}-terminated tables. SendMessageA returns when the button has finished, nested messages
// included, so pumping is left to timer ticks and delayed paints. CreateButton hands over a button
// with empty records. SequenceIs empties the log, which CountCommands reads too, while commandIds,
// commandWindows and paints keep growing until ClearLog, so counts from the log have to be taken
// before a sequence is compared. A test that sets onCommand makes the parent act on the button in
// the middle of its report.
static const DWORD PLAIN = WS_TABSTOP;
enum { ID = 210, W = 24, H = 24 };

class Messages : public ButtonTest {};

TEST_F(Messages, ClassAttributes)
{
    WNDCLASSA wc;
    ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(NULL), ICONBUTTON_CLASS, &wc));
    EXPECT_EQ((UINT)CS_DBLCLKS, wc.style);
    EXPECT_EQ(0, wc.cbClsExtra);
    // Check word 2 bytes, font 4, press flags 2, reserved 4 and icon ID 2 add up to 14.
    EXPECT_EQ(14, wc.cbWndExtra);
    // With no class brush the background is left to the button's own WM_ERASEBKGND handling.
    EXPECT_EQ(nullptr, wc.hbrBackground);
    EXPECT_EQ(nullptr, wc.hIcon);
    EXPECT_EQ(LoadCursorA(NULL, (LPCSTR)IDC_ARROW), wc.hCursor);
    EXPECT_EQ(nullptr, wc.lpszMenuName);
}

TEST_F(Messages, RegisterTwiceFailsAndExtraStyleIsAdded)
{
    HINSTANCE instance = GetModuleHandleA(NULL);
    // SetUp has registered the class for this instance already, so this call is the second.
    EXPECT_EQ(0, RegisterIconButtonClass(instance, 0)) << "second registration for the same instance";
    EXPECT_NE(0, UnregisterIconButtonClass(instance));
    EXPECT_EQ(0, UnregisterIconButtonClass(instance)) << "nothing left to unregister";

    // Registers the class again after the unregistering above, which also leaves TearDown
    // something to unregister.
    ASSERT_NE(0, RegisterIconButtonClass(instance, CS_HREDRAW));
    WNDCLASSA wc;
    ASSERT_TRUE(GetClassInfoA(instance, ICONBUTTON_CLASS, &wc));
    EXPECT_EQ((UINT)(CS_DBLCLKS | CS_HREDRAW), wc.style);
}

TEST_F(Messages, WindowWordHelpers)
{
    EXPECT_EQ(0, HasStyle(NULL, 0xFFFFFFFF));
    // A mask of 0 is contained in any word, so the answer 0 comes from the missing window and not
    // from the flags.
    EXPECT_EQ(0, HasWordFlags(NULL, IBW_FLAGS, 0));
    SetWordFlags(NULL, IBW_FLAGS, 1, 1);    // nothing happens

    HWND b = CreateButton(PLAIN | IBS_BITMAP, ID, 0, 0, W, H);
    EXPECT_EQ(1, HasStyle(b, WS_DISABLED | IBS_BITMAP)) << "any bit of the mask";
    EXPECT_EQ(0, HasStyle(b, WS_DISABLED | IBS_GRAYED));

    SetWordFlags(b, IBW_FLAGS, 0x0005, 1);
    EXPECT_EQ(0x0005, PressFlags(b));
    EXPECT_EQ(1, HasWordFlags(b, IBW_FLAGS, 0x0005));
    // 0x0005 and 0x0003 share bit 0x0001 alone, which is not the whole mask. HasStyle would accept
    // such a partial match.
    EXPECT_EQ(0, HasWordFlags(b, IBW_FLAGS, 0x0003)) << "all bits of the mask";
    SetWordFlags(b, IBW_FLAGS, 0x0001, 0);
    EXPECT_EQ(0x0004, PressFlags(b));
    // Clears the last flag by hand, so the button is idle again when TearDown destroys it.
    SetWordFlags(b, IBW_FLAGS, 0x0004, 0);
}

// The typed accessors write and read the bytes at the offsets the class gives
// them: the check word at 0, the font at 2, the press flags at 6, the icon ID at 12.
TEST_F(Messages, TypedWordsSitAtTheirOffsets)
{
    HWND b = CreateButton(PLAIN, ID, 0, 0, W, H);
    HFONT font = (HFONT)(LONG_PTR)0x12345678;
    SetIconButtonCheck(b, 0xA1B2);
    SetIconButtonFont(b, font);
    SetIconButtonIconId(b, 0xC3D4);
    // Written raw and read back through IconButtonPressFlags below, the opposite direction to the
    // three setters above.
    SetWindowWord(b, 6, 0x0005);
    EXPECT_EQ(0xA1B2, GetWindowWord(b, 0));
    // The font fills bytes 2 to 5, right between the check word and the press flags, so a wrong
    // offset or width would damage a neighbour and show in these checks.
    EXPECT_EQ(0x12345678, GetWindowLongA(b, 2));
    EXPECT_EQ(0xC3D4, GetWindowWord(b, 12));
    EXPECT_EQ(0xA1B2, IconButtonCheck(b));
    EXPECT_EQ(font, IconButtonFont(b));
    EXPECT_EQ(0xC3D4, IconButtonIconId(b));
    EXPECT_EQ(0x0005, IconButtonPressFlags(b));
    EXPECT_EQ(0, GetWindowLongA(b, 8)) << "the reserved bytes stay untouched";
    SetWindowWord(b, 6, 0);
}

TEST_F(Messages, NewButtonIsIdleWithZeroedWords)
{
    HWND b = CreateButton(PLAIN, ID, 0, 0, W, H);
    EXPECT_EQ(0, GetWindowWord(b, IBW_CHECK));
    EXPECT_EQ(0, GetWindowLongA(b, IBW_FONT));
    EXPECT_EQ(0, PressFlags(b));
    EXPECT_EQ(0, GetWindowLongA(b, IBW_RESERVED));
    EXPECT_EQ(0, GetWindowWord(b, IBW_ICONID));
    // The code asks a dialog to leave the arrow keys to the button instead of moving the focus
    // with them.
    EXPECT_EQ(DLGC_WANTARROWS, SendMessageA(b, WM_GETDLGCODE, 0, 0));
}

TEST_F(Messages, SetCheckRepaintsOnlyOnChange)
{
    static const UINT setters[] = { BM_SETCHECK, BM_SETSTATE, WM_USER + 1, WM_USER + 3 };
    HWND b = CreateButton(PLAIN, ID, 0, 0, W, H);
    WPARAM value = 0;
    for (UINT message : setters) {
        SCOPED_TRACE(message);
        // The values run 1, 2, 3, 4 across the messages, so each one first brings a value that
        // differs from the stored word and then repeats it.
        value++;
        const Msg repaint[] = { {FROM_BUTTON, message}, {FROM_BUTTON, WM_PAINT}, {0} };
        const Msg same[] = { {FROM_BUTTON, message}, {0} };
        EXPECT_EQ(0, SendMessageA(b, message, value, 0));
        // WM_PAINT is in the log without any pumping, so the repaint happens before SendMessageA
        // returns.
        EXPECT_TRUE(SequenceIs(repaint));
        EXPECT_EQ(value, GetWindowWord(b, IBW_CHECK));
        SendMessageA(b, message, value, 0);
        EXPECT_TRUE(SequenceIs(same));
    }
    // The whole 32-bit value is compared with the stored word, its low 16 bits are kept.
    const Msg repaint[] = { {FROM_BUTTON, BM_SETCHECK}, {FROM_BUTTON, WM_PAINT}, {0} };
    // The stored word is 4 and 0x10004 is sent: the two differ, so the button repaints, yet the
    // word kept is 4 again.
    SendMessageA(b, BM_SETCHECK, 0x10000 + value, 0);
    EXPECT_TRUE(SequenceIs(repaint));
    EXPECT_EQ(value, GetWindowWord(b, IBW_CHECK));
}

TEST_F(Messages, StateQueriesAnswerZero)
{
    HWND b = CreateButton(PLAIN, ID, 0, 0, W, H);
    HFONT font = (HFONT)GetStockObject(ANSI_VAR_FONT);
    // Check and font are set to nonzero values first, otherwise the zero answers below would prove
    // nothing.
    SendMessageA(b, BM_SETCHECK, 1, 0);
    SendMessageA(b, WM_SETFONT, (WPARAM)font, 0);
    EXPECT_EQ(0, SendMessageA(b, BM_GETCHECK, 0, 0));
    EXPECT_EQ(0, SendMessageA(b, BM_GETSTATE, 0, 0));
    EXPECT_EQ(0, SendMessageA(b, WM_GETFONT, 0, 0));
    EXPECT_EQ((LONG)(LONG_PTR)font, GetWindowLongA(b, IBW_FONT)) << "stored at offset 2";
}

TEST_F(Messages, SetFontInvalidatesWithEraseOnlyWhenAsked)
{
    HWND b = CreateButton(PLAIN, ID, 0, 0, W, H);
    HFONT font = (HFONT)GetStockObject(ANSI_VAR_FONT);
    const Msg quiet[] = { {FROM_BUTTON, WM_SETFONT}, {0} };
    // The erase comes second because BeginPaint sends it from inside the WM_PAINT handling, and
    // the recorder logs a message before passing it on.
    const Msg later[] = { {FROM_BUTTON, WM_PAINT}, {FROM_BUTTON, WM_ERASEBKGND}, {0} };

    EXPECT_EQ(0, SendMessageA(b, WM_SETFONT, (WPARAM)font, 0));
    // Gives a delayed paint the chance to arrive, so the quiet sequence means that none was
    // requested.
    PumpFor(20);
    EXPECT_TRUE(SequenceIs(quiet));

    SendMessageA(b, WM_SETFONT, (WPARAM)font, 1);
    EXPECT_TRUE(SequenceIs(quiet)) << "no immediate update";
    EXPECT_TRUE(PumpUntilReceived(WM_PAINT, 1));
    EXPECT_TRUE(SequenceIs(later));
}

TEST_F(Messages, SetTextStoresAnswersZeroAndRepaints)
{
    HWND b = CreateButton(PLAIN | IBS_LABEL, ID, 0, 0, 80, H);
    const Msg seq[] = { {FROM_BUTTON, WM_SETTEXT}, {FROM_BUTTON, WM_PAINT}, {0} };
    // DefWindowProc would answer TRUE here, so the zero is the button's own result and the text
    // check below shows that it was stored all the same.
    EXPECT_EQ(0, SendMessageA(b, WM_SETTEXT, 0, (LPARAM)"Label"));
    EXPECT_TRUE(SequenceIs(seq));
    char text[16] = "";
    GetWindowTextA(b, text, sizeof(text));
    EXPECT_STREQ("Label", text);
}

struct FocusCase {
    DWORD style;
    // 1 stands for one repaint at gaining the focus and another at losing it, 0 for none at
    // either.
    int repaints;
};

TEST_F(Messages, FocusRepaintsOnlyEnabledTabStops)
{
    // Without WS_TABSTOP PaintIconButton draws no focus mark, so a focus change has nothing to
    // show. The grayed tab stop stays unpainted too.
    static const FocusCase cases[] = {
        { WS_TABSTOP, 1 },
        { 0, 0 },
        { WS_TABSTOP | IBS_GRAYED, 0 },
    };
    for (const FocusCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "style 0x" << std::hex << c.style);
        HWND b = CreateButton(c.style, ID, 0, 0, W, H);
        const Msg withPaint[] = { {FROM_BUTTON, WM_SETFOCUS}, {FROM_BUTTON, WM_PAINT},
                                  {FROM_BUTTON, WM_KILLFOCUS}, {FROM_BUTTON, WM_PAINT}, {0} };
        const Msg withoutPaint[] = { {FROM_BUTTON, WM_SETFOCUS}, {FROM_BUTTON, WM_KILLFOCUS}, {0} };
        SetFocus(b);
        SetFocus(harness.parent);
        EXPECT_TRUE(SequenceIs(c.repaints ? withPaint : withoutPaint));
        DestroyWindow(b);
    }
}

TEST_F(Messages, EnableRepaints)
{
    HWND b = CreateButton(PLAIN, ID, 0, 0, W, H);
    const Msg seq[] = { {FROM_BUTTON, WM_ENABLE}, {FROM_BUTTON, WM_PAINT}, {0} };
    EnableWindow(b, FALSE);
    // The comparison empties the log, so the same table serves again for enabling.
    EXPECT_TRUE(SequenceIs(seq));
    EnableWindow(b, TRUE);
    EXPECT_TRUE(SequenceIs(seq));
}

// A button pressed and released by the mouse messages themselves.
TEST_F(Messages, PressAndReleaseSequence)
{
    HWND b = CreateButton(PLAIN, ID, 0, 0, W, H);
    const Msg press[] = {
        {FROM_BUTTON, WM_LBUTTONDOWN},
        {FROM_BUTTON, WM_SETFOCUS}, {FROM_BUTTON, WM_PAINT},    // the press takes the focus
        {FROM_BUTTON, WM_PAINT},                                // drawn pushed in
        {0}
    };
    // The capture is given up before the parent hears of the click, and the repaint comes last, so
    // it shows whatever the parent changed.
    const Msg release[] = {
        {FROM_BUTTON, WM_LBUTTONUP}, {FROM_BUTTON, WM_CAPTURECHANGED},
        {FROM_PARENT, WM_COMMAND, BN_CLICKED}, {FROM_BUTTON, WM_PAINT},
        {0}
    };
    EXPECT_EQ(0, SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3)));
    EXPECT_TRUE(SequenceIs(press));
    EXPECT_EQ(b, GetCapture());
    EXPECT_EQ(b, GetFocus());
    EXPECT_EQ(IBF_CAPTURED | IBF_ARMED, PressFlags(b));

    EXPECT_EQ(0, SendMessageA(b, WM_LBUTTONUP, 0, MAKELPARAM(3, 3)));
    // The number is asserted before the first elements are read, since indexing an empty vector
    // would be undefined.
    ASSERT_EQ(1u, harness.commandWindows.size());
    EXPECT_EQ(b, harness.commandWindows[0]) << "lParam is the button";
    EXPECT_EQ(ID, harness.commandIds[0]);
    EXPECT_TRUE(SequenceIs(release));
    EXPECT_EQ(nullptr, GetCapture());
    // A leftover armed flag does not draw the button pushed in, as painting asks for the captured
    // flag as well.
    EXPECT_EQ(IBF_ARMED, PressFlags(b)) << "the release leaves the armed flag";

    const Msg nothing[] = { {FROM_BUTTON, WM_LBUTTONUP}, {0} };
    SendMessageA(b, WM_LBUTTONUP, 0, 0);
    EXPECT_TRUE(SequenceIs(nothing)) << "a release without a press";
}

// The parent's answer to the click is in place before the final repaint.
TEST_F(Messages, ParentCheckTakesEffectBeforeReleaseRepaint)
{
    HWND b = CreateButton(PLAIN, ID, 0, 0, W, H);
    // Runs inside the report, so BM_SETCHECK and its own repaint are nested between WM_COMMAND and
    // the final WM_PAINT of the release. SetUp clears the callback for the next test.
    harness.onCommand = [](HWND button, WORD code) { SendMessageA(button, BM_SETCHECK, 1, 0); };
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    ClearLog();
    const Msg seq[] = {
        {FROM_BUTTON, WM_LBUTTONUP}, {FROM_BUTTON, WM_CAPTURECHANGED},
        {FROM_PARENT, WM_COMMAND, BN_CLICKED}, {FROM_BUTTON, BM_SETCHECK}, {FROM_BUTTON, WM_PAINT},
        {FROM_BUTTON, WM_PAINT},
        {0}
    };
    SendMessageA(b, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    EXPECT_TRUE(SequenceIs(seq));
    EXPECT_EQ(1, GetWindowWord(b, IBW_CHECK));
}

TEST_F(Messages, ControlIdIsReadAtEachReport)
{
    HWND b = CreateButton(PLAIN, ID, 0, 0, W, H);
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    // Changed between press and release: a button that remembered the ID from the press would
    // report 210. WM_COMMAND has 16 bits for the ID, so 0x12345 arrives as 0x2345.
    SetWindowLongA(b, GWL_ID, 0x12345);
    SendMessageA(b, WM_LBUTTONUP, 0, 0);
    ASSERT_EQ(1u, harness.commandIds.size());
    EXPECT_EQ(0x2345, harness.commandIds[0]);
}

struct TrackCase {
    // Short, because MAKELPARAM packs each coordinate into 16 bits and the button has to recover
    // negative ones.
    short x, y;
    int inside;
};

// Mouse moves during a press set the armed flag from the client rectangle,
// right and bottom exclusive, coordinates as signed 16-bit values.
TEST_F(Messages, TrackFollowsClientRectangle)
{
    static const TrackCase cases[] = {
        { 0, 0, 1 }, { -1, 5, 0 }, { W - 1, H - 1, 1 }, { W, 5, 0 }, { 5, H, 0 },
        { 5, -3, 0 }, { 12, 12, 1 }, { -30000, -30000, 0 },
    };
    HWND b = CreateButton(PLAIN, ID, 0, 0, W, H);
    SendMessageA(b, WM_MOUSEMOVE, 0, MAKELPARAM(-1, -1));
    EXPECT_EQ(0, PressFlags(b)) << "no tracking without a press";
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    ClearLog();
    // Holds the state after the previous move, 1 at first because the press armed the button. So
    // (0, 0) paints nothing, (-1, 5), (23, 23) and (24, 5) paint once each, and (5, 24) and (5,
    // -3) paint nothing, being outside like the point before.
    int armed = 1;
    for (const TrackCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y);
        SendMessageA(b, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c.x, c.y));
        EXPECT_EQ(c.inside, HasWordFlags(b, IBW_FLAGS, IBF_ARMED));
        EXPECT_EQ(c.inside != armed ? 1 : 0, harness.paints) << "repaint only on a change";
        armed = c.inside;
        ClearLog();
    }
    SendMessageA(b, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(W + 5, 0));
    // The position in a button-up of its own is not what this shows: the move before it has
    // already left the button disarmed.
    SendMessageA(b, WM_LBUTTONUP, 0, MAKELPARAM(W + 5, 0));
    EXPECT_EQ(0, CountCommands(BN_CLICKED)) << "released outside";
}

struct SpaceCase {
    DWORD style;
    int pressClicks;    // BN_CLICKED at each key-down
    int releaseClicks;  // BN_CLICKED at the key-up
    int captured;       // press still holds the capture after the key-down
};

TEST_F(Messages, SpaceKeyPressAndRelease)
{
    // A plain button clicks at the key-up, click-on-press at each key-down. Click-on-press
    // together with auto-repeat reports nothing for the key, and neither does a grayed button.
    static const SpaceCase cases[] = {
        { PLAIN, 0, 1, 1 },
        { PLAIN | IBS_CLICKONPRESS, 1, 0, 0 },
        { PLAIN | IBS_CLICKONPRESS | IBS_AUTOREPEAT, 0, 0, 0 },
        { PLAIN | IBS_GRAYED, 0, 0, 0 },
    };
    for (const SpaceCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "style 0x" << std::hex << c.style);
        HWND b = CreateButton(c.style, ID, 0, 0, W, H);
        SetFocus(b);
        ClearLog();
        SendMessageA(b, WM_KEYDOWN, VK_SPACE, 1);
        EXPECT_EQ(c.pressClicks, CountCommands(BN_CLICKED));
        EXPECT_EQ(c.captured ? b : NULL, GetCapture());
        // The keyboard's auto-repeat: ignored during a press, a new press for click-on-press.
        SendMessageA(b, WM_KEYDOWN, VK_SPACE, 0x40000001);
        // The count runs on from the ClearLog above: click-on-press gives 1 after the first
        // key-down and 2 after the repeated one, while a plain button stays at 0.
        EXPECT_EQ(2 * c.pressClicks, CountCommands(BN_CLICKED));
        SendMessageA(b, WM_KEYDOWN, VK_RETURN, 1);
        SendMessageA(b, WM_KEYUP, VK_RETURN, 1);
        EXPECT_EQ(2 * c.pressClicks, CountCommands(BN_CLICKED)) << "other keys do nothing";
        // Bits 30 and 31 are set, as in a real key-up: the key was down before and is now being
        // released.
        SendMessageA(b, WM_KEYUP, VK_SPACE, 0xC0000001);
        EXPECT_EQ(2 * c.pressClicks + c.releaseClicks, CountCommands(BN_CLICKED));
        EXPECT_EQ(nullptr, GetCapture());
        EXPECT_EQ(0, HasWordFlags(b, IBW_FLAGS, IBF_CAPTURED));
        DestroyWindow(b);
    }
}

TEST_F(Messages, SecondPressDuringPressIsIgnored)
{
    HWND b = CreateButton(PLAIN, ID, 0, 0, W, H);
    SendMessageA(b, WM_KEYDOWN, VK_SPACE, 1);
    ClearLog();
    // The mouse press is logged alone, with no focus change and no repaint, as the space key's
    // press is still running.
    const Msg ignored[] = { {FROM_BUTTON, WM_LBUTTONDOWN}, {0} };
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_TRUE(SequenceIs(ignored));
    // The button-up ends the press that the key began and reports it, so the key-up after it finds
    // no press to end.
    SendMessageA(b, WM_LBUTTONUP, 0, 0);
    SendMessageA(b, WM_KEYUP, VK_SPACE, 0xC0000001);
    EXPECT_EQ(1, CountCommands(BN_CLICKED)) << "the first release ends the press";
}

struct DisabledCase {
    DWORD style;
    const char *what;
};

TEST_F(Messages, DisabledButtonReportsNothing)
{
    static const DisabledCase cases[] = {
        { PLAIN | WS_DISABLED, "WS_DISABLED" },
        { PLAIN | IBS_GRAYED, "IBS_GRAYED" },
        { 0x58010106, "the centre button's style" },
    };
    for (const DisabledCase &c : cases) {
        SCOPED_TRACE(c.what);
        HWND b = CreateButton(c.style, ID, 0, 0, W, H);
        // Windows withholds mouse input from a disabled window, but a sent message still arrives,
        // so this exercises the button's own check.
        SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        EXPECT_EQ(nullptr, GetCapture());
        EXPECT_EQ(0, PressFlags(b));
        SendMessageA(b, WM_LBUTTONUP, 0, 0);
        SendMessageA(b, WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
        SendMessageA(b, WM_TIMER, 1, 0);
        SendMessageA(b, WM_KEYDOWN, VK_SPACE, 1);
        SendMessageA(b, WM_KEYUP, VK_SPACE, 0xC0000001);
        EXPECT_EQ(0u, harness.commandIds.size());
        DestroyWindow(b);
    }
}

TEST_F(Messages, DoubleClickAndTimerReports)
{
    HWND b = CreateButton(PLAIN, ID, 0, 0, W, H);
    // The report comes at once, with no focus change and no repaint around it.
    const Msg dbl[] = { {FROM_BUTTON, WM_LBUTTONDBLCLK}, {FROM_PARENT, WM_COMMAND, IBN_DBLCLK}, {0} };
    EXPECT_EQ(0, SendMessageA(b, WM_LBUTTONDBLCLK, MK_LBUTTON, 0));
    EXPECT_EQ(nullptr, GetCapture()) << "a double click is no press";
    EXPECT_TRUE(SequenceIs(dbl));

    const Msg tick[] = { {FROM_BUTTON, WM_TIMER}, {FROM_PARENT, WM_COMMAND, BN_CLICKED}, {0} };
    // The tick reports although no press is running, so a timer left alive after a release would
    // go on clicking.
    EXPECT_EQ(0, SendMessageA(b, WM_TIMER, 7, 0)) << "any timer ID";
    EXPECT_TRUE(SequenceIs(tick));
}

TEST_F(Messages, AutoRepeatReportsAtPressAndStartsTimer)
{
    HWND b = CreateButton(PLAIN | IBS_AUTOREPEAT, ID, 0, 0, W, H);
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(1, CountCommands(BN_CLICKED));
    EXPECT_EQ(IBF_CAPTURED | IBF_ARMED | IBF_REPEATING, PressFlags(b));
    EXPECT_TRUE(PumpUntilReceived(WM_TIMER, 1));
    // One report from the press and one from the first tick.
    EXPECT_EQ(2, CountCommands(BN_CLICKED));
    SendMessageA(b, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(2, CountCommands(BN_CLICKED)) << "nothing at the release";
    EXPECT_EQ(IBF_ARMED, PressFlags(b));
    // KillTimer fails when the window has no timer with that ID, which makes it a probe for
    // whether timer 1 still runs.
    EXPECT_FALSE(KillTimer(b, 1)) << "the release killed the timer";
}

TEST_F(Messages, AutoRepeatDisabledByParentStartsNoTimer)
{
    HWND b = CreateButton(PLAIN | IBS_AUTOREPEAT, ID, 0, 0, W, H);
    // Disables the button from inside its first report, while it is still handling WM_LBUTTONDOWN.
    // The button has to look at its state again after the report, before it starts the timer.
    harness.onCommand = [](HWND button, WORD code) { EnableWindow(button, FALSE); };
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(1, CountCommands(BN_CLICKED));
    EXPECT_EQ(0, HasWordFlags(b, IBW_FLAGS, IBF_REPEATING));
    EXPECT_EQ(0, HasWordFlags(b, IBW_FLAGS, IBF_CAPTURED)) << "disabling ended the press";
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_FALSE(KillTimer(b, 1)) << "no timer was started";
}

TEST_F(Messages, GrayedByParentDuringReportStartsNoTimer)
{
    HWND b = CreateButton(PLAIN | IBS_AUTOREPEAT, ID, 0, 0, W, H);
    harness.onCommand = [](HWND button, WORD code) {
        // Setting the style bit sends no WM_ENABLE, so unlike EnableWindow it does not end the
        // press: the captured flag stays, and the missing repeat flag shows that the timer was
        // held back.
        SetWindowLongA(button, GWL_STYLE, GetWindowLongA(button, GWL_STYLE) | IBS_GRAYED);
    };
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(IBF_CAPTURED | IBF_ARMED, PressFlags(b));
    EXPECT_FALSE(KillTimer(b, 1));
}

struct CancelCase {
    int destroy;    // 1: DestroyWindow, 0: EnableWindow(FALSE)
    const char *what;
};

TEST_F(Messages, DisableOrDestroyEndsPressWithoutReport)
{
    static const CancelCase cases[] = { { 0, "disable" }, { 1, "destroy" } };
    for (const CancelCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Auto-repeat gives the press both a capture and a running timer, so both have to be
        // undone.
        HWND b = CreateButton(PLAIN | IBS_AUTOREPEAT, ID, 0, 0, W, H);
        SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        ASSERT_EQ(b, GetCapture());
        ClearLog();
        if (c.destroy) {
            DestroyWindow(b);
        } else {
            EnableWindow(b, FALSE);
            // The captured and repeating flags are gone, and the armed one stays as it does after
            // a normal release.
            EXPECT_EQ(IBF_ARMED, PressFlags(b));
            EXPECT_FALSE(KillTimer(b, 1)) << "the timer was stopped";
            // A late button-up finds no press and must not report one.
            SendMessageA(b, WM_LBUTTONUP, 0, 0);
        }
        EXPECT_EQ(nullptr, GetCapture());
        // Leaves time for a tick from a timer that had survived, so the zero below covers late
        // reports too.
        PumpFor(150);
        EXPECT_EQ(0, CountCommands(BN_CLICKED));
        if (!c.destroy)
            DestroyWindow(b);
    }
}

// A window that takes the capture during a press keeps it; the button's
// own release still runs when the button-up reaches it.
TEST_F(Messages, CaptureTakenByAnotherWindow)
{
    HWND b = CreateButton(PLAIN, ID, 0, 0, W, H);
    HWND other = CreateButton(PLAIN, ID + 1, 40, 0, W, H);
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SetCapture(other);
    // The button no longer holds the capture, yet this second press starts nothing new: its
    // captured flag, still set, marks the press as running.
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(IBF_CAPTURED | IBF_ARMED, PressFlags(b)) << "the flags stay";
    ClearLog();
    SendMessageA(b, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(1, CountCommands(BN_CLICKED));
    // The release must not take the capture away from the window that now holds it.
    EXPECT_EQ(other, GetCapture());
    ReleaseCapture();
}
