// The reference host through its real executable and the real plug-in:
// results against the model, the rectangle, parameter texts, progress, stop,
// bad input and the registry.
#include <gtest/gtest.h>
#include <stdio.h>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "host/fxhost/core/tempname.h"
#include "host/fxhost/testkit/images.h"

namespace {

// Each wide character is cut down to a char, so only ASCII text survives. That is enough for
// options and file names, but some tests compare the result with host output, so a module path
// with other letters would not match there.
std::string Narrow(const std::wstring &w)
{
    return std::string(w.begin(), w.end());
}

// Adds the quotes and escapes nothing. A text ending in a backslash would turn the closing quote
// into a literal one under the Windows argument rules, so pass a file or directory name, not a
// bare folder with its trailing separator.
std::wstring Quote(const std::wstring &s)
{
    return L"\"" + s + L"\"";
}

// The first pixel where two pictures differ, as a message; empty when equal.
std::string Difference(const Picture &want, const Picture &got)
{
    // This has to come first: the loops below index both pictures with the bounds of the expected
    // one. The message shows width and height only, so two equal sizes in it mean that the bytes a
    // pixel differ.
    if (want.width != got.width || want.height != got.height || want.bytes != got.bytes)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) +
               ", expected " + std::to_string(want.width) + "x" + std::to_string(want.height);
    // Rows, then columns, then bytes, so the pixel reported is the topmost and then the leftmost
    // one. std::to_string promotes a BYTE to int and prints it as a number.
    for (int y = 0; y < want.height; y++)
        for (int x = 0; x < want.width; x++)
            for (int i = 0; i < want.bytes; i++)
                if (want.At(x, y)[i] != got.At(x, y)[i])
                    return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") byte " +
                           std::to_string(i) + ": expected " + std::to_string(want.At(x, y)[i]) +
                           ", got " + std::to_string(got.At(x, y)[i]);
    return "";
}

// Right and bottom are the last column and row, not one past them as is usual for a RECT: a 23x17
// picture gives 0,0,22,16. ModelEngrave and --rect are used with the same inclusive meaning.
RECT WholeOf(const Picture &p)
{
    RECT r = {0, 0, p.width - 1, p.height - 1};
    return r;
}

// Runs fxhost.exe on IN and OUT with the extra arguments and reads OUT back
// with the given bytes a pixel; a failure says which of the two went wrong.
::testing::AssertionResult RunAndRead(const std::wstring &in, const std::wstring &out,
                                      const std::wstring &extra, int bytes, Picture *got)
{
    // The extra text goes in unquoted because it may hold several options; a value that needs
    // quotes must bring its own.
    HostRun run = RunHost(Quote(in) + L" " + Quote(out) + (extra.empty() ? L"" : L" " + extra));
    if (run.status != 0)
        return ::testing::AssertionFailure()
               << "status " << run.status << " with \"" << Narrow(extra) << "\": " << run.err;
    // Reached only after status 0. The read does not prove that this run wrote the file, so a
    // caller that reuses an output name should delete the old file between runs.
    if (!ReadPicture(out, bytes, got))
        return ::testing::AssertionFailure() << Narrow(out) << " not read as " << bytes
                                             << " bytes a pixel";
    return ::testing::AssertionSuccess();
}

// One run and what it has to mean: the options as typed, and the direction index and depth the
// model must be given to reach the same pixels.
struct Golden {
    int bytes;
    const wchar_t *options;
    int direction, depth;
};

TEST(Fxhost, ResultsMatchTheModel)
{
    // The rows mix names, an index, the --option=value form and --params. Empty options must act
    // as direction 2 and depth 11, and "--depth 5" alone must keep direction 2, so changing a
    // default in the host breaks these rows and the later tests that pass 2, 11.
    const Golden rows[] = {
        {1, L"", 2, 11},
        {1, L"--direction upper-left --depth 20", 0, 20},
        {1, L"--direction down --depth 1", 6, 1},
        {3, L"--direction 4 --depth 25", 4, 25},
        {3, L"--direction=lower-right --depth=14", 7, 14},
        {3, L"--params=\"0 20\"", 0, 20},
        {3, L"--depth 5", 2, 5},
        {4, L"--direction left --depth 18", 3, 18},
        {4, L"--direction up --depth 9", 1, 9},
    };
    std::wstring folder = TempFolder();
    for (const Golden &g : rows) {
        Picture in = MakePicture(23, 17, g.bytes, g.direction * 31 + g.depth);
        // Four bytes a pixel means CMYK, which PNG cannot store, so those rows go in and out as
        // TIFF.
        std::wstring src = folder + (g.bytes == 4 ? L"in.tif" : L"in.png");
        std::wstring dst = folder + (g.bytes == 4 ? L"out.tif" : L"out.png");
        ASSERT_TRUE(g.bytes == 4 ? WriteCmykTiff(src, in) : WritePng(src, in));
        Picture out;
        ASSERT_TRUE(RunAndRead(src, dst, L"--checked " + std::wstring(g.options), g.bytes, &out));
        EXPECT_EQ("", Difference(ModelEngrave(in, g.direction, g.depth, WholeOf(in)), out))
            << g.bytes << " bytes a pixel, " << Narrow(g.options);
        // The next row may use the same output name; without the delete, a run that reported
        // success but wrote nothing would be judged by this row's picture.
        DeleteFileW(dst.c_str());
    }
}

