/* engrave:engrave, the Engrave effect as a GEGL area filter over the engine's
 * portable core. The rectangle is the input's bounding box, or the part of it
 * that x, y, width and height give: its border rows and columns are copied,
 * every other pixel in it is decided from its 3 by 3 neighbourhood, nothing
 * outside it is read, and the pixels outside it pass as they are. The pixels
 * stay in the source's own model, alpha passed through; the rectangle is
 * engraved in 8 bits a channel, the rest keeps the source's precision. */

#ifdef GEGL_PROPERTIES

enum_start (engrave_op_direction)
  enum_value (ENGRAVE_OP_UPPER_LEFT,  "upper-left",  "Upper left")
  enum_value (ENGRAVE_OP_UP,          "up",          "Up")
  enum_value (ENGRAVE_OP_UPPER_RIGHT, "upper-right", "Upper right")
  enum_value (ENGRAVE_OP_LEFT,        "left",        "Left")
  enum_value (ENGRAVE_OP_RIGHT,       "right",       "Right")
  enum_value (ENGRAVE_OP_LOWER_LEFT,  "lower-left",  "Lower left")
  enum_value (ENGRAVE_OP_DOWN,        "down",        "Down")
  enum_value (ENGRAVE_OP_LOWER_RIGHT, "lower-right", "Lower right")
enum_end (EngraveOpDirection)

property_enum (direction, "Direction", EngraveOpDirection, engrave_op_direction,
               ENGRAVE_OP_UPPER_RIGHT)
  description ("Where the light comes from")

property_int (depth, "Depth", 11)
  value_range (1, 25)
  description ("How deep the engraving goes: the higher, the more turns black")

/* The rectangle, for a host that engraves a part of a whole drawable (GIMP's
 * selection bounds); a width or height of 0 makes it the whole input. */
property_int (x, "X", 0)
  description ("Left column of the rectangle")
  ui_range (0, 8192)
property_int (y, "Y", 0)
  description ("Top row of the rectangle")
  ui_range (0, 8192)
property_int (width, "Width", 0)
  description ("Width of the rectangle; 0 for the whole input")
  value_range (0, G_MAXINT)
  ui_range (0, 8192)
property_int (height, "Height", 0)
  description ("Height of the rectangle; 0 for the whole input")
  value_range (0, G_MAXINT)
  ui_range (0, 8192)

#else

#define GEGL_OP_AREA_FILTER
#define GEGL_OP_NAME     engrave_op
#define GEGL_OP_C_SOURCE engrave-op.c

/* gegl-op.h calls dgettext for the properties' texts: declare it first. */
#include <glib/gi18n-lib.h>
#include "gegl-op.h"

#include "gegl/work-format.h"

/* The output's format: the source's own where its model is one the core
 * keeps (grey, RGB, CMYK, alpha not premultiplied), so that the pixels outside
 * the rectangle pass at their own precision; else the work format's model at
 * the source's type. The rectangle travels through babl in the work format. */
static const Babl *
output_format (const Babl *source)
{
  const BablModelFlag keep = BABL_MODEL_FLAG_GRAY | BABL_MODEL_FLAG_RGB | BABL_MODEL_FLAG_CMYK;
  gint                model;
  const Babl         *work = engrave_work_format (source, &model);
  BablModelFlag       flags;
  gchar              *name;
  const Babl         *format = work;

  if (! source)
    return work;
  flags = babl_get_model_flags (babl_format_get_model (source));
  if ((flags & keep) && ! (flags & BABL_MODEL_FLAG_ASSOCIATED))
    return source;
  name = g_strdup_printf ("%s %s", babl_get_name (babl_format_get_model (work)),
                          babl_get_name (babl_format_get_type (source, 0)));
  if (babl_format_exists (name))
    format = babl_format_with_space (name, source);
  g_free (name);
  return format;
}

static void
prepare (GeglOperation *operation)
{
  GeglOperationAreaFilter *area = GEGL_OPERATION_AREA_FILTER (operation);
  const Babl *format = output_format (gegl_operation_get_source_format (operation, "input"));

  area->left = area->right = area->top = area->bottom = 1;
  gegl_operation_set_format (operation, "input", format);
  gegl_operation_set_format (operation, "output", format);
}

/* The result covers the input's bounding box and no more. */
static GeglRectangle
get_bounding_box (GeglOperation *operation)
{
  GeglRectangle  none = { 0, 0, 0, 0 };
  GeglRectangle *in = gegl_operation_source_get_bounding_box (operation, "input");

  return in ? *in : none;
}

