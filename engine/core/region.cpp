// A region of a rectangle engraved from a plane that holds it and its
// neighbours: for hosts that work in tiles or areas (GEGL's regions, GIMP's
// selection bounds and preview). Each row is engraved over the span of the
// region's columns widened by one on each side within the rectangle, so that
// the rectangle's own border columns are copied, and then cut to the region.
#include "engine/core/engrave_c.h"
#include "engine/core/core.h"

#include <stdlib.h>
#include <string.h>

namespace core {
namespace {

int Max(int a, int b)
{
    return a > b ? a : b;
}

int Min(int a, int b)
{
    return a < b ? a : b;
}

} // namespace

int EngraveRegion(const Engraving &e, const EngraveBounds &rect, const uint8_t *in,
                  ptrdiff_t inStride, int inX, int inY, uint8_t *out, ptrdiff_t outStride,
                  int outX, int outY, int outWidth, int outHeight)
{
    if (outWidth <= 0 || outHeight <= 0)
        return 1;
    const int first = Max(outX - 1, rect.left), last = Min(outX + outWidth, rect.right);
    const int span = last - first + 1;
    uint8_t *block = (uint8_t *)malloc(3 * (size_t)span);
    if (!block)
        return 0;
    LightnessRows kept;
    for (int k = 0; k < 3; ++k)
        kept.rows[k] = block + (size_t)k * span;
    ForgetLightness(&kept);
    const size_t skip = (size_t)(outX - first) * e.step, outBytes = (size_t)outWidth * e.step;
    auto line = [&](int y) { return in + (y - inY) * inStride + (ptrdiff_t)(first - inX) * e.step; };
    for (int y = outY; y < outY + outHeight; ++y) {
        uint8_t *dest = out + (y - outY) * outStride;
        if (y == rect.top || y == rect.bottom) {
            memcpy(dest, line(y) + skip, outBytes);
            continue;
        }
        const uint8_t *lines[3] = {line(y - 1), line(y), line(y + 1)};
        const uint8_t *lit[3];
        LightnessOf(e, &kept, y, lines, span, lit);
        EngraveRowPart(e, lines, lit, span, outX - first, outWidth, dest);
    }
    free(block);
    return 1;
}

} // namespace core

extern "C" int engrave_region(unsigned direction, int depth, int model, int step,
                              const EngraveBounds *rect, const unsigned char *in,
                              ptrdiff_t in_stride, int in_x, int in_y, unsigned char *out,
                              ptrdiff_t out_stride, int out_x, int out_y, int out_width,
                              int out_height)
{
    if (model < ENGRAVE_GREY || model > ENGRAVE_CMYK)
        return 0;
    core::Engraving e;
    core::Prepare(&e, direction, depth, (core::Model)model, step, core::HasSSE2(), nullptr,
                  &core::SharedTables());
    return core::EngraveRegion(e, *rect, in, in_stride, in_x, in_y, out, out_stride, out_x,
                               out_y, out_width, out_height);
}

extern "C" void engrave_read_parameters(const char *text, unsigned *direction, int *depth)
{
    int32_t d;
    core::ReadParameters(text, direction, &d);
    *depth = d;
}