TEST(Fxhost, OutsideTheRectangleNothingChanges)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(20, 12, 3, 9);
    ASSERT_TRUE(WritePng(folder + L"in.png", in));
    Picture out;
    // The rectangle covers columns 3 to 15 and rows 2 to 9, both ends included, so 13 by 8 pixels
    // of the 20 by 12. The comparison still walks the whole picture, which is how a change outside
    // it would show.
    ASSERT_TRUE(RunAndRead(folder + L"in.png", folder + L"out.png",
                           L"--rect 3,2,15,9 --depth 20 --checked", 3, &out));
    RECT rect = {3, 2, 15, 9};
    EXPECT_EQ("", Difference(ModelEngrave(in, 2, 20, rect), out));
}

// Texts reach the plug-in exactly as given, quotes and tabs included.
TEST(Fxhost, ParameterTextsPassUnchanged)
{
    // The arguments carry their own command-line quotes and are not passed through Quote. In the
    // third row the inner quotes are backslash-escaped, so the plug-in receives "3" 7 with the
    // quotes still in the text.
    const struct {
        const wchar_t *argument;   // as it stands on the command line
        // Values outside the ranges that --direction and --depth accept are meant to come through
        // --params. The tab in "3<tab>7" is skipped, the digits join to 37 and no second token is
        // left, so the depth is 0; in "1-2 3" the minus counts although it stands inside the
        // token, giving -12 and 3.
        int direction, depth;      // what the plug-in makes of it
    } rows[] = {
        {L"\"0 20\"", 0, 20},
        {L"\"  3   7\"", 3, 7},
        {L"\"\\\"3\\\" 7\"", 0, 7},          // "3" 7: a quoted token reads as 0
        {L"\"3\t7\"", 37, 0},               // a tab does not end a token
        {L"\"-2 30\"", -2, 30},
        {L"\"1-2 3\"", -12, 3},
    };
    std::wstring folder = TempFolder();
    Picture in = MakePicture(15, 9, 1, 4);
    ASSERT_TRUE(WritePng(folder + L"in.png", in));
    for (const auto &r : rows) {
        Picture out;
        ASSERT_TRUE(RunAndRead(folder + L"in.png", folder + L"out.png",
                               L"--params " + std::wstring(r.argument), 1, &out));
        EXPECT_EQ("", Difference(ModelEngrave(in, r.direction, r.depth, WholeOf(in)), out))
            << "--params " << Narrow(r.argument);
    }
}

TEST(Fxhost, ProgressAsTheHostSeesIt)
{
    std::wstring folder = TempFolder();
    ASSERT_TRUE(WritePng(folder + L"in.png", MakePicture(6, 4, 3, 1)));
    // There is one report for each engraved row and none after the last, so four rows count 0 to
    // 3. With the range 0,100,500, row r of 4 is reported as r * 100 / 4 out of 500: 0, 25, 50,
    // 75. A rectangle counts its own rows, two for 1,1,4,2.
    const struct {
        const wchar_t *options;
        const char *expect;
    } rows[] = {
        {L"", "progress 0 4 1\nprogress 1 4 1\nprogress 2 4 1\nprogress 3 4 1\n"},
        {L"--progress-range 0,100,500",
         "progress 0 500 1\nprogress 25 500 1\nprogress 50 500 1\nprogress 75 500 1\n"},
        {L"--rect 1,1,4,2", "progress 0 2 1\nprogress 1 2 1\n"},
    };
    for (const auto &r : rows) {
        // --quiet matters here: a normal run also prints a line about the image on stdout, and the
        // trace is compared as the complete output.
        HostRun run = RunHost(Quote(folder + L"in.png") + L" " + Quote(folder + L"out.png") +
                          L" --quiet --trace-progress " + r.options);
        ASSERT_EQ(0u, run.status) << run.err;
        EXPECT_EQ(r.expect, run.out) << Narrow(r.options);
    }
}

TEST(Fxhost, StopThroughTheCallbackWritesNothing)
{
    std::wstring folder = TempFolder();
    ASSERT_TRUE(WritePng(folder + L"in.png", MakePicture(6, 5, 1, 2)));
    // The output exists beforehand, so a host that opened or emptied it before the engraving was
    // complete would be caught, not just one that wrote a full result.
    ASSERT_TRUE(WriteFileBytes(folder + L"out.png", "keep me"));
    HostRun run = RunHost(Quote(folder + L"in.png") + L" " + Quote(folder + L"out.png") +
                      L" --trace-progress --abort-at-call 2");
    EXPECT_EQ(130u, run.status);
    // Calls count from 0: the report for row 2 is still traced, the stop takes effect there, and
    // rows 3 and 4 are never reported.
    EXPECT_EQ("progress 0 5 1\nprogress 1 5 1\nprogress 2 5 1\n", run.out);
    EXPECT_NE(std::string::npos, run.err.find("stopped")) << run.err;
    EXPECT_EQ("keep me", ReadFileBytes(folder + L"out.png"));
}

