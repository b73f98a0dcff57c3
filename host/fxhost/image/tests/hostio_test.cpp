// The host's file primitives, metadata and encoders on their own: paths in
// their long form, the checking stream and the temporary file, and PNG, TIFF
// and JPEG files read back by the platform's decoders.
#include <gtest/gtest.h>
#include <wincodec.h>
#include <string.h>
#include <memory>
#include <string>

#include "host/fxhost/core/status.h"
#include "host/fxhost/core/paths.h"
#include "host/fxhost/image/stream.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/encoders.h"
#include "host/fxhost/image/native.h"
#include "host/fxhost/testkit/encoded.h"

namespace {

// Converts paths, opens and replaces files, and encodes pictures, checking each result through a
// few shared helpers. LongFolder gives the file tests a folder past MAX_PATH, while Contents and
// FilesIn look at what is left in it. The codec tests make repeatable pixels with Samples, pass
// them as a RawImage to an encoder that writes into a memory stream, and give the bytes to Decode,
// whose pixels ExpectSame compares with the originals. Decode needs COM running on the calling
// thread, so the tests that use it belong to the Codecs fixture.
TEST(LongPath, FromWhatALinuxUserWrites)
{
    // A leading slash lands on drive Z:, a path with its own drive keeps it, and one already in
    // long form comes back unchanged. Dot segments and doubled slashes have to be resolved here
    // because Windows does not normalise a path after the long prefix: /tmp/./x/../y//z.png
    // becomes \tmp\y\z.png. Going above the root stays at the root.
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
    // A current folder that is a drive's root ends in a backslash, as in Z:\, while deeper ones do
    // not. Dropping it keeps the expected path from getting two separators before sub.
    if (base.back() == L'\\')
        base.pop_back();
    EXPECT_EQ(L"\\\\?\\" + base + L"\\sub\\aux.png.", path);
}

TEST(LongPath, NamesWindowsCannotHoldAreRefusedAndLongOnesKeptWhole)
{
    // Windows forbids these characters in file names, the tab because it is a control character.
    // The colon is missing on purpose, since the table of the first test has a:b.png accepted.
    for (const wchar_t *given : {L"/tmp/q?m.png", L"/tmp/s*r.png", L"/tmp/a<b.png",
                                 L"/tmp/a|b.png", L"/tmp/a\"b.png", L"/tmp/a\tb.png"}) {
        std::wstring path;
        wchar_t why[256] = L"";
        EXPECT_FALSE(LongPathFromGiven(given, &path, why, 256)) << given;
        EXPECT_NE(nullptr, wcsstr(why, L"cannot name")) << why;
    }
    std::wstring deep = L"/tmp";
    // Components of 200 characters stay under the usual 255 limit for one name, so the total
    // length alone is tested. Ten of them give 4 + 10 * 201 = 2014 characters, and the long form
    // must then have 2020.
    while (deep.size() < 2000)
        deep += L"/" + std::wstring(200, L'd');
    std::wstring path;
    wchar_t why[256];
    ASSERT_TRUE(LongPathFromGiven(deep.c_str(), &path, why, 256));
    EXPECT_EQ(deep.size() + 6, path.size());   // "\\?\Z:" and nothing cut
    // The loop goes on from the 2014 characters to 4 + 199 * 201 = 40003, past the 32767 or so
    // that Windows takes even in long form. The answer must be a refusal, not a shortened path.
    while (deep.size() < 40000)
        deep += L"/" + std::wstring(200, L'd');
    EXPECT_FALSE(LongPathFromGiven(deep.c_str(), &path, why, 256));
    EXPECT_NE(nullptr, wcsstr(why, L"too long")) << why;
}

// A fresh folder in its long form, deeper than MAX_PATH allows.
std::wstring LongFolder()
{
    // Starting from the tick count makes a clash unlikely with a folder left by an earlier run
    // that had the same process id. The increment below separates the calls within one run.
    static unsigned count = GetTickCount();
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring folder;
    wchar_t why[256];
    wchar_t name[64];
    _snwprintf(name, 64, L"hostio-%lu-%u", (unsigned long)GetCurrentProcessId(), ++count);
    // The long form has to be in place before the folders are made: once the nested names pass
    // MAX_PATH, CreateDirectoryW depends on the prefix.
    LongPathFromGiven((std::wstring(base) + name).c_str(), &folder, why, 256);
    CreateDirectoryW(folder.c_str(), NULL);
    // Three levels of 101 characters each, separator included, add 303, which passes the 260 of
    // MAX_PATH whatever the length of the temporary folder. Each level must exist before the next
    // can be created inside it.
    for (int i = 0; i < 3; i++) {
        folder += L"\\" + std::wstring(100, (wchar_t)(L'a' + i));
        CreateDirectoryW(folder.c_str(), NULL);
    }
    // The closing backslash lets callers append a file name or a search pattern directly.
    return folder + L"\\";
}

// Counts the entries that are not folders, so the . and .. entries do not add to the result. A
// search that cannot start counts as 0.
int FilesIn(const std::wstring &folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    int count = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do
            count += !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return count;
}

// Reads a whole file through OpenForReading, which therefore has to cope with the same long paths
// and trailing dots as the writer. A file that cannot be opened yields a text that matches none of
// the expected contents, so the comparison in the caller fails and shows it.
std::string Contents(const std::wstring &path)
{
    wchar_t why[256];
    HANDLE file = OpenForReading(path.c_str(), why, 256);
    std::string bytes;
    if (file == INVALID_HANDLE_VALUE)
        return "<cannot be opened>";
    char chunk[4096];
    DWORD got;
    // A successful read of 0 bytes marks the end of the file, and a failed read ends the loop too,
    // leaving what was read so far.
    while (ReadFile(file, chunk, sizeof chunk, &got, NULL) && got)
        bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

TEST(TempFile, UniqueNamesTheLastCommitWinsAndNothingIsLeft)
{
    std::wstring folder = LongFolder();
    // Without this the rest could pass on short paths and prove nothing about long ones.
    ASSERT_GT(folder.size(), (size_t)MAX_PATH);
    std::wstring out = folder + L"out.png.";
    TempFile a, b;
    wchar_t why[256];
    ASSERT_TRUE(a.Create(out, why, 256)) << why;
    ASSERT_TRUE(b.Create(out, why, 256)) << why;
    // Both writers aim at one target at the same time, so their temporary names must differ or
    // they would write into each other.
    EXPECT_NE(a.Path(), b.Path());
    ULONG wrote;
    ASSERT_HRESULT_SUCCEEDED(a.Stream()->Write("first", 5, &wrote));
    ASSERT_HRESULT_SUCCEEDED(b.Stream()->Write("second", 6, &wrote));
    // The commits run in the opposite order to the creations. The file must end as "first", which
    // shows that the order of commits decides and that a commit replaces a target already there.
    ASSERT_TRUE(b.Commit(why, 256)) << why;
    ASSERT_TRUE(a.Commit(why, 256)) << why;
    EXPECT_EQ("first", Contents(out));
    {
        // Leaves its scope without a commit, so the destructor has to remove the temporary file
        // and leave the target alone. The count of files below would be 2 if it stayed.
        TempFile abandoned;
        ASSERT_TRUE(abandoned.Create(out, why, 256));
        abandoned.Stream()->Write("half", 4, &wrote);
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
    // Creates the empty file and closes it at once, because the next call opens an existing file
    // and asks for read access alone.
    CloseHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    CheckedStream *checked = CheckedStreamOnHandle(file);
    // Both names stand for one stream: StreamStatus takes the checked form and Write the
    // interface. A single Release ends it, so AsIStream is treated as adding no reference.
    IStream *stream = AsIStream(checked);
    // At 3 MiB this is meant to be more than the stream can hold back, which forces the earlier 3
    // bytes and these out to the handle, where the write fails.
    std::string big(3 << 20, 'x');
    ULONG n = 0;
    stream->Write("abc", 3, &n);   // buffered: the failure shows once it goes out
    EXPECT_HRESULT_FAILED(stream->Write(big.data(), (ULONG)big.size(), &n));
    EXPECT_HRESULT_FAILED(StreamStatus(checked, NULL));
    EXPECT_NE(S_OK, stream->Write("def", 3, &n));   // and every write after it fails
    // The handle was opened without sharing, so the file cannot be deleted while it is open. The
    // stream has to go first, as the test does not close the handle itself.
    stream->Release();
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
        // The conversion must accept these paths, since it looks at the name alone. The refusal is
        // left to OpenForReading, which has to notice what the path leads to: a read of /dev/zero,
        // for one, would never end.
        ASSERT_TRUE(LongPathFromGiven(r.given, &path, why, 256));
        HANDLE file = OpenForReading(path.c_str(), why, 256);
        EXPECT_EQ(INVALID_HANDLE_VALUE, file) << r.given;
        EXPECT_NE(nullptr, wcsstr(why, r.says)) << r.given << ": " << why;
    }
}

// ---- encoders and metadata, read back by WIC ----

struct Decoded {
    // The size stays 0 until a frame has been opened, so a failed decode may leave this partly
    // filled. The pixels are packed, 4 bytes each, with no padding between rows.
    UINT width = 0, height = 0;
    std::vector<BYTE> pixels;   // as 32bppBGRA, or 32bppCMYK for CMYK files
    double dpiX = 0, dpiY = 0;
};

// Decodes the first frame into one fixed layout, so that the tests can compare any format in the
// same way. Each step runs only if those before it succeeded, and the return value tells whether
// the pixels were copied.
bool Decode(const std::vector<BYTE> &file, bool cmyk, Decoded *d)
{
    IWICImagingFactory *factory = NULL;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, (void **)&factory)))
        return false;
    // The pointers start as NULL so that the release loop at the end can run after a failure at
    // any step and skip what was never created.
    IWICStream *stream = NULL;
    IWICBitmapDecoder *decoder = NULL;
    IWICBitmapFrameDecode *frame = NULL;
    IWICBitmapSource *converted = NULL;
    HRESULT hr = factory->CreateStream(&stream);
    // The stream reads straight from the caller's vector and makes no copy, so the vector has to
    // stay alive and unchanged until the decoder and the stream are released.
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromMemory((BYTE *)file.data(), (DWORD)file.size());
    if (SUCCEEDED(hr))
        hr = factory->CreateDecoderFromStream(stream, NULL, WICDecodeMetadataCacheOnDemand, &decoder);
    if (SUCCEEDED(hr))
        hr = decoder->GetFrame(0, &frame);
    if (SUCCEEDED(hr))
        hr = frame->GetSize(&d->width, &d->height);
    if (SUCCEEDED(hr))
        hr = frame->GetResolution(&d->dpiX, &d->dpiY);
    // Frames come in the file's own pixel format, such as 8-bit grey or 24-bit colour. The
    // conversion gives 4 bytes per pixel in both targets, which the buffer size and the row stride
    // of width * 4 rely on.
    if (SUCCEEDED(hr))
        hr = WICConvertBitmapSource(cmyk ? GUID_WICPixelFormat32bppCMYK : GUID_WICPixelFormat32bppBGRA,
                                    frame, &converted);
    if (SUCCEEDED(hr)) {
        d->pixels.resize((size_t)d->width * d->height * 4);
        hr = converted->CopyPixels(NULL, d->width * 4, (UINT)d->pixels.size(), d->pixels.data());
    }
    for (IUnknown *u : {(IUnknown *)converted, (IUnknown *)frame, (IUnknown *)decoder,
                        (IUnknown *)stream, (IUnknown *)factory})
        if (u)
            u->Release();
    return SUCCEEDED(hr);
}

