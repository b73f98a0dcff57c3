// Memory blocks: locked moveable global-memory objects found again from their pointer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "support/blocks.h"

namespace {

TEST(Blocks, SizeIsTakenToTheNextMultipleOf16Above)
{
    // A size that is already a multiple of 16 still moves up a step: 15 gives (15 + 16) / 16 * 16
    // = 16, but 16 gives 32. That leaves at least one byte past the requested size.
    static const struct { int size; SIZE_T allocated; } rows[] = {
        {0, 16}, {8, 16}, {15, 16}, {16, 32}, {17, 32}, {128, 144},
    };
    for (const auto &r : rows) {
        void *p = BlockAlloc(r.size);
        ASSERT_NE(nullptr, p) << "size " << r.size;
        HGLOBAL h = GlobalHandle(p);
        ASSERT_NE(nullptr, h) << "size " << r.size << ": no handle behind the pointer";
        EXPECT_EQ(r.allocated, GlobalSize(h)) << "size " << r.size;
        // A fixed object's handle equals its pointer, so a difference shows the block is moveable.
        EXPECT_NE((HGLOBAL)p, h) << "size " << r.size << ": a moveable object has a handle of its own";
        EXPECT_EQ(1u, GlobalFlags(h) & GMEM_LOCKCOUNT) << "size " << r.size << ": locked once";
        memset(p, 0xA5, r.size + 1);
        BlockFree(p);
    }
}

TEST(Blocks, NegativeAndHugeSizesGiveNull)
{
    // With a 32-bit SIZE_T, -1 + 16 would wrap to 15 and round down to 0, while -17 would ask for
    // 0xFFFFFFF0 bytes. INT_MAX passes the sign check and requests 0x80000000 bytes, so its null
    // must come from a failed allocation.
    static const int sizes[] = {-1, -15, -16, -17, INT_MIN, INT_MAX};
    for (int size : sizes)
        EXPECT_EQ(nullptr, BlockAlloc(size)) << "size " << size;
}

TEST(Blocks, FreeingNullDoesNothing)
{
    void *p = BlockAlloc(8);
    ASSERT_NE(nullptr, p);
    BlockFree(nullptr);
    EXPECT_EQ((SIZE_T)16, GlobalSize(GlobalHandle(p))) << "an unrelated block survives";
    BlockFree(p);
}

DWORD WINAPI FreeOnOtherThread(void *block)
{
    BlockFree(block);
    return 0;
}

// A block changes hands as a bare pointer: whoever frees it releases exactly that
// block, and the block allocated beside it keeps its contents.
TEST(Blocks, PointerFreedElsewhereReleasesThatBlock)
{
    char *kept = (char *)BlockAlloc(8);
    char *handed = (char *)BlockAlloc(8);
    ASSERT_NE(nullptr, kept);
    ASSERT_NE(nullptr, handed);
    memcpy(kept, "kept", 5);
    memcpy(handed, "handed", 7);
    // Taken before the free, because a released block's pointer no longer leads to its handle.
    HGLOBAL handedHandle = GlobalHandle(handed);

    HANDLE thread = CreateThread(nullptr, 0, FreeOnOtherThread, handed, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // The free must have finished before the handle is checked.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    CloseHandle(thread);

    EXPECT_EQ((SIZE_T)0, GlobalSize(handedHandle)) << "the handed block is gone";
    HGLOBAL keptHandle = GlobalHandle(kept);
    ASSERT_NE(nullptr, keptHandle);
    EXPECT_EQ((SIZE_T)16, GlobalSize(keptHandle));
    EXPECT_STREQ("kept", kept);
    BlockFree(kept);
}

// The host releases the text it was given with the global-memory functions alone.
TEST(Blocks, HostCanReleaseABlockFromItsPointer)
{
    void *p = BlockAlloc(128);
    ASSERT_NE(nullptr, p);
    HGLOBAL h = GlobalHandle(p);
    ASSERT_NE(nullptr, h);
    // GlobalUnlock returns zero once the lock count reaches zero; a second lock would make it
    // nonzero.
    EXPECT_FALSE(GlobalUnlock(h)) << "the block was locked exactly once";
    // GlobalFree returns null on success.
    EXPECT_EQ(nullptr, GlobalFree(h));
}

} // namespace
