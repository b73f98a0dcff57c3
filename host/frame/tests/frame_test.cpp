// Our frame library: frames, lines, checked lines that end at a no-access page,
// frame windows and the CMYK lightness.
#include <gtest/gtest.h>
#include <memory>
#include <string.h>

#include "tqvfrm40.h"

namespace {

// Exercises frames, their line access and the windows laid over them, plus the ink-to-lightness
// conversion. Plain frames hand out pointers straight into their pixels, while frames made with
// FRAME_CHECKED hand out copies, so two tests run the same cases with both flags and branch where
// the results differ. Memory protection is examined with FrameProbeFaults, which asks the system
// about a page instead of touching it, so an expected fault does not end the run. Frames are held
// by a smart pointer that releases them through CFrame::Destroy.
struct FrameDeleter {
    void operator()(CFrame *f) const { CFrame::Destroy(f); }
};
typedef std::unique_ptr<CFrame, FrameDeleter> FramePtr;

TEST(Frame, CreateAndPixelSizes)
{
    // Covers both ends of the accepted types, 0 and 15, and the first value past each. The huge
    // row needs 400000 bytes a line times 100000 lines, about 4e10, and is turned down by the size
    // limit before anything is allocated.
    const struct {
        int type, width, height;
        int size;   // 0: no frame
    } rows[] = {
        {0, 5, 3, 1}, {1, 5, 3, 1}, {2, 5, 3, 2}, {3, 5, 3, 3}, {4, 5, 3, 4}, {15, 1, 1, 4},
        {16, 5, 3, 0}, {-1, 5, 3, 0}, {3, 0, 3, 0}, {3, 5, 0, 0}, {3, -5, 3, 0},
        {4, 100000, 100000, 0},   // far more than a 32-bit process holds
    };
    for (const auto &r : rows) {
        FramePtr f(CFrame::Create(r.type, r.width, r.height));
        EXPECT_EQ(r.size != 0, f != nullptr) << "type " << r.type << " " << r.width << "x" << r.height;
        if (!f)
            continue;
        EXPECT_EQ(r.size, f->m_pixelSize);
        EXPECT_EQ(r.size, f->PixelSize());
        // Rows are padded to four bytes: 5 pixels of 3 bytes take 15, so the stride is 16. The
        // zero check below covers only the pixel bytes, not that padding.
        EXPECT_EQ(0, f->Stride() % 4);
        EXPECT_GE(f->Stride(), r.width * r.size);
        for (int y = 0; y < r.height; ++y)
            for (int i = 0; i < r.width * r.size; ++i)
                ASSERT_EQ(0, f->Row(y)[i]) << "a new frame is black";
    }
}

TEST(Frame, BuildLineBounds)
{
    for (unsigned flags : {0u, (unsigned)FRAME_CHECKED}) {
        FramePtr f(CFrame::Create(3, 6, 4, flags));
        ASSERT_TRUE(f);
        // The frame is 6 by 4, so from x = 2 there are 4 pixels left: a count of 4 passes and 5 is
        // refused. A count of 0 is accepted inside the row, yet x = 6 is refused even with 0.
        const struct {
            int x, y, mode, count;
            bool ok;
        } rows[] = {
            {0, 0, 0, 6, true},  {5, 3, 1, 1, true},  {2, 1, 0, 0, true}, {2, 1, 0, 4, true},
            {2, 1, 0, 5, false}, {6, 0, 0, 0, false}, {-1, 0, 0, 1, false},
            {0, 4, 0, 1, false}, {0, -1, 1, 1, false}, {0, 0, 2, 1, false}, {0, 0, 0, -1, false},
        };
        for (const auto &r : rows) {
            int count = r.count;
            unsigned char *line = f->BuildLine(r.x, r.y, r.mode, &count);
            EXPECT_EQ(r.ok, line != nullptr) << "flags " << flags << " (" << r.x << "," << r.y
                                             << ") mode " << r.mode << " count " << r.count;
            // A plain frame raises the count to the rest of the row, such as 4 for x = 2, whatever
            // was asked. A checked frame leaves the count as asked and returns a staging copy, so
            // neither comparison would hold there.
            if (line && !flags) {
                EXPECT_EQ(f->Row(r.y) + 3 * r.x, line);
                EXPECT_EQ(6 - r.x, count);
            }
            if (!line) {
                EXPECT_EQ(r.count, count) << "a refused request changed the count";
            }
        }
        EXPECT_EQ(nullptr, f->BuildLine(0, 0, 0, nullptr));
    }
}

TEST(Frame, CheckedLinesEndAtANoAccessPage)
{
    FramePtr f(CFrame::Create(3, 10, 3, FRAME_CHECKED));
    ASSERT_TRUE(f);
    for (int i = 0; i < 30; ++i)
        f->Row(1)[i] = (unsigned char)(i + 1);

    int count = 4;
    unsigned char *line = f->BuildLine(2, 1, 0, &count);
    ASSERT_TRUE(line);
    EXPECT_EQ(4, count);
    // Pixel 2 starts at byte 6, and 4 pixels of 3 bytes make 12, so line + 11 is the last byte
    // that can be read and line + 12 is on the closed page.
    EXPECT_EQ(0, memcmp(line, f->Row(1) + 6, 12));
    EXPECT_FALSE(FrameProbeFaults(line + 11, false));
    EXPECT_TRUE(FrameProbeFaults(line + 12, false)) << "one byte past the line";
    EXPECT_TRUE(FrameProbeFaults(line, true)) << "a line for reading is read-only";

    // A single pixel ends at the page too.
    count = 1;
    // This reuses the read staging area, so the earlier line pointer must not be used from here
    // on.
    unsigned char *pixel = f->BuildLine(9, 2, 0, &count);
    ASSERT_TRUE(pixel);
    EXPECT_TRUE(FrameProbeFaults(pixel + 3, false));

    // A line for writing reaches the frame when it is written back.
    count = 2;
    unsigned char *out = f->BuildLine(8, 0, 1, &count);
    ASSERT_TRUE(out);
    EXPECT_FALSE(FrameProbeFaults(out + 5, true));
    EXPECT_TRUE(FrameProbeFaults(out + 6, false));
    memset(out, 0xAB, 6);
    f->Flush();
    EXPECT_TRUE(FrameProbeFaults(out, false)) << "a written-back line is shut";
    const unsigned char *row0 = f->Row(0);
    // Pixels 8 and 9 cover bytes 24 to 29; the bytes before them must still be zero.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(i >= 24 ? 0xAB : 0, row0[i]) << "byte " << i;
}

TEST(Frame, WriteLinesGoBackWhenTheRowsAreReached)
{
    FramePtr f(CFrame::Create(0, 4, 2, FRAME_CHECKED));
    ASSERT_TRUE(f);
    int count = 4;
    unsigned char *a = f->BuildLine(0, 0, 1, &count);
    ASSERT_TRUE(a);
    memcpy(a, "\1\2\3\4", 4);
    count = 4;
    // Only one write line can be pending per frame. Both lines are 4 bytes long and end at the
    // same guard page, so a must not be written through after this call.
    unsigned char *b = f->BuildLine(0, 1, 1, &count);   // writes the first back
    ASSERT_TRUE(b);
    memcpy(b, "\5\6\7\10", 4);
    // Row writes back the pending line before it returns, so this call for row 0 also stores row
    // 1's bytes.
    EXPECT_EQ(0, memcmp(f->Row(0), "\1\2\3\4", 4));
    EXPECT_EQ(0, memcmp(f->Row(1), "\5\6\7\10", 4));
}

struct Trace {
    int creates = 0, lines = 0, destroys = 0;
    // Adds each comparison as 0 or 1; events of other kinds leave the counts alone.
    static void Proc(void *ctx, const CFrame *, FrameTraceEvent ev, int, int, int, int)
    {
        Trace *t = (Trace *)ctx;
        t->creates += ev == TRACE_WINDOW_CREATE;
        t->lines += ev == TRACE_WINDOW_LINE;
        t->destroys += ev == TRACE_WINDOW_DESTROY;
    }
};

TEST(FrameWindow, LinesCoverTheRectangle)
{
    for (unsigned flags : {0u, (unsigned)FRAME_CHECKED}) {
        FramePtr f(CFrame::Create(4, 7, 5, flags));
        ASSERT_TRUE(f);
        // The pixels must be filled before the window is created, because on a checked frame the
        // window copies them at creation. The largest value is 64 + 27 = 91, so no byte wraps.
        for (int y = 0; y < 5; ++y)
            for (int i = 0; i < 28; ++i)
                f->Row(y)[i] = (unsigned char)(16 * y + i);
        Trace trace;
        f->SetTrace(Trace::Proc, &trace);
        {
            // The inner scope ends the window's life before the counts are read, since its
            // destructor sends the destroy event.
            CFrameWindow w;
            // Right and bottom are inclusive: 4 pixels by 3 lines, starting at byte 8 of frame row
            // 1.
            RECT r = {2, 1, 5, 3};
            ASSERT_EQ(1, w.Create(f.get(), &r, true, false, OFF_FRAME_REFUSE, false, 0, false,
                                  true, nullptr));
            for (int k = 0; k < 3; ++k) {
                unsigned char *line = nullptr;
                EXPECT_EQ(1, (w.*w.m_pfnGetLine)(&line, 0, k));
                ASSERT_TRUE(line);
                EXPECT_EQ(0, memcmp(line, f->Row(1 + k) + 8, 16)) << "flags " << flags << " k " << k;
                if (flags) {
                    EXPECT_TRUE(FrameProbeFaults(line + 16, false)) << "k " << k;
                    EXPECT_TRUE(FrameProbeFaults(line, true)) << "k " << k;
                }
                unsigned char *at = nullptr;
                EXPECT_EQ(1, (w.*w.m_pfnGetLine)(&at, 3, k));
                EXPECT_EQ(line + 12, at);
            }
            // Starts as a non-null value so that the null stored by a refused call can be told
            // from an untouched pointer.
            unsigned char *none = (unsigned char *)1;
            EXPECT_EQ(0, (w.*w.m_pfnGetLine)(&none, 0, 3));
            EXPECT_EQ(nullptr, none);
            EXPECT_EQ(0, (w.*w.m_pfnGetLine)(&none, 4, 0));
        }
        EXPECT_EQ(1, trace.creates);
        // Two calls for each of 3 lines, plus the two refused ones, which are traced as well.
        EXPECT_EQ(8, trace.lines);
        EXPECT_EQ(1, trace.destroys);
        // The trace object is destroyed before the frame, so the frame must let go of its address
        // first.
        f->SetTrace(nullptr, nullptr);
    }
}

TEST(FrameWindow, OffTheFrame)
{
    FramePtr f(CFrame::Create(0, 3, 3));
    ASSERT_TRUE(f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            f->Row(y)[x] = (unsigned char)(10 * y + x);
    // Reaches one pixel past the left, top and right edges of the 3 by 3 frame, giving 5 pixels by
    // 3 lines.
    RECT r = {-1, -1, 3, 1};
    CFrameWindow refused;
    EXPECT_EQ(0, refused.Create(f.get(), &r, true, false, OFF_FRAME_REFUSE, false, 0, false, true,
                                nullptr));
    unsigned char *line = (unsigned char *)1;
    // A window whose creation was refused can still be asked for lines: its getter stays the one
    // that stores null and returns 0.
    EXPECT_EQ(0, (refused.*refused.m_pfnGetLine)(&line, 0, 0));
    EXPECT_EQ(nullptr, line);

    CFrameWindow clamped;
    ASSERT_EQ(1, clamped.Create(f.get(), &r, true, false, OFF_FRAME_CLAMP, false, 0, false, true,
                                nullptr));
    // Columns -1 to 3 clamp to 0, 0, 1, 2, 2 and rows -1 to 1 clamp to 0, 0, 1, so the first two
    // lines are equal.
    const unsigned char expect[3][5] = {{0, 0, 1, 2, 2}, {0, 0, 1, 2, 2}, {10, 10, 11, 12, 12}};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(1, (clamped.*clamped.m_pfnGetLine)(&line, 0, k));
        EXPECT_EQ(0, memcmp(expect[k], line, 5)) << "line " << k;
    }

    // Right is one less than left, so the width is 1 - 2 + 1 = 0; clamping does not rescue an
    // empty rectangle.
    RECT empty = {2, 0, 1, 0};
    CFrameWindow w;
    EXPECT_EQ(0, w.Create(f.get(), &empty, true, false, OFF_FRAME_CLAMP, false, 0, false, true,
                          nullptr));
}

TEST(CMYKtoL, Lightness)
{
    // One full ink leaves channels of 255 and 0, whose half sum is cut from 127.5 to 127. With K
    // at 128 all channels become 255 * 127 / 255 = 127, and three inks of 100 leave 155 in each.
    const struct {
        _cmyk px;
        int l;
    } rows[] = {
        {{0, 0, 0, 0}, 255},     {{0, 0, 0, 255}, 0},   {{255, 255, 255, 0}, 0},
        {{255, 0, 0, 0}, 127},   {{0, 255, 0, 0}, 127}, {{0, 0, 255, 0}, 127},
        {{0, 0, 0, 128}, 127},   {{100, 100, 100, 0}, 155},
        {{255, 255, 255, 255}, 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(r.l, CMYKtoL(&r.px)) << (int)r.px.c << "," << (int)r.px.m << ","
                                       << (int)r.px.y << "," << (int)r.px.k;
}

} // namespace
