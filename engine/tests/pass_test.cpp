// The Engrave pass over checked frames: which pixels it writes and how, the
// frame calls and progress reports it makes, and how it stops.
#include "engine_fixture.h"

namespace {

const int kTypes[] = {PIXEL_GREY, PIXEL_GREY_2, PIXEL_RGB, PIXEL_CMYK};

// Bytes of a pixel whose lightness is 0 and 255, for each handled layout.
const BYTE *DarkPixel(int type)
{
    static const BYTE grey[] = {0}, rgb[] = {0, 0, 0}, cmyk[] = {255, 255, 255, 255};
    return type == PIXEL_RGB ? rgb : type == PIXEL_CMYK ? cmyk : grey;
}

const BYTE *LightPixel(int type)
{
    static const BYTE grey[] = {255}, rgb[] = {255, 255, 255}, cmyk[] = {0, 0, 0, 0};
    return type == PIXEL_RGB ? rgb : type == PIXEL_CMYK ? cmyk : grey;
}

const BYTE *BlackPixel(int type)
{
    static const BYTE grey[] = {0}, rgb[] = {0, 0, 0}, cmyk[] = {255, 255, 255, 0};
    return type == PIXEL_RGB ? rgb : type == PIXEL_CMYK ? cmyk : grey;
}

// A picture of varied pixels, different at every position and in every byte.
Pixels Varied(int width, int height, int bytes, int seed = 1)
{
    Pixels p(width, height, bytes);
    unsigned v = 2166136261u + seed;
    for (BYTE &b : p.data) {
        v = (v ^ 0x9E) * 16777619u;
        b = (BYTE)(v >> 13);
    }
    return p;
}

// A destination that the pass has not touched keeps this pattern.
Pixels Untouched(int width, int height, int bytes)
{
    Pixels p(width, height, bytes);
    memset(p.data.data(), 0xEE, p.data.size());
    return p;
}

bool InRect(const FXEffectInfo &info, int x, int y)
{
    return x >= info.left && x <= info.right && y >= info.top && y <= info.bottom;
}

bool OnBorder(const FXEffectInfo &info, int x, int y)
{
    return x == info.left || x == info.right || y == info.top || y == info.bottom;
}

// Every pixel of the rectangle's border equals its source, every pixel off the
// rectangle is untouched; interior pixels are checked by `interior` when given.
template <typename Interior>
void ExpectPicture(const Effect &e, const Pixels &src, const Pixels &got, Interior interior,
                   const char *what)
{
    const int bytes = src.bytes;
    Pixels untouched = Untouched(src.width, src.height, bytes);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            const BYTE *want;
            if (!InRect(e.info, x, y))
                want = untouched.At(x, y);
            else if (OnBorder(e.info, x, y))
                want = src.At(x, y);
            else
                want = interior(x, y);
            if (memcmp(want, got.At(x, y), bytes)) {
                ADD_FAILURE() << what << ": pixel (" << x << "," << y << ") expected "
                              << PixelText(want, bytes) << ", got "
                              << PixelText(got.At(x, y), bytes);
                return;
            }
        }
}

TEST(Pass, CallsOfASmallRectangle)
{
    // A flat grey 3 by 3 picture: the middle pixel is read once, as a plain copy.
    Effect e(PIXEL_GREY, 3, 3);
    ASSERT_TRUE(e.Ready());
    e.Trace();
    EXPECT_EQ(1, e.Run());
    const Event expected[] = {
        {'S', TRACE_BUILD_LINE, 0, 0, 0, 0},
        {'P', EV_PROGRESS, 0, 3, 1},
        {'D', TRACE_BUILD_LINE, 0, 0, 1, 3},
        {'S', TRACE_BUILD_LINE, 0, 0, 0, 3},
        {'P', EV_PROGRESS, 1, 3, 1},
        {'D', TRACE_BUILD_LINE, 0, 1, 1, 3},
        {'S', TRACE_WINDOW_CREATE, 0, 0, 2, 2},
        {'S', TRACE_WINDOW_LINE, 0, 0},
        {'S', TRACE_WINDOW_LINE, 0, 1},
        {'S', TRACE_WINDOW_LINE, 0, 2},
        {'S', TRACE_BUILD_LINE, 0, 1, 0, 1},
        {'S', TRACE_BUILD_LINE, 1, 1, 0, 1},
        {'S', TRACE_BUILD_LINE, 2, 1, 0, 1},
        {'S', TRACE_WINDOW_DESTROY},
        {'P', EV_PROGRESS, 2, 3, 1},
        {'D', TRACE_BUILD_LINE, 0, 2, 1, 3},
        {'S', TRACE_BUILD_LINE, 0, 2, 0, 3},
        {0},
    };
    ExpectEvents(expected, g_recorder.events, "3x3 grey");
}

