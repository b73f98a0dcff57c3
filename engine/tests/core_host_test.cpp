// The portable core against what the plug-in takes from its host and its own
// text routines: the core's CMYK lightness is the frame library's CMYKtoL, and
// its parameter text reader reads what ParseEngraveParms reads.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/core.h"
#include "engine/engrave.h"
#include "tqvfrm40.h"

namespace {

TEST(CoreHost, CMYKLightnessIsTheFrameLibrarys)
{
    const int others[] = {0, 1, 2, 17, 64, 127, 128, 129, 200, 253, 254, 255};
    int wrong = 0;
    for (int c = 0; c < 256; ++c)
        for (int m = 0; m < 256; ++m)
            for (int y : others)
                for (int k : others) {
                    const _cmyk px = {(BYTE)c, (BYTE)m, (BYTE)y, (BYTE)k};
                    const uint8_t bytes[4] = {(uint8_t)c, (uint8_t)m, (uint8_t)y, (uint8_t)k};
                    if (core::CMYKLightness(bytes) != CMYKtoL(&px) && ++wrong <= 5)
                        ADD_FAILURE() << "cmyk " << c << " " << m << " " << y << " " << k;
                }
    EXPECT_EQ(0, wrong);
}

// The plug-in's reading of a text, as direction index and depth.
void PluginReads(const char *text, unsigned *index, int *depth)
{
    EngraveParms parms;
    ParseEngraveParms(text, &parms);
    *index = parms.direction - IDC_DIR_UPPER_LEFT;
    *depth = (int)parms.depth;
}

void ExpectSameReading(const char *text)
{
    unsigned wantIndex, gotIndex;
    int wantDepth;
    int32_t gotDepth;
    PluginReads(text, &wantIndex, &wantDepth);
    core::ReadParameters(text, &gotIndex, &gotDepth);
    EXPECT_EQ(wantIndex, gotIndex) << "\"" << (text ? text : "(null)") << "\"";
    EXPECT_EQ(wantDepth, gotDepth) << "\"" << (text ? text : "(null)") << "\"";
}

TEST(CoreHost, ParameterTextReadsAsThePluginReadsIt)
{
    const char *const texts[] = {nullptr, "", "2 11", "0 20", "  7\t25 ", "3", "-1 -5",
                                 "1-2 3", "\"4 5\" 6", "\"4 5", "9999999999 4294967295",
                                 "4\x01" "5 6", "a7 8", "7 x8", "\x7f 3", "5  \"\" 9"};
    for (const char *t : texts)
        ExpectSameReading(t);
    // Random texts over the bytes that the rules tell apart.
    const char alphabet[] = " \t\n\x01\x1f\"-0123456789ax\x7f";
    unsigned seed = 12345;
    for (int n = 0; n < 20000; ++n) {
        std::string s;
        int length = (int)((seed = seed * 1103515245u + 12345u) >> 16) % 12;
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            s += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
        }
        ExpectSameReading(s.c_str());
        if (HasFailure())
            return;
    }
}

} // namespace
