// The pieces of an interior row that every row loop shares, at compile time:
// each layout's black pixel and brightening, and the chunk loop that decides
// the row and hands each chunk's copied pixels to the caller's placing.
#pragma once

#include "engine/core/core.h"

#include <string.h>

namespace core {

enum { CHUNK = 1024, GROUPS = CHUNK / 16 };     // interior pixels decided at a time

inline int Larger(int a, int b)
{
    return a > b ? a : b;
}

inline int Smaller(int a, int b)
{
    return a < b ? a : b;
}

// What the loops take from a layout: its bytes, its black pixel in memory
// order and its brightening.

// Grey: the lines hold the lightness values themselves.
struct GreyPixels {
    enum { BYTES = 1, BLACK = 0 };
    static void Brighten(uint8_t *out, const BrightenTables &t) { out[0] = t.grey[out[0]]; }
};

// Every channel is scaled by the divisor of the largest, keeping their proportions.
struct RGBPixels {
    enum { BYTES = 3, BLACK = 0 };
    static void Brighten(uint8_t *out, const BrightenTables &t)
    {
        int r = out[0], g = out[1], b = out[2];
        int s = t.scale[Larger(r, Larger(g, b))];
        out[0] = (uint8_t)(r * s >> 16);
        out[1] = (uint8_t)(g * s >> 16);
        out[2] = (uint8_t)(b * s >> 16);
    }
};

// Black is C, M and Y full and no K. Ink amounts are inverted, scaled like RGB
// channels (K included) and inverted back.
struct CMYKPixels {
    enum { BYTES = 4, BLACK = 0x00FFFFFF };
    static void Brighten(uint8_t *out, const BrightenTables &t)
    {
        int a[4];
        for (int i = 0; i < 4; ++i)
            a[i] = 255 - out[i];
        int s = t.scale[Larger(Larger(a[0], a[1]), Larger(a[2], a[3]))];
        for (int i = 0; i < 4; ++i)
            out[i] = (uint8_t)(255 - (a[i] * s >> 16));
    }
};

// Three bytes go as two and one, which the compiler addresses from the one
// pointer; as a copy of three it works out a second pointer for every pixel.
template <class Px>
inline void Copy(uint8_t *out, const uint8_t *px)
{
    if constexpr (Px::BYTES == 3) {
        memcpy(out, px, 2);
        out[2] = px[2];
    } else {
        memcpy(out, px, Px::BYTES);
    }
}

// Writes `count` black pixels `step` bytes apart.
template <class Px, int STEP>
inline void FillBlack(uint8_t *out, int count, int step)
{
    if (Px::BLACK == 0 && STEP == Px::BYTES) {
        memset(out, 0, (size_t)count * Px::BYTES);
        return;
    }
    const uint32_t black = (uint32_t)Px::BLACK;
    for (int i = 0; i < count; ++i, out += step)
        memcpy(out, &black, Px::BYTES);
}

// Thirty-two decisions of a mask at a time, from two of its 16-bit groups.
inline unsigned Word(const uint16_t *groups, int g)
{
    return groups[g] | (unsigned)groups[g + 1] << 16;
}

// Brightens in place every copied pixel of a chunk that its light response marks.
template <class Px, int STEP>
void BrightenMarked(uint8_t *out, int step, const uint16_t *keep, const uint16_t *bright,
                    int groups, const BrightenTables &t)
{
    step = STEP ? STEP : step;
    for (int g = 0; g < groups; g += 2, out += 32 * step)
        for (unsigned bits = Word(keep, g) & Word(bright, g); bits; bits &= bits - 1)
            Px::Brighten(out + __builtin_ctz(bits) * step, t);
}

// The interior pixels first to last (from 1 to width - 2) of a row, a chunk
// at a time: the chunk is decided, place.Chunk(c, out, count, keep, groups)
// writes its black and copied pixels (groups even, the masks clear past
// count), and the marked ones are brightened where they lie. out points at
// pixel `first`. STEP is the step, 0 for the `step` passed.
template <class Px, int STEP, class Place>
inline void EngraveChunks(const Engraving &e, const uint8_t *const lit[3], int first, int last,
                          uint8_t *out, int step, Place &place)
{
    step = STEP ? STEP : step;
    const int limit = e.shadowLimit;
    const ClassifyProc classify = e.classify;
    uint16_t keep[GROUPS], bright[GROUPS];
    for (int c = first; c <= last; c += CHUNK) {
        const int count = last - c + 1 < CHUNK ? last - c + 1 : CHUNK;
        int groups = (count + 15) >> 4;
        classify(lit, c, count, limit, keep, bright);
        if (groups & 1) {
            keep[groups] = bright[groups] = 0;     // words of two groups
            ++groups;
        }
        place.Chunk(c, out, count, keep, groups);
        BrightenMarked<Px, STEP>(out, step, keep, bright, groups, e.tables);
        out += count * step;
    }
}

} // namespace core
