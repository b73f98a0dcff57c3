// JPEG OUT coded in strips on several threads against the one-thread coding
// of the same rows: one baseline file (one SOI, DRI, one SOS, RST0..7 in turn
// between MCU rows, one EOI) that libjpeg-turbo reads without a warning to
// the same pixels, the same bytes whatever the bands and the threads, the
// same segments before the tables; and a profile too large for a JPEG left
// out, never written broken.
#include <gtest/gtest.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include <jpeglib.h>

#include "host/fxhost/image/encoders.h"
#include "host/fxhost/image/jpeg_out.h"
#include "host/fxhost/testkit/encoded.h"

namespace {

// Rows with edges, smooth runs and noise, so that every kind of block is coded.
std::vector<uint8_t> Rows(int width, int height, int channels)
{
    std::vector<uint8_t> rows((size_t)width * height * channels);
    unsigned seed = 12345;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < channels; c++) {
                seed = seed * 1103515245 + 12345;
                const int smooth = (x * 3 + y * 5 + c * 70) & 255;
                const int edge = ((x / 13 + y / 11) & 1) ? 200 : 30;
                const int v = (x % 97 < 40 ? smooth : edge) + (int)((seed >> 16) % 17) - 8;
                rows[((size_t)y * width + x) * channels + c] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    return rows;
}

// The rows through an encoder, 'band' rows a call (0: all at once).
bool Feed(RowEncoder *encoder, const std::vector<uint8_t> &rows, int width, int height,
          int channels, int band)
{
    std::unique_ptr<RowEncoder> owned(encoder);
    if (!owned)
        return false;
    const size_t line = (size_t)width * channels;
    for (int y = 0; y < height;) {
        const int n = band <= 0 || band > height - y ? height - y : band;
        if (!owned->Rows(rows.data() + y * line, line, n))
            return false;
        y += n;
    }
    return owned->Finish();
}

std::vector<uint8_t> InStrips(const std::vector<uint8_t> &rows, int width, int height,
                              int channels, int stripRows, int threads, int band,
                              const Metadata &metadata = Metadata())
{
    std::vector<uint8_t> file;
    JpegSink sink = [&](const uint8_t *bytes, size_t count) {
        file.insert(file.end(), bytes, bytes + count);
        return true;
    };
    const EncoderShape shape = {width, height, channels, false};
    if (!Feed(NewJpegStripEncoder(sink, shape, metadata, 92, threads, stripRows), rows, width,
              height, channels, band))
        file.clear();
    return file;
}

std::vector<uint8_t> OneThread(const std::vector<uint8_t> &rows, int width, int height,
                               int channels, const Metadata &metadata = Metadata())
{
    TestStream *stream = MemoryStream();
    const EncoderShape shape = {width, height, channels, false};
    std::vector<uint8_t> file;
    if (Feed(NewJpegEncoder(stream, shape, metadata, 92), rows, width, height, channels, 0))
        StreamBytes(stream, &file);
    stream->Release();
    return file;
}

// libjpeg-turbo's reading: the pixels, and the warnings it gave (a restart
// marker out of turn or data past one is a warning, not an error).
struct Read {
    bool ok = false;
    int width = 0, height = 0, channels = 0;
    long warnings = 0;
    bool progressive = true;
    unsigned restart = 0;
    std::vector<uint8_t> samples;
};

struct Errors {
    jpeg_error_mgr manager;
    jmp_buf back;
};

void Failed(j_common_ptr cinfo)
{
    longjmp(((Errors *)cinfo->err)->back, 1);
}

void Quiet(j_common_ptr) {}

// A decompressor reading the file, its errors back through 'errors'.
void Open(jpeg_decompress_struct *cinfo, Errors *errors, const std::vector<uint8_t> &file)
{
    cinfo->err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = Failed;
    errors->manager.output_message = Quiet;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, file.data(), (unsigned long)file.size());
}

Read Decode(const std::vector<uint8_t> &file)
{
    Read r;
    jpeg_decompress_struct cinfo;
    Errors errors;
    Open(&cinfo, &errors, file);
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&cinfo);
        return Read();
    }
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    r.width = (int)cinfo.output_width;
    r.height = (int)cinfo.output_height;
    r.channels = cinfo.output_components;
    r.progressive = cinfo.progressive_mode != 0;
    r.restart = cinfo.restart_interval;
    const size_t line = (size_t)r.width * r.channels;
    r.samples.resize(line * r.height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &r.samples[cinfo.output_scanline * line];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    r.warnings = errors.manager.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    r.ok = true;
    return r;
}

