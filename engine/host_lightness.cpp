// What the engine takes from the host's frame library for lightness: CMYKtoL
// for every CMYK pixel, in the gather and in the lightness rows; and the
// kernel of a direction control ID.
#include "engine/pass.h"
#include "tqvfrm40.h"

void GatherCMYK(int *p, int c, const BYTE *above, const BYTE *here, const BYTE *below)
{
    const BYTE *lines[3] = {above, here, below};
    for (int r = 0; r < 3; ++r) {
        const _cmyk *px = (const _cmyk *)(lines[r] + 4 * (c - 1));
        p[3 * r + 0] = (BYTE)CMYKtoL(px);
        p[3 * r + 1] = (BYTE)CMYKtoL(px + 1);
        p[3 * r + 2] = (BYTE)CMYKtoL(px + 2);
    }
}

EngraveKernel SelectKernel(UINT32 direction)
{
    return core::KernelOf(direction - IDC_DIR_UPPER_LEFT);
}

namespace engine {

void LightnessCMYKHost(BYTE *lit, const BYTE *line, int count, int step)
{
    for (int i = 0; i < count; ++i, line += step)
        lit[i] = (BYTE)CMYKtoL((const _cmyk *)line);
}

} // namespace engine
