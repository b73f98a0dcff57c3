// The eight relief kernels and the lightness gathers of the three pixel layouts.
#include "engine/engrave.h"
#include "tqvfrm40.h"

namespace {

// Side sums of a 3 by 3 neighbourhood: the row above, the row below, the left
// and the right column.
struct Sides {
    // A corner counts in two sums, p[0] in both top and left, and the centre p[4] in none. With
    // lightness of 0 to 255 each sum lies between 0 and 765.
    int top, bottom, left, right;
};

inline Sides SidesOf(const int *p)
{
    Sides s;
    s.top = p[0] + p[1] + p[2];
    s.bottom = p[6] + p[7] + p[8];
    s.left = p[0] + p[3] + p[6];
    s.right = p[2] + p[5] + p[8];
    return s;
}

// Differences of two sums run from -765 to 765. Kernels pass each difference with both signs, so
// at most one of the pair survives: 120 gives 120 and 0.
inline int Clamp(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

inline int Max(int a, int b)
{
    return a > b ? a : b;
}

// A diagonal takes the larger of its vertical and horizontal measures for light
// and shadow; out2 and out4 keep the horizontal measure alone.
inline void Diagonal(int lightV, int lightH, int shadowV, int shadowH,
                     int *out1, int *out2, int *out3, int *out4)
{
    *out1 = Max(lightV, lightH);
    *out2 = lightH;
    *out3 = Max(shadowV, shadowH);
    *out4 = shadowH;
}

// A straight direction has one measure, written twice.
inline void Straight(int light, int shadow, int *out1, int *out2, int *out3, int *out4)
{
    *out1 = light;
    *out2 = light;
    *out3 = shadow;
    *out4 = shadow;
}

// Light is measured where lightness grows downwards or to the right. Both pairs can be non-zero at
// once: bottom - top = 30 with right - left = -40 gives light 30 and 0, shadow 40 and 40.
void KernelUpperLeft(const int *p, int *out1, int *out2, int *out3, int *out4)
{
    Sides s = SidesOf(p);
    Diagonal(Clamp(s.bottom - s.top), Clamp(s.right - s.left),
             Clamp(s.top - s.bottom), Clamp(s.left - s.right), out1, out2, out3, out4);
}

// Columns play no part here. Rows of 10 above and 50 below sum to 30 and 150, so light is 120 and
// shadow 0.
void KernelUp(const int *p, int *out1, int *out2, int *out3, int *out4)
{
    Sides s = SidesOf(p);
    Straight(Clamp(s.bottom - s.top), Clamp(s.top - s.bottom), out1, out2, out3, out4);
}

// The vertical measure is that of KernelUpperLeft; only the horizontal one changes sign.
void KernelUpperRight(const int *p, int *out1, int *out2, int *out3, int *out4)
{
    Sides s = SidesOf(p);
    Diagonal(Clamp(s.bottom - s.top), Clamp(s.left - s.right),
             Clamp(s.top - s.bottom), Clamp(s.right - s.left), out1, out2, out3, out4);
}

// Only the side columns matter, so a purely vertical gradient gives 0 in all four outputs.
void KernelLeft(const int *p, int *out1, int *out2, int *out3, int *out4)
{
    Sides s = SidesOf(p);
    Straight(Clamp(s.right - s.left), Clamp(s.left - s.right), out1, out2, out3, out4);
}

void KernelRight(const int *p, int *out1, int *out2, int *out3, int *out4)
{
    Sides s = SidesOf(p);
    Straight(Clamp(s.left - s.right), Clamp(s.right - s.left), out1, out2, out3, out4);
}

// Exact opposite of KernelUpperRight: the same neighbourhood gives the same numbers with light and
// shadow exchanged.
void KernelLowerLeft(const int *p, int *out1, int *out2, int *out3, int *out4)
{
    Sides s = SidesOf(p);
    Diagonal(Clamp(s.top - s.bottom), Clamp(s.right - s.left),
             Clamp(s.bottom - s.top), Clamp(s.left - s.right), out1, out2, out3, out4);
}

void KernelDown(const int *p, int *out1, int *out2, int *out3, int *out4)
{
    Sides s = SidesOf(p);
    Straight(Clamp(s.top - s.bottom), Clamp(s.bottom - s.top), out1, out2, out3, out4);
}

// Light and shadow are those of KernelUpperLeft exchanged, so a change to one kernel's signs must
// be mirrored in the other.
void KernelLowerRight(const int *p, int *out1, int *out2, int *out3, int *out4)
{
    Sides s = SidesOf(p);
    Diagonal(Clamp(s.top - s.bottom), Clamp(s.left - s.right),
             Clamp(s.bottom - s.top), Clamp(s.right - s.left), out1, out2, out3, out4);
}

// Indexed by direction ID - 210; the last entry also serves every unknown ID.
const EngraveKernel kKernels[8] = {
    KernelUpperLeft, KernelUp, KernelUpperRight, KernelLeft,
    KernelRight, KernelLowerLeft, KernelDown, KernelLowerRight,
};

} // namespace

EngraveKernel SelectKernel(UINT32 direction)
{
    // The subtraction is unsigned, so an ID below the first wraps to a huge index and the single
    // upper test catches it too: 209 becomes 4294967295, then 7.
    UINT32 index = direction - IDC_DIR_UPPER_LEFT;
    if (index > 7)
        index = 7;
    return kKernels[index];
}

// Middle channel values have no effect. The sum is taken in int because it can reach 510, and the
// shift brings it back to at most 255.
int RGBLightness(const BYTE *rgb)
{
    BYTE hi = rgb[0], lo = rgb[0];
    if (rgb[1] > hi) hi = rgb[1];
    if (rgb[1] < lo) lo = rgb[1];
    if (rgb[2] > hi) hi = rgb[2];
    if (rgb[2] < lo) lo = rgb[2];
    return ((int)hi + (int)lo) >> 1;
}

// The line pointers start at column 0, and c - 1 must not be negative.
void GatherGrey(int *p, int c, const BYTE *above, const BYTE *here, const BYTE *below)
{
    const BYTE *lines[3] = {above, here, below};
    for (int r = 0; r < 3; ++r) {
        const BYTE *px = lines[r] + (c - 1);
        p[3 * r + 0] = px[0];
        p[3 * r + 1] = px[1];
        p[3 * r + 2] = px[2];
    }
}

void GatherRGB(int *p, int c, const BYTE *above, const BYTE *here, const BYTE *below)
{
    const BYTE *lines[3] = {above, here, below};
    for (int r = 0; r < 3; ++r) {
        const BYTE *px = lines[r] + 3 * (c - 1);
        p[3 * r + 0] = RGBLightness(px);
        p[3 * r + 1] = RGBLightness(px + 3);
        p[3 * r + 2] = RGBLightness(px + 6);
    }
}

void GatherCMYK(int *p, int c, const BYTE *above, const BYTE *here, const BYTE *below)
{
    const BYTE *lines[3] = {above, here, below};
    for (int r = 0; r < 3; ++r) {
        const _cmyk *px = (const _cmyk *)(lines[r] + 4 * (c - 1));
        // Keeps the low eight bits, as LightnessCMYK does for its rows, so both routes give the
        // kernels the same values.
        p[3 * r + 0] = (BYTE)CMYKtoL(px);
        p[3 * r + 1] = (BYTE)CMYKtoL(px + 1);
        p[3 * r + 2] = (BYTE)CMYKtoL(px + 2);
    }
}
