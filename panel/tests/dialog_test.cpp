// The panel's dialog procedure under real input: direction clicks, the depth
// slider, the help box and the help cursor, each seen through FXGetParms as
// the host sees it.
#include "panel/tests/panel_harness.h"

#include <commctrl.h>

namespace {

// Opens a fresh panel on "2 11", upper right at depth 11, for each test, then drives it with mouse
// and key input or with messages sent directly. Input is handled while the test pumps messages, so
// the tests wait for a logged command or message before they compare the record, the controls and
// the command log. The help box runs its own message loop inside the click, so a timer callback
// looks at it and closes it, and passes its findings back through the globals helpBox and
// helpRecord.
class DialogTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        ASSERT_EQ(1, plugin.beginParms(&info, "2 11"));
        ASSERT_TRUE(Panel());
        // Messages left from the opening are handled first and then dropped from the log, so a
        // test counts only what it causes itself.
        PumpPending();
        ClearPanelLog();
    }
    HWND Slider() const { return Control(IDC_DEPTH_SLIDER); }
    int SliderPosition() const { return (int)SendMessageA(Slider(), TBM_GETPOS, 0, 0); }
    // -1 stands for a record without parameters; the depths these tests set are 1 to 25.
    int Depth() const { return info.parms ? (int)info.parms->depth : -1; }
    // The record's depth, as the host reads it, against the slider and the read-out.
    ::testing::AssertionResult DepthFollowsSlider()
    {
        // The fixed "2 " also checks that moving the slider leaves the direction alone, so this
        // helper fits only while the direction is still upper right.
        std::string expected = "2 " + std::to_string(SliderPosition());
        std::string got = ParmsText(info);
        if (got != expected || ControlText(IDC_DEPTH_READOUT) != std::to_string(SliderPosition()))
            return ::testing::AssertionFailure()
                   << "slider at " << SliderPosition() << ": parameters '" << got
                   << "', read-out '" << ControlText(IDC_DEPTH_READOUT) << "'";
        return ::testing::AssertionSuccess();
    }
    // Counts from the last ClearPanelLog and is content with more than count, so clear the log
    // first when older commands of the same kind could satisfy it.
    bool WaitForCommand(WORD id, WORD code, int count = 1)
    {
        return PumpUntil([&] { return CountCommands(id, code) >= count; });
    }
};

TEST_F(DialogTest, ClickingADirectionButtonSetsTheDirectionAtOnce)
{
    // The rows build on each other: the disabled centre button must leave the state of the row
    // before it, right with "4 11". The first number of the text is the button's place in the ID
    // range, 0 for upper left to 7 for lower right.
    static const struct { int id; const char *parms; int checked; } rows[] = {
        {IDC_DIR_UPPER_LEFT, "0 11", IDC_DIR_UPPER_LEFT},
        {IDC_DIR_LOWER_RIGHT, "7 11", IDC_DIR_LOWER_RIGHT},
        {IDC_DIR_UP, "1 11", IDC_DIR_UP},
        {IDC_DIR_LOWER_LEFT, "5 11", IDC_DIR_LOWER_LEFT},
        {IDC_DIR_RIGHT, "4 11", IDC_DIR_RIGHT},
        {IDC_DIR_CENTRE, "4 11", IDC_DIR_RIGHT},        // disabled: the click changes nothing
        {IDC_DIR_DOWN, "6 11", IDC_DIR_DOWN},
        {IDC_DIR_LEFT, "3 11", IDC_DIR_LEFT},
        {IDC_DIR_UPPER_RIGHT, "2 11", IDC_DIR_UPPER_RIGHT},
    };
    for (const auto &row : rows) {
        ClearPanelLog();
        ASSERT_TRUE(ClickOn(Control(row.id))) << row.id;
        // The disabled button reports no command, so waiting for one would only run into the time
        // limit.
        if (row.id != IDC_DIR_CENTRE) {
            EXPECT_TRUE(WaitForCommand((WORD)row.id, BN_CLICKED)) << row.id << DescribeLog();
        }
        EXPECT_EQ(row.parms, ParmsText(info)) << "after a click on " << row.id;
        EXPECT_EQ(std::vector<int>{row.checked}, CheckedButtons()) << "after a click on " << row.id;
    }
}

