// The reader and the writer in process: every format and pixel type written
// through ImageWriter and read back through ImageReader in bands of different
// heights, which must give the same file bytes and the same pixels whatever
// the band height, the alpha where the format keeps it, and rows read by
// rectangle as the whole read gives them.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

#include "host/fxhost/image/convert.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/files/files.h"
#include "host/fxhost/image/writer.h"
#include "host/fxhost/testkit/images.h"

namespace {

// An odd size, so that rows are padded and bands end part way.
const int kWidth = 37, kHeight = 23;

// One combination to write and what must come back from it. The first four fields steer Source and
// Write, and the rest are compared with what Read finds, because a format may change the pixel
// type or drop the alpha.
struct Case {
    const wchar_t *ext;
    OutFormat format;
    int type;
    bool alpha;
    // what reads back
    int readType;
    bool readAlpha;
    // False for JPEG, where the pixels read back are not compared with the source, only with other
    // reads of the same file.
    bool lossless;
};

const Case kCases[] = {
    {L"png", OUT_PNG, PT_GREY, false, PT_GREY, false, true},
    {L"png", OUT_PNG, PT_GREY, true, PT_GREY, true, true},
    {L"png", OUT_PNG, PT_RGB, false, PT_RGB, false, true},
    {L"png", OUT_PNG, PT_RGB, true, PT_RGB, true, true},
    {L"png", OUT_PNG, PT_CMYK, false, PT_RGB, false, true},
    {L"tif", OUT_TIFF, PT_GREY, false, PT_GREY, false, true},
    {L"tif", OUT_TIFF, PT_GREY, true, PT_GREY, true, true},
    {L"tif", OUT_TIFF, PT_RGB, true, PT_RGB, true, true},
    {L"tif", OUT_TIFF, PT_CMYK, false, PT_CMYK, false, true},
    {L"tif", OUT_TIFF, PT_CMYK, true, PT_CMYK, true, true},
    {L"bmp", OUT_BMP, PT_GREY, false, PT_RGB, false, true},
    {L"bmp", OUT_BMP, PT_RGB, true, PT_RGB, false, true},
    {L"bmp", OUT_BMP, PT_CMYK, false, PT_RGB, false, true},
    {L"jpg", OUT_JPEG, PT_GREY, false, PT_GREY, false, false},
    {L"jpg", OUT_JPEG, PT_RGB, true, PT_RGB, false, false},
    {L"jpg", OUT_JPEG, PT_CMYK, false, PT_RGB, false, false},
};

std::string Name(const Case &c)
{
    std::string name;
    for (const wchar_t *p = c.ext; *p; p++)
        name += (char)*p;
    // Indexed by the pixel type's value, so the empty strings hold the places of values 1 and 2,
    // which no case uses. An RGB PNG with alpha gives "png rgb+alpha".
    const char *words[] = {"grey", "", "", "rgb", "cmyk"};
    return name + " " + words[c.type] + (c.alpha ? "+alpha" : "");
}

// Pixels and alpha held as the reader and the writer take them.
struct Rows {
    // The type must be set before Stride is called, as it decides the bytes per pixel. An empty
    // alpha vector means that there is no alpha.
    int type = PT_RGB;
    std::vector<BYTE> pixels, alpha;
    size_t Stride() const { return (size_t)kWidth * PixelSize(type); }
};

// Builds the same picture each time it is called for a case, so files written from separate calls
// can be compared byte by byte. Colour and alpha come from different pictures, which would reveal
// a mix-up.
Rows Source(const Case &c)
{
    Rows rows;
    rows.type = c.type;
    rows.pixels = MakePicture(kWidth, kHeight, PixelSize(c.type), 7).data;
    if (c.alpha)
        rows.alpha = MakePicture(kWidth, kHeight, 1, 11).data;
    return rows;
}

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = TempFolder();
    }

    // The rows written to a new file 'band' rows at a time; its path.
    std::wstring Write(const Case &c, const Rows &rows, int band)
    {
        // The counter gives each call its own file, so a later write cannot replace the one it
        // will be compared with. The folder is joined directly and must end in a separator.
        const std::wstring path = folder + L"out" + std::to_wstring(++files) + L"." + c.ext;
        ImageShape shape;
        shape.width = kWidth;
        shape.height = kHeight;
        shape.pixelType = rows.type;
        shape.alpha = !rows.alpha.empty();
        shape.metadata.hasResolution = true;
        shape.metadata.dpiX = 300;
        shape.metadata.dpiY = 150;
        ImageWriter writer;
        wchar_t why[256] = L"";
        bool ok = writer.Begin(path.c_str(), c.format, shape, why, 256);
        for (int top = 0; ok && top < kHeight; top += band) {
            // The last band takes what is left: 23 rows in bands of 6 go as 6, 6, 6 and 5.
            const int count = band < kHeight - top ? band : kHeight - top;
            ok = writer.Rows(rows.pixels.data() + top * rows.Stride(), rows.Stride(),
                             shape.alpha ? rows.alpha.data() + top * kWidth : nullptr, count, why,
                             256);
        }
        ok = ok && writer.Finish(why, 256);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The path is returned after a failure too.
        EXPECT_TRUE(ok) << Name(c) << ": " << why;
        return path;
    }

    // The file's rows read in 'band' rows at a time, the bands from the last up
    // when 'upwards'.
    Rows Read(const Case &c, const std::wstring &path, int band, bool upwards)
    {
        Rows rows;
        ImageReader reader;
        wchar_t why[256] = L"";
        // A file that does not open is reported and gives empty rows, so the caller's comparisons
        // fail as well.
        if (!reader.Open(path.c_str(), nullptr, why, 256)) {
            ADD_FAILURE() << Name(c) << ": " << why;
            return rows;
        }
        const ImageShape &shape = reader.Shape();
        EXPECT_EQ(kWidth, shape.width) << Name(c);
        EXPECT_EQ(kHeight, shape.height) << Name(c);
        EXPECT_TRUE(shape.metadata.hasResolution) << Name(c);
        // Formats that keep whole pixels per metre cannot hold 150 dpi exactly: 5906 reads back as
        // about 150.012, which the tolerance lets through.
        EXPECT_NEAR(300, shape.metadata.dpiX, 0.05) << Name(c);
        EXPECT_NEAR(150, shape.metadata.dpiY, 0.05) << Name(c);
        // Set first, since Stride in the next line depends on it.
        rows.type = shape.pixelType;
        rows.pixels.assign(rows.Stride() * kHeight, 0);
        if (shape.alpha)
            rows.alpha.assign((size_t)kWidth * kHeight, 0);
        // With bands of 5 the tops are 0, 5, 10, 15 and 20, or the reverse when upwards. The short
        // band of 3 rows then comes first, and the reader has to go back in the file for each band
        // after it.
        std::vector<int> tops;
        for (int top = 0; top < kHeight; top += band)
            tops.insert(upwards ? tops.begin() : tops.end(), top);
        for (int top : tops) {
            const int count = band < kHeight - top ? band : kHeight - top;
            EXPECT_TRUE(reader.Read(top, count, rows.pixels.data() + top * rows.Stride(),
                                    rows.Stride(), shape.alpha ? rows.alpha.data() + top * kWidth
                                                               : nullptr,
                                    why, 256))
                << Name(c) << ": " << why;
        }
        return rows;
    }

    std::wstring folder;
    // Counts the files written in this test, for their names.
    int files = 0;
};

