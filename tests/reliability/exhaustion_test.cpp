// Memory exhaustion: with the address space reserved and the heaps full, every
// entry fails cleanly; once the memory is back, every entry works again.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <vector>

#include "host.h"

namespace {

// Takes the process's memory: the free address space first, so no heap can
// grow, then what the heaps still have, in ever smaller pieces.
class Exhaustion {
public:
    Exhaustion()
    {
        // Room for the bookkeeping is taken before memory runs out.
        reserved.reserve(1 << 16);
        globals.reserve(1 << 20);
        heap.reserve(1 << 20);
    }
    // Each loop asks for one size until it is refused, then halves it, so ever smaller gaps are
    // used up. A vector at its capacity ends the loop as well, so push_back never has to grow a
    // vector while memory is short.
    void Take()
    {
        // Reserving without committing uses up addresses only. The sizes stop at 64 KiB, the
        // granularity at which VirtualAlloc places regions, so smaller requests would gain
        // nothing.
        for (SIZE_T size = 256u << 20; size >= 64u << 10; size /= 2)
            for (void *p; reserved.size() < reserved.capacity() &&
                          (p = VirtualAlloc(NULL, size, MEM_RESERVE, PAGE_NOACCESS));)
                reserved.push_back(p);
        for (SIZE_T size = 1u << 20; size >= 1; size /= 2)
            for (HGLOBAL h; globals.size() < globals.capacity() &&
                            (h = GlobalAlloc(GMEM_MOVEABLE, size));)
                globals.push_back(h);
        for (SIZE_T size = 1u << 20; size >= 1; size /= 2)
            for (void *p; heap.size() < heap.capacity() &&
                          (p = HeapAlloc(GetProcessHeap(), 0, size));)
                heap.push_back(p);
    }
    void Give()
    {
        for (void *p : heap)
            HeapFree(GetProcessHeap(), 0, p);
        for (HGLOBAL h : globals)
            GlobalFree(h);
        for (void *p : reserved)
            VirtualFree(p, 0, MEM_RELEASE);
        heap.clear();
        globals.clear();
        reserved.clear();
    }
    bool GlobalMemoryLeft() const
    {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
        if (h)
            GlobalFree(h);
        return h != NULL;
    }
    size_t Pieces() const { return reserved.size() + globals.size() + heap.size(); }

private:
    std::vector<void *> reserved;
    std::vector<HGLOBAL> globals;
    std::vector<void *> heap;
};

// Compares the pixels byte by byte with the 0xEE the test fills them with; a single other byte is
// enough for false.
bool Untouched(CFrame *frame)
{
    for (int y = 0; y < frame->Height(); y++)
        for (int i = 0; i < frame->Width() * frame->PixelSize(); i++)
            if (frame->Row(y)[i] != 0xEE)
                return false;
    return true;
}

// Two effects are needed: FXApplyEffect is tried on a run begun while there was memory,
// FXBeginEffect on a record that has no parameters yet.
TEST(Exhaustion, EntriesFailCleanlyAndRecover)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.Load());
    PanelHost host;
    ASSERT_TRUE(host.window);

    // Everything a host would have before memory runs out.
    Effect fresh(PIXEL_RGB, 12, 9, 1), begun(PIXEL_RGB, 12, 9, 2);
    ASSERT_TRUE(fresh.source && begun.source);
    for (int y = 0; y < 9; y++)
        memset(begun.dest->Row(y), 0xEE, 36);
    ASSERT_EQ(1, plugin.beginEffect(&begun.info, "1 5"));
    EngraveParms held = {212, 11};
    // A copy of the record carries the parameter block, so host.record keeps its null parms for
    // the FXBeginParms that has to fail.
    FXParmsInfo withParms = host.record;
    withParms.parms = &held;

    Exhaustion memory;
    memory.Take();
    // Nothing here may allocate: the results are looked at once memory is back.
    bool exhausted = !memory.GlobalMemoryLeft();
    int beginResult = plugin.beginEffect(&fresh.info, "3 7");
    EngraveParms *freshParms = fresh.info.parms;
    int applyResult = plugin.applyEffect(&begun.info);
    int progressCalls = begun.progressCalls;
    char *text = plugin.getParms(&withParms);
    int panelResult = plugin.beginParms(&host.record, "2 11");
    HWND panel = host.Panel();
    size_t pieces = memory.Pieces();
    // This has to come before the first assertion: a failing ASSERT leaves the test at once, and
    // Exhaustion has no destructor that gives the memory back.
    memory.Give();

    printf("took %u pieces of memory; global memory exhausted: %s\n", (unsigned)pieces,
           exhausted ? "yes" : "no");
    // Without real exhaustion the failures expected below would have no cause, so the test stops
    // here.
    ASSERT_TRUE(exhausted) << "the test could not exhaust global memory";
    EXPECT_EQ(0, beginResult) << "FXBeginEffect";
    EXPECT_EQ(nullptr, freshParms) << "the record stays without parameters";
    EXPECT_EQ(0, applyResult) << "FXApplyEffect without a reader";
    EXPECT_EQ(0, progressCalls) << "no progress report before the reader";
    EXPECT_TRUE(Untouched(begun.dest)) << "nothing written";
    EXPECT_EQ(nullptr, text) << "FXGetParms";
    EXPECT_EQ(0, panelResult) << "FXBeginParms";
    EXPECT_EQ(nullptr, panel) << "no panel made";
    EXPECT_EQ(nullptr, host.record.parms) << "no parameter block on the record";
    plugin.endParms(&host.record);

    // Every entry works again.
    EXPECT_EQ(1, plugin.beginEffect(&fresh.info, "3 7"));
    ASSERT_NE(nullptr, fresh.info.parms);
    // The first number of the text counts from 210, so 3 becomes 213. The block in held goes the
    // other way: 212 and 11 read back as "2 11".
    EXPECT_EQ(213u, fresh.info.parms->direction);
    EXPECT_EQ(1, plugin.applyEffect(&begun.info));
    // The refused run left the count at 0, so these nine calls, as many as the frame has rows,
    // come from this run alone.
    EXPECT_EQ(9, begun.progressCalls);
    EXPECT_FALSE(Untouched(begun.dest));
    char *again = plugin.getParms(&withParms);
    ASSERT_NE(nullptr, again);
    EXPECT_STREQ("2 11", again);
    FreeHostText(again);
    EXPECT_EQ(1, plugin.beginParms(&host.record, "4 20"));
    EXPECT_TRUE(host.Panel());
    EXPECT_EQ(1, plugin.endParms(&host.record));
    plugin.endEffect(&fresh.info);
    plugin.endEffect(&begun.info);
}

} // namespace
