// Images engraved a band of rows at a time give the one call's result, bit
// for bit: through fxhost.exe, in bands of a few rows against a run that
// holds the whole image, for every format in and out, rectangles and modes;
// and a 16000 by 12000 RGB TIFF, past what the host once held whole, alone
// and in a batch within a band's memory.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string>
#include <vector>

#include "host/fxhost/testkit/images.h"

namespace {

std::wstring Quote(const std::wstring &s)
{
    return L"\"" + s + L"\"";
}

// A run that watches the one call's progress holds the image whole and
// makes that one call.
const wchar_t kOneCall[] = L" --progress-range 0,1,1";

class BandRows {
public:
    explicit BandRows(int rows)
    {
        SetEnvironmentVariableW(L"ENGRAVE_BAND_ROWS", std::to_wstring(rows).c_str());
    }
    ~BandRows() { SetEnvironmentVariableW(L"ENGRAVE_BAND_ROWS", NULL); }
};

// IN engraved into two files, in bands of 'rows' and in one call; "" when
// both runs worked and wrote the same bytes.
std::string Compare(const std::wstring &folder, const std::wstring &in, const wchar_t *ext,
                    const std::wstring &options, int rows)
{
    std::wstring banded = folder + L"banded." + ext, whole = folder + L"whole." + ext;
    HostRun one = RunHost(Quote(in) + L" " + Quote(whole) + options + kOneCall + L" --quiet");
    HostRun bands;
    {
        BandRows set(rows);
        bands = RunHost(Quote(in) + L" " + Quote(banded) + options + L" --quiet");
    }
    if (one.status || bands.status)
        return "status " + std::to_string(one.status) + " / " + std::to_string(bands.status) +
               ": " + one.err + bands.err;
    std::string a = ReadFileBytes(whole), b = ReadFileBytes(banded);
    DeleteFileW(whole.c_str());
    DeleteFileW(banded.c_str());
    if (a.empty() || a != b)
        return "the files differ (" + std::to_string(a.size()) + " and " +
               std::to_string(b.size()) + " bytes)";
    return "";
}

TEST(Bands, EveryFormatInAndOutGivesTheOneCallsBytes)
{
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    std::wstring folder = TempFolder();
    Picture rgb = MakePicture(61, 47, 3, 31), grey = MakePicture(53, 40, 1, 32);
    Picture cmyk = MakePicture(45, 38, 4, 33);
    std::vector<BYTE> alpha(61 * 47);
    for (size_t i = 0; i < alpha.size(); i++)
        alpha[i] = (BYTE)(i * 7);
    ASSERT_TRUE(WritePng(folder + L"rgb.png", rgb));
    ASSERT_TRUE(WritePng(folder + L"rgba.png", rgb, &alpha));
    ASSERT_TRUE(WritePng(folder + L"grey.png", grey));
    ASSERT_TRUE(WriteCmykTiff(folder + L"cmyk.tif", cmyk));
    // The host's own BMP (read from the file by rows) and JPEG of the picture.
    for (const wchar_t *ext : {L"bmp", L"jpg"}) {
        HostRun run = RunHost(Quote(folder + L"rgb.png") + L" " + Quote(folder + L"rgb." + ext) +
                              L" --depth 1 --quiet");
        ASSERT_EQ(0u, run.status) << run.err;
    }
    for (const wchar_t *in : {L"rgb.png", L"rgba.png", L"grey.png", L"cmyk.tif", L"rgb.bmp",
                              L"rgb.jpg"})
        for (const wchar_t *ext : {L"png", L"tif", L"bmp", L"jpg"})
            EXPECT_EQ("", Compare(folder, folder + in, ext, L"", 3)) << in << " to " << ext;
    CoUninitialize();
}

TEST(Bands, RectanglesModesAndBandHeightsGiveTheOneCallsBytes)
{
    std::wstring folder = TempFolder();
    ASSERT_TRUE(WritePng(folder + L"in.png", MakePicture(50, 41, 3, 34)));
    const struct {
        const wchar_t *options;
        int rows;
    } cases[] = {
        {L" --rect 5,7,40,30", 1},          {L" --rect 5,7,40,30", 2},
        {L" --rect 3,20,45,21", 4},         // two rows: both borders
        {L" --rect 10,10,10,10", 3},        // one pixel
        {L" --rect 0,39,49,40", 5},         // the last two rows
        {L" --rect 0,0,49,6", 6},           // ends on a band's last row
        {L" --mode cmyk --direction 0 --depth 25", 7},
        {L" --mode grey --rect 1,1,48,39 --direction lower-left", 2},
        {L" --direction 6 --depth 1 --threads 3", 9},
        {L" --checked", 8},
    };
    for (const auto &c : cases)
        EXPECT_EQ("", Compare(folder, folder + L"in.png", L"png", c.options, c.rows))
            << c.options << ", bands of " << c.rows;
}

// 192 megapixels, beyond the 67 the host once held whole: in bands, alone
// and in a batch, the bytes of the one call over the whole image (which the
// host still makes when asked to watch that call), in the memory of a band
// per worker where the one call holds the image (549 MiB of RGB) and more.
TEST(Bands, A16000By12000RgbTiffEngravesAsOneCallInABandsMemory)
{
    std::wstring folder = TempFolder();
    std::wstring in = folder + L"large.tif", banded = folder + L"banded.tif",
                 whole = folder + L"whole.tif", outDir = folder + L"out",
                 batched = outDir + L"\\large.tif";
    ASSERT_TRUE(WriteLargeTiff(in, 16000, 12000));
    const std::wstring effect = L" --direction 5 --depth 17";
    HostRun bands = RunHost(Quote(in) + L" " + Quote(banded) + effect);
    EXPECT_EQ(0u, bands.status) << bands.err;
    EXPECT_NE(std::string::npos, bands.out.find("16000x12000 RGB")) << bands.out;
    HostRun batch = RunHost(Quote(in) + L" --out-dir " + Quote(outDir) + effect + L" --quiet --jobs 2");
    EXPECT_EQ(0u, batch.status) << batch.err;
    HostRun one = RunHost(Quote(in) + L" " + Quote(whole) + effect + L" --quiet" + kOneCall);
    EXPECT_EQ(0u, one.status) << one.err;
    printf("peak working set: IN OUT %.0f MiB, --out-dir on 2 workers %.0f MiB, "
           "the one call %.0f MiB\n",
           bands.peakBytes / 1048576.0, batch.peakBytes / 1048576.0, one.peakBytes / 1048576.0);
    const size_t image = (size_t)16000 * 12000 * 3;
    EXPECT_GT(one.peakBytes, image) << "the working set is not seen";
    EXPECT_LT(bands.peakBytes, image / 2);
    EXPECT_LT(batch.peakBytes, image / 2);
    std::string why;
    EXPECT_TRUE(SameBytes(banded, whole, &why)) << why;
    EXPECT_TRUE(SameBytes(batched, whole, &why)) << why;
    for (const std::wstring &f : {in, banded, whole, batched})
        DeleteFileW(f.c_str());
    RemoveDirectoryW(outDir.c_str());
    RemoveDirectoryW(folder.c_str());
}

}   // namespace