TEST_F(DialogTest, DoubleClickSetsTheDirectionOnce)
{
    HWND button = Control(IDC_DIR_LOWER_LEFT);
    MoveMouseTo(CentreOf(button));
    // Both clicks are queued before anything is pumped, which keeps them close enough together to
    // count as a double click.
    for (int i = 0; i < 2; ++i) {
        MouseButton(true);
        MouseButton(false);
    }
    // Both releases handled: every report has been made.
    ASSERT_TRUE(PumpUntil([] { return CountMessages(WM_LBUTTONUP) == 2; })) << DescribeLog();
    // The second press arrives as IBN_DBLCLK in place of a second BN_CLICKED. The zero entry ends
    // the list.
    static const Msg expected[] = {Command(IDC_DIR_LOWER_LEFT, BN_CLICKED),
                                   Command(IDC_DIR_LOWER_LEFT, IBN_DBLCLK), {0}};
    EXPECT_TRUE(CommandsAre(expected));
    EXPECT_EQ("5 11", ParmsText(info));
    EXPECT_EQ(std::vector<int>{IDC_DIR_LOWER_LEFT}, CheckedButtons());
}

// Every scroll from the trackbar comes back as a command from the slider: code 1
// while the thumb is dragged, 2 for everything else.
TEST_F(DialogTest, SliderScrollsBecomeCommands)
{
    static const struct { int scroll; WORD code; } rows[] = {
        {TB_LINEUP, 2}, {TB_LINEDOWN, 2}, {TB_PAGEUP, 2}, {TB_PAGEDOWN, 2},
        {TB_THUMBPOSITION, 2}, {TB_THUMBTRACK, 1}, {TB_TOP, 2}, {TB_BOTTOM, 2},
        {TB_ENDTRACK, 2},
    };
    for (const auto &row : rows) {
        ClearPanelLog();
        // TBM_SETPOS sends no scroll notification, so the depth can change only through the
        // WM_HSCROLL below. Adding the scroll code gives each row its own position, from 3 for
        // TB_LINEUP to 11 for TB_ENDTRACK, so a depth left over from the row before would show.
        SendMessageA(Slider(), TBM_SETPOS, TRUE, 3 + row.scroll);
        EXPECT_EQ(0, SendMessageA(Panel(), WM_HSCROLL, MAKEWPARAM(row.scroll, 0), (LPARAM)Slider()));
        Msg expected[] = {Command(IDC_DEPTH_SLIDER, row.code), {0}};
        EXPECT_TRUE(CommandsAre(expected)) << "scroll code " << row.scroll;
        EXPECT_EQ(3 + row.scroll, Depth()) << "scroll code " << row.scroll;
        EXPECT_TRUE(DepthFollowsSlider());
    }
    // Scrolls from another window, or from none, are ignored.
    ClearPanelLog();
    // The title button fails the class check in OnScroll, and the second message carries no
    // control at all.
    SendMessageA(Panel(), WM_HSCROLL, MAKEWPARAM(TB_LINEDOWN, 0), (LPARAM)Control(IDC_TITLE));
    SendMessageA(Panel(), WM_VSCROLL, MAKEWPARAM(TB_LINEDOWN, 0), 0);
    static const Msg none[] = {{0}};
    EXPECT_TRUE(CommandsAre(none));
}