// The markers of a file outside its coded data, in order: each code once a
// segment, and RSTn as 0xD0 + n.
std::vector<int> Markers(const std::vector<uint8_t> &f)
{
    std::vector<int> codes;
    for (size_t p = 0; p + 1 < f.size(); p++) {
        if (f[p] != 0xFF || f[p + 1] == 0x00 || f[p + 1] == 0xFF)
            continue;
        const int code = f[p + 1];
        codes.push_back(code);
        if (code != 0xD8 && code != 0xD9 && (code < 0xD0 || code > 0xD7) && p + 3 < f.size())
            p += 1 + ((size_t)f[p + 2] << 8 | f[p + 3]);   // skip the segment
        else
            p++;
    }
    return codes;
}

int Count(const std::vector<int> &codes, int code)
{
    int n = 0;
    for (int c : codes)
        n += c == code;
    return n;
}

struct Case {
    int width, height, channels, stripRows;
};

// Widths within an MCU, on its edge and past it; heights around the strips'
// edges (64 and 128 rows), a single MCU row, one row; grey and RGB (a JPEG
// OUT is one or the other: CMYK is written as RGB).
const Case kCases[] = {
    {1, 1, 1, 64},     {8, 8, 3, 64},      {9, 63, 3, 64},     {16, 64, 1, 64},
    {17, 65, 3, 64},   {65, 127, 1, 64},   {64, 128, 3, 64},   {63, 129, 3, 64},
    {130, 200, 1, 64}, {257, 191, 3, 128}, {256, 256, 3, 128}, {255, 257, 1, 128},
    {31, 1000, 3, 64}, {1001, 70, 3, 64},
};

TEST(JpegStrips, DecodeToTheOneThreadPixelsAsOneBaselineFile)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels
                                        << " in strips of " << c.stripRows);
        const std::vector<uint8_t> rows = Rows(c.width, c.height, c.channels);
        const std::vector<uint8_t> one = OneThread(rows, c.width, c.height, c.channels);
        const std::vector<uint8_t> strips =
            InStrips(rows, c.width, c.height, c.channels, c.stripRows, 4, 0);
        ASSERT_FALSE(one.empty());
        ASSERT_FALSE(strips.empty());
        const Read a = Decode(one), b = Decode(strips);
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_EQ(0, b.warnings);
        EXPECT_FALSE(b.progressive);
        EXPECT_EQ((unsigned)(c.width + 7) / 8, b.restart);
        EXPECT_EQ(c.width, b.width);
        EXPECT_EQ(c.height, b.height);
        EXPECT_EQ(c.channels, b.channels);
        EXPECT_TRUE(a.samples == b.samples) << "the pixels differ";
        // One baseline frame and scan, and RST0..7 in turn after each MCU row but the last.
        const std::vector<int> m = Markers(strips);
        EXPECT_EQ(0xD8, m.front());
        EXPECT_EQ(0xD9, m.back());
        EXPECT_EQ(1, Count(m, 0xD8));
        EXPECT_EQ(1, Count(m, 0xC0));
        EXPECT_EQ(1, Count(m, 0xDD));
        EXPECT_EQ(1, Count(m, 0xDA));
        EXPECT_EQ(1, Count(m, 0xE0));
        std::vector<int> restarts;
        for (int code : m)
            if (code >= 0xD0 && code <= 0xD7)
                restarts.push_back(code - 0xD0);
        ASSERT_EQ((size_t)(c.height + 7) / 8 - 1, restarts.size());
        for (size_t i = 0; i < restarts.size(); i++)
            ASSERT_EQ((int)(i % 8), restarts[i]) << "restart " << i;
    }
}

