// Soak: ten thousand effect runs and a thousand stays of the panel in one
// process, as a host drives them; nothing the process holds may grow.
#include <gtest/gtest.h>
#include <stdio.h>

#include "host.h"
#include "iconbutton/iconbutton.h"
#include "resources/resource.h"

namespace {

const int kTypes[] = {PIXEL_GREY, PIXEL_RGB, PIXEL_CMYK, PIXEL_GREY_2};

void EffectRuns(Plugin &plugin, int count)
{
    for (int i = 0; i < count; i++) {
        Effect e(kTypes[i % 4], 16 + i % 5, 12 + i % 3, i);
        char text[32];
        snprintf(text, sizeof text, "%d %d", i % 10 - 1, i % 30);   // some out of range
        ASSERT_EQ(1, plugin.beginEffect(&e.info, text)) << "run " << i;
        ASSERT_EQ(1, plugin.applyEffect(&e.info)) << "run " << i;
        if (i % 3 == 0) {
            ASSERT_EQ(1, plugin.applyEffect(&e.info)) << "run " << i << ", applied again";
        }
        ASSERT_EQ(1, plugin.endEffect(&e.info)) << "run " << i;
    }
}

// Clicks and slider moves sent as the controls' own messages, for speed.
void PanelStays(Plugin &plugin, PanelHost &host, int count)
{
    for (int i = 0; i < count; i++) {
        char text[32];
        snprintf(text, sizeof text, "%d %d", i % 8, 1 + i % 25);
        ASSERT_EQ(1, plugin.beginParms(&host.record, i % 7 ? text : NULL)) << "stay " << i;
        HWND panel = host.Panel();
        ASSERT_TRUE(panel) << "stay " << i;
        HWND button = GetDlgItem(panel, 210 + (i * 3) % 8);
        SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        HWND slider = GetDlgItem(panel, IDC_DEPTH_SLIDER);
        SendMessageA(slider, WM_KEYDOWN, VK_RIGHT, 0);
        SendMessageA(slider, WM_KEYUP, VK_RIGHT, 0);
        PumpPending();
        char *got = plugin.getParms(&host.record);
        ASSERT_TRUE(got) << "stay " << i;
        FreeHostText(got);
        ASSERT_EQ(1, plugin.endParms(&host.record)) << "stay " << i;
        PumpPending();
    }
}

TEST(Soak, NothingGrows)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.Load());
    PanelHost host;
    ASSERT_TRUE(host.window);

    // A first round lets the system's own caches settle.
    EffectRuns(plugin, 200);
    PanelStays(plugin, host, 20);
    Figures before = TakeFigures();

    DWORD start = GetTickCount();
    EffectRuns(plugin, 10000);
    DWORD effects = GetTickCount();
    PanelStays(plugin, host, 1000);
    DWORD panels = GetTickCount();
    Figures after = TakeFigures();

    printf("before: %s\n", FiguresText(before).c_str());
    printf("after:  %s\n", FiguresText(after).c_str());
    printf("10000 effect runs in %lu ms, 1000 panel stays in %lu ms\n",
           (unsigned long)(effects - start), (unsigned long)(panels - effects));

    // A small fixed allowance for what the system itself keeps.
    EXPECT_LE(after.handles, before.handles + 8);
    EXPECT_GE(after.gdiFree + 16, before.gdiFree);
    EXPECT_LE(after.windows, before.windows);
    EXPECT_LE(after.committedPrivate, before.committedPrivate + 2 * 1048576);
    EXPECT_LE(after.heapBusy, before.heapBusy + 256 * 1024);
    EXPECT_LE(after.heapBlocks, before.heapBlocks + 256);
}

} // namespace