TEST_F(Files, TheSameBytesAndPixelsWhateverTheBands)
{
    for (const Case &c : kCases) {
        const Rows source = Source(c);
        const std::wstring whole = Write(c, source, kHeight);
        const std::string bytes = ReadFileBytes(whole);
        // Stops here on a missing or empty file, as two of those would pass for equal.
        ASSERT_FALSE(bytes.empty()) << Name(c);
        for (int band : {1, 6})
            EXPECT_TRUE(bytes == ReadFileBytes(Write(c, source, band)))
                << Name(c) << " written " << band << " rows at a time";

        const Rows read = Read(c, whole, kHeight, false);
        EXPECT_EQ(c.readType, read.type) << Name(c);
        EXPECT_EQ(c.readAlpha, !read.alpha.empty()) << Name(c);
        // The checks below size their buffers by the type that was read, so with the wrong type
        // they would mean nothing.
        if (read.type != c.readType)
            continue;
        if (c.lossless) {
            // What the file holds: the source's pixels in the type it reads as.
            std::vector<BYTE> expect(read.pixels.size());
            // The expected pixels come from ConvertPixels, so a CMYK source saved as PNG is
            // compared as its RGB conversion. Where the types are the same, the source itself is
            // expected.
            ConvertPixels(c.type, source.pixels.data(), c.readType, expect.data(),
                          (size_t)kWidth * kHeight);
            EXPECT_TRUE(expect == read.pixels) << Name(c);
        }
        if (c.readAlpha) {
            EXPECT_TRUE(source.alpha == read.alpha) << Name(c);
        }
        for (int band : {1, 5}) {
            for (bool upwards : {false, true}) {
                // Compared with the whole read and not with the source, so the lossy formats are
                // covered too.
                const Rows banded = Read(c, whole, band, upwards);
                EXPECT_TRUE(read.pixels == banded.pixels && read.alpha == banded.alpha)
                    << Name(c) << " read " << band << " rows at a time"
                    << (upwards ? ", from the bottom" : "");
            }
        }
    }
}

