// The host's effect window end to end: fxhost.exe shows the plug-in's panel,
// a person clicks a direction, drags the Depth slider and presses OK with
// real input, and the host prints the text and writes the engraved image.
#include <gtest/gtest.h>
#include <string>

#include "images.h"
#include "panel_process.h"
#include "iconbutton/iconbutton.h"
#include "resources/resource.h"
#include "tests/winlib/winlib.h"

namespace {

// The host runs in a process of its own: after each piece of input it is
// given a moment to take it.
void MouseAt(POINT p)
{
    MoveMouseTo(p);
    Sleep(30);
}

void Press(bool down)
{
    MouseButton(down);
    Sleep(30);
}

void Click(HWND window)
{
    MouseAt(CentreOf(window));
    Press(true);
    Press(false);
}

// The slider's thumb, found on the screen: the columns where something taller
// than the channel is drawn.
bool FindThumb(HWND slider, POINT *at)
{
    RECT r;
    GetWindowRect(slider, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(NULL);
    COLORREF ground = GetPixel(screen, r.left + 1, r.top + 1);
    int first = -1, last = -1;
    for (int x = 0; x < w; x++) {
        int marked = 0;
        for (int y = 0; y < h; y++)
            marked += GetPixel(screen, r.left + x, r.top + y) != ground;
        if (marked > h / 2) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    ReleaseDC(NULL, screen);
    if (first < 0)
        return false;
    at->x = r.left + (first + last) / 2;
    at->y = r.top + h / 2;
    return true;
}

std::string Text(HWND window)
{
    char text[64] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Starts "fxhost panel IN OUT extra" on the folder's in.png and out.png, and
// waits for the host window, brought to the front, and the panel in it.
::testing::AssertionResult Open(Child &c, const std::wstring &folder, const std::wstring &extra,
                                HWND *host, HWND *panel)
{
    Start(c, L"\"" + folder + L"in.png\" \"" + folder + L"out.png\" " + extra);
    if (!c.started)
        return ::testing::AssertionFailure() << "fxhost.exe did not start";
    *host = FindHostWindow(c.pi.dwProcessId);
    if (!*host)
        return ::testing::AssertionFailure() << "the host window did not appear";
    SetForegroundWindow(*host);
    *panel = FindWindowExW(*host, NULL, L"#32770", NULL);
    if (!*panel)
        return ::testing::AssertionFailure() << "no panel in the host window";
    return ::testing::AssertionSuccess();
}

TEST(HostWindow, ClickDragAndOk)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(60, 40, 3, 21);
    ASSERT_TRUE(WritePng(folder + L"in.png", in));
    Child c;
    HWND host, panel;
    ASSERT_TRUE(Open(c, folder, L"", &host, &panel));
    HWND upperLeft = GetDlgItem(panel, IDC_DIR_UPPER_LEFT);
    HWND slider = GetDlgItem(panel, IDC_DEPTH_SLIDER);
    HWND readout = GetDlgItem(panel, IDC_DEPTH_READOUT);
    ASSERT_TRUE(upperLeft && slider && readout);
    EXPECT_EQ("11", Text(readout));

    Click(upperLeft);
    EXPECT_TRUE(WaitFor([&] { return IconButtonCheck(upperLeft) != 0; }))
        << "the upper-left button was not checked";

    // Drag the thumb far to the right: the depth runs to its largest value.
    POINT thumb;
    ASSERT_TRUE(WaitFor([&] { return FindThumb(slider, &thumb); }));
    RECT sr;
    GetWindowRect(slider, &sr);
    MouseAt(thumb);
    Press(true);
    for (int x = thumb.x; x <= sr.right + 40; x += 8)
        MouseAt({x, thumb.y});
    MouseAt({sr.right + 40, thumb.y});
    Press(false);
    EXPECT_TRUE(WaitFor([&] { return Text(readout) == "25"; })) << "readout " << Text(readout);

    Click(GetDlgItem(host, IDOK));
    std::string printed;
    EXPECT_EQ(0u, Finish(c, &printed));
    EXPECT_EQ("0 25\n", printed);
    Picture out;
    ASSERT_TRUE(ReadPicture(folder + L"out.png", 3, &out));
    RECT whole = {0, 0, in.width - 1, in.height - 1};
    EXPECT_TRUE(ModelEngrave(in, 0, 25, whole).data == out.data) << "the written image";
}

void PressKey(WORD vk)
{
    Key(vk, true);
    Key(vk, false);
    Sleep(30);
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
TEST(HostWindow, Keyboard)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(30, 20, 1, 6);
    ASSERT_TRUE(WritePng(folder + L"in.png", in));
    Child c;
    HWND host, panel;
    ASSERT_TRUE(Open(c, folder, L"", &host, &panel));
    HWND upperLeft = GetDlgItem(panel, IDC_DIR_UPPER_LEFT);
    for (int i = 0; i < 30 && FocusOf(host) != upperLeft; i++) {
        HWND before = FocusOf(host);
        PressKey(VK_TAB);
        WaitFor([&] { return FocusOf(host) != before; }, 500);
    }
    ASSERT_EQ(upperLeft, FocusOf(host)) << "Tab never reached the upper-left button";
    PressKey(VK_SPACE);
    EXPECT_TRUE(WaitFor([&] { return IconButtonCheck(upperLeft) != 0; }));

    HWND slider = GetDlgItem(panel, IDC_DEPTH_SLIDER);
    POINT thumb;
    ASSERT_TRUE(WaitFor([&] { return FindThumb(slider, &thumb); }));
    MouseAt(thumb);
    Press(true);
    Press(false);
    EXPECT_TRUE(WaitFor([&] { return FocusOf(host) == slider; }));
    PressKey(VK_END);
    EXPECT_TRUE(WaitFor([&] { return Text(GetDlgItem(panel, IDC_DEPTH_READOUT)) == "25"; }));
    PressKey(VK_RETURN);
    std::string printed;
    EXPECT_EQ(0u, Finish(c, &printed));
    EXPECT_EQ("0 25\n", printed);
    Picture out;
    ASSERT_TRUE(ReadPicture(folder + L"out.png", 1, &out));
    RECT whole = {0, 0, in.width - 1, in.height - 1};
    EXPECT_TRUE(ModelEngrave(in, 0, 25, whole).data == out.data) << "the written image";
}

TEST(HostWindow, EscapeCancels)
{
    std::wstring folder = TempFolder();
    ASSERT_TRUE(WritePng(folder + L"in.png", MakePicture(30, 20, 3, 7)));
    Child c;
    HWND host, panel;
    ASSERT_TRUE(Open(c, folder, L"", &host, &panel));
    WaitFor([&] { return FocusOf(host) != NULL; }, 2000);
    PressKey(VK_ESCAPE);
    std::string printed;
    EXPECT_EQ(1u, Finish(c, &printed));
    EXPECT_EQ("cancelled\n", printed);
    EXPECT_FALSE(FileExists(folder + L"out.png"));
}

TEST(HostWindow, CancelWritesNothing)
{
    std::wstring folder = TempFolder();
    ASSERT_TRUE(WritePng(folder + L"in.png", MakePicture(30, 20, 1, 5)));
    Child c;
    HWND host, panel;
    ASSERT_TRUE(Open(c, folder, L"--params \"5 3\"", &host, &panel));
    EXPECT_EQ("3", Text(GetDlgItem(panel, IDC_DEPTH_READOUT))) << "opened on the text";
    EXPECT_NE(0, IconButtonCheck(GetDlgItem(panel, IDC_DIR_LOWER_LEFT))) << "lower left checked";
    Click(GetDlgItem(host, IDCANCEL));
    std::string printed;
    EXPECT_EQ(1u, Finish(c, &printed));
    EXPECT_EQ("cancelled\n", printed);
    EXPECT_FALSE(FileExists(folder + L"out.png"));
}

} // namespace
