// The lightness gathers of the three pixel layouts: the nine values around a
// pixel that its relief kernel takes.
#include "engine/engrave.h"
#include "tqvfrm40.h"

// Each gather turns the 3 by 3 block around column c into nine lightness values, row by row, so
// p[4] is the pixel itself and p[0] to p[2] come from the line above. Columns c - 1 to c + 1 are
// read unchecked, so c must be an interior column. RGB lightness is the midpoint of the largest
// and smallest channel, rounded down: 10, 201, 31 gives 105.
int RGBLightness(const BYTE *rgb)
{
    BYTE hi = rgb[0], lo = rgb[0];
    if (rgb[1] > hi) hi = rgb[1];
    if (rgb[1] < lo) lo = rgb[1];
    if (rgb[2] > hi) hi = rgb[2];
    if (rgb[2] < lo) lo = rgb[2];
    return ((int)hi + (int)lo) >> 1;
}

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
        // The byte offset assumes four bytes a pixel, and px + 1 and px + 2 must step by the same
        // amount.
        const _cmyk *px = (const _cmyk *)(lines[r] + 4 * (c - 1));
        p[3 * r + 0] = (BYTE)CMYKtoL(px);
        p[3 * r + 1] = (BYTE)CMYKtoL(px + 1);
        p[3 * r + 2] = (BYTE)CMYKtoL(px + 2);
    }
}