TEST_F(Files, WholeLoadAndSaveAreTheRowsOnes)
{
    // LoadImageFile and SaveImageFile give what the reader and the writer do.
    for (const Case &c : kCases) {
        const Rows source = Source(c);
        const std::wstring path = Write(c, source, 4);
        Image image;
        wchar_t why[256] = L"";
        ASSERT_TRUE(LoadImageFile(path.c_str(), &image, why, 256)) << Name(c) << ": " << why;
        const Rows read = Read(c, path, kHeight, false);
        // An ASSERT, because the comparison below takes its length from the rows just read, which
        // fits the image only if the types agree.
        ASSERT_EQ(read.type, image.pixelType) << Name(c);
        EXPECT_EQ(0, memcmp(read.pixels.data(), image.pixels.get(), read.pixels.size())) << Name(c);
        EXPECT_EQ(!read.alpha.empty(), image.alpha != nullptr) << Name(c);
        if (image.alpha) {
            EXPECT_EQ(0, memcmp(read.alpha.data(), image.alpha.get(), read.alpha.size())) << Name(c);
        }

        // Cases with the same extension share this name, so from the second one on SaveImageFile
        // has to replace a file that is already there.
        const std::wstring saved = folder + L"saved." + c.ext;
        Image original;
        ASSERT_TRUE(ImageAllocate(&original, c.type, kWidth, kHeight, c.alpha));
        memcpy(original.pixels.get(), source.pixels.data(), source.pixels.size());
        if (c.alpha)
            memcpy(original.alpha.get(), source.alpha.data(), source.alpha.size());
        // The same resolution as Write sets. It is stored in the file, so any other value would
        // make the bytes differ.
        original.metadata.hasResolution = true;
        original.metadata.dpiX = 300;
        original.metadata.dpiY = 150;
        ASSERT_TRUE(SaveImageFile(saved.c_str(), c.format, original, why, 256))
            << Name(c) << ": " << why;
        EXPECT_TRUE(ReadFileBytes(path) == ReadFileBytes(saved)) << Name(c);
    }
}

// An image a format cannot hold is refused before anything is written, with
// its size and the format's limit, one space between words.
TEST_F(Files, TooLargeSaysTheSizeAndTheLimit)
{
    const struct {
        OutFormat format;
        int width, height, type;
        const wchar_t *says;
    } rows[] = {
        {OUT_JPEG, 70000, 10, PT_RGB,
         L"cannot be written: a JPEG holds at most 65500 pixels a side, this image is 70000x10"},
        {OUT_JPEG, 10, 65501, PT_GREY,
         L"cannot be written: a JPEG holds at most 65500 pixels a side, this image is 10x65501"},
        {OUT_TIFF, 40000, 40000, PT_RGB,
         L"cannot be written: a TIFF holds at most 4.0 GiB of pixels, this image of 40000x40000 "
         L"needs 4.5 GiB"},
        {OUT_TIFF, 33000, 33000, PT_CMYK,
         L"cannot be written: a TIFF holds at most 4.0 GiB of pixels, this image of 33000x33000 "
         L"needs 4.1 GiB"},
        {OUT_BMP, 40000, 40000, PT_GREY,
         L"cannot be written: a BMP holds at most 4.0 GiB, this image of 40000x40000 needs 4.5 GiB"},
    };
    for (const auto &r : rows) {
        ImageShape shape;
        shape.width = r.width;
        shape.height = r.height;
        shape.pixelType = r.type;
        ImageWriter writer;
        wchar_t why[256] = L"";
        EXPECT_FALSE(writer.Begin((folder + L"big").c_str(), r.format, shape, why, 256));
        EXPECT_STREQ(r.says, why);
    }
    EXPECT_EQ(0, FilesIn(folder));
}

} // namespace
