// The host's effect window end to end: fxhost.exe shows the plug-in's panel,
// a person clicks a direction, drags the Depth slider and presses OK with
// real input, and the host prints the text and writes the engraved image.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/fxhost/testkit/images.h"
#include "host/fxhost/testkit/panel_process.h"
#include "iconbutton/iconbutton.h"
#include "resources/resource.h"
#include "tests/winlib/winlib.h"

namespace {

// The slider's thumb, found on the screen: the columns where something taller
// than the channel is drawn.
bool FindThumb(HWND slider, POINT *at)
{
    RECT r;
    GetWindowRect(slider, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w < 2 || h < 2)
        return false;
    std::vector<BYTE> shot = ScreenRgb(NULL, r);
    auto pixel = [&](int x, int y) { return &shot[3 * ((size_t)y * w + x)]; };
    int first = -1, last = -1;
    for (int x = 0; x < w; x++) {
        int marked = 0;
        for (int y = 0; y < h; y++)
            marked += memcmp(pixel(x, y), pixel(1, 1), 3) != 0;
        if (marked > h / 2) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    if (first < 0)
        return false;
    at->x = r.left + (first + last) / 2;
    at->y = r.top + h / 2;
    return true;
}

// A click on an icon button that waits for each half to be taken: the
// press until the button holds the mouse, the release until it lets go. A
// release sent before the press is handled, or a press the host has not yet
// seen, is what loses a click.
::testing::AssertionResult ClickIconButton(HWND button)
{
    if (!MoveMouseTo(CentreOf(button)))
        return ::testing::AssertionFailure() << "the pointer never reached the button";
    MouseButton(true);
    bool pressed = WaitFor([&] { return (IconButtonPressFlags(button) & IBF_CAPTURED) != 0; });
    MouseButton(false);
    if (!pressed)
        return ::testing::AssertionFailure() << "the button never took the press";
    if (!WaitFor([&] { return (IconButtonPressFlags(button) & IBF_CAPTURED) == 0; }))
        return ::testing::AssertionFailure() << "the button never took the release";
    return ::testing::AssertionSuccess();
}

std::string Text(HWND window)
{
    char text[64] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Each test's folder, and the effect window opened on a picture in it.
class HostWindow : public ::testing::Test {
protected:
    std::wstring folder = TempFolder();
    Child c;
    HWND host = NULL, panel = NULL;

    ::testing::AssertionResult Open(const Picture &in, const std::wstring &extra = L"")
    {
        return OpenWindow(c, folder, in, extra, &host, &panel);
    }

    // OK's end with the upper-left direction and depth 25: status 0, the text
    // printed, and out.png the engraving of the picture.
    void ExpectEngraved(const Picture &in)
    {
        std::string printed;
        EXPECT_EQ(0u, Finish(c, &printed));
        EXPECT_EQ("0 25\n", printed);
        Picture out;
        ASSERT_TRUE(ReadPicture(folder + L"out.png", in.bytes, &out));
        RECT whole = {0, 0, in.width - 1, in.height - 1};
        EXPECT_TRUE(ModelEngrave(in, 0, 25, whole).data == out.data) << "the written image";
    }
};

TEST_F(HostWindow, ClickDragAndOk)
{
    Picture in = MakePicture(60, 40, 3, 21);
    ASSERT_TRUE(Open(in));
    HWND upperLeft = GetDlgItem(panel, IDC_DIR_UPPER_LEFT);
    HWND slider = GetDlgItem(panel, IDC_DEPTH_SLIDER);
    HWND readout = GetDlgItem(panel, IDC_DEPTH_READOUT);
    ASSERT_TRUE(upperLeft && slider && readout);
    EXPECT_EQ("11", Text(readout));

    ASSERT_TRUE(ClickIconButton(upperLeft));
    EXPECT_TRUE(WaitFor([&] { return IconButtonCheck(upperLeft) != 0; }))
        << "the upper-left button was not checked";

    // Drag the thumb far to the right: the depth runs to its largest value.
    POINT thumb;
    ASSERT_TRUE(WaitFor([&] { return FindThumb(slider, &thumb); }));
    RECT sr;
    GetWindowRect(slider, &sr);
    POINT past = {sr.right + 40, thumb.y};
    DragMouse(thumb, past, LEFT_BUTTON, (past.x - thumb.x + 7) / 8, kHostPause);
    EXPECT_TRUE(WaitFor([&] { return Text(readout) == "25"; })) << "readout " << Text(readout);

    Click(GetDlgItem(host, IDOK), kHostPause);
    ExpectEngraved(in);
}

HWND FocusOf(HWND window)
{
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, NULL), &gui);
    return gui.hwndFocus;
}

// The keyboard: Tab to the upper-left button and Space; the slider, which has
// no tab stop, takes the keys once clicked; Enter is OK.
TEST_F(HostWindow, Keyboard)
{
    Picture in = MakePicture(30, 20, 1, 6);
    ASSERT_TRUE(Open(in));
    HWND upperLeft = GetDlgItem(panel, IDC_DIR_UPPER_LEFT);
    for (int i = 0; i < 30 && FocusOf(host) != upperLeft; i++) {
        HWND before = FocusOf(host);
        Tap(VK_TAB, kHostPause);
        WaitFor([&] { return FocusOf(host) != before; }, 500);
    }
    ASSERT_EQ(upperLeft, FocusOf(host)) << "Tab never reached the upper-left button";
    Tap(VK_SPACE, kHostPause);
    EXPECT_TRUE(WaitFor([&] { return IconButtonCheck(upperLeft) != 0; }));

    HWND slider = GetDlgItem(panel, IDC_DEPTH_SLIDER);
    POINT thumb;
    ASSERT_TRUE(WaitFor([&] { return FindThumb(slider, &thumb); }));
    ClickAt(thumb, kHostPause);
    EXPECT_TRUE(WaitFor([&] { return FocusOf(host) == slider; }));
    Tap(VK_END, kHostPause);
    EXPECT_TRUE(WaitFor([&] { return Text(GetDlgItem(panel, IDC_DEPTH_READOUT)) == "25"; }));
    Tap(VK_RETURN, kHostPause);
    ExpectEngraved(in);
}

TEST_F(HostWindow, EscapeCancels)
{
    ASSERT_TRUE(Open(MakePicture(30, 20, 3, 7)));
    ASSERT_TRUE(WaitFor([&] { return FocusOf(host) != NULL; })) << "nothing has the focus";
    Tap(VK_ESCAPE, kHostPause);
    ExpectCancelled(c, folder);
}

TEST_F(HostWindow, CancelWritesNothing)
{
    ASSERT_TRUE(Open(MakePicture(30, 20, 1, 5), L"--params \"5 3\""));
    EXPECT_EQ("3", Text(GetDlgItem(panel, IDC_DEPTH_READOUT))) << "opened on the text";
    EXPECT_NE(0, IconButtonCheck(GetDlgItem(panel, IDC_DIR_LOWER_LEFT))) << "lower left checked";
    Click(GetDlgItem(host, IDCANCEL), kHostPause);
    ExpectCancelled(c, folder);
}

} // namespace