TEST(Fxhost, BadInputFailsCleanly)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(10, 8, 3, 3);
    const std::wstring good = folder + L"good.png";
    ASSERT_TRUE(WritePng(good, in));
    std::string png = ReadFileBytes(good);
    ASSERT_TRUE(WriteFileBytes(folder + L"truncated.png", png.substr(0, png.size() / 2)));
    ASSERT_TRUE(WriteFileBytes(folder + L"text.png", "this is not a picture\n"));
    ASSERT_TRUE(WriteFileBytes(folder + L"empty.jpg", ""));
    CreateDirectoryW((folder + L"adir").c_str(), NULL);
    CreateDirectoryW((folder + L"adir.png").c_str(), NULL);

    const std::wstring out = folder + L"out.png";
    const struct {
        std::wstring arguments;
        DWORD status;
        const char *says;
    } rows[] = {
        {Quote(folder + L"missing.png") + L" " + Quote(out), 2, "missing.png: does not exist"},
        {Quote(folder + L"truncated.png") + L" " + Quote(out), 2, "truncated.png: is damaged"},
        {Quote(folder + L"text.png") + L" " + Quote(out), 2, "text.png: is not an image file"},
        {Quote(folder + L"empty.jpg") + L" " + Quote(out), 2, "empty.jpg: is not an image file"},
        {Quote(folder + L"adir") + L" " + Quote(out), 2, "adir: is a directory"},
        {Quote(good) + L" " + Quote(folder + L"out.gif"), 2, "out.gif: unknown output type"},
        {Quote(good) + L" " + Quote(folder + L"adir.png"), 2, "adir.png: is a directory"},
        {Quote(good) + L" " + Quote(folder + L"nofolder\\out.png"), 2, "its folder does not exist"},
        {Quote(good) + L" " + Quote(out) + L" --rect 0,0,10,7", 2, "lies outside the 10x8 image"},
        {Quote(good) + L" " + Quote(out) + L" --rect -1,0,5,5", 2, "lies outside"},
        {Quote(good) + L" " + Quote(out) + L" --rect 5,0,4,5", 2, "has a negative size"},
        {Quote(good) + L" " + Quote(out) + L" --rect 1,2,3", 2, "--rect 1,2,3: give LEFT"},
        {Quote(good) + L" " + Quote(out) + L" --frobnicate", 2, "--frobnicate: unknown option"},
        {Quote(good) + L" " + Quote(out) + L" --depth 0", 2, "--depth 0: the depth is"},
        {Quote(good) + L" " + Quote(out) + L" --direction sideways", 2, "not a direction"},
        {Quote(good) + L" " + Quote(out) + L" --params \"1 2\" --depth 3", 2, "cannot be combined"},
        {Quote(good), 2, "no output file given"},
        {Quote(good) + L" " + Quote(out) + L" extra", 2, "extra: one argument too many"},
        {Quote(good) + L" " + Quote(out) + L" --plugin " + Quote(folder + L"none.dll"), 2,
         "none.dll: does not exist"},
        {Quote(good) + L" " + Quote(out) + L" --plugin TQVFRM40.dll", 2,
         "is not an effect plug-in: it has no entry FXQuery"},
        {Quote(good) + L" " + Quote(out) + L" --plugin " + Quote(folder + L"text.png"), 2,
         "cannot be loaded as a plug-in module"},
        // The plug-in loads while IN is read: its failure is still the one told.
        {Quote(folder + L"truncated.png") + L" " + Quote(out) + L" --plugin " +
             Quote(folder + L"none.dll"), 2, "none.dll: does not exist"},
        {Quote(folder + L"text.png") + L" " + Quote(out) + L" --rect 0,0,99,99 --plugin TQVFRM40.dll",
         2, "is not an effect plug-in: it has no entry FXQuery"},
    };
    for (const auto &r : rows) {
        ASSERT_TRUE(WriteFileBytes(out, "keep me"));
        HostRun run = RunHost(r.arguments);
        EXPECT_EQ(r.status, run.status) << Narrow(r.arguments);
        EXPECT_NE(std::string::npos, run.err.find(r.says))
            << Narrow(r.arguments) << "\n  expected a message with: " << r.says
            << "\n  got: " << run.err;
        EXPECT_EQ(1, (int)std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
        EXPECT_EQ("keep me", ReadFileBytes(out)) << Narrow(r.arguments);
        EXPECT_FALSE(FileExists(folder + L"out.gif"));
    }
    // Nothing but what the test put there: no temporary file stays behind.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + TEMP_NAME_PATTERN).c_str(), &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, search);
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
}

// Low byte first; bits above the lower 16 are dropped, so 0x1234 becomes the bytes 34 12. The
// braces are needed: with parentheses std::string would read the two values as a count and a fill
// character.
std::string Le16(unsigned v)
{
    return std::string{(char)v, (char)(v >> 8)};
}

