// Engrave() in this process against the real plug-in: the one call's bytes
// whatever the band height, the bands told to the front end in order, and a
// stop between bands that leaves no file behind, and a file damaged in a later
// band, met while the bands before it are written, that leaves none either.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/fxhost/run/bands.h"
#include "host/fxhost/testkit/images.h"

namespace {

// Tells the bands it hears, and asks for the stop after 'stopAfter' of them.
class Watching : public RunFrontEnd {
public:
    explicit Watching(int stopAfter = -1) : stopAfter_(stopAfter) {}
    void Progress(int done, int total) override { told.push_back({done, total}); }
    bool StopAsked() override { return stopAfter_ >= 0 && (int)told.size() >= stopAfter_; }
    std::vector<std::pair<int, int>> told;

private:
    int stopAfter_;
};

class EngraveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
        wchar_t why[512];
        ASSERT_TRUE(PluginLoad(L"Engrave.dll", &plugin, why, 512)) << why;
        folder = TempFolder();
        in = folder + L"in.png";
        ASSERT_TRUE(WritePng(in, MakePicture(61, 47, 3, 41)));
        settings.hasParms = true;
        settings.parms = "5 17";
    }
    void TearDown() override { CoUninitialize(); }

    // IN engraved into NAME; the report's status.
    int Run(const std::wstring &name, const RunSettings &s, RunFrontEnd &front)
    {
        out = folder + name;
        const RunJob job = {in.c_str(), in.c_str(), out.c_str(), name.c_str()};
        return Engrave(plugin, s, job, front, &report);
    }

    // Whether anything but IN stands in the folder.
    bool OnlyInput()
    {
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((folder + L"*").c_str(), &found);
        int files = 0;
        do
            files += !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        while (FindNextFileW(find, &found));
        FindClose(find);
        return files == 1;
    }

    Plugin plugin;
    RunSettings settings;
    RunReport report;
    std::wstring folder, in, out;
};

TEST_F(EngraveTest, EveryBandHeightGivesTheOneCallsBytes)
{
    // The one call (a watched range needs it: one band), over the whole
    // image and over a rectangle.
    const int edges[4] = {4, 5, 50, 40};
    std::string one[2];
    for (int rect = 0; rect < 2; rect++) {
        RunSettings s = settings;
        s.range = true;
        s.rangeValues[1] = s.rangeValues[2] = 1;
        s.rect = rect;
        memcpy(s.rectEdges, edges, sizeof edges);
        Watching front;
        ASSERT_EQ(EXIT_OK, Run(L"one.png", s, front)) << report.why;
        one[rect] = ReadFileBytes(out);
        ASSERT_FALSE(one[rect].empty());
    }
    const struct {
        int rows;
        bool rect;
    } cases[] = {{1, false}, {2, false}, {3, true}, {7, false}, {46, true}, {47, false}, {500, false}};
    for (const auto &c : cases) {
        RunSettings s = settings;
        s.bandRows = c.rows;
        s.rect = c.rect;
        memcpy(s.rectEdges, edges, sizeof edges);
        Watching front;
        ASSERT_EQ(EXIT_OK, Run(L"banded.png", s, front)) << report.why;
        EXPECT_TRUE(ReadFileBytes(out) == one[c.rect]) << "bands of " << c.rows << " rows";
        // Several bands tell each band's end, in order, up to the last row.
        if (c.rows < 47) {
            ASSERT_EQ((size_t)(46 / c.rows + 1), front.told.size()) << c.rows;
            for (size_t i = 0; i < front.told.size(); i++)
                EXPECT_EQ(std::min(47, (int)(i + 1) * c.rows), front.told[i].first);
            EXPECT_EQ(47, front.told.back().second);
        }
    }
}

TEST_F(EngraveTest, AStopBetweenBandsWritesNothing)
{
    for (int after : {0, 1, 3}) {
        RunSettings s = settings;
        s.bandRows = 5;
        Watching front(after);
        EXPECT_EQ(EXIT_INTERRUPTED, Run(L"out.png", s, front)) << after;
        EXPECT_STREQ(L"out.png", report.name);
        EXPECT_STREQ(L"stopped; no output written", report.why);
        EXPECT_EQ((size_t)after, front.told.size());
        EXPECT_TRUE(OnlyInput()) << "a file stayed behind after a stop after " << after;
    }
}

TEST_F(EngraveTest, DamageInALaterBandWritesNothing)
{
    // A taller PNG cut after a little more than half its bytes: its first
    // bands read, and one after them fails while those before it are written.
    DeleteFileW(in.c_str());
    ASSERT_TRUE(WritePng(folder + L"tall.png", MakePicture(61, 300, 3, 43)));
    const std::string whole = ReadFileBytes(folder + L"tall.png");
    DeleteFileW((folder + L"tall.png").c_str());
    in = folder + L"cut.png";
    {
        FILE *f = _wfopen(in.c_str(), L"wb");
        ASSERT_TRUE(f);
        fwrite(whole.data(), 1, whole.size() * 6 / 10, f);
        fclose(f);
    }
    for (const wchar_t *name : {L"out.png", L"out.tif", L"out.jpg", L"out.bmp"}) {
        RunSettings s = settings;
        s.bandRows = 8;
        Watching front;
        EXPECT_EQ(EXIT_USAGE, Run(name, s, front)) << name;
        EXPECT_STREQ(in.c_str(), report.name) << name;
        EXPECT_NE(nullptr, wcsstr(report.why, L"damaged")) << report.why;
        EXPECT_GE(front.told.size(), 2u) << name << ": bands engraved before the damage";
        EXPECT_LT(front.told.size(), 37u) << name;
        EXPECT_TRUE(OnlyInput()) << name << ": a file stayed behind";
    }
}

TEST_F(EngraveTest, FailuresComeBackWithTheNameTheyConcern)
{
    Watching front;
    RunSettings s = settings;
    s.rect = true;
    const int edges[4] = {0, 0, 61, 10};
    memcpy(s.rectEdges, edges, sizeof edges);
    EXPECT_EQ(EXIT_USAGE, Run(L"out.png", s, front));
    EXPECT_EQ(nullptr, report.name);
    EXPECT_NE(nullptr, wcsstr(report.why, L"lies outside the 61x47 image")) << report.why;
    EXPECT_EQ(EXIT_USAGE, Run(L"out.gif", settings, front));
    EXPECT_STREQ(L"out.gif", report.name);
    EXPECT_NE(nullptr, wcsstr(report.why, L"unknown output type")) << report.why;
    EXPECT_TRUE(OnlyInput());
}

}   // namespace