/* The rectangle within the bounding box `box`: all of it, or its part that the
 * properties give. An input of just the rectangle's size is the rectangle cut
 * out already: GIMP merges a layer filter so, the selection's bounds moved to
 * 0,0. FALSE when the rectangle is empty. */
static gboolean
engrave_rect (GeglProperties *o, const GeglRectangle *box, GeglRectangle *rect)
{
  GeglRectangle given = { o->x, o->y, o->width, o->height };

  if (o->width <= 0 || o->height <= 0 || (box->width == o->width && box->height == o->height))
    {
      *rect = *box;
      return box->width > 0 && box->height > 0;
    }
  return gegl_rectangle_intersect (rect, &given, box);
}

/* Reads the region's part within the rectangle, grown by one and cut to the
 * rectangle, and engraves that part from it straight into the output's tiles;
 * the rest of the region is the input's. Everything it uses is local to the
 * call, so GEGL's threads run it on many regions at once. */
static gboolean
process (GeglOperation       *operation,
         GeglBuffer          *input,
         GeglBuffer          *output,
         const GeglRectangle *result,
         gint                 level)
{
  GeglProperties     *o = GEGL_PROPERTIES (operation);
  const Babl         *format;
  GeglRectangle      *box = gegl_operation_source_get_bounding_box (operation, "input");
  GeglRectangle       roi, area, grown, need, inside;
  GeglBufferIterator *tiles;
  EngraveBounds       rect;
  gint                model, bpp;
  guchar             *in;
  gboolean            ok = TRUE;

  if (! box || ! gegl_rectangle_intersect (&roi, result, box))
    return TRUE;
  if (! engrave_rect (o, box, &area) || ! gegl_rectangle_intersect (&inside, &roi, &area))
    {
      gegl_buffer_copy (input, &roi, GEGL_ABYSS_NONE, output, &roi);
      return TRUE;
    }
  if (! gegl_rectangle_equal (&inside, &roi))
    gegl_buffer_copy (input, &roi, GEGL_ABYSS_NONE, output, &roi);
  format = engrave_work_format (gegl_operation_get_format (operation, "output"), &model);
  bpp = babl_format_get_bytes_per_pixel (format);

  roi = inside;
  grown = roi;
  grown.x -= 1;
  grown.y -= 1;
  grown.width += 2;
  grown.height += 2;
  gegl_rectangle_intersect (&need, &grown, &area);
  in = g_try_malloc ((gsize) need.width * need.height * bpp);
  if (! in)
    return FALSE;
  gegl_buffer_get (input, &need, 1.0, format, in, (gint) need.width * bpp, GEGL_ABYSS_NONE);

  rect.left = area.x;
  rect.top = area.y;
  rect.right = area.x + area.width - 1;
  rect.bottom = area.y + area.height - 1;
  tiles = gegl_buffer_iterator_new (output, &roi, 0, format, GEGL_ACCESS_WRITE,
                                    GEGL_ABYSS_NONE, 1);
  while (gegl_buffer_iterator_next (tiles))
    {
      const GeglRectangle *part = &tiles->items[0].roi;

      ok = ok && engrave_region ((unsigned) o->direction, o->depth, model, bpp, &rect, in,
                                 (ptrdiff_t) need.width * bpp, need.x, need.y,
                                 tiles->items[0].data, (ptrdiff_t) part->width * bpp,
                                 part->x, part->y, part->width, part->height);
    }
  g_free (in);
  return ok;
}

static void
gegl_op_class_init (GeglOpClass *klass)
{
  GeglOperationClass       *operation_class = GEGL_OPERATION_CLASS (klass);
  GeglOperationFilterClass *filter_class = GEGL_OPERATION_FILTER_CLASS (klass);

  filter_class->process = process;
  operation_class->prepare = prepare;
  operation_class->get_bounding_box = get_bounding_box;
  operation_class->threaded = TRUE;

  gegl_operation_class_set_keys (operation_class,
    "name",        "engrave:engrave",
    "title",       "Engrave",
    "categories",  "light:artistic",
    "description",
      "Turns the image, or the rectangle that x, y, width and height give, into an "
      "engraving lit from one of eight directions: its border is copied, and every other pixel becomes black, a brightened copy or a "
      "copy, as a 3 by 3 relief kernel decides from the lightness around it. Works "
      "in Y' u8, Y'A u8, R'G'B' u8, R'G'B'A u8, CMYK u8 and CMYKA u8, keeping the "
      "source's model (grey, RGB or CMYK) and passing alpha through; other "
      "precisions go through babl to u8 of their own model, other models as R'G'B'. "
      "The output is in the source's format (other models: R'G'B' at the source's "
      "precision), so the pixels outside the rectangle pass at their own precision.",
    NULL);
}

#endif
