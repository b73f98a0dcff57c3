// The image layer on bytes in memory, the same on Windows and natively: what
// each writer writes, in bands, read back in bands by the reader, pixels and
// metadata; and the shared decoder's row sizes and reasons.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>

#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/convert.h"
#include "host/fxhost/image/decoder.h"
#include "host/fxhost/image/reader.h"
#include "host/fxhost/image/writer.h"
#include "host/fxhost/image/tests/pictures.h"

namespace {

// A picture with a profile, an orientation and a resolution.
Image Picture(int type, int width, int height, bool alpha)
{
    Image image = TestPicture(type, width, height, alpha);
    EXPECT_TRUE(image.pixels != nullptr);
    image.metadata.orientation = 6;
    image.metadata.hasResolution = true;
    image.metadata.resolution = {RES_INCH, 300, 1, 150, 1};
    image.metadata.dpiX = 300, image.metadata.dpiY = 150;
    image.dpiX = 300, image.dpiY = 150;
    if (type != PT_CMYK)
        image.metadata.icc = TestProfile(type == PT_GREY ? "GRAY" : "RGB ", 3000);
    return image;
}

// The rows in bands of 'band' rows (the last shorter), as a run gives them.
std::vector<BYTE> Write(OutFormat format, const Image &image, int band)
{
    MemorySink sink;
    ImageEncoder writer;
    wchar_t why[256] = L"";
    bool ok = writer.Begin(&sink, format, ShapeOf(image), Why{why, 256});
    for (int y = 0; ok && y < image.height; y += band) {
        const int n = band < image.height - y ? band : image.height - y;
        ok = writer.Rows(image.Row(y), image.RowBytes(),
                         image.alpha ? image.alpha.get() + (size_t)y * image.width : nullptr, n,
                         Why{why, 256});
    }
    EXPECT_TRUE(ok && writer.Complete(Why{why, 256})) << why;
    return sink.Data();
}

// The file read in bands of 'band' rows that overlap by a row above and below,
// as a run in bands reads them, into one image.
Image Read(const std::vector<BYTE> &file, int band)
{
    MemorySource source(file.data(), file.size());
    ImageDecoder reader;
    wchar_t why[256] = L"";
    const OutFormat banded = OUT_PNG;
    Image image;
    if (!reader.Open(&source, &banded, Why{why, 256})) {
        ADD_FAILURE() << "not read: " << why;
        return image;
    }
    const ImageShape &s = reader.Shape();
    EXPECT_TRUE(ImageAllocate(&image, s.pixelType, s.width, s.height, s.alpha));
    image.metadata = s.metadata;
    for (int b0 = 0; b0 < s.height; b0 += band) {
        const int f0 = b0 > 0 ? b0 - 1 : 0;
        const int f1 = b0 + band + 1 < s.height ? b0 + band + 1 : s.height;
        EXPECT_TRUE(reader.Read(f0, f1 - f0, image.Row(f0), image.RowBytes(),
                                s.alpha ? image.alpha.get() + (size_t)f0 * s.width : nullptr,
                                Why{why, 256}))
            << why;
    }
    return image;
}

struct Case {
    OutFormat format;
    int type;
    bool alpha;
    bool keepsAlpha, keepsType, keepsOrientation, keepsProfile;
    int tolerance;   // JPEG's loss, in levels of R, G or B
};

const char *Name(OutFormat f)
{
    return f == OUT_PNG ? "PNG" : f == OUT_TIFF ? "TIFF" : f == OUT_BMP ? "BMP" : "JPEG";
}

TEST(RoundTrip, EveryWriterReadBackInBands)
{
    const Case cases[] = {
        {OUT_PNG, PT_RGB, false, false, true, true, true, 0},
        {OUT_PNG, PT_RGB, true, true, true, true, true, 0},
        {OUT_PNG, PT_GREY, true, true, true, true, true, 0},
        {OUT_TIFF, PT_RGB, true, true, true, true, true, 0},
        {OUT_TIFF, PT_GREY, false, false, true, true, true, 0},
        {OUT_TIFF, PT_CMYK, false, false, true, true, false, 0},
        {OUT_BMP, PT_RGB, false, false, true, false, false, 0},
        {OUT_BMP, PT_GREY, false, false, false, false, false, 0},
        {OUT_JPEG, PT_RGB, false, false, true, true, true, 40},
        {OUT_JPEG, PT_GREY, false, false, true, true, true, 24},
    };
    for (const Case &c : cases)
        for (int band : {1, 2, 7, 64}) {
            SCOPED_TRACE(std::string(Name(c.format)) + " type " + std::to_string(c.type) +
                         (c.alpha ? " alpha" : "") + " band " + std::to_string(band));
            const Image in = Picture(c.type, 37, 23, c.alpha);
            const std::vector<BYTE> file = Write(c.format, in, band);
            // The bytes do not depend on how the rows were cut into bands.
            EXPECT_EQ(Write(c.format, in, 64), file);
            const Image out = Read(file, band == 1 ? 3 : band);
            ASSERT_EQ(in.width, out.width);
            ASSERT_EQ(in.height, out.height);
            if (c.keepsType) {
                EXPECT_EQ(in.pixelType, out.pixelType);
            }
            EXPECT_EQ(c.keepsAlpha, out.alpha != nullptr);
            int worst = 0;
            for (int y = 0; y < in.height; y++)
                for (int x = 0; x < in.width; x++) {
                    BYTE a[3], b[3];
                    PixelToRGB(in.pixelType, in.Row(y) + (size_t)x * in.pixelSize, a);
                    PixelToRGB(out.pixelType, out.Row(y) + (size_t)x * out.pixelSize, b);
                    if (in.pixelType == PT_CMYK && out.pixelType == PT_CMYK)
                        for (int k = 0; k < 4; k++)
                            worst = std::max(worst,
                                             abs(in.Row(y)[x * 4 + k] - out.Row(y)[x * 4 + k]));
                    for (int k = 0; k < 3; k++)
                        worst = std::max(worst, abs(a[k] - b[k]));
                    if (c.keepsAlpha && out.alpha) {
                        EXPECT_EQ(in.alpha[(size_t)y * in.width + x],
                                  out.alpha[(size_t)y * in.width + x]);
                    }
                }
            EXPECT_LE(worst, c.tolerance);
            const Metadata &m = out.metadata;
            EXPECT_TRUE(m.hasResolution);
            EXPECT_NEAR(300, m.dpiX, 0.5);
            EXPECT_NEAR(150, m.dpiY, 0.5);
            EXPECT_EQ(c.keepsOrientation ? 6 : 0, m.orientation);
            if (c.keepsProfile) {
                EXPECT_TRUE(m.icc == in.metadata.icc) << m.icc.size() << " bytes";
            }
        }
}

TEST(RoundTrip, ResolutionsAtTheEdgesStayStated)
{
    const struct {
        Resolution r;
        double dpiX, dpiY;
    } cases[] = {
        {{RES_INCH, 1, 1, 1, 1}, 1, 1},
        {{RES_INCH, 100000, 1, 3, 2}, 100000, 1.5},
        {{RES_CM, 1, 1, 40, 1}, 2.54, 101.6},
        {{RES_INCH, 85000, 1, 70000, 1}, 85000, 70000},     // past a JPEG's 16 bits an inch
        {{RES_METRE, 3355443, 1, 3355443, 1}, 85228.25, 85228.25},
        {{RES_CM, 1, 2, 1, 2}, 1.27, 1.27},                  // below a whole centimetre
        {{RES_METRE, 4279042048u, 65536, 184549376, 4674113}, 1658.4, 1.00285},   // fractions a metre
    };
    for (const auto &c : cases)
        for (OutFormat format : {OUT_PNG, OUT_TIFF, OUT_BMP, OUT_JPEG}) {
            SCOPED_TRACE(std::string(Name(format)) + " at " + std::to_string(c.dpiX) + " x " +
                         std::to_string(c.dpiY));
            Image in = Picture(PT_RGB, 4, 3, false);
            in.metadata.resolution = c.r;
            in.metadata.dpiX = in.dpiX = c.dpiX;
            in.metadata.dpiY = in.dpiY = c.dpiY;
            const Image out = Read(Write(format, in, 3), 3);
            EXPECT_TRUE(out.metadata.hasResolution);
            // Formats round: pixels a metre, whole dots an inch or a centimetre.
            EXPECT_NEAR(c.dpiX, out.metadata.dpiX, 0.01 * c.dpiX + 1.3);
            EXPECT_NEAR(c.dpiY, out.metadata.dpiY, 0.01 * c.dpiY + 1.3);
        }
}

TEST(RoundTrip, AProfileThatStatesAnotherLengthIsNotCarried)
{
    // A reader may take what a file holds; libpng would read back the length
    // the header states, another profile.
    for (OutFormat format : {OUT_PNG, OUT_TIFF, OUT_JPEG}) {
        SCOPED_TRACE(Name(format));
        Image in = Picture(PT_RGB, 4, 3, false);
        in.metadata.icc[3] -= 65;
        const Image out = Read(Write(format, in, 3), 3);
        EXPECT_TRUE(out.metadata.icc.empty()) << out.metadata.icc.size() << " bytes";
    }
}

// The decoder of rows in order, on rows it makes itself.
class Counting : public SequentialDecoder {
public:
    using SequentialDecoder::Begin;
    bool Rewind(Why) override { return true; }
    bool Next(BYTE *, BYTE *, Why) override { return true; }
};

TEST(SequentialDecoder, ARowTooLargeToCountIsRefusedWithAReason)
{
    // width x 3 passes a 32-bit size at 1 431 655 766 pixels: on a 32-bit
    // system that row would be kept in a buffer of 2 bytes.
    Counting d;
    wchar_t why[256];
    wcscpy(why, L"stale");
    const int width = 1431655766;
    if (sizeof(size_t) > 4)
        GTEST_SKIP() << "a row's bytes always fit a 64-bit size";
    EXPECT_FALSE(d.Begin(width, 3, false, Why{why, 256}));
    EXPECT_NE(nullptr, wcsstr(why, L"too large")) << why;
}

TEST(SequentialDecoder, ARowWithoutMemoryIsRefusedWithAReason)
{
    // Four rows of 2 GiB (pixels and alpha, twice) never fit a 32-bit process;
    // they are held from the first read, not at the open.
    Counting d;
    wchar_t why[256];
    wcscpy(why, L"stale");
    if (sizeof(size_t) > 4)
        GTEST_SKIP() << "a 64-bit system may promise the memory";
    EXPECT_TRUE(d.Begin(0x7FFFFFFF, 1, true, Why{why, 256}));
    BYTE row[1], alpha[1];
    EXPECT_FALSE(d.Read(0, 1, row, 1, alpha, Why{why, 256}));
    EXPECT_NE(nullptr, wcsstr(why, L"no memory")) << why;
}

} // namespace