TEST_F(DialogTest, DraggingTheSliderFollowsTheThumb)
{
    RECT thumb;
    // The rectangle comes in the slider's client coordinates, so the centre of the thumb goes
    // through ClientPoint before the mouse moves there.
    SendMessageA(Slider(), TBM_GETTHUMBRECT, 0, (LPARAM)&thumb);
    POINT at = ClientPoint(Slider(), (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
    MoveMouseTo(at);
    MouseButton(true);
    ASSERT_TRUE(PumpUntil([] { return CountMessages(WM_LBUTTONDOWN) > 0; }));
    int moves = 0;
    for (int dx = 8; dx <= 40; dx += 8) {
        // Taken before the move, so that the wait needs a new tracking command and not one from an
        // earlier step.
        int before = CountCommands(IDC_DEPTH_SLIDER, 1);
        MoveMouseTo({at.x + dx, at.y});
        if (PumpUntil([&] { return CountCommands(IDC_DEPTH_SLIDER, 1) > before; }, 1000))
            ++moves;
        EXPECT_TRUE(DepthFollowsSlider()) << "while dragging, " << dx << " pixels right";
    }
    // Three of the five steps are enough, since 8 pixels need not carry the thumb to the next
    // position.
    EXPECT_GE(moves, 3) << "thumb movements reported" << DescribeLog();
    // Counted while the button is still down; the release must then add two commands with code 2.
    int changedBefore = CountCommands(IDC_DEPTH_SLIDER, 2);
    MouseButton(false);
    EXPECT_TRUE(PumpUntil([&] { return CountCommands(IDC_DEPTH_SLIDER, 2) >= changedBefore + 2; }))
        << "TB_THUMBPOSITION and TB_ENDTRACK at the release" << DescribeLog();
    EXPECT_GT(SliderPosition(), 11);
    EXPECT_TRUE(DepthFollowsSlider());
}

TEST_F(DialogTest, SliderKeysAndPageClicksSetTheDepth)
{
    // A click on the channel right of the thumb pages up and focuses the slider.
    RECT thumb, channel;
    SendMessageA(Slider(), TBM_GETTHUMBRECT, 0, (LPARAM)&thumb);
    SendMessageA(Slider(), TBM_GETCHANNELRECT, 0, (LPARAM)&channel);
    MoveMouseTo(ClientPoint(Slider(), channel.right - 2, (thumb.top + thumb.bottom) / 2));
    MouseButton(true);
    MouseButton(false);
    ASSERT_TRUE(WaitForCommand(IDC_DEPTH_SLIDER, 2)) << DescribeLog();
    // The press alone already gives a command. The release is waited for as well, so that the
    // checks below see the finished click.
    PumpUntil([] { return CountMessages(WM_LBUTTONUP) > 0; });
    EXPECT_GT(SliderPosition(), 11);
    EXPECT_TRUE(DepthFollowsSlider());
    ASSERT_EQ(Slider(), GetFocus());

    // Home comes first, so the later positions do not depend on where the page click left the
    // thumb. An arrow key moves by the line size of 1.
    static const struct { WORD vk; int position; } keys[] = {
        {VK_HOME, 1}, {VK_RIGHT, 2}, {VK_RIGHT, 3}, {VK_END, 25}, {VK_LEFT, 24},
    };
    for (const auto &k : keys) {
        ClearPanelLog();
        Key(k.vk, true);
        Key(k.vk, false);
        EXPECT_TRUE(PumpUntil([] { return CountMessages(WM_KEYUP) > 0; }));
        PumpPending();
        EXPECT_EQ(k.position, Depth()) << "key " << k.vk;
        EXPECT_TRUE(DepthFollowsSlider()) << "key " << k.vk;
    }
}

// The help box, found and closed from a timer while it runs.
struct HelpBox {
    bool seen;
    HWND owner;
    std::string text;
    int directionWhileOpen;
};
// Globals, because a timer callback gets no pointer of the caller's. A test resets helpBox and
// sets helpRecord before it starts the timer.
HelpBox helpBox;
const FXParmsInfo *helpRecord;

// Runs from the message box's own loop and tries again at every tick until the box exists. The
// panel has the same window class, but FindWindowA looks at top-level windows only and the panel
// is a child.
void CALLBACK CloseHelpBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND box = FindWindowA("#32770", "Engrave");
    if (!box)
        return;
    KillTimer(NULL, timer);
    char text[512] = "";
    // 0xFFFF is the ID of the static control that holds a message box's text.
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    helpBox.seen = true;
    helpBox.owner = GetWindow(box, GW_OWNER);
    helpBox.text = text;
    helpBox.directionWhileOpen = helpRecord->parms ? (int)helpRecord->parms->direction : -1;
    // Posted, so the callback returns before the box handles the OK and closes.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

// Compared character by character, including the blank before each line break.
const char HELP_TEXT[] =
    "The Engrave effect enhances edges to create an impression of engraving. \n"
    "To change the lighting direction, click a direction button. To change \n"
    "the depth (in pixels) of the 'etching', drag the Depth slider.";

TEST_F(DialogTest, TitleButtonShowsTheHelpBoxAndGivesTheFocusBack)
{
    helpBox = HelpBox();
    helpRecord = &info;
    UINT_PTR timer = SetTimer(NULL, 0, 50, CloseHelpBox);
    ASSERT_TRUE(ClickOn(Control(IDC_TITLE)));
    ASSERT_TRUE(PumpUntil([] { return helpBox.seen; }));
    // Needed when the box was never found; otherwise the callback has already stopped the timer.
    KillTimer(NULL, timer);
    PumpPending();
    EXPECT_EQ(HELP_TEXT, helpBox.text);
    EXPECT_EQ(frame, helpBox.owner) << "owned by the host window's parent";
    EXPECT_EQ(IDC_DIR_UPPER_RIGHT, helpBox.directionWhileOpen);
    EXPECT_EQ(Control(IDC_TITLE), GetFocus()) << "the focus is back on the title button";
    EXPECT_EQ("2 11", ParmsText(info)) << "the help box changes no parameter";
}

// Opened while another control has the focus, the box gives it back to that one.
TEST_F(DialogTest, HelpBoxGivesTheFocusBackToTheControlThatHadIt)
{
    helpBox = HelpBox();
    helpRecord = &info;
    SetFocus(Control(IDC_DIR_UP));
    ASSERT_EQ(Control(IDC_DIR_UP), GetFocus());
    UINT_PTR timer = SetTimer(NULL, 0, 50, CloseHelpBox);
    // A real click would move the focus to the title button first. The call returns only after the
    // box is closed, so helpBox can be checked without pumping.
    SendMessageA(Panel(), WM_COMMAND, MAKEWPARAM(IDC_TITLE, BN_CLICKED), (LPARAM)Control(IDC_TITLE));
    EXPECT_TRUE(helpBox.seen);
    KillTimer(NULL, timer);
    EXPECT_EQ(Control(IDC_DIR_UP), GetFocus());
    EXPECT_EQ("2 11", ParmsText(info));
}

// The help cursor over the title button only.
TEST_F(DialogTest, HelpCursorOverTheTitleButtonOnly)
{
    // LoadCursorA returns a shared handle, the same for the same resource, which lets the test
    // compare it with GetCursor below.
    HCURSOR help = LoadCursorA(plugin.module, MAKEINTRESOURCEA(IDC_HELP_CURSOR));
    ASSERT_TRUE(help);
    // A spot in dialog units on the bare panel, below the slider; it serves the row with ID 0.
    RECT units = {5, 110, 6, 111};
    MapDialogRect(Panel(), &units);
    static const struct { int id; bool helpCursor; } rows[] = {
        {IDC_TITLE, true}, {IDC_DIR_UP, false}, {0, false}, {IDC_TITLE, true},
        {IDC_DEPTH_SLIDER, false}, {IDC_DIR_CENTRE, false},
    };
    for (const auto &row : rows) {
        HWND target = row.id ? Control(row.id) : Panel();
        POINT at = row.id ? CentreOf(target) : ClientPoint(Panel(), units.left, units.top);
        // Leaving the panel first makes each row a fresh entry, and clearing the list afterwards
        // drops the targets met on the way out.
        MoveMouseTo(ClientPoint(host, FRAME_W - 20, FRAME_H - 20));     // off the panel
        PumpPending();
        setCursorTargets.clear();
        MoveMouseTo(at);
        // A disabled control gets no mouse messages; its parent has them.
        HWND alternative = IsWindowEnabled(target) ? target : Panel();
        bool arrived = PumpUntil([&] {
            for (HWND w : setCursorTargets)
                if (w == target || w == alternative)
                    return true;
            return false;
        });
        EXPECT_TRUE(arrived) << "WM_SETCURSOR for control " << row.id;
        EXPECT_EQ(row.helpCursor, GetCursor() == help) << "over control " << row.id;
    }
}

} // namespace