TEST(Pass, FlatSourceStaysAsItIs)
{
    for (int type : kTypes)
        for (UINT32 depth = 1; depth <= 25; ++depth) {
            Effect e(type, 5, 4);
            ASSERT_TRUE(e.Ready());
            Pixels src(5, 4, e.source->PixelSize());
            memset(src.data.data(), 0x5A, src.data.size());
            StorePixels(e.source, src);
            StorePixels(e.dest, Untouched(5, 4, src.bytes));
            e.parms.depth = depth;
            e.parms.direction = 210 + depth % 8;
            ASSERT_EQ(1, e.Run());
            Pixels got = LoadPixels(e.dest);
            EXPECT_EQ(src.data, got.data) << "type " << type << " depth " << depth;
        }
}

// Rectangles too narrow or too low for an interior: every pixel is copied and
// nothing outside the rectangle is written. The frames are checked, so a read or
// write past any line handed out faults.
TEST(Pass, NarrowRectanglesAreCopied)
{
    const struct {
        int left, top, right, bottom;
    } rects[] = {
        {1, 1, 4, 1},   // one row
        {1, 1, 4, 2},   // two rows
        {2, 0, 3, 4},   // two pixels wide
        {2, 0, 2, 4},   // one pixel wide
        {0, 0, 0, 0},   // one pixel
        {5, 4, 5, 4},   // the last pixel of the frame
    };
    for (int type : kTypes)
        for (const auto &r : rects) {
            Effect e(type, 6, 5);
            ASSERT_TRUE(e.Ready());
            Pixels src = Varied(6, 5, e.source->PixelSize(), type);
            StorePixels(e.source, src);
            StorePixels(e.dest, Untouched(6, 5, src.bytes));
            e.SetRect(r.left, r.top, r.right, r.bottom);
            e.parms.depth = 30;     // every interior pixel would turn black
            ASSERT_EQ(1, e.Run());
            char what[64];
            snprintf(what, sizeof what, "type %d rect (%d,%d)-(%d,%d)", type, r.left, r.top,
                     r.right, r.bottom);
            ExpectPicture(e, src, LoadPixels(e.dest),
                          [&](int, int) { return BlackPixel(type); }, what);
        }
}

TEST(Pass, OnePixelWideWritesEachRowOnce)
{
    Effect e(PIXEL_RGB, 4, 4);
    ASSERT_TRUE(e.Ready());
    e.SetRect(1, 0, 1, 3);
    e.Trace();
    ASSERT_EQ(1, e.Run());
    // Interior rows read their one pixel once and nothing further right.
    for (int row = 1; row <= 2; ++row) {
        int reads = 0;
        for (const Event &ev : g_recorder.events)
            if (ev.who == 'S' && ev.what == TRACE_BUILD_LINE && ev.y == row && ev.count == 1) {
                ++reads;
                EXPECT_EQ(1, ev.x) << "row " << row;
            }
        EXPECT_EQ(1, reads) << "row " << row;
    }
}

