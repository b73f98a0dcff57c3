// Several records at once: two effect runs in flight, and an effect run while
// the panel is open; each keeps its own parameters.
#include <gtest/gtest.h>
#include <string.h>

#include "host.h"
#include "resources/resource.h"

namespace {

TEST(Records, TwoEffectRunsInFlight)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.Load());
    Effect a(PIXEL_GREY, 9, 7, 1), b(PIXEL_GREY, 9, 7, 1);
    ASSERT_EQ(1, plugin.beginEffect(&a.info, "0 25"));
    ASSERT_EQ(1, plugin.beginEffect(&b.info, "7 1"));
    EXPECT_NE(a.info.parms, b.info.parms);
    EXPECT_EQ(1, plugin.applyEffect(&a.info));
    EXPECT_EQ(1, plugin.applyEffect(&b.info));
    EXPECT_EQ(210u, a.info.parms->direction);
    EXPECT_EQ(25u, a.info.parms->depth);
    EXPECT_EQ(217u, b.info.parms->direction);
    EXPECT_EQ(1u, b.info.parms->depth);
    // The same source with other parameters gives another picture.
    bool differ = false;
    for (int y = 0; y < 7; y++)
        differ |= memcmp(a.dest->Row(y), b.dest->Row(y), 9) != 0;
    EXPECT_TRUE(differ);
    EXPECT_EQ(1, plugin.endEffect(&a.info));
    EXPECT_EQ(217u, b.info.parms->direction) << "ending one run leaves the other alone";
    EXPECT_EQ(1, plugin.endEffect(&b.info));
}

TEST(Records, EffectRunWhileThePanelIsOpen)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.Load());
    PanelHost host;
    ASSERT_EQ(1, plugin.beginParms(&host.record, "2 11"));
    Effect e(PIXEL_RGB, 8, 6, 3);
    ASSERT_EQ(1, plugin.beginEffect(&e.info, "5 3"));
    EXPECT_EQ(1, plugin.applyEffect(&e.info));

    // A change in the panel goes to the panel's record only.
    HWND up = GetDlgItem(host.Panel(), 211);
    SendMessageA(up, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageA(up, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    PumpPending();
    char *text = plugin.getParms(&host.record);
    ASSERT_TRUE(text);
    EXPECT_STREQ("1 11", text);
    FreeHostText(text);
    EXPECT_EQ(215u, e.info.parms->direction);
    EXPECT_EQ(3u, e.info.parms->depth);

    EXPECT_EQ(1, plugin.endEffect(&e.info));
    text = plugin.getParms(&host.record);
    ASSERT_TRUE(text);
    EXPECT_STREQ("1 11", text) << "ending the run leaves the panel's parameters";
    FreeHostText(text);
    EXPECT_EQ(1, plugin.endParms(&host.record));
}

} // namespace

namespace {

// A host that closes its window and unloads the module without FXEndParms:
// the next load opens panels as before.
TEST(Records, UnloadWithoutEndParms)
{
    {
        Plugin first;
        ASSERT_TRUE(first.Load());
        PanelHost host;
        ASSERT_EQ(1, first.beginParms(&host.record, "2 11"));
        // The host window, and the panel with it, go before the module.
    }
    Plugin second;
    ASSERT_TRUE(second.Load());
    PanelHost host;
    EXPECT_EQ(1, second.beginParms(&host.record, "1 5")) << "the button class was left behind";
    EXPECT_TRUE(host.Panel());
    EXPECT_EQ(1, second.endParms(&host.record));
}

TEST(Records, BeginParmsWithoutARecord)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.Load());
    EXPECT_EQ(0, plugin.beginParms(NULL, "2 11"));
}

} // namespace
