// The relief kernels, their selection, the lightness gathers, the brighten
// divisors and the depth threshold.
#include "engine_fixture.h"

namespace {

// One expected result: out[0] to out[3] stand for the kernel's four outputs in argument order. The
// reference pass turns a pixel black on the third and, failing that, brightens it on the first.
struct KernelRow {
    UINT32 direction;
    int out[4];
};

void ExpectKernels(const int *p, const KernelRow *rows, int count, const char *fixture)
{
    for (int i = 0; i < count; ++i) {
        // No expected value is negative, so an output that the kernel leaves unwritten shows up as
        // -1.
        int out[4] = {-1, -1, -1, -1};
        SelectKernel(rows[i].direction)(p, &out[0], &out[1], &out[2], &out[3]);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rows[i].out[k], out[k])
                << fixture << ": direction " << rows[i].direction << " out" << k + 1;
    }
}

// Responses are differences between opposite sides, so equal pixels must cancel at any level, even
// at 255, where each side sums to 765.
TEST(Kernels, FlatNeighbourhoodGivesNothing)
{
    const int values[] = {0, 128, 255};
    for (int v : values) {
        int p[9];
        for (int &q : p)
            q = v;
        for (UINT32 id = 210; id <= 217; ++id) {
            int out[4] = {-1, -1, -1, -1};
            SelectKernel(id)(p, &out[0], &out[1], &out[2], &out[3]);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(0, out[k]) << "flat " << v << ": direction " << id << " out" << k + 1;
        }
    }
}

TEST(Kernels, RowAboveWhite)
{
    // T = 765, B = 0, L = R = 255: the vertical measure clamps at 255.
    const int p[9] = {255, 255, 255, 0, 0, 0, 0, 0, 0};
    // With L equal to R, 213 and 214 give nothing at all, while 211 and 216 fill a whole pair from
    // the vertical difference alone.
    const KernelRow rows[] = {
        {210, {0, 0, 255, 0}},   {211, {0, 0, 255, 255}}, {212, {0, 0, 255, 0}},
        {213, {0, 0, 0, 0}},     {214, {0, 0, 0, 0}},     {215, {255, 0, 0, 0}},
        {216, {255, 255, 0, 0}}, {217, {255, 0, 0, 0}},
    };
    ExpectKernels(p, rows, 8, "row above 255");
}