// Passes the bytes through a real file because ReadMetadata takes a handle. The name ends in .tmp,
// so the format has to be recognised from the contents.
Metadata MetadataOf(const std::vector<BYTE> &file)
{
    wchar_t temp[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    GetTempFileNameW(temp, L"md", 0, name);
    // GetTempFileNameW has already created an empty file to reserve the name, so CREATE_ALWAYS
    // reopens it where CREATE_NEW would fail.
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD wrote;
    WriteFile(h, file.data(), (DWORD)file.size(), &wrote, NULL);
    Metadata m;
    // The handle stands at the end of what was just written, so ReadMetadata cannot count on
    // finding it at the start.
    ReadMetadata(h, &m);
    CloseHandle(h);
    DeleteFileW(name);
    return m;
}

// A picture computed from its shape alone: the same width, height and channels always give the
// same bytes, so a failure can be repeated. The rows are packed, w * c bytes each.
struct Samples {
    int width, height, channels;
    std::vector<BYTE> rows;
    Samples(int w, int h, int c) : width(w), height(h), channels(c), rows((size_t)w * h * c)
    {
        unsigned v = (unsigned)(w * 31 + h * 7 + c);
        for (size_t i = 0; i < rows.size(); i++) {
            // Unsigned arithmetic wraps by definition, which keeps the sequence the same on each
            // run. Bits 16 to 18 serve as the noise, as the low bits of such a generator repeat
            // quickly.
            v = v * 1103515245u + 12345u;
            // Splits the byte index into column and row. With w = 7 and c = 2, byte 17 is channel
            // 1 of pixel 8, so x = 1 and y = 1, and its value is 1 + 2 + 40 plus noise of 0 to 7.
            size_t x = (i / c) % w, y = i / c / w;
            // Smooth shading with some noise, like a photograph.
            rows[i] = (BYTE)((x + 2 * y + (i % c) * 40 + ((v >> 16) & 7)) & 0xFF);
        }
    }
    // Hands out a pointer into rows, not a copy, so the Samples must outlive the encoder that
    // reads from it.
    RawImage Raw(bool cmyk = false) const { return {width, height, channels, cmyk, rows.data()}; }
};

// The profile is a byte pattern and not a real ICC profile, so it has to pass through unparsed.
// The two resolutions differ to catch swapped axes.
Metadata SomeMetadata(size_t profileSize)
{
    Metadata m;
    m.icc.resize(profileSize);
    // i * 7 alone repeats every 256 bytes, so a block put in the wrong place could go unnoticed.
    // The second term shifts the pattern every 512 bytes: byte 0 is 0 but byte 512 is 1.
    for (size_t i = 0; i < m.icc.size(); i++)
        m.icc[i] = (BYTE)(i * 7 + (i >> 9));
    m.orientation = 6;
    m.hasResolution = true;
    m.dpiX = 300;
    m.dpiY = 150;
    return m;
}

// What a BGRA pixel holds in the encoder's channel order.
void ExpectSame(const Samples &s, const Decoded &d, bool cmyk)
{
    // An ASSERT leaves this function only and the calling test goes on. The sizes must agree
    // before the loop, which indexes both buffers by the samples' size.
    ASSERT_EQ((UINT)s.width, d.width);
    ASSERT_EQ((UINT)s.height, d.height);
    for (size_t i = 0; i < (size_t)s.width * s.height; i++) {
        const BYTE *p = &s.rows[i * s.channels], *q = &d.pixels[i * 4];
        // Grey 50 with alpha 200 is expected as 50, 50, 50, 200, and RGB 10, 20, 30 as 30, 20, 10,
        // 255. CMYK bytes are compared as they stand, without inversion.
        BYTE want[4];
        if (cmyk)
            memcpy(want, p, 4);
        else if (s.channels <= 2)
            want[0] = want[1] = want[2] = p[0], want[3] = s.channels == 2 ? p[1] : 255;
        else
            want[0] = p[2], want[1] = p[1], want[2] = p[0], want[3] = s.channels == 4 ? p[3] : 255;
        ASSERT_EQ(0, memcmp(want, q, 4)) << "pixel " << i << " of " << s.channels << " channels";
    }
}

// Writes a PNG or a TIFF into memory. The thread count reaches the PNG writer alone, and a failure
// comes back as an empty vector, which Decode then rejects.
std::vector<BYTE> Encode(bool png, const RawImage &raw, const Metadata &m, int threads)
{
    IStream *stream = MemoryStream();
    bool ok = png ? WritePngFile(stream, raw, m, threads) : WriteTiffFile(stream, raw, m);
    std::vector<BYTE> bytes;
    // The bytes have to be copied out before the release, which gives up this function's hold on
    // the stream.
    StreamBytes(stream, &bytes);
    stream->Release();
    return ok ? bytes : std::vector<BYTE>();
}

class Codecs : public ::testing::Test {
protected:
    // COM is started for each test on the thread that runs it and stopped again after the test
    // body, by which time the interfaces should have been released.
    void SetUp() override { CoInitializeEx(NULL, COINIT_APARTMENTTHREADED); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(Codecs, PngRoundTripsOnAnyNumberOfThreads)
{
    // The shapes run from a single pixel, through more threads than rows, to pictures of over a
    // megabyte that give several threads real work, and include a very narrow one.
    const struct {
        int width, height, channels, threads;
    } rows[] = {
        {1, 1, 1, 1}, {7, 3, 2, 4}, {700, 900, 3, 1}, {700, 900, 3, 6},
        {333, 1201, 4, 3}, {1500, 800, 1, 15}, {5, 2000, 3, 8},
    };
    Metadata none;
    for (const auto &r : rows) {
        Samples s(r.width, r.height, r.channels);
        std::vector<BYTE> file = Encode(true, s.Raw(), none, r.threads);
        Decoded d;
        ASSERT_TRUE(Decode(file, false, &d)) << r.width << "x" << r.height << "x" << r.channels;
        ExpectSame(s, d, false);
    }
    // The same bytes whatever the number of threads.
    Samples s(700, 900, 3);
    // The vectors are compared inside EXPECT_TRUE so that a mismatch does not print megabytes of
    // bytes.
    EXPECT_TRUE(Encode(true, s.Raw(), none, 2) == Encode(true, s.Raw(), none, 7));
}

// Rows given a band at a time, in bands of any height, make the bytes of the
// one call: blocks that straddle bands, bands inside one block, single rows.
TEST_F(Codecs, BandsOfRowsMakeTheSameFile)
{
    Metadata none;
    for (bool png : {true, false})
        for (int channels : {1, 3, 4}) {
            Samples s(331, 1900, channels);
            std::vector<BYTE> whole = Encode(png, s.Raw(), none, 3);
            ASSERT_FALSE(whole.empty());
            for (int band : {1, 7, 100, 533, 1899}) {
                IStream *stream = MemoryStream();
                std::unique_ptr<RowEncoder> encoder(
                    png ? NewPngEncoder(stream, s.Raw().Shape(), none, 3)
                        : NewTiffEncoder(stream, s.Raw().Shape(), none));
                ASSERT_TRUE(encoder != nullptr);
                // Each band from a copy with its own row stride, freed before the next.
                const size_t line = (size_t)s.width * channels, stride = line + 5;
                for (int y = 0; y < s.height; y += band) {
                    int count = band < s.height - y ? band : s.height - y;
                    std::vector<BYTE> copy(stride * count, 0xEE);
                    for (int r = 0; r < count; r++)
                        memcpy(&copy[r * stride], &s.rows[(y + r) * line], line);
                    ASSERT_TRUE(encoder->Rows(copy.data(), stride, count));
                }
                ASSERT_TRUE(encoder->Finish());
                std::vector<BYTE> bytes;
                StreamBytes(stream, &bytes);
                stream->Release();
                EXPECT_TRUE(bytes == whole) << (png ? "PNG" : "TIFF") << ", " << channels
                                            << " channels, bands of " << band;
            }
        }
}

// A JPEG at quality 92 on some threads, its rows given in bands of 'band'
// (0: all at once).
std::vector<BYTE> EncodeJpeg(const Samples &s, int threads, int band)
{
    IStream *stream = MemoryStream();
    std::unique_ptr<RowEncoder> encoder(NewJpegEncoder(stream, s.Raw().Shape(), Metadata(), 92));
    const size_t line = (size_t)s.width * s.channels;
    bool ok = encoder != nullptr;
    for (int y = 0; ok && y < s.height; y += band ? band : s.height) {
        const int count = band && band < s.height - y ? band : s.height - y;
        ok = encoder->Rows(&s.rows[y * line], line, count);
    }
    ok = ok && encoder->Finish();
    std::vector<BYTE> bytes;
    StreamBytes(stream, &bytes);
    stream->Release();
    return ok ? bytes : std::vector<BYTE>();
}

// The same JPEG whatever the number of threads and however the rows are cut
// into bands, and the platform's decoder reads back the samples as closely
// as from ImageMagick's JPEG at 92 (on average 2.6 levels off in colour).
TEST_F(Codecs, JpegIsTheSameOnAnyNumberOfThreadsAndBands)
{
    const struct {
        int threads, band;
    } rows[] = {{1, 0}, {2, 1}, {3, 5}, {7, 8}, {16, 533}, {64, 0}};
    for (int channels : {1, 3}) {
        // 333 is 41 * 8 + 5 and 1201 is 150 * 8 + 1, so the blocks at the right and bottom edges
        // have to be filled out by the encoder.
        Samples s(333, 1201, channels);   // neither side whole blocks
        const std::vector<BYTE> first = EncodeJpeg(s, rows[0].threads, rows[0].band);
        Decoded d;
        ASSERT_TRUE(Decode(first, false, &d)) << channels << " channels";
        ASSERT_EQ((UINT)s.width, d.width);
        ASSERT_EQ((UINT)s.height, d.height);
        double error = 0;
        // The decoded pixels are in B, G, R order and the samples in R, G, B, hence 2 - c. A grey
        // sample is compared with all three decoded channels.
        for (size_t i = 0; i < (size_t)s.width * s.height; i++)
            for (int c = 0; c < 3; c++)
                error += abs(s.rows[i * channels + (channels == 1 ? 0 : 2 - c)] - d.pixels[i * 4 + c]);
        // The sum is averaged over 3 * 333 * 1201 = 1199799 values, so the limit of 3.0 allows a
        // total of just under 3599397 levels.
        EXPECT_LT(error / (3.0 * s.width * s.height), 3.0) << channels << " channels";
        for (const auto &r : rows)
            EXPECT_TRUE(EncodeJpeg(s, r.threads, r.band) == first)
                << channels << " channels, " << r.threads << " threads, bands of " << r.band;
    }
}

TEST_F(Codecs, TiffRoundTripsGreyRgbAlphaAndCmyk)
{
    Metadata none;
    // -4 stands for four channels of CMYK, to tell them from the four channels of RGB with alpha.
    for (int channels : {1, 3, 4, -4}) {
        bool cmyk = channels < 0;
        Samples s(301, 1100, cmyk ? 4 : channels);
        std::vector<BYTE> file = Encode(false, s.Raw(cmyk), none, 1);
        Decoded d;
        ASSERT_TRUE(Decode(file, cmyk, &d)) << channels;
        ExpectSame(s, d, cmyk);
    }
}

TEST_F(Codecs, MetadataRoundTripsThroughPngTiffAndJpeg)
{
    Samples s(40, 30, 3);
    // A JPEG segment holds less than 64 KB, so the small profile fits in one while 150000 bytes
    // have to be split over three and joined again when read.
    for (size_t profile : {(size_t)3144, (size_t)150000}) {
        Metadata m = SomeMetadata(profile);
        std::vector<std::vector<BYTE>> files = {Encode(true, s.Raw(), m, 2),
                                                Encode(false, s.Raw(), m, 1)};
        // A JPEG from WIC, with our segments put in.
        std::vector<BYTE> jpeg;
        {
            IWICImagingFactory *factory = NULL;
            CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER,
                             IID_IWICImagingFactory, (void **)&factory);
            IStream *stream = MemoryStream();
            IWICBitmapEncoder *encoder = NULL;
            IWICBitmapFrameEncode *frame = NULL;
            IPropertyBag2 *options = NULL;
            // The samples are in R, G, B order, so the colours come out swapped. That does no harm
            // here, since this test compares metadata and no pixels.
            WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
            ASSERT_HRESULT_SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatJpeg, NULL, &encoder));
            encoder->Initialize(stream, WICBitmapEncoderNoCache);
            encoder->CreateNewFrame(&frame, &options);
            frame->Initialize(options);
            frame->SetSize(40, 30);
            frame->SetResolution(300, 150);
            frame->SetPixelFormat(&format);
            // 30 rows of 40 * 3 = 120 bytes make 3600 in all.
            ASSERT_HRESULT_SUCCEEDED(frame->WritePixels(30, 120, 3600, (BYTE *)s.rows.data()));
            // WIC wants the frame committed before the encoder, and the JPEG is whole only after
            // both, so the bytes are read after them.
            frame->Commit();
            encoder->Commit();
            StreamBytes(stream, &jpeg);
            for (IUnknown *u : {(IUnknown *)options, (IUnknown *)frame, (IUnknown *)encoder,
                                (IUnknown *)stream, (IUnknown *)factory})
                u->Release();
        }
        files.push_back(JpegWithMetadata(jpeg, m));
        // In the messages file 0 is the PNG, 1 the TIFF and 2 the JPEG.
        for (size_t i = 0; i < files.size(); i++) {
            Decoded d;
            ASSERT_TRUE(Decode(files[i], false, &d)) << "file " << i;
            // PNG keeps whole pixels per metre: 300 dpi becomes 11811, which reads back as
            // 299.9994. Adding 0.5 before the cut makes that 300 and not 299.
            EXPECT_EQ(300, (int)(d.dpiX + 0.5)) << "file " << i;
            EXPECT_EQ(150, (int)(d.dpiY + 0.5)) << "file " << i;
            // The platform's decoder has confirmed the resolution; now the host's own reader has
            // to find the profile and orientation as well.
            Metadata got = MetadataOf(files[i]);
            EXPECT_TRUE(got.icc == m.icc) << "file " << i << ", profile of " << profile;
            EXPECT_EQ(6, got.orientation) << "file " << i;
            EXPECT_TRUE(got.hasResolution) << "file " << i;
            EXPECT_EQ(300, (int)(got.dpiX + 0.5)) << "file " << i;
        }
    }
}

