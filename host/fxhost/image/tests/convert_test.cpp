// The pixel conversions and the scaler in process: the integer formulas --help
// states, over a table and the edge values, and small images scaled both ways.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>

#include "host/fxhost/image/convert.h"
#include "host/fxhost/image/image.h"

namespace {

// Checks the pixel conversions and the scaler against tables of expected bytes worked out from
// integer formulas, so a change in rounding by one level shows up. The conversion tests go from
// single colours to pixel types to padded rows; the scaling tests build small images through
// GreyImage and read them back through Pixels. Each test makes its own data, so their order does
// not matter.
TEST(Convert, GreyIsTheStatedWeightedSum)
{
    // grey = (77 R + 150 G + 29 B + 128) >> 8
    const struct {
        int r, g, b, grey;
    } rows[] = {
        {0, 0, 0, 0},       {255, 255, 255, 255}, {255, 0, 0, 77},     {0, 255, 0, 149},
        {0, 0, 255, 29},    {1, 1, 1, 1},         {128, 128, 128, 128}, {100, 150, 200, 141},
        {3, 0, 0, 1},       {0, 0, 6, 1},
    };
    // The weights add up to 256, so white stays 255. For (100, 150, 200) the sum is 7700 + 22500 +
    // 5800 + 128 = 36128, and shifted right by 8 it gives 141.
    for (const auto &r : rows)
        EXPECT_EQ(r.grey, GreyFromRGB(r.r, r.g, r.b)) << r.r << "," << r.g << "," << r.b;
}

TEST(Convert, CmykFromRgbAndBack)
{
    // K = 255 - max; C = ((255 - R - K) * 255 + (255 - K) / 2) / (255 - K), 0 at K = 255;
    // R = ((255 - C) * (255 - K) + 127) / 255.
    const struct {
        BYTE rgb[3], cmyk[4];
    } rows[] = {
        {{0, 0, 0}, {0, 0, 0, 255}},        {{255, 255, 255}, {0, 0, 0, 0}},
        {{255, 0, 0}, {0, 255, 255, 0}},    {{128, 64, 0}, {0, 128, 255, 127}},
        {{1, 0, 0}, {0, 255, 255, 254}},    {{200, 100, 50}, {0, 128, 191, 55}},
        {{10, 20, 30}, {170, 85, 0, 225}},  {{254, 255, 253}, {1, 0, 2, 0}},
        {{3, 2, 1}, {0, 85, 170, 252}},
    };
    // Each row is checked both ways. For (200, 100, 50), K is 55 and 255 - K is 200, so M = (100 *
    // 255 + 100) / 200 = 128; back again, G = (127 * 200 + 127) / 255 = 100.
    for (const auto &r : rows) {
        BYTE cmyk[4], rgb[3];
        CMYKFromRGB(r.rgb[0], r.rgb[1], r.rgb[2], cmyk);
        EXPECT_EQ(0, memcmp(r.cmyk, cmyk, 4)) << (int)r.rgb[0] << "," << (int)r.rgb[1] << ","
                                              << (int)r.rgb[2];
        RGBFromCMYK(r.cmyk, rgb);
        EXPECT_EQ(0, memcmp(r.rgb, rgb, 3)) << (int)r.rgb[0] << "," << (int)r.rgb[1] << ","
                                            << (int)r.rgb[2];
    }
    // Every colour comes back as it was.
    int lost = 0;
    // Covers all 16,777,216 colours and counts the misses, so that a broken formula gives one
    // failure instead of millions.
    for (int r = 0; r < 256; r++)
        for (int g = 0; g < 256; g++)
            for (int b = 0; b < 256; b++) {
                BYTE cmyk[4], rgb[3];
                CMYKFromRGB(r, g, b, cmyk);
                RGBFromCMYK(cmyk, rgb);
                lost += rgb[0] != r || rgb[1] != g || rgb[2] != b;
            }
    EXPECT_EQ(0, lost);
}

TEST(Convert, RgbFromCmykRoundsHalfUp)
{
    const struct {
        BYTE cmyk[4], rgb[3];
    } rows[] = {
        {{0, 0, 0, 0}, {255, 255, 255}},   {{0, 0, 0, 255}, {0, 0, 0}},
        {{255, 255, 255, 0}, {0, 0, 0}},   {{128, 0, 0, 0}, {127, 255, 255}},
        {{0, 128, 255, 128}, {127, 63, 0}}, {{1, 2, 3, 254}, {1, 1, 1}},
        {{100, 100, 100, 100}, {94, 94, 94}},
        {{254, 254, 254, 128}, {0, 0, 0}},   // 127/255: just under a half
    };
    // The added 127 is what rounds. Inks of 254 with K 128 give (1 * 127 + 127) / 255 = 254 / 255,
    // which is cut to 0.
    for (const auto &r : rows) {
        BYTE rgb[3];
        RGBFromCMYK(r.cmyk, rgb);
        EXPECT_EQ(0, memcmp(r.rgb, rgb, 3)) << (int)r.cmyk[0] << "," << (int)r.cmyk[1] << ","
                                            << (int)r.cmyk[2] << "," << (int)r.cmyk[3];
    }
}

TEST(Convert, PixelsBetweenEveryPairOfTypes)
{
    // One pixel in each type: grey 141 is what RGB (100, 150, 200) becomes.
    const BYTE grey[] = {141}, rgb[] = {100, 150, 200}, cmyk[] = {128, 64, 0, 55},
               inks[] = {60, 80, 100, 120};
    const struct {
        int from;
        const BYTE *pixel;
        int to;
        std::vector<BYTE> expect;
    } rows[] = {
        {PT_RGB, rgb, PT_GREY, {141}},
        {PT_RGB, rgb, PT_CMYK, {128, 64, 0, 55}},
        {PT_GREY, grey, PT_RGB, {141, 141, 141}},
        {PT_GREY, grey, PT_CMYK, {0, 0, 0, 114}},
        {PT_CMYK, cmyk, PT_RGB, {100, 150, 200}},
        {PT_CMYK, cmyk, PT_GREY, {141}},
        {PT_RGB, rgb, PT_RGB, {100, 150, 200}},
        // Inks that R, G, B would not give back are kept as they are.
        {PT_CMYK, inks, PT_CMYK, {60, 80, 100, 120}},
    };
    // The inks row shows that equal types must be copied, not sent through RGB: (60, 80, 100, 120)
    // would become RGB (103, 93, 82), whose K is 152 instead of 120.
    for (const auto &r : rows) {
        BYTE out[4] = {};
        ConvertPixels(r.from, r.pixel, r.to, out, 1);
        EXPECT_EQ(r.expect, std::vector<BYTE>(out, out + r.expect.size()))
            << PixelTypeWord(r.from) << " to " << PixelTypeWord(r.to);
    }
}

TEST(Convert, RowsInEachLayoutArePaddedAndInBgrOrder)
{
    // Two RGB pixels, with alpha 7 and 9: each layout's row, padding zero.
    const BYTE pixels[] = {1, 2, 3, 4, 5, 6}, alpha[] = {7, 9};
    const struct {
        RowLayout layout;
        const BYTE *alpha;
        std::vector<BYTE> row;
    } rows[] = {
        {ROWS_GREY, alpha, {1, 4, 0, 0}},
        {ROWS_BGR, alpha, {3, 2, 1, 6, 5, 4, 0, 0}},
        {ROWS_BGRA, alpha, {3, 2, 1, 7, 6, 5, 4, 9}},
        {ROWS_BGRA, nullptr, {3, 2, 1, 255, 6, 5, 4, 255}},
    };
    for (const auto &r : rows) {
        // Strides are multiples of 4: two BGR pixels take 6 bytes and are padded to 8, while two
        // BGRA pixels fill 8 exactly. Without alpha, BGRA rows expect 255, fully opaque.
        const UINT stride = LayoutStride(2, r.layout);
        ASSERT_EQ(r.row.size(), stride) << r.layout;
        std::vector<BYTE> out(stride, 0);
        RowsInLayout(PT_RGB, pixels, sizeof pixels, r.alpha, 2, 1, r.layout, out.data(), stride);
        EXPECT_EQ(r.row, out) << r.layout;
    }
}

// An image of one channel from its rows.
Image GreyImage(int width, int height, const std::vector<BYTE> &values)
{
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. The caller
    // must pass exactly width * height values, since the copy goes by the size of the vector.
    Image image;
    EXPECT_TRUE(ImageAllocate(&image, PT_GREY, width, height, false));
    memcpy(image.pixels.get(), values.data(), values.size());
    return image;
}

std::vector<BYTE> Pixels(const Image &image)
{
    return std::vector<BYTE>(image.pixels.get(), image.pixels.get() + image.Count() * image.pixelSize);
}

TEST(Scale, SmallKnownImages)
{
    const struct {
        const char *what;
        int width, height;
        std::vector<BYTE> from;
        int toWidth, toHeight;
        std::vector<BYTE> expect;
    } rows[] = {
        // Smaller: each pixel the average of those it covers, rounded half up.
        {"halved", 4, 2, {0, 0, 10, 20, 1, 1, 30, 41}, 2, 1, {1, 25}},
        {"a third off", 3, 1, {10, 20, 31}, 2, 1, {10, 26}},
        {"to one pixel", 2, 2, {0, 255, 255, 255}, 1, 1, {191}},
        {"the same size", 2, 2, {1, 2, 3, 4}, 2, 2, {1, 2, 3, 4}},
        // Larger: bilinear between pixel centres, held at the edges.
        {"doubled", 2, 1, {0, 255}, 4, 1, {0, 64, 191, 255}},
        {"doubled down", 1, 2, {0, 255}, 1, 4, {0, 64, 191, 255}},
        {"one pixel grown", 1, 1, {77}, 3, 2, {77, 77, 77, 77, 77, 77}},
        {"wider, shorter", 2, 2, {0, 100, 200, 200}, 4, 1, {100, 113, 138, 150}},
    };
    // "a third off" shows that shrinking averages whole pixels: 10 stands alone, and 20 with 31
    // gives 25.5, so 26. "doubled" samples at -0.25, 0.25, 0.75 and 1.25, giving 0, 63.75, 191.25
    // and 255 before rounding. "wider, shorter" treats each axis by its own rule: the rows average
    // to 100 and 150, then widen to 100, 112.5, 137.5 and 150.
    for (const auto &r : rows) {
        Image from = GreyImage(r.width, r.height, r.from), to;
        ASSERT_TRUE(ScaleImage(from, r.toWidth, r.toHeight, &to)) << r.what;
        EXPECT_EQ(r.toWidth, to.width) << r.what;
        EXPECT_EQ(r.toHeight, to.height) << r.what;
        EXPECT_EQ(r.expect, Pixels(to)) << r.what;
    }
}

TEST(Scale, ChannelsApartResolutionKeptAlphaDropped)
{
    Image from;
    ASSERT_TRUE(ImageAllocate(&from, PT_CMYK, 2, 1, true));
    // Neighbouring channels differ widely, so mixing them would show. Each is averaged alone: (0 +
    // 255) / 2 = 127.5 gives 128, and (100 + 101) / 2 = 100.5 gives 101.
    const BYTE pixels[] = {0, 10, 100, 255, 255, 20, 101, 0};
    memcpy(from.pixels.get(), pixels, sizeof pixels);
    // Two different values, so that swapped axes would be noticed.
    from.dpiX = 300;
    from.dpiY = 150;
    Image to;
    ASSERT_TRUE(ScaleImage(from, 1, 1, &to));
    EXPECT_EQ(PT_CMYK, to.pixelType);
    EXPECT_EQ((std::vector<BYTE>{128, 15, 101, 128}), Pixels(to));
    EXPECT_EQ(300, to.dpiX);
    EXPECT_EQ(150, to.dpiY);
    EXPECT_EQ(nullptr, to.alpha.get());
}

} // namespace
