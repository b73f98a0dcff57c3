/* Engraving from a GeglBuffer, shared by the GIMP 2.10 and GIMP 3 plug-ins:
 * a part of the rectangle into memory, a preview's area, and the whole
 * rectangle band by band into another buffer (GIMP's shadow buffer). Pixels
 * travel in the work format (work-format.h); `rect` is the rectangle, whose
 * border is copied and outside which nothing is read. */
#ifndef ENGRAVE_BUFFER_H
#define ENGRAVE_BUFFER_H

#include <gegl.h>
#include <string.h>

#include "gegl/work-format.h"

#define ENGRAVE_BAND_ROWS 128     /* rows engraved at a time between progress reports */

/* Engraves the part (x, y, width, height) of `rect` from `source` into `out`
 * (width * bpp bytes a row). FALSE when no memory. */
static inline gboolean
engrave_buffer_area (GeglBuffer *source, const Babl *format, gint model,
                     const EngraveBounds *rect, guint direction, gint depth,
                     gint x, gint y, gint width, gint height, guchar *out)
{
  const gint    bpp = babl_format_get_bytes_per_pixel (format);
  GeglRectangle need;
  guchar       *in;
  gboolean      ok;

  need.x = MAX (x - 1, rect->left);
  need.y = MAX (y - 1, rect->top);
  need.width = MIN (x + width, rect->right) - need.x + 1;
  need.height = MIN (y + height, rect->bottom) - need.y + 1;
  in = g_try_malloc ((gsize) need.width * need.height * bpp);
  if (! in)
    return FALSE;
  gegl_buffer_get (source, &need, 1.0, format, in, need.width * bpp, GEGL_ABYSS_NONE);
  ok = engrave_region (direction, depth, model, bpp, rect, in, (ptrdiff_t) need.width * bpp,
                       need.x, need.y, out, (ptrdiff_t) width * bpp, x, y, width, height);
  g_free (in);
  return ok;
}

/* A preview's `area` of `source` into `pixels` (area->width * bpp bytes a
 * row): engraved where it meets `rect`, as it is elsewhere or without one. */
static inline void
engrave_buffer_preview (GeglBuffer *source, const Babl *format, gint model,
                        const EngraveBounds *rect, guint direction, gint depth,
                        const GeglRectangle *area, guchar *pixels)
{
  const gint bpp = babl_format_get_bytes_per_pixel (format);
  gint       left, top, right, bottom;

  gegl_buffer_get (source, area, 1.0, format, pixels, area->width * bpp, GEGL_ABYSS_NONE);
  if (! rect)
    return;
  left = MAX (area->x, rect->left);
  top = MAX (area->y, rect->top);
  right = MIN (area->x + area->width - 1, rect->right);
  bottom = MIN (area->y + area->height - 1, rect->bottom);
  if (left <= right && top <= bottom)
    {
      const gint w = right - left + 1, h = bottom - top + 1;
      guchar    *part = g_malloc ((gsize) w * h * bpp);
      gint       row;

      if (engrave_buffer_area (source, format, model, rect, direction, depth, left, top, w, h,
                               part))
        for (row = 0; row < h; ++row)
          memcpy (pixels + ((gsize) (top - area->y + row) * area->width + (left - area->x)) * bpp,
                  part + (gsize) row * w * bpp, (gsize) w * bpp);
      g_free (part);
    }
}

/* The whole rectangle from `source` into `target`, band by band, telling
 * `progress` the part done after each. FALSE when no memory. */
static inline gboolean
engrave_buffer_bands (GeglBuffer *source, GeglBuffer *target, const Babl *format, gint model,
                      const EngraveBounds *rect, guint direction, gint depth,
                      void (*progress) (gdouble done))
{
  const gint bpp = babl_format_get_bytes_per_pixel (format);
  const gint width = rect->right - rect->left + 1;
  guchar    *out = g_try_malloc ((gsize) width * ENGRAVE_BAND_ROWS * bpp);
  gboolean   ok = out != NULL;
  gint       band;

  for (band = rect->top; ok && band <= rect->bottom; band += ENGRAVE_BAND_ROWS)
    {
      const gint    rows = MIN (ENGRAVE_BAND_ROWS, rect->bottom - band + 1);
      GeglRectangle done = { rect->left, band, width, rows };

      ok = engrave_buffer_area (source, format, model, rect, direction, depth, rect->left,
                                band, width, rows, out);
      if (ok)
        gegl_buffer_set (target, &done, 0, format, out, width * bpp);
      progress ((gdouble) (band + rows - rect->top) / (rect->bottom - rect->top + 1));
    }
  g_free (out);
  return ok;
}

#endif
