// What the reference host guarantees about files, through its real
// executable: long paths and names Win32 would rename, temporary files no
// other run can take, the true reason for every input it refuses, metadata
// carried from IN to OUT, and damaged files of every format.
#include <gtest/gtest.h>
#include <zlib.h>
#include <algorithm>
#include <array>
#include <string>

#include "host/fxhost/core/status.h"
#include "host/fxhost/core/paths.h"
#include "host/fxhost/core/tempname.h"
#include "host/fxhost/files/files.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/encoders.h"
#include "host/fxhost/testkit/encoded.h"
#include "host/fxhost/testkit/images.h"

namespace {

// No quotes are escaped, so the text must hold none. A path ending in a backslash must not be
// passed either, since that backslash would escape the closing quote when the command line is
// split.
std::wstring Quote(const std::wstring &s)
{
    return L"\"" + s + L"\"";
}

// The prefix turns off Win32 path parsing: the MAX_PATH limit, the stripping of trailing dots and
// spaces, and the device names no longer apply. In return the path must be absolute and use
// backslashes, because nothing normalizes it.
std::wstring Long(const std::wstring &path)
{
    return L"\\\\?\\" + path;
}

// Directories count as existing too. The check goes through Long, so "victim.png." is looked up
// under exactly that name and is not answered by "victim.png".
bool Exists(const std::wstring &path)
{
    return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// CREATE_ALWAYS empties a file that is already there, and a short write counts as failure, so true
// means the file holds exactly these bytes.
bool WriteBytes(const std::wstring &path, const std::string &bytes)
{
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD wrote = 0;
    bool ok = file != INVALID_HANDLE_VALUE &&
              WriteFile(file, bytes.data(), (DWORD)bytes.size(), &wrote, NULL) && wrote == bytes.size();
    CloseHandle(file);
    return ok;
}

// A file that cannot be opened gives an empty string, the same as an empty file. Comparing the
// result with kKeep therefore also fails when the file has vanished.
std::string ReadBytes(const std::wstring &path)
{
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              0, NULL);
    std::string bytes;
    char chunk[65536];
    DWORD got;
    while (file != INVALID_HANDLE_VALUE && ReadFile(file, chunk, sizeof chunk, &got, NULL) && got)
        bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

// The names in a folder, sorted.
std::vector<std::wstring> Listing(const std::wstring &folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    // The pattern is appended directly, so the folder must end in a backslash. A folder that
    // cannot be searched gives an empty list.
    HANDLE search = FindFirstFileW(Long(folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do
            if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L".."))
                names.push_back(found.cFileName);
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // The order of enumeration depends on the file system; sorting lets the tests compare the
    // result with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Counts line ends, so a last line without one is not counted. The tests expect 1 for a refusal,
// which is a message on a single finished line.
int Lines(const std::string &text)
{
    return (int)std::count(text.begin(), text.end(), '\n');
}

// This text is no image in a format used here, so finding these exact bytes afterwards shows that
// a run left the file alone.
const std::string kKeep = "an existing file that must stay as it is";

// ---- paths ----

TEST(HostFiles, LongPathsWorkWholeAndAreNeverCut)
{
    std::wstring folder = TempFolder();
    std::wstring deep = folder;
    for (int i = 0; i < 3; i++) {
        // Each level is one letter repeated 90 times, p, q, then r, which fits the 255 characters
        // a single name may have. Three levels add 3 * 91 = 273 characters, past MAX_PATH (260)
        // however short the temporary folder is.
        deep += std::wstring(90, (wchar_t)(L'p' + i)) + L"\\";
        CreateDirectoryW(Long(deep).c_str(), NULL);
    }
    ASSERT_GT(deep.size(), (size_t)MAX_PATH);
    Picture in = MakePicture(12, 9, 3, 5);
    ASSERT_TRUE(WritePng(folder + L"in.png", in));
    // The picture is written under the short path first and its bytes are then copied, so only the
    // helpers that use Long touch the deep folder.
    ASSERT_TRUE(WriteBytes(deep + L"in.png", ReadBytes(folder + L"in.png")));
    for (const wchar_t *ext : {L".png", L".tif", L".jpg", L".bmp"}) {
        std::wstring out = deep + L"out" + ext;
        HostRun run = RunHost(Quote(deep + L"in.png") + L" " + Quote(out) + L" --quiet");
        EXPECT_EQ(0u, run.status) << ext << ": " << run.err;
        EXPECT_TRUE(Exists(out)) << ext;
    }
    // The full listing also catches a temporary file left behind or an output stored under a
    // shortened name, which the checks by name would miss.
    std::vector<std::wstring> want = {L"in.png", L"out.bmp", L"out.jpg", L"out.png", L"out.tif"};
    EXPECT_EQ(want, Listing(deep));
}

TEST(HostFiles, NamesWin32WouldRenameReachTheFileTheyName)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(10, 8, 1, 3);
    ASSERT_TRUE(WritePng(folder + L"in.png", in));
    ASSERT_TRUE(WriteBytes(folder + L"victim.png", kKeep));
    ASSERT_TRUE(WriteBytes(folder + L"aux.png", ReadBytes(folder + L"in.png")));
    // Ordinary Win32 parsing would turn the first two outputs into victim.png, take aux, con and
    // nul for devices, and could read "a:b.png" as a stream of a file named a. Each must instead
    // become a file of its own.
    const struct {
        const wchar_t *in, *out;
    } rows[] = {
        {L"in.png", L"victim.png."}, {L"in.png", L"victim.png "}, {L"aux.png", L"con.png"},
        {L"in.png", L"nul.tif"},     {L"in.png", L"a:b.png"},
    };
    for (const auto &r : rows) {
        HostRun run = RunHost(Quote(folder + r.in) + L" " + Quote(folder + r.out) + L" --quiet");
        EXPECT_EQ(0u, run.status) << r.in << " -> " << r.out << ": " << run.err;
        Picture out;
        EXPECT_TRUE(Exists(folder + r.out)) << r.out;
    }
    EXPECT_EQ(kKeep, ReadBytes(folder + L"victim.png"));
    // Names no Windows program can hold are refused before anything is written.
    for (const wchar_t *name : {L"q?m.png", L"s*r.png"}) {
        HostRun run = RunHost(Quote(folder + L"in.png") + L" " + Quote(folder + name));
        EXPECT_EQ(2u, run.status) << name;
        EXPECT_NE(std::string::npos, run.err.find("cannot name")) << run.err;
        EXPECT_EQ(1, Lines(run.err)) << run.err;
        // The same name is now the input, which must be refused with the same words. Its output
        // x.png is absent from the final listing, so nothing may have been created for it.
        run = RunHost(Quote(folder + name) + L" " + Quote(folder + L"x.png"));
        EXPECT_EQ(2u, run.status) << name;
        EXPECT_NE(std::string::npos, run.err.find("cannot name")) << run.err;
    }
    // The order is by character code: "victim.png" comes first as the shorter string, then the one
    // ending in a space (0x20), then the one ending in a dot (0x2E).
    std::vector<std::wstring> want = {L"a:b.png", L"aux.png",    L"con.png",     L"in.png",
                                      L"nul.tif", L"victim.png", L"victim.png ", L"victim.png."};
    EXPECT_EQ(want, Listing(folder));
}

// The names in the folder of the temporary files' form.
std::vector<std::wstring> TempFilesIn(const std::wstring &folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Long(folder + TEMP_NAME_PATTERN).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// A file of the temporary files' form that is there before the run (another
// run's, or one a crash left) belongs to someone else: it is neither taken
// nor overwritten, and the run leaves no temporary file of its own.
TEST(HostFiles, TheTemporaryFileIsNewAndUnique)
{
    std::wstring folder = TempFolder();
    ASSERT_TRUE(WritePng(folder + L"in.png", MakePicture(30, 20, 3, 8)));
    std::wstring out = folder + L"out.png";
    wchar_t squat[40];
    TempFileName(squat, 40, 0, 0);
    ASSERT_TRUE(WriteBytes(folder + squat, kKeep));
    HostRun run = RunHost(Quote(folder + L"in.png") + L" " + Quote(out) + L" --quiet");
    EXPECT_EQ(0u, run.status) << run.err;
    EXPECT_EQ(kKeep, ReadBytes(folder + squat));
    Picture got;
    EXPECT_TRUE(ReadPicture(out, 3, &got));
    EXPECT_EQ(std::vector<std::wstring>{squat}, TempFilesIn(folder));
    EXPECT_EQ(3u, Listing(folder).size());
}

// ---- inputs refused for their true reason ----

// A PNG of the given header and an IDAT of no rows: enough for the decoder
// to report the size.
std::string PngHeaderOnly(unsigned width, unsigned height, int bits, int colour)
{
    // PNG stores its numbers with the high byte first, so 30000 (0x7530) becomes 00 00 75 30.
    auto be32 = [](unsigned v) {
        return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    };
    // The length counts the data alone, while the checksum covers the type and the data. A wrong
    // checksum could get the file refused as damaged before its size is looked at.
    auto chunk = [&](const char *type, const std::string &data) {
        std::string body = std::string(type, 4) + data;
        return be32((unsigned)data.size()) + body +
               be32((unsigned)crc32(0, (const Bytef *)body.data(), (uInt)body.size()));
    };
    // The three zeros are the compression method, the filter method and no interlacing, which
    // complete the 13 bytes of this chunk.
    std::string ihdr = be32(width) + be32(height) + std::string{(char)bits, (char)colour, 0, 0, 0};
    // The lengths are given outright because the IDAT data contains zero bytes, at which a plain C
    // string would end.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
           chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", "");
}

// A little-endian TIFF of one strip with the given tags (tag, type, value).
std::string TiffWith(const std::vector<std::array<unsigned, 4>> &tags, const std::string &strip)
{
    auto le16 = [](unsigned v) { return std::string{(char)v, (char)(v >> 8)}; };
    auto le32 = [&](unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); };
    // Counts the 8-byte header, the 2-byte tag count, 12 bytes a tag, the 4-byte link to the next
    // directory and 8 bytes of sample sizes. With nine tags the strip begins at 8 + 2 + 108 + 4 +
    // 8 = 130.
    unsigned dataAt = 8 + 2 + 12 * (unsigned)tags.size() + 4 + 8;
    std::string t = "II" + le16(42) + le32(8) + le16((unsigned)tags.size());
    for (const auto &e : tags) {
        // Two values are placeholders: 0xFFFFFFFF becomes the offset of the strip and 0xFFFFFFFE
        // that of the sample sizes 8 bytes before it, 130 and 122 with nine tags. Neither can be
        // used as a literal tag value.
        unsigned value = e[3] == 0xFFFFFFFF ? dataAt : e[3] == 0xFFFFFFFE ? dataAt - 8 : e[3];
        // The four numbers of a tag are its number, type, count and value. A single 16-bit value
        // (type 3) fills the first two bytes of the field and is padded with zeros; others take
        // all four bytes, as a number or an offset.
        t += le16(e[0]) + le16(e[1]) + le32(e[2]) + (e[1] == 3 && e[2] == 1 ? le16(value) + le16(0) : le32(value));
    }
    // The first zero says that no directory follows. The sample sizes are written even when no tag
    // points at them, because dataAt counts their 8 bytes in either case.
    t += le32(0) + le16(16) + le16(16) + le16(16) + le16(16);   // four 16-bit samples
    return t + strip;
}

// Headers of each format that state a size of 30000 by 30000, and no pixels.
std::string BmpHeaderOnly(unsigned width, unsigned height)
{
    auto le = [](unsigned v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; i++)
            s += (char)(v >> (8 * i));
        return s;
    };
    // The pixel offset 54 is the 14-byte file header plus the 40-byte information header. The 24
    // zero bytes fill the rest of the latter, including a compression of 0, so the file ends just
    // where its pixels should begin.
    return "BM" + le(54, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(width, 4) + le(height, 4) +
           le(1, 2) + le(24, 2) + std::string(24, '\0');
}

std::string JpegHeaderOnly(unsigned width, unsigned height)
{
    // The segment length 17 counts itself (2), the sample precision (1), height and width (4), the
    // component count (1) and three bytes for each of the 3 components. JPEG puts the height
    // before the width.
    std::string sof = {(char)0xFF, (char)0xC0, 0, 17, 8, (char)(height >> 8), (char)height,
                       (char)(width >> 8), (char)width, 3};
    for (char id = 1; id <= 3; id++)
        sof += std::string{id, 0x11, 0};
    return std::string("\xff\xd8", 2) + sof + std::string("\xff\xd9", 2);
}

TEST(HostFiles, EveryRefusedInputSaysWhatItIs)
{
    std::wstring folder = TempFolder();
    ASSERT_TRUE(WriteBytes(folder + L"huge.png", PngHeaderOnly(50000, 50000, 8, 2)));
    ASSERT_TRUE(WriteBytes(folder + L"huge.jpg", JpegHeaderOnly(50000, 50000)));
    // Every format that streams (PNG, JPEG, BMP, TIFF of any layout, large
    // compressed strips too) goes in bands up to 2000 megapixels.
    ASSERT_TRUE(WriteBytes(folder + L"huge.bmp", BmpHeaderOnly(50000, 50000)));
    ASSERT_TRUE(WriteBytes(folder + L"strip.tif",
                           TiffWith({{256, 3, 1, 50000}, {257, 3, 1, 50000}, {258, 3, 1, 8},
                                     {259, 3, 1, 5}, {262, 3, 1, 1}, {273, 4, 1, 0xFFFFFFFF},
                                     {277, 3, 1, 1}, {278, 3, 1, 40000}, {279, 4, 1, 16}},
                                    std::string(16, '\0'))));
    for (unsigned side : {20000u, 50000u})
        ASSERT_TRUE(WriteBytes(folder + L"huge" + std::to_wstring(side) + L".tif",
                               TiffWith({{256, 3, 1, side}, {257, 3, 1, side}, {258, 3, 1, 8},
                                         {259, 3, 1, 1}, {262, 3, 1, 1}, {273, 4, 1, 0xFFFFFFFF},
                                         {277, 3, 1, 1}, {278, 3, 1, 1}, {279, 4, 1, side}},
                                        std::string(16, '\0'))));
    ASSERT_TRUE(WriteBytes(folder + L"zstd.tif",
                           TiffWith({{256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8},
                                     {259, 3, 1, 50000}, {262, 3, 1, 1}, {273, 4, 1, 0xFFFFFFFF},
                                     {277, 3, 1, 1}, {278, 3, 1, 2}, {279, 4, 1, 8}},
                                    std::string("\xff\xd8\xff\xd9\0\0\0\0", 8))));
    CreateDirectoryW((folder + L"dir.png").c_str(), NULL);
    const struct {
        std::wstring in;
        const wchar_t *options;
        const char *says;
    } rows[] = {
        {folder + L"huge.png", L"", "50000x50000 pixels (2500.0 megapixels), too large"},
        {folder + L"huge.jpg", L"", "50000x50000 pixels (2500.0 megapixels), too large"},
        {folder + L"huge.bmp", L"", "50000x50000 pixels (2500.0 megapixels), too large"},
        {folder + L"huge50000.tif", L"", "50000x50000 pixels (2500.0 megapixels), too large"},
        {folder + L"strip.tif", L"", "50000x50000 pixels (2500.0 megapixels), too large"},
        // A run that watches the one call holds the image whole: 240 megapixels at most.
        {folder + L"huge20000.tif", L" --progress-range 0,1,1",
         "20000x20000 pixels (400.0 megapixels), too large"},
        {folder + L"zstd.tif", L"", "not supported: a TIFF with Zstd compression (50000)"},
        {L"/dev/zero", L"", "is a device"},
        {L"/dev/null", L"", "is a device"},
        {folder + L"dir.png", L"", "is a directory"},
        {folder + L"missing.png", L"", "does not exist"},
    };
    for (const auto &r : rows) {
        HostRun run = RunHost(Quote(r.in) + L" " + Quote(folder + L"out.png") + r.options);
        EXPECT_EQ(2u, run.status) << r.in;
        EXPECT_NE(std::string::npos, run.err.find(r.says))
            << r.in << "\n  expected: " << r.says << "\n  got: " << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("damaged")) << run.err;
        EXPECT_EQ(1, Lines(run.err)) << run.err;
    }
    EXPECT_FALSE(Exists(folder + L"out.png"));
}

// CMYK of 16 bits a sample, which the platform converts to nothing else:
// read as it is, the high byte of each sample.
TEST(HostFiles, SixteenBitCmykIsRead)
{
    std::wstring folder = TempFolder();
    Picture cmyk = MakePicture(5, 4, 4, 21);
    std::string strip;
    // The low byte is the high byte with some bits flipped, so the two always differ. A host that
    // took the wrong byte of a sample could not match the model.
    for (BYTE v : cmyk.data)
        strip += std::string{(char)(v ^ 0x5A), (char)v};   // little-endian: the low byte first
    // The strip length is 5 * 4 pixels * 4 samples * 2 bytes = 160. The sample sizes do not fit in
    // the tag's four bytes, so it points at the four 16s written by TiffWith.
    ASSERT_TRUE(WriteBytes(folder + L"cmyk16.tif",
                           TiffWith({{256, 3, 1, 5}, {257, 3, 1, 4}, {258, 3, 4, 0xFFFFFFFE},
                                     {259, 3, 1, 1}, {262, 3, 1, 5}, {273, 4, 1, 0xFFFFFFFF},
                                     {277, 3, 1, 4}, {278, 3, 1, 4}, {279, 4, 1, 160}},
                                    strip)));
    HostRun run = RunHost(Quote(folder + L"cmyk16.tif") + L" " + Quote(folder + L"out.tif") +
                          L" --depth 9 --quiet");
    ASSERT_EQ(0u, run.status) << run.err;
    Picture out;
    ASSERT_TRUE(ReadPicture(folder + L"out.tif", 4, &out));
    // The right and bottom edges are inclusive: a picture of 5 by 4 gives 0, 0, 4, 3. The 9 passed
    // to the model must stay equal to --depth above.
    RECT whole = {0, 0, cmyk.width - 1, cmyk.height - 1};
    EXPECT_TRUE(ModelEngrave(cmyk, 2, 9, whole).data == out.data);
}

// A grey picture's samples packed at 1, 2, 4 or 16 bits a sample, rows padded
// to whole bytes; 16 bits as 257 * v, whose high byte is v in either order.
std::vector<BYTE> PackGrey(const Picture &grey, int bits, size_t *rowBytes)
{
    *rowBytes = ((size_t)grey.width * bits + 7) / 8;
    std::vector<BYTE> rows(*rowBytes * grey.height);
    for (int y = 0; y < grey.height; y++)
        for (int x = 0; x < grey.width; x++) {
            BYTE v = grey.At(x, y)[0];
            BYTE *row = &rows[(size_t)y * *rowBytes];
            if (bits == 16) {
                row[2 * x] = v, row[2 * x + 1] = v;
            } else {
                int per = 8 / bits, shift = 8 - bits * (x % per + 1);
                row[x / per] |= (BYTE)((v >> (8 - bits)) << shift);
            }
        }
    return rows;
}

// A grey PNG or TIFF of that depth, written by libpng or libtiff.
bool WriteGrey(const std::wstring &path, bool tiff, int bits, const Picture &grey)
{
    size_t rowBytes;
    std::vector<BYTE> rows = PackGrey(grey, bits, &rowBytes);
    return tiff ? WriteGreyTiff(path, grey.width, grey.height, bits, rows.data(), rowBytes)
                : WriteGreyPng(path, grey.width, grey.height, bits, rows.data(), rowBytes);
}

TEST(HostFiles, GreyOfEveryDepthIsRead)
{
    std::wstring folder = TempFolder();
    const struct {
        const wchar_t *name;
        bool tiff;
        int bits;
    } rows[] = {
        {L"g1.png", false, 1}, {L"g2.png", false, 2},  {L"g4.png", false, 4},
        {L"g16.png", false, 16}, {L"g1.tif", true, 1}, {L"g16.tif", true, 16},
    };
    for (const auto &r : rows) {
        Picture grey = MakePicture(19, 11, 1, r.bits);
        // What the file holds, as 8-bit grey: the top bits repeated.
        for (BYTE &v : grey.data) {
            int top = v >> (8 - (r.bits < 8 ? r.bits : 8));
            v = r.bits >= 8 ? v : (BYTE)(top * 255 / ((1 << r.bits) - 1));
        }
        ASSERT_TRUE(WriteGrey(folder + r.name, r.tiff, r.bits, grey)) << r.name;
        HostRun run = RunHost(Quote(folder + r.name) + L" " + Quote(folder + L"out.png") +
                              L" --depth 7 --quiet");
        ASSERT_EQ(0u, run.status) << r.name << ": " << run.err;
        Picture out;
        ASSERT_TRUE(ReadPicture(folder + L"out.png", 1, &out));
        RECT whole = {0, 0, grey.width - 1, grey.height - 1};
        Picture want = ModelEngrave(grey, 2, 7, whole);
        EXPECT_TRUE(want.data == out.data) << r.name;
    }
}

// ---- metadata ----

Metadata MetadataOf(const std::wstring &path)
{
    // A file that cannot be opened yields the metadata as constructed, without an error, so the
    // caller's comparisons have to reveal it.
    Metadata m;
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        ReadMetadata(file, &m);
        CloseHandle(file);
    }
    return m;
}