// The low half goes first, so 54 becomes the bytes 36 00 00 00. The zero bytes stay because the
// strings are joined by length, not as C strings.
std::string Le32(unsigned v)
{
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// A BMP header for a picture of the given size and no pixels behind it.
std::string BmpHeader(int width, int height)
{
    // The file header takes 14 bytes and the info header 40, so pixels would start at byte 54,
    // which is the value in both the file size and the offset field. Callers that append bytes
    // leave the size field at 54. The order and width of the fields are the BMP format's and must
    // not change.
    return "BM" + Le32(54) + Le32(0) + Le32(54) + Le32(40) + Le32((unsigned)width) +
           Le32((unsigned)height) + Le16(1) + Le16(24) + Le32(0) + Le32(0) + Le32(2835) +
           Le32(2835) + Le32(0) + Le32(0);
}

// Damaged and hostile files of every format read: each one gets a clean
// message and status 2, never a crash, and no output.
TEST(Fxhost, HostileImagesFailCleanly)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(40, 30, 3, 8);
    ASSERT_TRUE(WritePng(folder + L"good.png", in));
    for (const wchar_t *ext : {L"jpg", L"bmp", L"tif"}) {
        std::wstring good = folder + L"good." + ext;
        // The host itself makes the intact file of each format, so a failed conversion has to end
        // the test here: there would be nothing meaningful to damage.
        ASSERT_EQ(0u, RunHost(Quote(folder + L"good.png") + L" " + Quote(good)).status);
        std::string bytes = ReadFileBytes(good);
        ASSERT_GT(bytes.size(), 200u);
        WriteFileBytes(folder + L"truncated." + ext, bytes.substr(0, bytes.size() / 3));
        std::string bad = bytes;
        // The first quarter stays intact so that the file is still taken for its format and the
        // damage reaches the decoder. XOR with a value other than zero changes each byte it
        // touches.
        for (size_t i = bad.size() / 4; i < bad.size(); i += 7)
            bad[i] = (char)(bad[i] ^ 0x5A);
        WriteFileBytes(folder + L"corrupt." + ext, bad);
    }
    std::string png = ReadFileBytes(folder + L"good.png");
    WriteFileBytes(folder + L"truncated.png", png.substr(0, png.size() / 3));
    std::string bad = png;
    // The PNG signature (8 bytes) and the IHDR chunk (25 bytes) end at byte 33. Starting at 40
    // keeps the picture's size readable and damages what follows.
    for (size_t i = 40; i < bad.size(); i += 5)
        bad[i] = (char)(bad[i] ^ 0x33);
    WriteFileBytes(folder + L"corrupt.png", bad);
    WriteFileBytes(folder + L"zero.bmp", BmpHeader(0, 0));
    // At 24 bits a pixel this header promises 30,000,000,000 bytes of pixels with 64 behind it,
    // more than a 32-bit size can hold. The host must refuse on the header's numbers and not try
    // to allocate or read that much.
    WriteFileBytes(folder + L"huge.bmp", BmpHeader(100000, 100000) + std::string(64, '\x7f'));
    // Here a single row overflows: 0x7fffffff pixels of 3 bytes are 6,442,450,941 bytes, so a row
    // size computed in 32 bits would wrap to a wrong value.
    WriteFileBytes(folder + L"wide.bmp", BmpHeader(0x7fffffff, 1) + std::string(64, '\x7f'));

    for (const wchar_t *name :
         {L"truncated.png", L"corrupt.png", L"truncated.jpg", L"corrupt.jpg", L"truncated.bmp",
          L"corrupt.bmp", L"truncated.tif", L"corrupt.tif", L"zero.bmp", L"huge.bmp",
          L"wide.bmp"}) {
        std::wstring out = folder + L"out.png";
        HostRun run = RunHost(Quote(folder + name) + L" " + Quote(out));
        // A corrupted file may still decode, as pixels that happen to be wrong.
        if (run.status == 0) {
            // The output has to go before the next file is tried, or the check that a failed run
            // leaves no out.png would trip over this one.
            DeleteFileW(out.c_str());
            continue;
        }
        EXPECT_EQ(2u, run.status) << Narrow(name) << ": " << run.err;
        // The name followed by a colon must be in the message, so that the user can tell which
        // file was refused.
        EXPECT_NE(std::string::npos, run.err.find(Narrow(name) + ": ")) << run.err;
        EXPECT_EQ(1, (int)std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
        EXPECT_FALSE(FileExists(out)) << Narrow(name);
    }
    // The files that cannot be pictures at all never decode.
    for (const wchar_t *name : {L"truncated.png", L"zero.bmp", L"huge.bmp", L"wide.bmp"})
        EXPECT_EQ(2u, RunHost(Quote(folder + name) + L" " + Quote(folder + L"o.png")).status)
            << Narrow(name);
}

TEST(Fxhost, OutputFormats)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(9, 7, 3, 5);
    ASSERT_TRUE(WritePng(folder + L"in.png", in));
    // No options are given below, so the defaults, direction 2 and depth 11, apply, and one
    // expected picture serves all the lossless formats.
    Picture want = ModelEngrave(in, 2, 11, WholeOf(in));
    // Lossless formats give the pixels back exactly; JPEG only has to decode.
    for (const wchar_t *ext : {L".png", L".bmp", L".tif", L".tiff", L".jpg"}) {
        Picture got;
        ASSERT_TRUE(RunAndRead(folder + L"in.png", folder + L"out" + ext, L"", 3, &got))
            << Narrow(ext);
        if (std::wstring(ext) != L".jpg") {
            EXPECT_EQ("", Difference(want, got)) << Narrow(ext);
        }
    }
    // CMYK goes to TIFF as CMYK.
    Picture cmyk = MakePicture(9, 7, 4, 6);
    ASSERT_TRUE(WriteCmykTiff(folder + L"in.tif", cmyk));
    Picture got;
    ASSERT_TRUE(RunAndRead(folder + L"in.tif", folder + L"c.tif", L"", 4, &got));
    EXPECT_EQ("", Difference(ModelEngrave(cmyk, 2, 11, WholeOf(cmyk)), got));
}