TEST(Pass, OnlyTheInteriorIsEngraved)
{
    // A sub-rectangle of a bigger frame, with an outside colour that must never show.
    for (int type : kTypes) {
        Effect e(type, 8, 7);
        ASSERT_TRUE(e.Ready());
        memset(e.info.outsideColour, 0x77, sizeof e.info.outsideColour);
        Pixels src = Varied(8, 7, e.source->PixelSize(), type + 10);
        StorePixels(e.source, src);
        StorePixels(e.dest, Untouched(8, 7, src.bytes));
        e.SetRect(1, 2, 6, 5);
        e.parms.depth = 26;     // threshold -10: every shadow response is above it
        ASSERT_EQ(1, e.Run());
        char what[32];
        snprintf(what, sizeof what, "type %d", type);
        ExpectPicture(e, src, LoadPixels(e.dest), [&](int, int) { return BlackPixel(type); },
                      what);
    }
}

// Builds a 3 by 3 picture whose middle pixel is `centre`, the other pixels of
// the top and bottom row of the given lightness, the middle row's sides dark;
// direction "up" then sees T and B as the sums of those rows.
void StoreNeighbourhood(Effect &e, int type, const BYTE *top, const BYTE *bottom,
                        const BYTE *centre)
{
    int bytes = e.source->PixelSize();
    Pixels src(3, 3, bytes);
    for (int x = 0; x < 3; ++x) {
        memcpy(src.At(x, 0), top, bytes);
        memcpy(src.At(x, 2), bottom, bytes);
        memcpy(src.At(x, 1), DarkPixel(type), bytes);
    }
    memcpy(src.At(1, 1), centre, bytes);
    StorePixels(e.source, src);
    StorePixels(e.dest, Untouched(3, 3, bytes));
}

TEST(Pass, ThresholdAndLightLimit)
{
    // Grey, direction up: the shadow response is clamp(T - B), the light one clamp(B - T).
    const struct {
        UINT32 depth;
        BYTE top[3], bottom[3];
        BYTE expect;
    } rows[] = {
        {11, {140, 0, 0}, {0, 0, 0}, 100},    // shadow 140 = threshold: copied
        {11, {141, 0, 0}, {0, 0, 0}, 0},      // 141: black
        {25, {0, 0, 0}, {0, 0, 0}, 100},      // threshold 0, flat: copied
        {25, {1, 0, 0}, {0, 0, 0}, 0},        // shadow 1: black
        {1, {240, 0, 0}, {0, 0, 0}, 100},
        {1, {241, 0, 0}, {0, 0, 0}, 0},
        {26, {0, 0, 0}, {0, 0, 0}, 0},        // negative threshold: always black
        {11, {0, 0, 0}, {50, 0, 0}, 100},     // light 50: copied
        {11, {0, 0, 0}, {51, 0, 0}, 252},     // light 51: brightened
    };
    for (const auto &r : rows) {
        Effect e(PIXEL_GREY, 3, 3);
        ASSERT_TRUE(e.Ready());
        Pixels src(3, 3, 1);
        memcpy(src.At(0, 0), r.top, 3);
        memcpy(src.At(0, 2), r.bottom, 3);
        *src.At(1, 1) = 100;
        StorePixels(e.source, src);
        e.parms.direction = IDC_DIR_UP;
        e.parms.depth = r.depth;
        ASSERT_EQ(1, e.Run());
        EXPECT_EQ(r.expect, *LoadPixels(e.dest).At(1, 1))
            << "depth " << r.depth << " top " << (int)r.top[0] << " bottom " << (int)r.bottom[0];
    }
}

