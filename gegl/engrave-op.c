/* engrave:engrave, the Engrave effect as a GEGL area filter over the engine's
 * portable core. The input's bounding box is the rectangle: its border rows
 * and columns are copied, every other pixel is decided from its 3 by 3
 * neighbourhood, and nothing outside it is read. The pixels stay in the
 * source's own model, 8 bits a channel, alpha passed through. */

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

#else

#define GEGL_OP_AREA_FILTER
#define GEGL_OP_NAME     engrave_op
#define GEGL_OP_C_SOURCE engrave-op.c

#include "gegl-op.h"

#include "gegl/work-format.h"

static void
prepare (GeglOperation *operation)
{
  GeglOperationAreaFilter *area = GEGL_OPERATION_AREA_FILTER (operation);
  const Babl *source = gegl_operation_get_source_format (operation, "input");
  gint        model;
  const Babl *format = engrave_work_format (source, &model);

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

/* Reads the region grown by one and cut to the bounding box, and engraves the
 * region from it straight into the output's tiles. Everything it uses is
 * local to the call, so GEGL's threads run it on many regions at once. */
static gboolean
process (GeglOperation       *operation,
         GeglBuffer          *input,
         GeglBuffer          *output,
         const GeglRectangle *result,
         gint                 level)
{
  GeglProperties     *o = GEGL_PROPERTIES (operation);
  const Babl         *format = gegl_operation_get_format (operation, "output");
  GeglRectangle      *box = gegl_operation_source_get_bounding_box (operation, "input");
  GeglRectangle       roi, grown, need;
  GeglBufferIterator *tiles;
  EngraveBounds       rect;
  gint                model, bpp;
  guchar             *in;
  gboolean            ok = TRUE;

  if (! box || ! gegl_rectangle_intersect (&roi, result, box))
    return TRUE;
  engrave_work_format (format, &model);
  bpp = babl_format_get_bytes_per_pixel (format);

  grown = roi;
  grown.x -= 1;
  grown.y -= 1;
  grown.width += 2;
  grown.height += 2;
  gegl_rectangle_intersect (&need, &grown, box);
  in = g_try_malloc ((gsize) need.width * need.height * bpp);
  if (! in)
    return FALSE;
  gegl_buffer_get (input, &need, 1.0, format, in, (gint) need.width * bpp, GEGL_ABYSS_NONE);

  rect.left = box->x;
  rect.top = box->y;
  rect.right = box->x + box->width - 1;
  rect.bottom = box->y + box->height - 1;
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
      "Turns the image into an engraving lit from one of eight directions: its "
      "border is copied, and every other pixel becomes black, a brightened copy or a "
      "copy, as a 3 by 3 relief kernel decides from the lightness around it. Works "
      "in Y' u8, Y'A u8, R'G'B' u8, R'G'B'A u8, CMYK u8 and CMYKA u8, keeping the "
      "source's model (grey, RGB or CMYK) and passing alpha through; other "
      "precisions go through babl to u8 of their own model, other models as R'G'B'.",
    NULL);
}

#endif
