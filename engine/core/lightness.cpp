// Lightness rows: the lightness of every source row worked out once, plainly or
// (RGB) thirty-two pixels at a time with SSE2, and kept for the rows that follow.
#include "engine/core/rows.h"

#include <emmintrin.h>

namespace core {

void LightnessGrey(uint8_t *lit, const uint8_t *line, int count, int step)
{
    for (int i = 0; i < count; ++i, line += step)
        lit[i] = line[0];
}

void LightnessRGBPlain(uint8_t *lit, const uint8_t *line, int count, int step)
{
    for (int i = 0; i < count; ++i, line += step) {
        int r = line[0], g = line[1], b = line[2];
        int hi = Larger(r, Larger(g, b)), lo = Smaller(r, Smaller(g, b));
        lit[i] = (uint8_t)((hi + lo) >> 1);
    }
}

// (largest + smallest) >> 1 of three byte vectors: the rounded-up average less
// the bit it rounded up by.
__attribute__((target("sse2"))) inline __m128i LightnessOf3(__m128i a, __m128i b, __m128i c)
{
    __m128i hi = _mm_max_epu8(_mm_max_epu8(a, b), c);
    __m128i lo = _mm_min_epu8(_mm_min_epu8(a, b), c);
    __m128i odd = _mm_and_si128(_mm_xor_si128(hi, lo), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_avg_epu8(hi, lo), odd);
}

// Thirty-two pixels at a time: four rounds of interleaving the first and second
// half of 96 bytes leave the three channels of the even pixels in v0 to v2 and
// those of the odd pixels in v3 to v5; interleaving their lightness restores the order.
// Pixels four bytes apart (RGB and alpha), sixteen at a time: within each
// 32-bit lane the green and blue bytes are shifted onto the red one, and the
// lanes' low bytes packed together.
__attribute__((target("sse2"))) void LightnessRGB4(uint8_t *lit, const uint8_t *line, int count)
{
    const __m128i low = _mm_set1_epi32(0xFF);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i l[4];
        for (int k = 0; k < 4; ++k) {
            __m128i v = _mm_loadu_si128((const __m128i *)(line + 4 * (i + 4 * k)));
            l[k] = _mm_and_si128(LightnessOf3(v, _mm_srli_epi32(v, 8), _mm_srli_epi32(v, 16)), low);
        }
        __m128i words = _mm_packs_epi32(l[0], l[1]), more = _mm_packs_epi32(l[2], l[3]);
        _mm_storeu_si128((__m128i *)(lit + i), _mm_packus_epi16(words, more));
    }
    LightnessRGBPlain(lit + i, line + 4 * i, count - i, 4);
}

__attribute__((target("sse2"), force_align_arg_pointer)) void
LightnessRGBSSE2(uint8_t *lit, const uint8_t *line, int count, int step)
{
    if (step == 4) {
        LightnessRGB4(lit, line, count);
        return;
    }
    if (step != 3) {
        LightnessRGBPlain(lit, line, count, step);
        return;
    }
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m128i *p = (const __m128i *)(line + 3 * i);
        __m128i v[6];
        for (int k = 0; k < 6; ++k)
            v[k] = _mm_loadu_si128(p + k);
        for (int round = 0; round < 4; ++round) {
            __m128i w[6];
            for (int k = 0; k < 3; ++k) {
                w[2 * k] = _mm_unpacklo_epi8(v[k], v[k + 3]);
                w[2 * k + 1] = _mm_unpackhi_epi8(v[k], v[k + 3]);
            }
            for (int k = 0; k < 6; ++k)
                v[k] = w[k];
        }
        __m128i even = LightnessOf3(v[0], v[1], v[2]), odd = LightnessOf3(v[3], v[4], v[5]);
        _mm_storeu_si128((__m128i *)(lit + i), _mm_unpacklo_epi8(even, odd));
        _mm_storeu_si128((__m128i *)(lit + i + 16), _mm_unpackhi_epi8(even, odd));
    }
    LightnessRGBPlain(lit + i, line + 3 * i, count - i, 3);
}

void LightnessCMYK(uint8_t *lit, const uint8_t *line, int count, int step)
{
    for (int i = 0; i < count; ++i, line += step)
        lit[i] = CMYKLightness(line);
}

void ForgetLightness(LightnessRows *kept)
{
    for (int k = 0; k < 3; ++k)
        kept->held[k] = false;
}

// The lightness rows of the source rows above, at and below `row`: kept ones
// are taken again, the others worked out from the lines. Grey lines at step 1
// are their own lightness rows.
void LightnessOf(const Engraving &e, LightnessRows *kept, int row, const uint8_t *const lines[3],
                 int width, const uint8_t *lit[3])
{
    if (!e.lightness) {
        for (int k = 0; k < 3; ++k)
            lit[k] = lines[k];
        return;
    }
    int which[3] = {-1, -1, -1};
    bool taken[3] = {false, false, false};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            if (!taken[j] && kept->held[j] && kept->source[j] == row - 1 + k) {
                which[k] = j;
                taken[j] = true;
                break;
            }
    for (int k = 0; k < 3; ++k) {
        if (which[k] < 0) {
            int j = 0;
            while (taken[j])
                ++j;
            taken[j] = true;
            which[k] = j;
            e.lightness(kept->rows[j], lines[k], width, e.step);
            kept->source[j] = row - 1 + k;
            kept->held[j] = true;
        }
        lit[k] = kept->rows[which[k]];
    }
}

} // namespace core
