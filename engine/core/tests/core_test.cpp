// The core natively: its rows against a plain restatement of the effect pixel
// by pixel (as the DLL's own reference states it), in every model at its own
// step and with an alpha byte riding along, every direction, thresholds on
// both sides of every limit and widths around every block the rows work in;
// and the telling values of the kernels, the brightening and the text reader.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/tests/pictures.h"

namespace {

// ---- a plain restatement ----

int Clamp(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

int Max(int a, int b)
{
    return a > b ? a : b;
}

// Light and shadow response of a direction index for T, B, L, R.
void Responses(unsigned index, int t, int b, int l, int r, int *light, int *shadow)
{
    switch (index > 7 ? 7 : index) {
    case 0: *light = Max(Clamp(b - t), Clamp(r - l)); *shadow = Max(Clamp(t - b), Clamp(l - r)); break;
    case 1: *light = Clamp(b - t); *shadow = Clamp(t - b); break;
    case 2: *light = Max(Clamp(b - t), Clamp(l - r)); *shadow = Max(Clamp(t - b), Clamp(r - l)); break;
    case 3: *light = Clamp(r - l); *shadow = Clamp(l - r); break;
    case 4: *light = Clamp(l - r); *shadow = Clamp(r - l); break;
    case 5: *light = Max(Clamp(t - b), Clamp(r - l)); *shadow = Max(Clamp(b - t), Clamp(l - r)); break;
    case 6: *light = Clamp(t - b); *shadow = Clamp(b - t); break;
    default: *light = Max(Clamp(t - b), Clamp(l - r)); *shadow = Max(Clamp(b - t), Clamp(r - l)); break;
    }
}

int Divisor(int v)
{
    int d = 75;
    while (v * 250 / d >= 255 && d < 250)
        ++d;
    return d;
}

int Lightness(core::Model model, const uint8_t *px)
{
    if (model == core::MODEL_GREY)
        return px[0];
    if (model == core::MODEL_RGB) {
        int hi = Max(px[0], Max(px[1], px[2]));
        int lo = 255 - Max(255 - px[0], Max(255 - px[1], 255 - px[2]));
        return (hi + lo) >> 1;
    }
    return core::CMYKLightness(px);     // the frame library's weighing, checked against it under Wine
}

void Brighten(core::Model model, uint8_t *px)
{
    if (model == core::MODEL_GREY) {
        px[0] = (uint8_t)(px[0] * 250 / Divisor(px[0]));
    } else if (model == core::MODEL_RGB) {
        int d = Divisor(Max(px[0], Max(px[1], px[2])));
        for (int i = 0; i < 3; ++i)
            px[i] = (uint8_t)(px[i] * 250 / d);
    } else {
        int m = 0;
        for (int i = 0; i < 4; ++i)
            m = Max(m, 255 - px[i]);
        int d = Divisor(m);
        for (int i = 0; i < 4; ++i)
            px[i] = (uint8_t)(255 - (255 - px[i]) * 250 / d);
    }
}

// A picture of width x height pixels, each row its own vector.
struct Picture {
    int width, height, step;
    std::vector<std::vector<uint8_t> > rows;
    Picture(int w, int h, int s, uint32_t seed) : width(w), height(h), step(s), rows(h)
    {
        for (int y = 0; y < h; ++y) {
            rows[y].resize((size_t)w * s);
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < s; ++k)
                    rows[y][(size_t)x * s + k] = pictures::Sample(x, y, k, seed);
        }
    }
};

Picture Reference(const Picture &in, core::Model model, unsigned index, int depth)
{
    Picture out = in;
    const int bytes = core::ModelBytes(model), s = in.step;
    const long long threshold = (25 - (long long)depth) * 10;
    for (int y = 1; y + 1 < in.height; ++y)
        for (int x = 1; x + 1 < in.width; ++x) {
            int p[9];
            for (int r = 0; r < 3; ++r)
                for (int j = 0; j < 3; ++j)
                    p[3 * r + j] = Lightness(model, &in.rows[y - 1 + r][(size_t)(x - 1 + j) * s]);
            int t = p[0] + p[1] + p[2], b = p[6] + p[7] + p[8];
            int l = p[0] + p[3] + p[6], r = p[2] + p[5] + p[8];
            int light, shadow;
            Responses(index, t, b, l, r, &light, &shadow);
            uint8_t *px = &out.rows[y][(size_t)x * s];
            if (shadow > threshold) {
                static const uint8_t black[3][4] = {{0}, {0, 0, 0}, {255, 255, 255, 0}};
                memcpy(px, black[model], bytes);
            } else if (light > 50) {
                Brighten(model, px);
            }
        }
    return out;
}

Picture Engraved(const Picture &in, core::Model model, unsigned index, int depth, bool sse2)
{
    core::Engraving e;
    core::Prepare(&e, index, depth, model, in.step, sse2);
    Picture out = in;
    for (auto &row : out.rows)
        memset(row.data(), 0xA5, row.size());
    std::vector<const uint8_t *> inRows;
    std::vector<uint8_t *> outRows;
    for (int y = 0; y < in.height; ++y) {
        inRows.push_back(in.rows[y].data());
        outRows.push_back(out.rows[y].data());
    }
    std::vector<uint8_t> scratch(3 * (size_t)in.width);
    core::EngraveRect(e, inRows.data(), outRows.data(), in.width, in.height, scratch.data());
    return out;
}

struct Layout {
    core::Model model;
    int step;
    const char *name;
};

const Layout kLayouts[] = {
    {core::MODEL_GREY, 1, "grey"}, {core::MODEL_GREY, 2, "grey+alpha"},
    {core::MODEL_RGB, 3, "RGB"},   {core::MODEL_RGB, 4, "RGB+alpha"},
    {core::MODEL_CMYK, 4, "CMYK"}, {core::MODEL_CMYK, 5, "CMYK+alpha"},
    {core::MODEL_RGB, 6, "RGB at 6"},
};

// Thresholds 240, 140, 70, 0, -10 (all black), 260 (none), and far below.
const int kDepths[] = {1, 11, 18, 25, 26, -1, 1000};

bool SamePicture(const Picture &a, const Picture &b, std::string *where)
{
    for (int y = 0; y < a.height; ++y)
        for (size_t i = 0; i < a.rows[y].size(); ++i)
            if (a.rows[y][i] != b.rows[y][i]) {
                *where = "row " + std::to_string(y) + " pixel " + std::to_string(i / a.step) +
                         " byte " + std::to_string(i % a.step) + ": " +
                         std::to_string(a.rows[y][i]) + " for " + std::to_string(b.rows[y][i]);
                return false;
            }
    return true;
}

TEST(CoreRows, EveryLayoutDirectionAndDepthAsTheRestatement)
{
    // Around the 16-pixel groups, 32-pixel words and lightness blocks, and the
    // 1024-pixel chunks.
    const int widths[] = {1, 2, 3, 4, 5, 17, 18, 19, 33, 34, 35, 66, 67, 1025, 1026, 1027};
    for (const Layout &layout : kLayouts)
        for (int w : widths) {
            const int h = w > 100 ? 4 : 6;
            Picture in(w, h, layout.step, (uint32_t)w * 31 + layout.step);
            for (unsigned index = 0; index <= 8; ++index)
                for (int depth : kDepths) {
                    Picture want = Reference(in, layout.model, index, depth);
                    for (int sse2 = 0; sse2 < 2; ++sse2) {
                        std::string where;
                        ASSERT_TRUE(SamePicture(Engraved(in, layout.model, index, depth, sse2 != 0),
                                                want, &where))
                            << layout.name << " " << w << "x" << h << " direction " << index
                            << " depth " << depth << (sse2 ? " SSE2" : " plain") << ": " << where;
                    }
                }
        }
}

TEST(CoreRows, ShortRectanglesAreCopied)
{
    for (const Layout &layout : kLayouts)
        for (int h = 1; h <= 2; ++h) {
            Picture in(9, h, layout.step, 5);
            std::string where;
            EXPECT_TRUE(SamePicture(Engraved(in, layout.model, 0, 30, true), in, &where))
                << layout.name << " height " << h << ": " << where;
        }
}

TEST(CoreRows, FlatPicturesStayAsTheyAre)
{
    for (const Layout &layout : kLayouts)
        for (int depth = 1; depth <= 25; ++depth) {
            Picture in(40, 5, layout.step, 1);
            for (auto &row : in.rows)
                for (size_t i = 0; i < row.size(); ++i)
                    row[i] = (uint8_t)(90 + i % layout.step);
            std::string where;
            EXPECT_TRUE(SamePicture(Engraved(in, layout.model, 3, depth, true), in, &where))
                << layout.name << " depth " << depth << ": " << where;
        }
}

// Tiles of odd sizes, each from a plane that holds only the tile grown by one
// and cut to the rectangle, give the whole rectangle's bytes.
TEST(CoreRegions, TilesGiveTheWholeRectangle)
{
    const int w = 70, h = 40, ox = 10, oy = -20;     // the rectangle at (ox, oy)
    const int tiles[][2] = {{1, 1}, {7, 5}, {16, 3}, {33, 40}, {70, 1}, {2, 2}, {69, 39}};
    for (const Layout &layout : kLayouts) {
        Picture in(w, h, layout.step, 77);
        Picture want = Engraved(in, layout.model, 5, 14, true);
        const EngraveBounds rect = {ox, oy, ox + w - 1, oy + h - 1};
        for (const auto &tile : tiles) {
            Picture got = in;
            for (auto &row : got.rows)
                memset(row.data(), 0x5A, row.size());
            for (int ty = 0; ty < h; ty += tile[1])
                for (int tx = 0; tx < w; tx += tile[0]) {
                    const int tw = std::min(tile[0], w - tx), th = std::min(tile[1], h - ty);
                    const int x0 = std::max(tx - 1, 0), y0 = std::max(ty - 1, 0);
                    const int x1 = std::min(tx + tw, w - 1), y1 = std::min(ty + th, h - 1);
                    const int pw = x1 - x0 + 1, ph = y1 - y0 + 1, s = layout.step;
                    std::vector<uint8_t> plane((size_t)pw * ph * s), out((size_t)tw * th * s);
                    for (int y = 0; y < ph; ++y)
                        memcpy(&plane[(size_t)y * pw * s], &in.rows[y0 + y][(size_t)x0 * s],
                               (size_t)pw * s);
                    core::Engraving e;
                    core::Prepare(&e, 5, 14, layout.model, s, true);
                    ASSERT_EQ(1, core::EngraveRegion(e, rect, plane.data(), (ptrdiff_t)pw * s,
                                                     ox + x0, oy + y0, out.data(),
                                                     (ptrdiff_t)tw * s, ox + tx, oy + ty, tw, th));
                    for (int y = 0; y < th; ++y)
                        memcpy(&got.rows[ty + y][(size_t)tx * s], &out[(size_t)y * tw * s],
                               (size_t)tw * s);
                }
            std::string where;
            EXPECT_TRUE(SamePicture(got, want, &where))
                << layout.name << " tiles " << tile[0] << "x" << tile[1] << ": " << where;
        }
    }
}

// ---- telling values ----

TEST(CoreKernels, TellingNeighbourhoods)
{
    struct Case {
        unsigned index;
        int p[9];
        int out[4];
    } const cases[] = {
        {2, {10, 20, 30, 40, 50, 60, 70, 80, 90}, {180, 0, 60, 60}},
        {7, {10, 20, 30, 40, 50, 60, 70, 80, 90}, {0, 0, 180, 60}},
        {1, {255, 255, 255, 0, 0, 0, 0, 0, 0}, {0, 0, 255, 255}},
        {6, {255, 255, 255, 0, 0, 0, 0, 0, 0}, {255, 255, 0, 0}},
        {3, {255, 255, 255, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}},
        {9, {10, 20, 30, 40, 50, 60, 70, 80, 90}, {0, 0, 180, 60}},     // past 7: lower right
        {2, {10, 20, 30, 40, 255, 60, 70, 80, 90}, {180, 0, 60, 60}},   // p4 plays no part
    };
    for (const Case &c : cases) {
        int out[4] = {-1, -1, -1, -1};
        core::KernelOf(c.index)(c.p, &out[0], &out[1], &out[2], &out[3]);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(c.out[k], out[k]) << "direction " << c.index << " out" << k + 1;
    }
}

TEST(CoreBrighten, TellingPixels)
{
    core::BrightenTables t;
    core::BuildBrightenTables(&t);
    const int grey[][2] = {{100, 252}, {50, 166}, {255, 255}, {0, 0}, {75, 250}, {200, 253}};
    for (const auto &g : grey)
        EXPECT_EQ(g[1], t.grey[g[0]]) << "grey " << g[0];
    int table[256];
    core::BuildBrightenTable(table);
    const int divisors[][2] = {{0, 75}, {76, 75}, {77, 76}, {100, 99}, {200, 197}, {250, 246},
                               {254, 250}, {255, 250}};
    for (const auto &d : divisors)
        EXPECT_EQ(d[1], table[d[0]]) << "entry " << d[0];
    // Every entry as the closed form gives it, and the shared tables as built.
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(std::min(250, std::max(75, 250 * v / 255 + 1)), table[v]) << "entry " << v;
    EXPECT_EQ(0, memcmp(&t, &core::SharedTables(), sizeof t));
    EXPECT_EQ(140, core::Threshold(11));
    EXPECT_EQ(-10, core::Threshold(26));
}

TEST(CoreText, ReadsDirectionAndDepth)
{
    struct Case {
        const char *text;
        unsigned direction;
        int depth;
    } const cases[] = {
        {nullptr, 2, 11}, {"0 20", 0, 20}, {"", 0, 0}, {" 7 \t25", 7, 25}, {"7\t25", 725, 0}, {"3", 3, 0},
        {"-1 -5", 0xFFFFFFFFu, -5}, {"\"1 2\" 9", 0, 9}, {"4x 5", 4, 5},
    };
    for (const Case &c : cases) {
        unsigned direction;
        int32_t depth;
        core::ReadParameters(c.text, &direction, &depth);
        EXPECT_EQ(c.direction, direction) << (c.text ? c.text : "(null)");
        EXPECT_EQ(c.depth, depth) << (c.text ? c.text : "(null)");
    }
}

} // namespace
