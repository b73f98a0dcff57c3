/* The core for hosts written in C (the GEGL operation, the GIMP plug-in). */
#ifndef ENGRAVE_CORE_C_H
#define ENGRAVE_CORE_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The models, with 1, 3 and 4 colour bytes a pixel. */
enum { ENGRAVE_GREY = 0, ENGRAVE_RGB = 1, ENGRAVE_CMYK = 2 };

/* The rectangle that is engraved, all four edges inclusive. */
typedef struct EngraveBounds {
    int left, top, right, bottom;
} EngraveBounds;

/* Writes the region (out_x, out_y, out_width, out_height), which lies inside
 * rect, as engraving the whole rect would: its first and last row and column
 * copied, every other pixel decided from its 3 by 3 neighbourhood. `in` holds
 * the pixel (in_x, in_y) at its start and must cover the region grown by one
 * pixel on each side and cut to rect; nothing else is read. Pixels are `step`
 * bytes apart, the bytes past the colour (alpha) copied. direction 0 to 7 (upper
 * left to lower right), depth as given. 0 when no memory could be had. */
int engrave_region(unsigned direction, int depth, int model, int step, const EngraveBounds *rect,
                   const unsigned char *in, ptrdiff_t in_stride, int in_x, int in_y,
                   unsigned char *out, ptrdiff_t out_stride, int out_x, int out_y,
                   int out_width, int out_height);

/* The parameter text "direction-index depth" as the plug-in reads it. */
void engrave_read_parameters(const char *text, unsigned *direction, int *depth);

#ifdef __cplusplus
}
#endif

#endif