TEST(HostFiles, ProfileOrientationAndResolutionAreCarried)
{
    std::string profile = ReadBytes(L"Z:\\usr\\share\\color\\icc\\compatibleWithAdobeRGB1998.icc");
    if (profile.empty())
        GTEST_SKIP() << "no ICC profile at /usr/share/color/icc (install icc-profiles-free)";
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    std::wstring folder = TempFolder();
    Picture in = MakePicture(24, 16, 3, 11);
    Metadata m;
    m.icc.assign(profile.begin(), profile.end());
    m.orientation = 6;
    m.hasResolution = true;
    m.dpiX = 300;
    m.dpiY = 200;
    // The inputs: a PNG and a TIFF of ours, a JPEG converted from the PNG.
    for (const wchar_t *name : {L"in.png", L"in.tif"}) {
        TestStream *stream = MemoryStream();
        RawImage raw = {in.width, in.height, 3, false, in.data.data()};
        ASSERT_TRUE(name[4] == L'p' ? WritePngFile(stream, raw, m, 1) : WriteTiffFile(stream, raw, m));
        std::vector<BYTE> bytes;
        StreamBytes(stream, &bytes);
        stream->Release();
        ASSERT_TRUE(WriteBytes(folder + name, std::string(bytes.begin(), bytes.end())));
    }
    HostRun run = RunHost(Quote(folder + L"in.png") + L" " + Quote(folder + L"in.jpg") + L" --quiet");
    ASSERT_EQ(0u, run.status) << run.err;
    for (const wchar_t *in : {L"in.png", L"in.tif", L"in.jpg"})
        for (const wchar_t *ext : {L"png", L"tif", L"jpg"}) {
            std::wstring out = folder + L"out." + ext;
            run = RunHost(Quote(folder + in) + L" " + Quote(out) + L" --quiet");
            ASSERT_EQ(0u, run.status) << run.err;
            Metadata got = MetadataOf(out);
            std::wstring what = std::wstring(in) + L" to " + ext;
            EXPECT_TRUE(got.icc == m.icc) << what << ": profile of " << got.icc.size() << " bytes";
            EXPECT_EQ(6, got.orientation) << what;
            EXPECT_EQ(300, (int)(got.dpiX + 0.5)) << what;
            EXPECT_EQ(200, (int)(got.dpiY + 0.5)) << what;
        }
    // An RGB profile does not describe grey pixels: the grey result goes without it.
    run = RunHost(Quote(folder + L"in.png") + L" " + Quote(folder + L"grey.png") +
                  L" --mode grey --quiet");
    ASSERT_EQ(0u, run.status) << run.err;
    Metadata grey = MetadataOf(folder + L"grey.png");
    EXPECT_TRUE(grey.icc.empty()) << "profile of " << grey.icc.size() << " bytes";
    EXPECT_EQ(6, grey.orientation);
    run = RunHost(L"--help");
    EXPECT_NE(std::string::npos, run.out.find("colour profile")) << run.out;
    CoUninitialize();
}