TEST(Pass, BrightenedPixels)
{
    const struct {
        int type;
        BYTE in[4], out[4];
    } rows[] = {
        {PIXEL_GREY, {100}, {252}},   {PIXEL_GREY, {50}, {166}},
        {PIXEL_GREY, {75}, {250}},    {PIXEL_GREY, {200}, {253}},
        {PIXEL_GREY, {255}, {255}},   {PIXEL_GREY_2, {0}, {0}},
        {PIXEL_RGB, {100, 50, 0}, {252, 126, 0}},
        {PIXEL_RGB, {0, 0, 0}, {0, 0, 0}},
        {PIXEL_CMYK, {155, 255, 255, 255}, {3, 255, 255, 255}},
        {PIXEL_CMYK, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto &r : rows) {
        Effect e(r.type, 3, 3);
        ASSERT_TRUE(e.Ready());
        // Dark above and light below: light response 255, shadow response 0.
        StoreNeighbourhood(e, r.type, DarkPixel(r.type), LightPixel(r.type), r.in);
        e.parms.direction = IDC_DIR_UP;
        ASSERT_EQ(1, e.Run());
        int bytes = e.source->PixelSize();
        EXPECT_EQ(PixelText(r.out, bytes), PixelText(LoadPixels(e.dest).At(1, 1), bytes))
            << "type " << r.type << " in " << PixelText(r.in, bytes);
    }
}

TEST(Pass, BlackPixels)
{
    for (int type : kTypes) {
        Effect e(type, 3, 3);
        ASSERT_TRUE(e.Ready());
        // Light above and dark below: shadow response 255.
        const BYTE centre[4] = {10, 20, 30, 40};
        StoreNeighbourhood(e, type, LightPixel(type), DarkPixel(type), centre);
        e.parms.direction = IDC_DIR_UP;
        ASSERT_EQ(1, e.Run());
        int bytes = e.source->PixelSize();
        EXPECT_EQ(PixelText(BlackPixel(type), bytes),
                  PixelText(LoadPixels(e.dest).At(1, 1), bytes))
            << "type " << type;
    }
}

TEST(Pass, ProgressThroughARange)
{
    const struct {
        int from, to, total, rows;
        int expect[4];
    } rows[] = {
        {0, 100, 500, 4, {0, 25, 50, 75}},
        {10, 20, 7, 4, {10, 12, 15, 17}},
        // (to - from) * done passes 32 bits; the value is still from + (to - from) * done / rows.
        {0, 2000000000, 1, 3, {0, 666666666, 1333333333}},
        {-2000000000, 2000000000, 9, 3, {-2000000000, -666666667, 666666666}},
    };
    for (const auto &r : rows) {
        Effect e(PIXEL_GREY, 3, r.rows);
        ASSERT_TRUE(e.Ready());
        e.SetRange(r.from, r.to, r.total);
        ASSERT_EQ(1, e.Run());
        ASSERT_EQ((size_t)r.rows, g_recorder.progress.size()) << "range to " << r.to;
        for (int i = 0; i < r.rows; ++i) {
            EXPECT_EQ(r.expect[i], g_recorder.progress[i].x) << "range to " << r.to << " call " << i;
            EXPECT_EQ(r.total, g_recorder.progress[i].y) << "range to " << r.to << " call " << i;
            EXPECT_EQ(1, g_recorder.progress[i].mode);
        }
    }
}

TEST(Pass, ProgressWithoutARange)
{
    Effect e(PIXEL_CMYK, 4, 5);
    ASSERT_TRUE(e.Ready());
    e.SetRect(1, 1, 3, 3);
    ASSERT_EQ(1, e.Run());
    const Event expected[] = {
        {'P', EV_PROGRESS, 0, 3, 1}, {'P', EV_PROGRESS, 1, 3, 1}, {'P', EV_PROGRESS, 2, 3, 1}, {0},
    };
    ExpectEvents(expected, g_recorder.progress, "rect of three rows");
}

TEST(Pass, StopAsked)
{
    for (int stopAt = 1; stopAt <= 3; ++stopAt) {
        Effect e(PIXEL_RGB, 4, 4);
        ASSERT_TRUE(e.Ready());
        Pixels src = Varied(4, 4, 3, stopAt);
        StorePixels(e.source, src);
        StorePixels(e.dest, Untouched(4, 4, 3));
        g_recorder.stopAtCall = stopAt;
        EXPECT_EQ(0, e.Run()) << "stop at call " << stopAt;
        EXPECT_EQ((size_t)stopAt, g_recorder.progress.size());
        // Rows above the one whose report said stop are written; the rest are not.
        Pixels got = LoadPixels(e.dest);
        Pixels untouched = Untouched(4, 4, 3);
        for (int y = 0; y < 4; ++y) {
            bool written = memcmp(got.At(0, y), untouched.At(0, y), 12) != 0;
            EXPECT_EQ(y < stopAt - 1, written) << "stop at call " << stopAt << " row " << y;
        }
    }
}

TEST(Pass, EmptyRectangles)
{
    const struct {
        int left, top, right, bottom;
    } rects[] = {
        {0, 2, 3, 1},     // bottom above top
        {3, 0, 1, 3},     // right left of left
        {3, 2, 1, 1},     // both
    };
    for (const auto &r : rects) {
        Effect e(PIXEL_GREY, 4, 4);
        ASSERT_TRUE(e.Ready());
        StorePixels(e.dest, Untouched(4, 4, 1));
        e.SetRect(r.left, r.top, r.right, r.bottom);
        e.Trace();
        EXPECT_EQ(1, e.Run());
        // Only the reader's first line is asked for, with a count of 0.
        const Event expected[] = {{'S', TRACE_BUILD_LINE, r.left, r.top, 0, 0}, {0}};
        ExpectEvents(expected, g_recorder.events, "empty rectangle");
        EXPECT_EQ(Untouched(4, 4, 1).data, LoadPixels(e.dest).data);
    }
}

TEST(Pass, UnhandledPixelTypes)
{
    const int types[] = {PIXEL_UNUSED, 5, 15};
    for (int type : types) {
        Effect e(type, 3, 4);
        ASSERT_TRUE(e.Ready());
        int bytes = e.source->PixelSize();
        StorePixels(e.source, Varied(3, 4, bytes));
        StorePixels(e.dest, Untouched(3, 4, bytes));
        e.Trace();
        EXPECT_EQ(1, e.Run()) << "type " << type;
        EXPECT_EQ(Untouched(3, 4, bytes).data, LoadPixels(e.dest).data) << "type " << type;
        // Every row still reports, asks for its lines and, inside, a window.
        const Event expected[] = {
            {'S', TRACE_BUILD_LINE, 0, 0, 0, 0},
            {'P', EV_PROGRESS, 0, 4, 1},
            {'D', TRACE_BUILD_LINE, 0, 0, 1, 3},
            {'S', TRACE_BUILD_LINE, 0, 0, 0, 3},
            {'P', EV_PROGRESS, 1, 4, 1},
            {'D', TRACE_BUILD_LINE, 0, 1, 1, 3},
            {'S', TRACE_WINDOW_CREATE, 0, 0, 2, 2},
            {'S', TRACE_WINDOW_LINE, 0, 0},
            {'S', TRACE_WINDOW_LINE, 0, 1},
            {'S', TRACE_WINDOW_LINE, 0, 2},
            {'S', TRACE_WINDOW_DESTROY},
            {'P', EV_PROGRESS, 2, 4, 1},
            {'D', TRACE_BUILD_LINE, 0, 2, 1, 3},
            {'S', TRACE_WINDOW_CREATE, 0, 1, 2, 3},
            {'S', TRACE_WINDOW_LINE, 0, 0},
            {'S', TRACE_WINDOW_LINE, 0, 1},
            {'S', TRACE_WINDOW_LINE, 0, 2},
            {'S', TRACE_WINDOW_DESTROY},
            {'P', EV_PROGRESS, 3, 4, 1},
            {'D', TRACE_BUILD_LINE, 0, 3, 1, 3},
            {'S', TRACE_BUILD_LINE, 0, 3, 0, 3},
            {0},
        };
        char what[16];
        snprintf(what, sizeof what, "type %d", type);
        ExpectEvents(expected, g_recorder.events, what);
    }
}

} // namespace
