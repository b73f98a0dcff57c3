// The JPEG quality estimate: the IJG library's scaling of the standard tables
// (the JPEG format's annex K), and the quality whose tables come nearest a file's.
#include "host/fxhost/image/parsers.h"
#include <stdlib.h>

// The standard tables, in zigzag order.
static const unsigned char kLuminance[64] = {
    16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40, 26, 24, 22, 22, 24, 49,
    35, 37, 29, 40, 58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56,
    80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
static const unsigned char kChrominance[64] = {
    17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

const unsigned char kJpegZigzagOfNatural[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
    3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
    10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
    21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

void JpegScaledTables(int quality, unsigned *luminance, unsigned *chrominance)
{
    quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    for (int i = 0; i < 64; i++) {
        const unsigned l = (kLuminance[i] * scale + 50) / 100;
        const unsigned c = (kChrominance[i] * scale + 50) / 100;
        luminance[i] = l < 1 ? 1 : l > 255 ? 255 : l;
        chrominance[i] = c < 1 ? 1 : c > 255 ? 255 : c;
    }
}

static unsigned long long TableDistance(const unsigned *table, const unsigned *scaled)
{
    unsigned long long distance = 0;
    for (int i = 0; i < 64; i++)
        distance += table[i] > scaled[i] ? table[i] - scaled[i] : scaled[i] - table[i];
    return distance;
}

int JpegQualityOf(const unsigned *luminance, const unsigned *chrominance)
{
    if (!luminance)
        return 0;
    int best = 0;
    unsigned long long bestDistance = ~0ull;
    for (int q = 1; q <= 100; q++) {
        unsigned l[64], c[64];
        JpegScaledTables(q, l, c);
        const unsigned long long d =
            TableDistance(luminance, l) + (chrominance ? TableDistance(chrominance, c) : 0);
        if (d <= bestDistance)
            best = q, bestDistance = d;
    }
    return best;
}