// ---- damaged files ----

TEST(HostFiles, DamagedFilesOfEveryFormatFailCleanly)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(33, 21, 3, 17);
    ASSERT_TRUE(WritePng(folder + L"base.png", in));
    const wchar_t *formats[] = {L"png", L"jpg", L"tif", L"bmp"};
    std::vector<std::string> bases;
    for (const wchar_t *ext : formats) {
        std::wstring name = folder + L"base." + ext;
        // The PNG exists already; the host converts it to the other three formats, so those runs
        // must succeed before there is anything to damage.
        if (wcscmp(ext, L"png")) {
            HostRun run = RunHost(Quote(folder + L"base.png") + L" " + Quote(name) + L" --quiet");
            ASSERT_EQ(0u, run.status) << run.err;
        }
        bases.push_back(ReadBytes(name));
    }
    for (const wchar_t *ext : formats)
        DeleteFileW((folder + L"base." + ext).c_str());
    // A folder of its own holds only the input and output of the current run, which lets the
    // listing below reveal stray files by their number.
    std::wstring work = folder + L"work\\";
    CreateDirectoryW(work.c_str(), NULL);
    // A fixed seed makes each run of the test damage the same bytes, so a failure can be repeated.
    // The multiplication may overflow, which for unsigned numbers simply wraps.
    unsigned seed = 12345;
    int failures = 0;
    for (size_t f = 0; f < bases.size(); f++)
        for (int m = 0; m < 12; m++) {
            std::string bytes = bases[f];
            seed = seed * 1103515245u + 12345u;
            if (m < 4) {
                // Mutations 0 to 3 keep one to four sixths of the file: 600 bytes would become
                // 100, 200, 300 and 400.
                bytes.resize(bytes.size() * (m + 1) / 6);   // truncated
            } else {
                // Mutations 4 to 7 change one byte and 8 to 11 make eight changes.
                for (int k = 0; k < (m < 8 ? 1 : 8); k++) {   // bytes changed
                    seed = seed * 1103515245u + 12345u;
                    // Odd mutations aim at the first 64 bytes, where headers lie, and even ones
                    // anywhere in the file. The shift leaves out the lowest bits of the generator,
                    // which repeat after a short cycle.
                    size_t at = m % 2 ? (seed >> 8) % (bytes.size() < 64 ? bytes.size() : 64)
                                      : (seed >> 8) % bytes.size();
                    // The mask is an odd number from 1 to 255 and never 0, so a change always
                    // alters the byte it hits.
                    bytes[at] = (char)(bytes[at] ^ (1 + (seed & 0xFE)));
                }
            }
            std::wstring inName = work + L"in." + formats[f];
            // The output takes the next format in the list, with BMP wrapping round to PNG, so
            // input and output never share a name.
            std::wstring out = work + L"out." + formats[(f + 1) % 4];
            ASSERT_TRUE(WriteBytes(inName, bytes));
            ASSERT_TRUE(WriteBytes(out, kKeep));
            HostRun run = RunHost(Quote(inName) + L" " + Quote(out) + L" --quiet");
            std::wstring what = std::wstring(formats[f]) + L" mutation " + std::to_wstring(m);
            // Changed bytes may still leave a readable picture, so success is accepted as well; a
            // crash or another status is not.
            EXPECT_TRUE(run.status == 0 || run.status == 2) << what << ": status " << run.status;
            if (run.status != 0) {
                failures++;
                EXPECT_EQ(1, Lines(run.err)) << what << ": " << run.err;
                // A refused run must leave the earlier output byte for byte as it was.
                EXPECT_EQ(kKeep, ReadBytes(out)) << what;
            }
            EXPECT_EQ(2u, Listing(work).size()) << what;
            // Both files go before the next round, since the next format uses other names and
            // leftovers would raise the count above two.
            DeleteFileW(out.c_str());
            DeleteFileW(inName.c_str());
        }
    // Four truncations in each of four formats make 16; the runs with changed bytes may add to
    // that.
    EXPECT_GE(failures, 16);   // every truncation at least
}

}   // namespace
