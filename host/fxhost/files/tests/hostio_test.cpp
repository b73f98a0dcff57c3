// The host's file primitives, metadata and encoders on their own: paths in
// their long form, the checking stream and the temporary file, and PNG, TIFF,
// JPEG and BMP files read back by the formats' own libraries.
#include <gtest/gtest.h>
#include <string.h>
#include <memory>
#include <string>

#include "host/fxhost/core/status.h"
#include "host/fxhost/core/paths.h"
#include "host/fxhost/files/files.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/encoders.h"
#include "host/fxhost/testkit/encoded.h"
#include "host/fxhost/testkit/images.h"

namespace {

TEST(LongPath, FromWhatALinuxUserWrites)
{
    const struct {
        const wchar_t *given, *expect;
    } rows[] = {
        {L"/tmp/a/b.png", L"\\\\?\\Z:\\tmp\\a\\b.png"},
        {L"/tmp/victim.png.", L"\\\\?\\Z:\\tmp\\victim.png."},     // trailing dot kept
        {L"/tmp/victim.png ", L"\\\\?\\Z:\\tmp\\victim.png "},     // trailing blank kept
        {L"/tmp/aux.png", L"\\\\?\\Z:\\tmp\\aux.png"},             // no device
        {L"/tmp/con.png", L"\\\\?\\Z:\\tmp\\con.png"},
        {L"/tmp/a:b.png", L"\\\\?\\Z:\\tmp\\a:b.png"},
        {L"/tmp/./x/../y//z.png", L"\\\\?\\Z:\\tmp\\y\\z.png"},
        {L"/../../tmp", L"\\\\?\\Z:\\tmp"},
        {L"C:/windows/x.png", L"\\\\?\\C:\\windows\\x.png"},
        {L"\\\\?\\Z:\\tmp\\q.png", L"\\\\?\\Z:\\tmp\\q.png"},
    };
    for (const auto &r : rows) {
        std::wstring path;
        wchar_t why[256] = L"";
        ASSERT_TRUE(LongPathFromGiven(r.given, &path, why, 256)) << r.given << why;
        EXPECT_EQ(std::wstring(r.expect), path) << r.given;
    }
}

TEST(LongPath, RelativeToTheCurrentFolder)
{
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::wstring path;
    wchar_t why[256];
    ASSERT_TRUE(LongPathFromGiven(L"sub/aux.png.", &path, why, 256));
    std::wstring base = folder;
    if (base.back() == L'\\')
        base.pop_back();
    EXPECT_EQ(L"\\\\?\\" + base + L"\\sub\\aux.png.", path);
}

TEST(LongPath, NamesWindowsCannotHoldAreRefusedAndLongOnesKeptWhole)
{
    for (const wchar_t *given : {L"/tmp/q?m.png", L"/tmp/s*r.png", L"/tmp/a<b.png",
                                 L"/tmp/a|b.png", L"/tmp/a\"b.png", L"/tmp/a\tb.png"}) {
        std::wstring path;
        wchar_t why[256] = L"";
        EXPECT_FALSE(LongPathFromGiven(given, &path, why, 256)) << given;
        EXPECT_NE(nullptr, wcsstr(why, L"cannot name")) << why;
    }
    std::wstring deep = L"/tmp";
    while (deep.size() < 2000)
        deep += L"/" + std::wstring(200, L'd');
    std::wstring path;
    wchar_t why[256];
    ASSERT_TRUE(LongPathFromGiven(deep.c_str(), &path, why, 256));
    EXPECT_EQ(deep.size() + 6, path.size());   // "\\?\Z:" and nothing cut
    while (deep.size() < 40000)
        deep += L"/" + std::wstring(200, L'd');
    EXPECT_FALSE(LongPathFromGiven(deep.c_str(), &path, why, 256));
    EXPECT_NE(nullptr, wcsstr(why, L"too long")) << why;
}

// A fresh folder in its long form, deeper than MAX_PATH allows.
std::wstring LongFolder()
{
    static unsigned count = GetTickCount();
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring folder;
    wchar_t why[256];
    wchar_t name[64];
    _snwprintf(name, 64, L"hostio-%lu-%u", (unsigned long)GetCurrentProcessId(), ++count);
    LongPathFromGiven((std::wstring(base) + name).c_str(), &folder, why, 256);
    CreateDirectoryW(folder.c_str(), NULL);
    for (int i = 0; i < 3; i++) {
        folder += L"\\" + std::wstring(100, (wchar_t)(L'a' + i));
        CreateDirectoryW(folder.c_str(), NULL);
    }
    return folder + L"\\";
}

std::string Contents(const std::wstring &path)
{
    wchar_t why[256];
    HANDLE file = OpenForReading(path.c_str(), why, 256);
    std::string bytes;
    if (file == INVALID_HANDLE_VALUE)
        return "<cannot be opened>";
    char chunk[4096];
    DWORD got;
    while (ReadFile(file, chunk, sizeof chunk, &got, NULL) && got)
        bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

TEST(TempFile, UniqueNamesTheLastCommitWinsAndNothingIsLeft)
{
    std::wstring folder = LongFolder();
    ASSERT_GT(folder.size(), (size_t)MAX_PATH);
    std::wstring out = folder + L"out.png.";
    TempFile a, b;
    wchar_t why[256];
    ASSERT_TRUE(a.Create(out, why, 256)) << why;
    ASSERT_TRUE(b.Create(out, why, 256)) << why;
    EXPECT_NE(a.Path(), b.Path());
    ASSERT_TRUE(a.Stream()->Write("first", 5));
    ASSERT_TRUE(b.Stream()->Write("second", 6));
    ASSERT_TRUE(b.Commit(why, 256)) << why;
    ASSERT_TRUE(a.Commit(why, 256)) << why;
    EXPECT_EQ("first", Contents(out));
    {
        TempFile abandoned;
        ASSERT_TRUE(abandoned.Create(out, why, 256));
        abandoned.Stream()->Write("half", 4);
    }
    EXPECT_EQ(1, FilesIn(folder));   // only the result
    EXPECT_EQ("first", Contents(out));
}

TEST(CheckedStream, AFailedWriteIsKeptAndCommitRefuses)
{
    std::wstring folder = LongFolder();
    std::wstring out = folder + L"out.tif";
    HANDLE keep = CreateFileW(out.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
    DWORD wrote;
    WriteFile(keep, "old", 3, &wrote, NULL);
    CloseHandle(keep);

    // A handle that cannot write stands for a full disk: every write fails.
    std::wstring path = folder + L"readonly";
    CloseHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    CheckedStream *checked = CheckedStreamOnHandle(file);
    ByteSink *stream = AsSink(checked);
    std::string big(3 << 20, 'x');
    stream->Write("abc", 3);   // buffered: the failure shows once it goes out
    EXPECT_FALSE(stream->Write(big.data(), big.size()));
    EXPECT_HRESULT_FAILED(StreamStatus(checked, NULL));
    EXPECT_FALSE(stream->Write("def", 3));   // and every write after it fails
    StreamDelete(checked);
    DeleteFileW(path.c_str());
    EXPECT_EQ("old", Contents(out));
}

TEST(OpenForReading, SaysWhatAPathIs)
{
    const struct {
        const wchar_t *given;
        const wchar_t *says;
    } rows[] = {
        {L"/dev/zero", L"is a device"},
        {L"/dev/null", L"is a device"},
        {L"/tmp", L"is a directory"},
        {L"/tmp/no such file here.png", L"does not exist"},
    };
    for (const auto &r : rows) {
        std::wstring path;
        wchar_t why[256] = L"";
        ASSERT_TRUE(LongPathFromGiven(r.given, &path, why, 256));
        HANDLE file = OpenForReading(path.c_str(), why, 256);
        EXPECT_EQ(INVALID_HANDLE_VALUE, file) << r.given;
        EXPECT_NE(nullptr, wcsstr(why, r.says)) << r.given << ": " << why;
    }
}

// ---- encoders and metadata, read back by the formats' own libraries ----

Metadata MetadataOf(const std::vector<BYTE> &file)
{
    wchar_t temp[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    GetTempFileNameW(temp, L"md", 0, name);
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD wrote;
    WriteFile(h, file.data(), (DWORD)file.size(), &wrote, NULL);
    Metadata m;
    ReadMetadata(h, &m);
    CloseHandle(h);
    DeleteFileW(name);
    return m;
}

struct Samples {
    int width, height, channels;
    std::vector<BYTE> rows;
    Samples(int w, int h, int c) : width(w), height(h), channels(c), rows((size_t)w * h * c)
    {
        unsigned v = (unsigned)(w * 31 + h * 7 + c);
        for (size_t i = 0; i < rows.size(); i++) {
            v = v * 1103515245u + 12345u;
            size_t x = (i / c) % w, y = i / c / w;
            // Smooth shading with some noise, like a photograph.
            rows[i] = (BYTE)((x + 2 * y + (i % c) * 40 + ((v >> 16) & 7)) & 0xFF);
        }
    }
    RawImage Raw(bool cmyk = false) const { return {width, height, channels, cmyk, rows.data()}; }
};

Metadata SomeMetadata(size_t profileSize)
{
    Metadata m;
    m.icc.resize(profileSize);
    for (size_t i = 0; i < m.icc.size(); i++)
        m.icc[i] = (BYTE)(i * 7 + (i >> 9));
    // A header libpng takes (it drops a profile that is not one): the size,
    // an RGB display profile over XYZ, perceptual, no tags.
    static const BYTE kHeader[44] = {0, 0, 0, 0, 'l', 'c', 'm', 's', 4, 0x30, 0, 0,
                                     'm', 'n', 't', 'r', 'R', 'G', 'B', ' ', 'X', 'Y', 'Z', ' ',
                                     7, 0xE3, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 'a', 'c', 's', 'p',
                                     0, 0, 0, 0};
    memcpy(m.icc.data(), kHeader, sizeof kHeader);
    for (int k = 0; k < 4; k++)
        m.icc[k] = (BYTE)(profileSize >> (24 - 8 * k));
    memset(m.icc.data() + 64, 0, 4);    // rendering intent
    memset(m.icc.data() + 128, 0, 4);   // tag count
    m.orientation = 6;
    m.hasResolution = true;
    m.dpiX = 300;
    m.dpiY = 150;
    return m;
}

std::vector<BYTE> Encode(bool png, const RawImage &raw, const Metadata &m, int threads)
{
    TestStream *stream = MemoryStream();
    bool ok = png ? WritePngFile(stream, raw, m, threads) : WriteTiffFile(stream, raw, m);
    std::vector<BYTE> bytes;
    StreamBytes(stream, &bytes);
    stream->Release();
    return ok ? bytes : std::vector<BYTE>();
}

// An encoder's file with the rows given 'band' at a time (0: all at once),
// each band from a copy with a row stride of its own, freed before the next.
std::vector<BYTE> EncodeInBands(RowEncoder *made, TestStream *stream, const Samples &s, int band)
{
    std::unique_ptr<RowEncoder> encoder(made);
    const size_t line = (size_t)s.width * s.channels, stride = line + 5;
    bool ok = encoder != nullptr;
    for (int y = 0; ok && y < s.height; y += band ? band : s.height) {
        const int count = band && band < s.height - y ? band : s.height - y;
        std::vector<BYTE> copy(stride * count, 0xEE);
        for (int r = 0; r < count; r++)
            memcpy(&copy[r * stride], &s.rows[(y + r) * line], line);
        ok = encoder->Rows(copy.data(), stride, count);
    }
    ok = ok && encoder->Finish();
    std::vector<BYTE> bytes;
    StreamBytes(stream, &bytes);
    stream->Release();
    return ok ? bytes : std::vector<BYTE>();
}

class Codecs : public ::testing::Test {
protected:
    void SetUp() override { CoInitializeEx(NULL, COINIT_APARTMENTTHREADED); }
    void TearDown() override { CoUninitialize(); }
};

// Our threaded PNG writer, read back by libpng: the samples exactly, in every
// channel count, on any number of threads, with the same bytes whatever the threads.
TEST_F(Codecs, PngRoundTripsThroughLibpngOnAnyNumberOfThreads)
{
    const struct {
        int width, height, channels, threads;
    } rows[] = {
        {1, 1, 1, 1}, {7, 3, 2, 4}, {700, 900, 3, 1}, {700, 900, 3, 6},
        {333, 1201, 4, 3}, {1500, 800, 1, 15}, {5, 2000, 3, 8}, {2000, 300, 2, 5},
    };
    Metadata none;
    for (const auto &r : rows) {
        Samples s(r.width, r.height, r.channels);
        std::vector<BYTE> file = Encode(true, s.Raw(), none, r.threads);
        Decoded d;
        ASSERT_TRUE(DecodePng(file, &d)) << r.width << "x" << r.height << "x" << r.channels;
        EXPECT_EQ(r.width, d.width);
        EXPECT_EQ(r.height, d.height);
        EXPECT_EQ(r.channels, d.channels);
        EXPECT_TRUE(d.samples == s.rows) << r.width << "x" << r.height << "x" << r.channels
                                         << " on " << r.threads << " threads";
    }
    Samples s(700, 900, 3);
    EXPECT_TRUE(Encode(true, s.Raw(), none, 2) == Encode(true, s.Raw(), none, 7));
}

// Rows given a band at a time, in bands of any height, make the bytes of the
// one call: blocks and strips that straddle bands, bands inside one block,
// single rows; for BMP, bands written from the bottom of the file up.
TEST_F(Codecs, BandsOfRowsMakeTheSameFile)
{
    enum { PNG, TIFF, BMP, JPEG };
    const char *names[] = {"PNG", "TIFF", "BMP", "JPEG"};
    Metadata m = SomeMetadata(3144);
    m.resolution = {RES_INCH, 5456789, 1000000, 300, 1};
    auto encoder = [&](int format, ByteSink *out, const Samples &s) -> RowEncoder * {
        const EncoderShape shape = s.Raw().Shape();
        switch (format) {
        case PNG: return NewPngEncoder(out, shape, m, 3);
        case TIFF: return NewTiffEncoder(out, shape, m);
        case BMP: return NewBmpEncoder(out, shape, m);
        default: return NewJpegEncoder(out, shape, m, 92);
        }
    };
    for (int format : {PNG, TIFF, BMP, JPEG})
        for (int channels : {1, 2, 3, 4}) {
            if ((format == BMP && channels != 3) || (format == JPEG && channels % 2 == 0))
                continue;
            Samples s(331, 1900, channels);
            TestStream *stream = MemoryStream();
            const std::vector<BYTE> whole = EncodeInBands(encoder(format, stream, s), stream, s, 0);
            ASSERT_FALSE(whole.empty()) << names[format] << ", " << channels << " channels";
            for (int band : {1, 7, 8, 100, 533, 1899}) {
                stream = MemoryStream();
                EXPECT_TRUE(EncodeInBands(encoder(format, stream, s), stream, s, band) == whole)
                    << names[format] << ", " << channels << " channels, bands of " << band;
            }
        }
}

// A JPEG at 92, read back by libjpeg as closely as ImageMagick's JPEG at 92
// without subsampling comes (on average 2.6 levels off in colour).
TEST_F(Codecs, JpegReadsBackWithinItsLoss)
{
    for (int channels : {1, 3}) {
        Samples s(333, 1201, channels);   // neither side whole blocks
        TestStream *stream = MemoryStream();
        const std::vector<BYTE> file = EncodeInBands(
            NewJpegEncoder(stream, s.Raw().Shape(), Metadata(), 92), stream, s, 0);
        Decoded d;
        ASSERT_TRUE(DecodeJpeg(file, &d)) << channels << " channels";
        ASSERT_EQ(s.width, d.width);
        ASSERT_EQ(s.height, d.height);
        ASSERT_EQ(channels, d.channels);
        double error = 0;
        for (size_t i = 0; i < s.rows.size(); i++)
            error += abs(s.rows[i] - d.samples[i]);
        EXPECT_LT(error / s.rows.size(), 3.0) << channels << " channels";
    }
}

// Every kind of TIFF, read back by libtiff: the samples as given, the
// photometric interpretation, the alpha as unassociated, CMYK's ink set, and
// a resolution always: 1/1 with no absolute unit where none was given, else
// the fractions given, bit for bit.
TEST_F(Codecs, TiffRoundTripsThroughLibtiffWithAResolutionAlways)
{
    const struct {
        int channels;
        bool cmyk;
        int photometric, extraSample, inkSet;
    } kinds[] = {
        {1, false, 1, -1, -1}, {2, false, 1, 2, -1}, {3, false, 2, -1, -1},
        {4, false, 2, 2, -1},  {4, true, 5, -1, 1},
    };
    Metadata stated;
    stated.hasResolution = true;
    stated.dpiX = 5.456789;
    stated.dpiY = 118 * 2.54;
    stated.resolution = {RES_CM, 5456789, 2540000, 118, 1};
    const struct {
        const Metadata *metadata;
        unsigned xNum, xDen, yNum, yDen;
        int unit;
    } resolutions[] = {{nullptr, 1, 1, 1, 1, 1}, {&stated, 5456789, 2540000, 118, 1, 3}};
    for (const auto &k : kinds)
        for (const auto &r : resolutions) {
            Samples s(301, 1100, k.channels);
            const Metadata none;
            Decoded d;
            ASSERT_TRUE(DecodeTiff(Encode(false, s.Raw(k.cmyk), r.metadata ? *r.metadata : none, 1), &d))
                << k.channels << " channels";
            const std::string what = std::to_string(k.channels) + (k.cmyk ? " CMYK" : " channels") +
                                     (r.metadata ? ", a resolution" : ", none");
            EXPECT_EQ(s.width, d.width) << what;
            EXPECT_EQ(k.channels, d.channels) << what;
            EXPECT_TRUE(d.samples == s.rows) << what;
            EXPECT_EQ(k.photometric, d.photometric) << what;
            EXPECT_EQ(k.extraSample, d.extraSample) << what;
            EXPECT_EQ(k.inkSet, d.inkSet) << what;
            EXPECT_EQ(r.unit, d.unit) << what;
            EXPECT_EQ(r.xNum, d.xNum) << what;
            EXPECT_EQ(r.xDen, d.xDen) << what;
            EXPECT_EQ(r.yNum, d.yNum) << what;
            EXPECT_EQ(r.yDen, d.yDen) << what;
        }
}

// The profile (small, and beyond one JPEG segment), the orientation and the
// resolution through each writer, as our reader and the libraries read them.
TEST_F(Codecs, MetadataRoundTripsThroughPngTiffAndJpeg)
{
    Samples s(40, 30, 3);
    for (size_t profile : {(size_t)3144, (size_t)150000}) {
        Metadata m = SomeMetadata(profile);
        TestStream *stream = MemoryStream();
        std::vector<std::vector<BYTE>> files = {
            Encode(true, s.Raw(), m, 2), Encode(false, s.Raw(), m, 1),
            EncodeInBands(NewJpegEncoder(stream, s.Raw().Shape(), m, 92), stream, s, 0)};
        const char *names[] = {"PNG", "TIFF", "JPEG"};
        for (size_t i = 0; i < files.size(); i++) {
            Decoded d;
            ASSERT_TRUE(i == 0 ? DecodePng(files[i], &d) : i == 1 ? DecodeTiff(files[i], &d)
                                                                  : DecodeJpeg(files[i], &d))
                << names[i];
            // pixels a metre (PNG), else dots an inch
            EXPECT_EQ(i == 0 ? 11811u : 300u, d.xNum / d.xDen) << names[i];
            EXPECT_EQ(i == 0 ? 5906u : 150u, d.yNum / d.yDen) << names[i];
            EXPECT_EQ(i == 1 ? 2 : 1, d.unit) << names[i];
            Metadata got = MetadataOf(files[i]);
            EXPECT_TRUE(got.icc == m.icc) << names[i] << ", profile of " << profile;
            EXPECT_EQ(6, got.orientation) << names[i];
            EXPECT_TRUE(got.hasResolution) << names[i];
            EXPECT_EQ(300, (int)(got.dpiX + 0.5)) << names[i];
        }
    }
}

}   // namespace