// The alpha channel comes out as it went in; the colour is engraved.
TEST(Fxhost, AlphaIsKept)
{
    std::wstring folder = TempFolder();
    Picture in = MakePicture(14, 10, 3, 12);
    std::vector<BYTE> alpha(14 * 10);
    // The values run from 3 to 253, so they are never 0 or 255, and a channel that was cleared or
    // filled as opaque would differ at every pixel. 37 and 251 share no factor, so all 140 values
    // are distinct and swapped pixels show too: i = 0 gives 3, i = 1 gives 40, i = 7 gives 11.
    for (size_t i = 0; i < alpha.size(); i++)
        alpha[i] = (BYTE)(i * 37 % 251 + 3);
    ASSERT_TRUE(WritePng(folder + L"in.png", in, &alpha));
    Picture got;
    ASSERT_TRUE(RunAndRead(folder + L"in.png", folder + L"out.png", L"", 3, &got));
    std::vector<BYTE> gotAlpha;
    // Colour and alpha are read from the same output in two steps, since a Picture of 3 bytes a
    // pixel has no place for alpha.
    ASSERT_TRUE(ReadAlpha(folder + L"out.png", &gotAlpha));
    EXPECT_TRUE(alpha == gotAlpha) << "the alpha channel changed";
    EXPECT_EQ("", Difference(ModelEngrave(in, 2, 11, WholeOf(in)), got));
}

