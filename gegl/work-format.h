/* The u8 format the core's pixels travel in for a source format, shared by
 * the GEGL operation and the GIMP plug-in: grey, RGB and CMYK sources keep
 * their model, babl changing only the precision (and the tone curve of a
 * linear source), alpha kept where the source has it. Any other model
 * travels as R'G'B'. *model receives the core's model. */
#ifndef ENGRAVE_WORK_FORMAT_H
#define ENGRAVE_WORK_FORMAT_H

#include <babl/babl.h>

#include "engine/core/engrave_c.h"

static inline const Babl *
engrave_work_format (const Babl *source, int *model)
{
  BablModelFlag flags = (BablModelFlag) 0;
  int           alpha = 1;
  const char   *name;

  if (source)
    {
      flags = babl_get_model_flags (babl_format_get_model (source));
      alpha = babl_format_has_alpha (source);
    }
  if (flags & BABL_MODEL_FLAG_CMYK)
    {
      *model = ENGRAVE_CMYK;
      name = alpha ? "CMYKA u8" : "CMYK u8";
    }
  else if (flags & BABL_MODEL_FLAG_GRAY)
    {
      *model = ENGRAVE_GREY;
      name = alpha ? "Y'A u8" : "Y' u8";
    }
  else
    {
      *model = ENGRAVE_RGB;
      name = alpha ? "R'G'B'A u8" : "R'G'B' u8";
    }
  return babl_format_with_space (name, source);
}

#endif