TEST(Kernels, DirectionAndSign)
{
    // T = 60, B = 240, L = 120, R = 180.
    const int rising[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    // Here B - T = 180 and R - L = 60. For 215 the two differences fall on opposite sides, which
    // gives 60 in the first pair and 180 in the second.
    const KernelRow risingRows[] = {
        {210, {180, 60, 0, 0}},  {211, {180, 180, 0, 0}}, {212, {180, 0, 60, 60}},
        {213, {60, 60, 0, 0}},   {214, {0, 0, 60, 60}},   {215, {60, 60, 180, 0}},
        {216, {0, 0, 180, 180}}, {217, {0, 0, 180, 60}},
    };
    ExpectKernels(rising, risingRows, 8, "10..90");

    // The same turned round: T = 240, B = 60, L = 180, R = 120.
    const int falling[9] = {90, 80, 70, 60, 50, 40, 30, 20, 10};
    // Turning the picture swaps T with B and L with R, so each row is the one above with its
    // output pairs exchanged: 210 goes from {180, 60, 0, 0} to {0, 0, 180, 60}.
    const KernelRow fallingRows[] = {
        {210, {0, 0, 180, 60}},  {211, {0, 0, 180, 180}}, {212, {60, 60, 180, 0}},
        {213, {0, 0, 60, 60}},   {214, {60, 60, 0, 0}},   {215, {180, 0, 60, 60}},
        {216, {180, 180, 0, 0}}, {217, {180, 60, 0, 0}},
    };
    ExpectKernels(falling, fallingRows, 8, "90..10");
}

TEST(Kernels, CentreTakesNoPart)
{
    int p[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    for (UINT32 id = 210; id <= 217; ++id) {
        int before[4], after[4];
        EngraveKernel kernel = SelectKernel(id);
        // Only p[4] changes between the two calls, from one end of the byte range to the other, so
        // any difference comes from the centre.
        p[4] = 0;
        kernel(p, &before[0], &before[1], &before[2], &before[3]);
        p[4] = 255;
        kernel(p, &after[0], &after[1], &after[2], &after[3]);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(before[k], after[k]) << "direction " << id << " out" << k + 1;
    }
}

TEST(Kernels, Selection)
{
    // Both neighbours of the valid range and values that would be negative if read as signed; all
    // fall back to the kernel of 217.
    const UINT32 others[] = {209, 218, 0, 0xFFFFFFFFu, 0x80000000u, 1000};
    for (UINT32 id : others)
        EXPECT_EQ(SelectKernel(217), SelectKernel(id)) << "direction " << id;
    // Ids inside the range must not share a kernel, otherwise the fallback check above could pass
    // with a selection that ignores its argument.
    for (UINT32 a = 210; a <= 217; ++a)
        for (UINT32 b = a + 1; b <= 217; ++b)
            EXPECT_NE(SelectKernel(a), SelectKernel(b)) << a << " and " << b;
}

// Lightness is half the sum of the largest and smallest channel, rounded down: {10, 200, 90} gives
// 210 / 2 = 105 and {255, 255, 0} gives 127. The first three rows put the largest value in each
// channel in turn.
TEST(Lightness, RGB)
{
    const struct {
        BYTE rgb[3];
        int lightness;
    } rows[] = {
        {{10, 200, 90}, 105}, {{200, 90, 10}, 105}, {{90, 10, 200}, 105},
        {{255, 255, 0}, 127}, {{255, 255, 255}, 255}, {{0, 0, 0}, 0},
        {{128, 255, 127}, 191},   // unsigned bytes: 255 is the largest
        {{77, 77, 77}, 77},
    };
    for (const auto &r : rows)
        EXPECT_EQ(r.lightness, RGBLightness(r.rgb)) << PixelText(r.rgb, 3);
}

// Three lines of five pixels; the gather at c = 2 reads columns 1 to 3.
TEST(Gathers, NeighbourhoodOrder)
{
    const BYTE grey[3][5] = {{1, 2, 3, 4, 5}, {11, 12, 13, 14, 15}, {21, 22, 23, 24, 25}};
    int p[9];
    GatherGrey(p, 2, grey[0], grey[1], grey[2]);
    const int expectGrey[9] = {2, 3, 4, 12, 13, 14, 22, 23, 24};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(expectGrey[i], p[i]) << "grey p" << i;

    BYTE rgb[3][15];
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 5; ++x) {
            // Largest and smallest are 2v and 0, in a different channel each column.
            int v = 10 * r + x + 1;
            // At r = 1, x = 2, v is 13 and the pixel becomes (0, 13, 26), whose lightness is 13
            // again. The grey expectations therefore serve here too.
            BYTE *px = &rgb[r][3 * x];
            px[0] = px[1] = px[2] = (BYTE)v;
            px[x % 3] = (BYTE)(2 * v);
            px[(x + 1) % 3] = 0;
        }
    GatherRGB(p, 2, rgb[0], rgb[1], rgb[2]);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(expectGrey[i], p[i]) << "RGB p" << i;

    BYTE cmyk[3][20];
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 20; ++i)
            cmyk[r][i] = (BYTE)(37 * r + 13 * i + 5);
    GatherCMYK(p, 2, cmyk[0], cmyk[1], cmyk[2]);
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 3; ++j) {
            // Column 1 + j is where a gather centred on 2 starts. The expected value comes from
            // CMYKtoL itself, so this checks which pixels are read and in what order, not the
            // conversion.
            const _cmyk *px = (const _cmyk *)&cmyk[r][4 * (1 + j)];
            EXPECT_EQ((int)CMYKtoL(px), p[3 * r + j]) << "CMYK p" << 3 * r + j;
        }
}

TEST(Brighten, Table)
{
    int table[256];
    BuildBrightenTable(table);
    const struct {
        // These literals pin the edges independently of the formula below: 76 gives 74 + 1 = 75,
        // still the floor, and 77 gives 75 + 1 = 76.
        int v, d;
    } telling[] = {{0, 75}, {40, 75}, {76, 75}, {77, 76}, {100, 99},
                   {200, 197}, {250, 246}, {254, 250}, {255, 250}};
    for (const auto &t : telling)
        EXPECT_EQ(t.d, table[t.v]) << "entry " << t.v;
    for (int v = 0; v < 256; ++v) {
        int d = 250 * v / 255 + 1;
        // A pixel is scaled by 250 / d, so the floor of 75 limits the gain for dark pixels, and
        // the cap of 250 keeps 255 at 255 where a divisor of 251 would give 253.
        d = d < 75 ? 75 : d > 250 ? 250 : d;
        EXPECT_EQ(d, table[v]) << "entry " << v;
    }
}

// The threshold is (25 - depth) * 10 with depth read as signed, so 11 gives 140. Responses stay
// within 0 to 255: from depth 26 on, the negative threshold blackens every interior pixel, while
// 260 can never be exceeded.
TEST(Threshold, Depths)
{
    const struct {
        UINT32 depth;
        long long threshold;
    } rows[] = {
        {1, 240}, {11, 140}, {25, 0}, {26, -10}, {100, -750},
        {0xFFFFFFFFu, 260},                     // read as -1
        {0x80000000u, 21474836730LL},           // (25 + 2^31) * 10, past 32 bits
        {0x7FFFFFFFu, -21474836220LL},
    };
    for (const auto &r : rows)
        EXPECT_EQ(r.threshold, EngraveThreshold(r.depth)) << "depth " << r.depth;
}

} // namespace