// --mode converts with the stated formulas before the effect runs, and CMYK
// results go to formats without CMYK as RGB by the same formula.
TEST(Fxhost, ConversionsUseTheStatedFormulas)
{
    std::wstring folder = TempFolder();
    Picture rgb = MakePicture(12, 9, 3, 30);
    ASSERT_TRUE(WritePng(folder + L"in.png", rgb));

    Picture grey(12, 9, 1);
    for (size_t i = 0; i < grey.data.size(); i++) {
        const BYTE *p = &rgb.data[3 * i];
        // The weights add up to 256, so the shift by 8 divides by their sum, and the 128 rounds to
        // the nearest value. White stays 255 and pure red gives (77 * 255 + 128) >> 8 = 77. The
        // host must use these same integers, as the comparison allows no difference.
        grey.data[i] = (BYTE)((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
    }
    Picture got;
    ASSERT_TRUE(RunAndRead(folder + L"in.png", folder + L"g.png", L"--mode grey", 1, &got));
    // The model is given the grey picture, not the RGB one: converting after the engraving would
    // give other pixels.
    EXPECT_EQ("", Difference(ModelEngrave(grey, 2, 11, WholeOf(grey)), got)) << "--mode grey";

    Picture cmyk = MakePicture(12, 9, 4, 31);
    ASSERT_TRUE(WriteCmykTiff(folder + L"in.tif", cmyk));
    ASSERT_TRUE(RunAndRead(folder + L"in.tif", folder + L"c.png", L"", 3, &got));
    // Here the order is the reverse of --mode: the four channels are engraved first and the result
    // is turned into RGB for the PNG.
    Picture engraved = ModelEngrave(cmyk, 2, 11, WholeOf(cmyk)), want(12, 9, 3);
    // Each colour is what its own ink and the black both let through, and the 127 rounds the
    // division. Ink 100 with black 55 gives (155 * 200 + 127) / 255 = 122; black 255 gives 0 for
    // any ink. The source steps by 4 bytes a pixel and the target by 3.
    for (size_t i = 0; i < 12 * 9; i++)
        for (int c = 0; c < 3; c++)
            want.data[3 * i + c] = (BYTE)(((255 - engraved.data[4 * i + c]) *
                                               (255 - engraved.data[4 * i + 3]) + 127) / 255);
    EXPECT_EQ("", Difference(want, got)) << "CMYK to PNG";
}

// bench takes a file at its own size, or scaled to --size, and names it in its line.
TEST(Fxhost, BenchOnAFile)
{
    std::wstring folder = TempFolder();
    ASSERT_TRUE(WritePng(folder + L"in.png", MakePicture(9, 7, 3, 5)));
    const struct {
        const wchar_t *options;
        const char *start;     // type, size and image as the line begins
    } rows[] = {
        {L"", "rgb 9x7 in.png"},
        {L" --size 40x30 --mode grey", "grey 40x30 in.png"},
        {L" --size 5x3 --mode cmyk", "cmyk 5x3 in.png"},
    };
    for (const auto &r : rows) {
        // The options begin with their own space, so the empty row adds nothing. One repeat is
        // enough, since the speed itself is not checked.
        HostRun run = RunHost(L"bench --repeat 1 --input " + Quote(folder + L"in.png") + r.options);
        ASSERT_EQ(0u, run.status) << Narrow(r.options) << ": " << run.err;
        // Reading by words makes the test independent of column padding. The figure is read only
        // to get past it to the unit, because it changes from run to run.
        std::istringstream line(run.out);
        std::string type, size, image, figure, unit;
        line >> type >> size >> image >> figure >> unit;
        EXPECT_EQ(r.start, type + " " + size + " " + image) << run.out;
        EXPECT_EQ("Mpx/s", unit) << run.out;
    }
}

TEST(Fxhost, ListAfterRegister)
{
    // Clears this key for the whole machine, so the test needs the right to write there and
    // removes any registration already under it. The result is ignored because the key may not
    // exist. Clearing at the start as well as at the end covers an earlier run that stopped at an
    // ASSERT halfway.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0");
    HostRun before = RunHost(L"list");
    EXPECT_EQ(0u, before.status);
    EXPECT_EQ("no effects are registered\n", before.out);

    HostRun reg = RunHost(L"register");
    ASSERT_EQ(0u, reg.status) << reg.err;
    EXPECT_NE(std::string::npos, reg.out.find("registered ")) << reg.out;

    HostRun list = RunHost(L"list");
    EXPECT_EQ(0u, list.status);
    wchar_t dll[MAX_PATH];
    // Resolves the name against the current directory without checking that the file exists. The
    // expected text therefore matches only when the tests run from the folder whose Engrave.dll
    // the host registers.
    GetFullPathNameW(L"Engrave.dll", MAX_PATH, dll, NULL);
    // One line under the heading: category, name, number and the module's path.
    char line[512];
    // The widths 12, 16 and 6 are those of the host's own table: "Texture" is padded to 12
    // characters before the separating space. Changing a column in the list output means changing
    // this format too.
    snprintf(line, sizeof line, "%-12s %-16s %-6s %s\n", "Texture", "Engrave", "17",
             Narrow(dll).c_str());
    EXPECT_NE(std::string::npos, list.out.find(line)) << list.out;

    // unregister takes back what register wrote, then finds nothing to do and says so.
    for (int round = 0; round < 2; round++) {
        HostRun unreg = RunHost(L"unregister");
        ASSERT_EQ(0u, unreg.status) << unreg.err;
        // Round 0 must remove the entry and round 1 must find none. Both end with status 0, so
        // repeating unregister is not an error.
        EXPECT_EQ(round ? Narrow(dll) + ": not registered\n" : "unregistered " + Narrow(dll) + "\n",
                  unreg.out);
        HostRun after = RunHost(L"list");
        EXPECT_EQ("no effects are registered\n", after.out);
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0");
}

// --version reads both version resources; a plug-in that is not there is named.
TEST(Fxhost, VersionNamesHostAndPlugin)
{
    wchar_t dll[MAX_PATH];
    GetFullPathNameW(L"Engrave.dll", MAX_PATH, dll, NULL);
    HostRun run = RunHost(L"--version");
    ASSERT_EQ(0u, run.status) << run.err;
    // The version is a macro pasted between string literals at compile time, so the tests must be
    // built with the same value as the host and the plug-in. Both lines expect that one version,
    // and the whole output is compared.
    EXPECT_EQ("fxhost " ENGRAVE_VERSION_TEXT "\nplug-in " ENGRAVE_VERSION_TEXT " " + Narrow(dll) + "\n",
              run.out);

    HostRun missing = RunHost(L"--version --plugin nothing-here.dll");
    EXPECT_EQ(2u, missing.status);
    EXPECT_NE(std::string::npos, missing.err.find("nothing-here.dll")) << missing.err;
}

// The option table: each command's help lists its own options only, --help
// works after anything, and an option given to a command it does not belong
// to is refused with status 2 before anything runs.
TEST(Fxhost, OptionsBelongToTheirCommands)
{
    // Several rows name files that do not exist, and which message comes shows how far the host
    // got. With --size 9x9 after a.png b.png the complaint is about --size, so options are checked
    // before files; with an empty --params= it is about a.png, so an empty text is an accepted
    // value there, unlike for --depth=.
    const struct {
        const wchar_t *arguments;
        DWORD status;
        const char *says;       // in stdout on success, else in the one line on stderr
        const char *never;      // not in stdout, or null
    } rows[] = {
        {L"bench --help", 0, "  --repeat N ", "--rect"},
        {L"bench --size 9x9 --help", 0, "engrave bench [", "--screenshot"},
        {L"help bench", 0, "  --noise ", "--rect"},
        {L"register --help", 0, "  --plugin PATH ", "--noise"},
        {L"register -h", 0, "  --quiet ", "--size"},
        {L"panel --help", 0, "  --rect LEFT,TOP,RIGHT,BOTTOM ", "--noise"},
        {L"list --help", 0, "engrave list\n", "--plugin"},
        {L"a.png b.png --help", 0, "  --rect LEFT,TOP,RIGHT,BOTTOM ", "--repeat"},
        {L"--help", 0, "  engrave bench [--direction NAME|INDEX] [--depth N] [--params TEXT]", NULL},
        {L"register --noise", 2, "--noise does not belong to register", NULL},
        {L"register --repeat 3", 2, "--repeat does not belong to register", NULL},
        {L"register --size 9x9", 2, "--size does not belong to register", NULL},
        {L"bench --rect 1,1,2,2", 2, "--rect does not belong to bench", NULL},
        {L"bench --quiet", 2, "--quiet does not belong to bench", NULL},
        {L"panel --size 9x9", 2, "--size does not belong to panel", NULL},
        {L"a.png b.png --size 9x9", 2, "--size does not belong to engrave IN OUT", NULL},
        {L"list --plugin x.dll", 2, "--plugin: list takes no arguments", NULL},
        {L"--demo x", 2, "--demo takes no further arguments", NULL},
        {L"bench --frobnicate", 2, "--frobnicate: unknown option", NULL},
        // --option=value is --option value; a missing or empty value is named as such.
        {L"--depth", 2, "engrave: --depth needs a value (engrave --help tells more)", NULL},
        {L"a.png b.png --depth=", 2, "engrave: --depth needs a value (", NULL},
        {L"a.png b.png --direction", 2, "engrave: --direction needs a value (", NULL},
        {L"a.png b.png --out-dir=", 2, "engrave: --out-dir needs a value (", NULL},
        {L"a.png b.png --params", 2, "engrave: --params needs a value (", NULL},
        {L"a.png b.png --depth=26", 2, "--depth 26: the depth is a whole number from 1 to 25", NULL},
        {L"a.png b.png --direction=sideways", 2, "--direction sideways: not a direction", NULL},
        {L"a.png b.png --params=", 2, "a.png: does not exist", NULL},
        {L"a.png b.png --quiet=yes", 2, "engrave: --quiet takes no value (", NULL},
        {L"a.png b.png --frob=1", 2, "engrave: --frob: unknown option (", NULL},
        {L"bench --input=nothing.png --repeat=1", 2, "nothing.png: does not exist", NULL},
        {L"bench --input=--help --repeat=1", 2, "--help: does not exist", NULL},
        {L"bench --size=9x9 --help", 0, "  --size WxH ", NULL},
        {L"register --plugin=nothing.dll", 2, "nothing.dll: does not exist", NULL},
        // A refusal points to its own command's help.
        {L"list x", 2, "x: list takes no arguments (engrave list --help tells more)", NULL},
        {L"bench --repeat 0", 2, "--repeat 0: give a count from 1 to 1000 (engrave bench --help tells more)", NULL},
        {L"panel a b c", 2, "c: one argument too many (engrave panel --help tells more)", NULL},
        {L"a.png", 2, "no output file given (engrave --help tells more)", NULL},
        // bench takes --direction and --depth as the runs do.
        {L"bench --direction up --depth=3 --size 9x9 --repeat 1", 0, "Mpx/s", NULL},
        {L"bench --params 3 --depth 3", 2, "--params cannot be combined with --direction or --depth", NULL},
    };
    for (const auto &r : rows) {
        HostRun run = RunHost(r.arguments);
        EXPECT_EQ(r.status, run.status) << Narrow(r.arguments) << ": " << run.err;
        // Help goes to stdout with status 0 and a refusal to stderr with status 2, so the expected
        // status also selects the stream to search.
        const std::string &where = r.status ? run.err : run.out;
        EXPECT_NE(std::string::npos, where.find(r.says))
            << Narrow(r.arguments) << "\n  expected: " << r.says << "\n  got: " << where;
        if (r.never) {
            // Checked on stdout only, so a row that expects a refusal gains nothing from setting
            // it.
            EXPECT_EQ(std::string::npos, run.out.find(r.never)) << Narrow(r.arguments) << run.out;
        }
        if (r.status) {
            EXPECT_EQ(1, (int)std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
        }
    }
    // --help as the value of an option is that value, not a request for help.
    HostRun run = RunHost(L"bench --input --help --repeat 1");
    // --input takes the next word whatever it looks like, so the host goes looking for a file
    // called --help. In "bench --size 9x9 --help" the option already has its value and the same
    // word asks for help.
    EXPECT_EQ(2u, run.status);
    EXPECT_NE(std::string::npos, run.err.find("--help: does not exist")) << run.err;
}

// The options a command's help lists under "options:", by name.
std::vector<std::string> HelpOptions(const std::wstring &help)
{
    HostRun run = RunHost(help);
    EXPECT_EQ(0u, run.status) << Narrow(help);
    // If the heading is missing, find gives npos, on which substr would throw. The min turns that
    // into the end of the text, the list stays empty and the check below reports it.
    std::istringstream lines(run.out.substr(std::min(run.out.find("options:"), run.out.size())));
    // Only lines that start with exactly two spaces and "--" count, which leaves out deeper
    // indented text. In "  --repeat N" the next space is at index 10, so 8 characters from index 2
    // give "--repeat".
    std::vector<std::string> options;
    for (std::string line; std::getline(lines, line);)
        if (!line.compare(0, 4, "  --"))
            options.push_back(line.substr(2, line.find(' ', 2) - 2));
    EXPECT_FALSE(options.empty()) << Narrow(help);
    return options;
}

// The overview's line of each command names every option its own help lists.
TEST(Fxhost, OverviewNamesEveryOption)
{
    HostRun overview = RunHost(L"--help");
    ASSERT_EQ(0u, overview.status);
    // The usage part ends at the first blank line. Without this cut an option explained further
    // down in the help would hide its absence from the command's own line.
    const std::string usage = overview.out.substr(0, overview.out.find("\n\n"));
    const struct {
        const wchar_t *help;
        const char *line;
    } commands[] = {
        {L"a b --help", "  engrave IN OUT "}, {L"register --help", "  engrave register "},
        {L"unregister --help", "  engrave unregister "}, {L"bench --help", "  engrave bench "},
        {L"panel --help", "  engrave panel "}, {L"--version --help", "  engrave --version "},
    };
    for (const auto &c : commands) {
        size_t at = usage.find(c.line);
        ASSERT_NE(std::string::npos, at) << c.line << "\n" << usage;
        // A command's entry may wrap over several lines, so it runs to the next line that starts
        // with "  engrave", not to the next line break. For the last command find gives npos,
        // which substr takes as "up to the end". Starting at + 1 keeps the search from stopping at
        // the entry itself.
        size_t end = usage.find("\n  engrave", at + 1);
        const std::string line = usage.substr(at, end == std::string::npos ? end : end - at);
        for (const std::string &option : HelpOptions(c.help))
            EXPECT_NE(std::string::npos, line.find("[" + option)) << option << " not in\n" << line;
    }
}

// Every option a command's help lists is one the command takes.
TEST(Fxhost, HelpListsOnlyWhatIsAccepted)
{
    // The options come from the help text, so a newly listed one is tried without touching this
    // test. The closing --no-such is unknown to the host and is there to have the command refused,
    // so that trying an option does not register anything or open the panel.
    for (const wchar_t *command : {L"bench", L"register", L"panel"})
        for (const std::string &option : HelpOptions(std::wstring(command) + L" --help")) {
            // An accepted option fails, if at all, on its value or the run, never as foreign.
            HostRun run = RunHost(std::wstring(command) + L" " +
                                  std::wstring(option.begin(), option.end()) + L" 1x --no-such");
            // The status is not checked, since "1x" may be a bad value for one option and a
            // surplus argument for another. Only the message about a foreign option counts as a
            // failure.
            EXPECT_EQ(std::string::npos, run.err.find("does not belong"))
                << Narrow(command) << " " << option << ": " << run.err;
        }
}

// --demo and the panel's default image come from the samples folder under
// ENGRAVE_HOME; the demo writes into demo/ under the current folder what the
// same engraving on the command line does.
TEST(Fxhost, DemoEngravesTheSampleUnderTheHome)
{
    std::wstring home = TempFolder();
    CreateDirectoryW((home + L"samples").c_str(), NULL);
    Picture in = MakePicture(21, 13, 3, 40);
    ASSERT_TRUE(WritePng(home + L"samples\\coffee.png", in));
    // The variable and the current directory belong to the test process, and the host inherits
    // them when it starts, so both have to be set before RunHost.
    SetEnvironmentVariableW(L"ENGRAVE_HOME", home.c_str());
    wchar_t here[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, here);
    SetCurrentDirectoryW(home.c_str());
    HostRun demo = RunHost(L"--demo");
    // Restored at once and before the first ASSERT on the runs, because an ASSERT leaves the test
    // early and later tests resolve Engrave.dll against the current directory.
    SetCurrentDirectoryW(here);
    // This folder is never created, so the panel run has a home but no sample in it and must fail
    // before any screenshot.
    SetEnvironmentVariableW(L"ENGRAVE_HOME", (home + L"nothing").c_str());
    HostRun missing = RunHost(L"panel --screenshot " + Quote(home + L"shot.png"));
    SetEnvironmentVariableW(L"ENGRAVE_HOME", NULL);

    ASSERT_EQ(0u, demo.status) << demo.err;
    EXPECT_NE(std::string::npos,
              demo.out.find("samples\\coffee.png (upper-left, depth 20) into demo\\coffee-engraved.png"))
        << demo.out;
    Picture got;
    ASSERT_TRUE(ReadPicture(home + L"demo\\coffee-engraved.png", 3, &got));
    // Direction 0 and depth 20 are the "upper-left, depth 20" of the message above, so the text
    // and the pixels are checked against the same pair.
    EXPECT_EQ("", Difference(ModelEngrave(in, 0, 20, WholeOf(in)), got));
    // Without IN the panel previews the sample under the home: without one there, it
    // names the file it looked for.
    EXPECT_EQ(2u, missing.status);
    EXPECT_NE(std::string::npos, missing.err.find("nothing\\samples\\coffee.png: does not exist"))
        << missing.err;
}

} // namespace