// Our one conversion gives what the platform's converters give, where they can.
TEST_F(Codecs, NativeRowsMatchThePlatformsConverters)
{
    const GUID *formats[] = {&GUID_WICPixelFormat24bppBGR, &GUID_WICPixelFormat24bppRGB,
                             &GUID_WICPixelFormat32bppBGR, &GUID_WICPixelFormat32bppBGRA,
                             &GUID_WICPixelFormat32bppRGBA, &GUID_WICPixelFormat48bppRGB,
                             &GUID_WICPixelFormat64bppRGBA, &GUID_WICPixelFormat16bppGray,
                             &GUID_WICPixelFormat8bppGray};
    IWICImagingFactory *factory = NULL;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER,
                                              IID_IWICImagingFactory, (void **)&factory));
    const UINT width = 37, height = 5;
    for (const GUID *format : formats) {
        int type;
        bool alpha;
        ASSERT_TRUE(NativeFormat(*format, &type, &alpha));
        // Rounds the row up to a multiple of 4 bytes: 37 pixels of 24 bits take 111 bytes and get
        // a stride of 112. The odd width makes sure that there is padding to skip.
        UINT stride = (width * NativeBits(*format) / 8 + 3) & ~3u;
        // Used here as a plain byte buffer: the stride is passed as the width with one channel, so
        // the padding is filled as well and shows if it is read as pixels.
        Samples s((int)stride, (int)height, 1);
        IWICBitmap *bitmap = NULL;
        IWICBitmapSource *converted = NULL;
        ASSERT_HRESULT_SUCCEEDED(factory->CreateBitmapFromMemory(
            width, height, *format, stride, stride * height, s.rows.data(), &bitmap));
        // Type 0 is grey and is compared as one byte per pixel. The others go to BGRA, so that
        // colour and alpha can be checked together.
        const GUID &target = type == 0 ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat32bppBGRA;
        UINT bytes = type == 0 ? 1 : 4;
        std::vector<BYTE> want(width * height * bytes);
        HRESULT hr = WICConvertBitmapSource(target, bitmap, &converted);
        if (SUCCEEDED(hr))
            hr = converted->CopyPixels(NULL, width * bytes, (UINT)want.size(), want.data());
        if (converted)
            converted->Release();
        bitmap->Release();
        if (FAILED(hr))
            continue;   // the platform cannot: ours is the only way
        std::vector<BYTE> pixels(width * height * (type == 0 ? 1 : 3)), a(width * height);
        RowsFromNative(*format, s.rows.data(), stride, width, height, pixels.data(), a.data());
        for (UINT i = 0; i < width * height; i++) {
            if (type == 0) {
                ASSERT_EQ(want[i], pixels[i]) << "grey pixel " << i;
                continue;
            }
            // The platform's pixel is B, G, R, A in 4 bytes and ours R, G, B in 3 with the alpha
            // in its own plane, hence the two strides and the crossed indexes.
            const BYTE *w = &want[4 * i], *p = &pixels[3 * i];
            ASSERT_TRUE(w[2] == p[0] && w[1] == p[1] && w[0] == p[2]) << "pixel " << i;
            // Formats without alpha are left out, so what RowsFromNative puts in the alpha plane
            // for them is not tested.
            if (alpha) {
                ASSERT_EQ(w[3], a[i]) << "alpha " << i;
            }
        }
    }
    factory->Release();
}

}   // namespace