TEST(JpegStrips, SameBytesWhateverTheBandsAndThreads)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels);
        const std::vector<uint8_t> rows = Rows(c.width, c.height, c.channels);
        const std::vector<uint8_t> whole =
            InStrips(rows, c.width, c.height, c.channels, c.stripRows, 1, 0);
        ASSERT_FALSE(whole.empty());
        for (int threads : {2, 7})
            for (int band : {1, 37, 64, 65, 300})
                EXPECT_TRUE(whole == InStrips(rows, c.width, c.height, c.channels, c.stripRows,
                                              threads, band))
                    << threads << " threads, bands of " << band;
    }
}

// A profile's header stating RGB, then filler, 'size' bytes in all.
std::vector<uint8_t> Profile(size_t size)
{
    std::vector<uint8_t> icc(size);
    for (size_t i = 0; i < size; i++)
        icc[i] = (uint8_t)(i * 7 + (i >> 9));
    for (int k = 0; k < 4; k++)
        icc[(size_t)k] = (uint8_t)(size >> (24 - 8 * k));
    memcpy(&icc[12], "mntrRGB XYZ ", 12);
    memcpy(&icc[36], "acsp", 4);
    return icc;
}

// The profile libjpeg-turbo reads back from a file; empty when none.
std::vector<uint8_t> ProfileOf(const std::vector<uint8_t> &file)
{
    jpeg_decompress_struct cinfo;
    Errors errors;
    Open(&cinfo, &errors, file);
    std::vector<uint8_t> icc;
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&cinfo);
        return icc;
    }
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    JOCTET *data = nullptr;
    unsigned length = 0;
    if (jpeg_read_icc_profile(&cinfo, &data, &length))
        icc.assign(data, data + length);
    free(data);
    jpeg_destroy_decompress(&cinfo);
    return icc;
}

// The segments before the tables: SOI, JFIF (with its density), Exif, ICC.
std::vector<uint8_t> Head(const std::vector<uint8_t> &file)
{
    for (size_t p = 2; p + 4 <= file.size(); p += 2 + ((size_t)file[p + 2] << 8 | file[p + 3]))
        if (file[p + 1] == 0xDB)
            return std::vector<uint8_t>(file.begin(), file.begin() + p);
    return std::vector<uint8_t>();
}

TEST(JpegStrips, CarryTheOneThreadSegmentsBeforeTheTables)
{
    Metadata m;
    m.orientation = 6;
    m.hasResolution = true;
    m.resolution = {RES_CM, 118, 1, 59, 1};
    m.icc = Profile(200000);   // four APP2 segments
    const int width = 100, height = 150;
    const std::vector<uint8_t> rows = Rows(width, height, 3);
    const std::vector<uint8_t> one = OneThread(rows, width, height, 3, m);
    const std::vector<uint8_t> strips = InStrips(rows, width, height, 3, 64, 3, 0, m);
    ASSERT_FALSE(Head(one).empty());
    EXPECT_TRUE(Head(one) == Head(strips));
    const std::vector<int> codes = Markers(strips);
    EXPECT_EQ(1, Count(codes, 0xE1));
    EXPECT_EQ(4, Count(codes, 0xE2));
    EXPECT_TRUE(ProfileOf(strips) == m.icc);
}

TEST(JpegStrips, AProfileTooLargeIsLeftOutAndTheFileStaysWhole)
{
    const int width = 40, height = 70;
    const std::vector<uint8_t> rows = Rows(width, height, 3);
    for (size_t size : {kJpegMaxProfileBytes, kJpegMaxProfileBytes + 1}) {
        SCOPED_TRACE(testing::Message() << "a profile of " << size << " bytes");
        Metadata m;
        m.icc = Profile(size);
        const bool fits = size <= kJpegMaxProfileBytes;
        for (int strips = 0; strips < 2; strips++) {
            const std::vector<uint8_t> file =
                strips ? InStrips(rows, width, height, 3, 64, 3, 0, m)
                       : OneThread(rows, width, height, 3, m);
            const Read r = Decode(file);
            ASSERT_TRUE(r.ok) << (strips ? "in strips" : "one thread");
            EXPECT_EQ(0, r.warnings);
            EXPECT_TRUE(r.samples == Decode(OneThread(rows, width, height, 3)).samples);
            EXPECT_TRUE(ProfileOf(file) == (fits ? m.icc : std::vector<uint8_t>()));
            EXPECT_EQ(fits ? 255 : 0, Count(Markers(file), 0xE2)) << "APP2 segments";
        }
    }
}

}   // namespace
