// The effect's exported entries, called through the DLL as a host calls them.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include "plugin/tests/plugin_module.h"
#include "support/tests/parameter_texts.h"
#include "host/frame/tqvfrm40.h"

namespace {

// Progress callback for the effect record. It ignores its arguments and returns 0 on each call,
// and the apply test expects the pass to finish and return 1 with it.
int __cdecl KeepGoing(int, int, int)
{
    return 0;
}

// Calls the entries on records rebuilt for each test, while one loaded module serves the whole
// suite. No test can therefore depend on parameters left behind by another.
class EntriesTest : public ::testing::Test {
protected:
    static PluginModule plugin;
    static void SetUpTestSuite() { ASSERT_TRUE(plugin.Load()) << "Engrave.dll or an entry is missing"; }

    FXEffectInfo effect;
    FXParmsInfo parmsInfo;
    EngraveParms parms;
    void SetUp() override
    {
        // The nonzero fill exposes an entry that counts on zeroed fields. The pointers set
        // afterwards must not keep it: beginEffect would try to free a garbage parms, and getParms
        // would read through one.
        memset(&effect, 0xA5, sizeof effect);   // host data everywhere
        effect.parms = NULL;
        effect.progress = KeepGoing;
        effect.progressRange = NULL;
        memset(&parmsInfo, 0x5A, sizeof parmsInfo);
        parmsInfo.parms = NULL;
    }
    // Frees whatever block the test left in effect.parms. Tests that end the effect themselves are
    // fine, since a second end finds NULL and does nothing.
    void TearDown() override { plugin.endEffect(&effect); }
};
PluginModule EntriesTest::plugin;

TEST_F(EntriesTest, QueryAnswersCodesZeroAndTwoOnly)
{
    // 77 is a marker the entry never writes, so finding it afterwards proves that a refused code
    // left the answer alone.
    static const struct { int code, result, answer; } rows[] = {
        {0, 1, 1}, {2, 1, 1}, {1, 0, 77}, {3, 0, 77}, {-1, 0, 77}, {0x7fffffff, 0, 77},
    };
    for (const auto &row : rows) {
        int answer = 77;
        EXPECT_EQ(row.result, plugin.query(row.code, 0x12345678, &answer)) << "code " << row.code;
        EXPECT_EQ(row.answer, answer) << "code " << row.code;
    }
}

// Texts as a host stores them, and the parameters each one gives.
TEST_F(EntriesTest, BeginEffectParsesTheParameterText)
{
    for (const ParameterText &row : PARAMETER_TEXTS) {
        const char *shown = row.text ? row.text : "(null)";
        // No row ends the effect, so from the second row on this call also replaces the block of
        // the row before.
        ASSERT_EQ(1, plugin.beginEffect(&effect, row.text)) << shown;
        ASSERT_NE(nullptr, effect.parms) << shown;
        EXPECT_EQ(row.direction, effect.parms->direction) << "text '" << shown << "'";
        EXPECT_EQ(row.depth, effect.parms->depth) << "text '" << shown << "'";
    }
}

TEST_F(EntriesTest, GetParmsWritesTheTextBackInABlockTheHostFrees)
{
    // Directions are stored 210 above the number in the text, so 0 is written as -210. Depth is
    // printed as a signed int, which turns 0xFFFFFFFF into -1; parsing has to bring both back to
    // the same bits.
    static const struct { UINT32 direction, depth; const char *text; } rows[] = {
        {212, 11, "2 11"}, {210, 1, "0 1"}, {217, 25, "7 25"},
        {208, 30, "-2 30"}, {209, 0xFFFFFFFFu, "-1 -1"}, {0, 0x7FFFFFFF, "-210 2147483647"},
    };
    parmsInfo.parms = &parms;
    for (const auto &row : rows) {
        parms.direction = row.direction;
        parms.depth = row.depth;
        char *text = plugin.getParms(&parmsInfo);
        ASSERT_NE(nullptr, text);
        EXPECT_STREQ(row.text, text);
        HGLOBAL handle = GlobalHandle(text);
        EXPECT_NE(nullptr, handle) << "the text is a global-memory block";
        // 128 is already a multiple of 16, yet the size expected is the next one up, 144.
        EXPECT_EQ(144u, GlobalSize(handle)) << "a 128-byte request, taken to the next 16 above";

        // What the text says, parsed again, is what the panel held.
        ASSERT_EQ(1, plugin.beginEffect(&effect, text));
        EXPECT_EQ(row.direction, effect.parms->direction) << text;
        EXPECT_EQ(row.depth, effect.parms->depth) << text;
        // Freed only after the last failure message that prints the text. The parsed parameters
        // live in their own block and are not affected.
        FreeHostText(text);
    }
}

TEST_F(EntriesTest, GetParmsWithoutParametersGivesNull)
{
    EXPECT_EQ(nullptr, plugin.getParms(&parmsInfo));
}

TEST_F(EntriesTest, EffectRunStateCycle)
{
    EXPECT_EQ(0, plugin.applyEffect(&effect)) << "apply before begin";

    ASSERT_EQ(1, plugin.beginEffect(&effect, "0 20"));
    EngraveParms *first = effect.parms;
    ASSERT_EQ(1, plugin.beginEffect(&effect, "1 5"));
    ASSERT_NE(nullptr, effect.parms);
    EXPECT_EQ(211u, effect.parms->direction);
    EXPECT_EQ(5u, effect.parms->depth);
    // The allocator may hand the same address out again. The old pointer would then name the live
    // second block, and looking up its handle would prove nothing.
    if (effect.parms != first) {
        EXPECT_EQ(nullptr, GlobalHandle(first)) << "the first block was freed by the second begin";
    }

    EXPECT_EQ(1, plugin.endEffect(&effect));
    EXPECT_EQ(nullptr, effect.parms);
    EXPECT_EQ(1, plugin.endEffect(&effect)) << "end twice";
    EXPECT_EQ(nullptr, effect.parms);
    EXPECT_EQ(0, plugin.applyEffect(&effect)) << "apply after end";
}

// A small grey run through the DLL: the border is copied, the interior decided.
TEST_F(EntriesTest, ApplyEffectRunsThePassOverTheHostsFrames)
{
    CFrame *src = CFrame::Create(0, 3, 3, FRAME_CHECKED);
    CFrame *dst = CFrame::Create(0, 3, 3, FRAME_CHECKED);
    ASSERT_TRUE(src && dst);
    static const BYTE top[3] = {255, 255, 255};
    memcpy(src->Row(0), top, 3);   // light above, dark below
    effect.source = src;
    effect.destination = dst;
    effect.pixelType = 0;
    // The bounds are inclusive: 0 to 2 covers all three columns and all three rows.
    effect.left = 0, effect.top = 0, effect.right = 2, effect.bottom = 2;

    ASSERT_EQ(1, plugin.beginEffect(&effect, "1 25"));   // up: shadow when the top is lighter
    EXPECT_EQ(1, plugin.applyEffect(&effect));
    dst->Flush();
    for (int x = 0; x < 3; x++)
        EXPECT_EQ(255, dst->Row(0)[x]) << "top row copied at x=" << x;
    // In a 3 by 3 frame, (1, 1) is the only pixel with neighbours on every side, so it alone shows
    // the pass's decision; the rest is border.
    EXPECT_EQ(0, dst->Row(1)[1]) << "interior pixel turned black";
    // Applying reads the parameters without releasing them, so they last until endEffect or the
    // next beginEffect.
    EXPECT_EQ(1, plugin.applyEffect(&effect)) << "the parameters stay for another run";
    CFrame::Destroy(src);
    CFrame::Destroy(dst);
}

// The version resource an installer and the file properties show.
TEST(Version, ResourceNamesTheEffect)
{
    DWORD ignored;
    DWORD size = GetFileVersionInfoSizeA("Engrave.dll", &ignored);
    ASSERT_NE(0u, size);
    // VerQueryValueA returns pointers into this buffer rather than copies, so it must outlive each
    // value read below.
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA("Engrave.dll", 0, size, &data[0]));
    const struct { const char *name, *value; } rows[] = {
        {"FileDescription", "Engrave effect"}, {"ProductName", "Engrave"},
        {"CompanyName", "The Engrave project"}, {"OriginalFilename", "Engrave.dll"},
    };
    for (const auto &row : rows) {
        char path[96];
        // The path names one language and code page block, so strings stored under a different one
        // would not be found.
        snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", row.name);
        char *value = NULL;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(&data[0], path, (void **)&value, &length)) << row.name;
        EXPECT_STREQ(row.value, value) << row.name;
    }
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(&data[0], "\\", (void **)&fixed, &length));
    // The high word is the major version and the low word the minor, so 0x00010000 reads as 1 and
    // 0.
    EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS) << "1.0";
    EXPECT_EQ((DWORD)VFT_DLL, fixed->dwFileType);
}

}  // namespace
