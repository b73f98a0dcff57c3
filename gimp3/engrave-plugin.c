/* plug-in-engrave-relief: the Engrave effect as a GIMP 3 plug-in over the
 * engine's portable core, one image procedure of a GimpPlugIn.
 *
 *   drawables  exactly one layer or channel, RGB* or GRAY*, not a group
 *   direction  upper-left up upper-right left right lower-left down lower-right
 *   depth      1 to 25
 *   editable   FALSE: the pixels change; TRUE: engrave:engrave is added as a
 *              layer filter, to be changed in GIMP's filter editor or merged
 *
 * The selection's bounds are the rectangle; a selection that is not a
 * rectangle masks the result as GIMP merges the shadow buffer. Pixels travel
 * in the operation's u8 work format in the drawable's own babl space, so a
 * 16-bit or float drawable is engraved as 8 bits and written back in its own
 * precision. The dialog is a GimpProcedureDialog: the panel's 3 by 3 picture
 * buttons bound to the config's direction, Depth, Editable and a preview. */
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <glib/gstdio.h>
#include <string.h>

#include "gegl/engrave-buffer.h"
#include "faces.h"

#define PLUG_IN_PROC   "plug-in-engrave-relief"
#define PLUG_IN_BINARY "engrave"
#define PLUG_IN_ROLE   "engrave-dialog"

/* The command line's directions, in its order (the core's numbers). */
static const char *const direction_names[8] = {
  "upper-left", "up", "upper-right", "left", "right", "lower-left", "down", "lower-right"
};
static const char *const direction_labels[8] = {
  "Upper left", "Up", "Upper right", "Left", "Right", "Lower left", "Down", "Lower right"
};

typedef struct
{
  guint direction;        /* 0 upper left to 7 lower right */
  gint  depth;            /* 1 to 25 */
} EngraveValues;

typedef struct _Engrave      Engrave;
typedef struct _EngraveClass EngraveClass;
struct _Engrave      { GimpPlugIn      parent_instance; };
struct _EngraveClass { GimpPlugInClass parent_class; };

#define ENGRAVE_TYPE (engrave_get_type ())
GType engrave_get_type (void) G_GNUC_CONST;
G_DEFINE_TYPE (Engrave, engrave, GIMP_TYPE_PLUG_IN)
GIMP_MAIN (ENGRAVE_TYPE)

static GimpValueArray *engrave_run (GimpProcedure       *procedure,
                                    GimpRunMode          run_mode,
                                    GimpImage           *image,
                                    GimpDrawable       **drawables,
                                    GimpProcedureConfig *config,
                                    gpointer             run_data);

static GList *
engrave_query_procedures (GimpPlugIn *plug_in)
{
  return g_list_append (NULL, g_strdup (PLUG_IN_PROC));
}

static GimpProcedure *
engrave_create_procedure (GimpPlugIn *plug_in, const gchar *name)
{
  GimpProcedure *procedure;
  GimpChoice    *directions;
  gint           i;

  if (strcmp (name, PLUG_IN_PROC) != 0)
    return NULL;
  procedure = gimp_image_procedure_new (plug_in, name, GIMP_PDB_PROC_TYPE_PLUGIN,
                                        engrave_run, NULL, NULL);
  gimp_procedure_set_image_types (procedure, "RGB*, GRAY*");
  gimp_procedure_set_sensitivity_mask (procedure, GIMP_PROCEDURE_SENSITIVE_DRAWABLE);
  gimp_procedure_set_menu_label (procedure, "_Engrave...");
  gimp_procedure_add_menu_path (procedure, "<Image>/Filters/Light and Shadow");
  gimp_procedure_set_documentation (procedure,
    "Engrave as a relief lit from one of eight directions: pixels turn black, "
    "brighter or stay (not Distorts > Engrave's lines)",
    "The border of the selection's bounds is copied; every other pixel becomes "
    "black, a brightened copy or a copy, as a 3 by 3 relief kernel lit from the "
    "direction decides from the lightness around it. A selection that is not a "
    "rectangle masks the result. With editable, engrave:engrave is added as a "
    "layer filter instead, to be changed or merged later.",
    PLUG_IN_PROC);
  gimp_procedure_set_attribution (procedure, "Engrave", "Engrave", "2027");

  directions = gimp_choice_new ();
  for (i = 0; i < 8; ++i)
    gimp_choice_add (directions, direction_names[i], i, direction_labels[i], NULL);
  gimp_procedure_add_choice_argument (procedure, "direction", "Direction",
                                      "Where the light comes from", directions,
                                      "upper-right", G_PARAM_READWRITE);
  gimp_procedure_add_int_argument (procedure, "depth", "_Depth",
                                   "How deep the engraving goes: the higher, the more turns black",
                                   1, 25, 11, G_PARAM_READWRITE);
  gimp_procedure_add_boolean_argument (procedure, "editable", "_Editable filter",
                                       "Add engrave:engrave as a layer filter that can be "
                                       "changed later, in place of changing the pixels",
                                       FALSE, G_PARAM_READWRITE);
  return procedure;
}

/* No catalogue: without this, GIMP looks for one beside the binary and says so. */
static gboolean
engrave_set_i18n (GimpPlugIn *plug_in, const gchar *procedure_name,
                  gchar **gettext_domain, gchar **catalog_dir)
{
  return FALSE;
}

static void
engrave_class_init (EngraveClass *klass)
{
  GimpPlugInClass *plug_in_class = GIMP_PLUG_IN_CLASS (klass);

  plug_in_class->query_procedures = engrave_query_procedures;
  plug_in_class->create_procedure = engrave_create_procedure;
  plug_in_class->set_i18n = engrave_set_i18n;
}

static void
engrave_init (Engrave *engrave)
{
}

static EngraveValues
config_values (GimpProcedureConfig *config)
{
  EngraveValues v;

  v.direction = (guint) gimp_procedure_config_get_choice_id (config, "direction");
  g_object_get (config, "depth", &v.depth, NULL);
  return v;
}

/* The rectangle: the bounds of the selection within the drawable. */
static gboolean
selection_rect (GimpDrawable *drawable, EngraveBounds *rect)
{
  gint x, y, width, height;

  if (! gimp_drawable_mask_intersect (drawable, &x, &y, &width, &height))
    return FALSE;
  rect->left = x;
  rect->top = y;
  rect->right = x + width - 1;
  rect->bottom = y + height - 1;
  return TRUE;
}

static void
progress (gdouble done)
{
  gimp_progress_update (done);
}

/* The pixels changed: band by band into the shadow buffer, which GIMP merges
 * through the selection. */
static gboolean
engrave_drawable (GimpDrawable *drawable, const EngraveValues *v)
{
  EngraveBounds rect;
  GeglBuffer   *source, *shadow;
  const Babl   *format;
  gint          model;
  gboolean      ok;

  if (! selection_rect (drawable, &rect))
    return TRUE;
  format = engrave_work_format (gimp_drawable_get_format (drawable), &model);
  source = gimp_drawable_get_buffer (drawable);
  shadow = gimp_drawable_get_shadow_buffer (drawable);
  gimp_progress_init ("Engraving");
  ok = engrave_buffer_bands (source, shadow, format, model, &rect, v->direction, v->depth,
                             progress);
  gegl_buffer_flush (shadow);
  g_object_unref (shadow);
  g_object_unref (source);
  if (ok)
    {
      gimp_drawable_merge_shadow (drawable, TRUE);
      gimp_drawable_update (drawable, rect.left, rect.top, rect.right - rect.left + 1,
                            rect.bottom - rect.top + 1);
    }
  gimp_progress_end ();
  return ok;
}

/* The editable way: engrave:engrave as the drawable's layer filter, with the
 * selection's bounds as its rectangle. FALSE when GEGL has no such operation. */
static gboolean
add_filter (GimpDrawable *drawable, const EngraveValues *v)
{
  GimpDrawableFilter       *filter;
  GimpDrawableFilterConfig *config;
  EngraveBounds             rect;

  if (! selection_rect (drawable, &rect))
    return TRUE;
  filter = gimp_drawable_filter_new (drawable, "engrave:engrave", "Engrave");
  if (! filter)
    return FALSE;
  config = gimp_drawable_filter_get_config (filter);
  g_object_set (config,
                "direction", direction_names[v->direction],
                "depth", v->depth,
                "x", rect.left, "y", rect.top,
                "width", rect.right - rect.left + 1, "height", rect.bottom - rect.top + 1,
                NULL);
  gimp_drawable_filter_update (filter);
  gimp_drawable_append_filter (drawable, filter);
  g_object_unref (filter);
  return TRUE;
}

/* ---- the dialog ---- */

typedef struct
{
  GtkWidget           *dialog;
  GtkWidget           *preview;
  GtkWidget           *buttons[9];
  GtkWidget           *depth;
  GimpProcedureConfig *config;
  GimpDrawable        *drawable;
  gboolean             setting;     /* the buttons follow the config, not back */
} Dialog;

/* The preview's area, engraved where it meets the rectangle and as it is
 * elsewhere; GIMP's preview shows the selection's mask itself. */
static void
preview_update (GimpPreview *preview, Dialog *d)
{
  const EngraveValues v = config_values (d->config);
  EngraveBounds       rect;
  GeglBuffer         *source;
  const Babl         *format;
  GeglRectangle       area;
  gint                model;
  guchar             *pixels;

  gimp_preview_get_position (preview, &area.x, &area.y);
  gimp_preview_get_size (preview, &area.width, &area.height);
  format = engrave_work_format (gimp_drawable_get_format (d->drawable), &model);
  source = gimp_drawable_get_buffer (d->drawable);
  pixels = g_malloc ((gsize) area.width * area.height * babl_format_get_bytes_per_pixel (format));
  engrave_buffer_preview (source, format, model,
                          selection_rect (d->drawable, &rect) ? &rect : NULL,
                          v.direction, v.depth, &area, pixels);
  gimp_preview_draw_buffer (preview, pixels, area.width * babl_format_get_bytes_per_pixel (format));
  g_free (pixels);
  g_object_unref (source);
}

/* A point of a widget on the screen: its centre, or with `left` a little in
 * from its left edge (a spin button's text, clear of its - and + buttons). */
static void
widget_point (GtkWidget *w, gboolean left, gint *x, gint *y)
{
  GtkAllocation a;
  GdkWindow    *window = gtk_widget_get_window (w);
  gint          ox = 0, oy = 0;

  gtk_widget_get_allocation (w, &a);
  if (window)
    gdk_window_get_origin (window, &ox, &oy);
  if (! gtk_widget_get_has_window (w))
    {
      ox += a.x;
      oy += a.y;
    }
  *x = ox + (left ? MIN (12, a.width / 4) : a.width / 2);
  *y = oy + a.height / 2;
}

/* For the dialog test: where the controls lie on the screen and the values
 * now, written whole to the file that ENGRAVE_GIMP_STATE names. */
static void
tell_state (Dialog *d)
{
  const gchar        *path = g_getenv ("ENGRAVE_GIMP_STATE");
  const EngraveValues v = config_values (d->config);
  GString            *text;
  gchar              *next;
  gint                i, x, y;

  if (! path || ! gtk_widget_get_mapped (d->dialog))
    return;
  text = g_string_new (NULL);
  for (i = 0; i < 9; ++i)
    {
      widget_point (d->buttons[i], FALSE, &x, &y);
      g_string_append_printf (text, "%s %d %d\n",
                              i == 4 ? "centre" : direction_names[i < 4 ? i : i - 1], x, y);
    }
  widget_point (d->depth, TRUE, &x, &y);
  g_string_append_printf (text, "depth %d %d\n", x, y);
  widget_point (gtk_dialog_get_widget_for_response (GTK_DIALOG (d->dialog), GTK_RESPONSE_OK),
                FALSE, &x, &y);
  g_string_append_printf (text, "ok %d %d\n", x, y);
  g_string_append_printf (text, "values %s %d\n", direction_names[v.direction], v.depth);
  next = g_strconcat (path, ".new", NULL);
  if (g_file_set_contents (next, text->str, -1, NULL))
    g_rename (next, path);
  g_free (next);
  g_string_free (text, TRUE);
}

/* The buttons show the config's direction (after Reset or Load Settings too). */
static void
direction_follow (Dialog *d)
{
  const EngraveValues v = config_values (d->config);
  const gint          cell = v.direction < 4 ? (gint) v.direction : (gint) v.direction + 1;

  d->setting = TRUE;
  gtk_toggle_button_set_active (GTK_TOGGLE_BUTTON (d->buttons[cell]), TRUE);
  d->setting = FALSE;
}

static void
config_changed (GObject *config, GParamSpec *pspec, Dialog *d)
{
  if (strcmp (pspec->name, "direction") == 0)
    direction_follow (d);
  gimp_preview_invalidate (GIMP_PREVIEW (d->preview));
  tell_state (d);
}

static void
direction_toggled (GtkToggleButton *button, Dialog *d)
{
  gint direction;

  if (d->setting || ! gtk_toggle_button_get_active (button))
    return;
  direction = GPOINTER_TO_INT (g_object_get_data (G_OBJECT (button), "direction"));
  g_object_set (d->config, "direction", direction_names[direction], NULL);
}

static gboolean
dialog_shown (GtkWidget *widget, GdkEvent *event, Dialog *d)
{
  tell_state (d);
  return FALSE;
}

/* The 3 by 3 grid of picture buttons: the eight directions as one radio
 * group bound to the config's direction, the panel's disabled bulb in the
 * middle. */
static GtkWidget *
direction_grid (Dialog *d)
{
  GtkWidget *grid = gtk_grid_new ();
  GSList    *group = NULL;
  gint       cell;

  gtk_grid_set_row_homogeneous (GTK_GRID (grid), TRUE);
  gtk_grid_set_column_homogeneous (GTK_GRID (grid), TRUE);
  for (cell = 0; cell < 9; ++cell)
    {
      /* Cells in row order; the directions skip the centre, face 209. */
      const gint direction = cell < 4 ? cell : cell - 1;
      GdkPixbuf *face = gdk_pixbuf_new_from_xpm_data (
        (const char **) engrave_faces[cell == 4 ? 0 : direction + 1]);
      GtkWidget *button;

      if (cell == 4)
        {
          button = gtk_button_new ();
          gtk_widget_set_sensitive (button, FALSE);
        }
      else
        {
          button = gtk_radio_button_new (group);
          group = gtk_radio_button_get_group (GTK_RADIO_BUTTON (button));
          gtk_toggle_button_set_mode (GTK_TOGGLE_BUTTON (button), FALSE);
          gtk_widget_set_tooltip_text (button, direction_labels[direction]);
          g_object_set_data (G_OBJECT (button), "direction", GINT_TO_POINTER (direction));
          g_signal_connect (button, "toggled", G_CALLBACK (direction_toggled), d);
        }
      gtk_container_add (GTK_CONTAINER (button), gtk_image_new_from_pixbuf (face));
      g_object_unref (face);
      gtk_grid_attach (GTK_GRID (grid), button, cell % 3, cell / 3, 1, 1);
      d->buttons[cell] = button;
    }
  return grid;
}

static gboolean
engrave_dialog (GimpProcedure *procedure, GimpProcedureConfig *config, GimpDrawable *drawable)
{
  Dialog     d = { NULL };
  GtkWidget *box, *frame;
  gboolean   run;

  gimp_ui_init (PLUG_IN_BINARY);
  d.config = config;
  d.drawable = drawable;
  d.dialog = gimp_procedure_dialog_new (procedure, config, "Engrave");
  gimp_window_set_transient (GTK_WINDOW (d.dialog));

  d.preview = gimp_procedure_dialog_get_drawable_preview (GIMP_PROCEDURE_DIALOG (d.dialog),
                                                          "preview", drawable);
  g_signal_connect (d.preview, "invalidated", G_CALLBACK (preview_update), &d);

  frame = gimp_frame_new ("Direction");
  gtk_container_add (GTK_CONTAINER (frame), direction_grid (&d));
  d.depth = gimp_procedure_dialog_get_scale_entry (GIMP_PROCEDURE_DIALOG (d.dialog), "depth", 1.0);
  box = gimp_procedure_dialog_fill_box (GIMP_PROCEDURE_DIALOG (d.dialog), "engrave-settings",
                                        "depth", "editable", NULL);
  gtk_box_pack_start (GTK_BOX (box), frame, FALSE, FALSE, 0);
  gtk_box_reorder_child (GTK_BOX (box), frame, 0);
  gtk_widget_show_all (frame);
  d.depth = gimp_label_spin_get_spin_button (GIMP_LABEL_SPIN (d.depth));
  gimp_procedure_dialog_fill (GIMP_PROCEDURE_DIALOG (d.dialog), "preview", "engrave-settings",
                              NULL);

  direction_follow (&d);
  g_signal_connect (config, "notify", G_CALLBACK (config_changed), &d);
  g_signal_connect_after (d.dialog, "map-event", G_CALLBACK (dialog_shown), &d);
  run = gimp_procedure_dialog_run (GIMP_PROCEDURE_DIALOG (d.dialog));
  g_signal_handlers_disconnect_by_data (config, &d);
  gtk_widget_destroy (d.dialog);
  return run;
}

/* ---- the procedure ---- */

static GimpValueArray *
engrave_fail (GimpProcedure *procedure, GimpPDBStatusType status, const gchar *message)
{
  GError *error = g_error_new_literal (GIMP_PLUG_IN_ERROR, 0, message);

  return gimp_procedure_new_return_values (procedure, status, error);
}

static GimpValueArray *
engrave_run (GimpProcedure       *procedure,
             GimpRunMode          run_mode,
             GimpImage           *image,
             GimpDrawable       **drawables,
             GimpProcedureConfig *config,
             gpointer             run_data)
{
  GimpDrawable *drawable;
  EngraveValues v;
  gboolean      editable;

  gegl_init (NULL, NULL);
  if (gimp_core_object_array_get_length ((GObject **) drawables) != 1)
    return engrave_fail (procedure, GIMP_PDB_CALLING_ERROR,
                         "Engrave works on exactly one drawable: select one layer or channel.");
  drawable = drawables[0];
  if (gimp_item_is_group (GIMP_ITEM (drawable)))
    return engrave_fail (procedure, GIMP_PDB_CALLING_ERROR,
                         "Engrave cannot work on a layer group: select one of its layers.");
  if (! gimp_drawable_is_rgb (drawable) && ! gimp_drawable_is_gray (drawable))
    return engrave_fail (procedure, GIMP_PDB_EXECUTION_ERROR,
                         "Engrave works on RGB and grayscale drawables only.");

  if (run_mode == GIMP_RUN_INTERACTIVE && ! engrave_dialog (procedure, config, drawable))
    return gimp_procedure_new_return_values (procedure, GIMP_PDB_CANCEL, NULL);

  v = config_values (config);
  g_object_get (config, "editable", &editable, NULL);
  if (editable && ! add_filter (drawable, &v))
    return engrave_fail (procedure, GIMP_PDB_EXECUTION_ERROR,
                         "GEGL has no engrave:engrave for the editable filter: install it "
                         "with scripts/install-native.sh.");
  if (! editable && ! engrave_drawable (drawable, &v))
    return engrave_fail (procedure, GIMP_PDB_EXECUTION_ERROR, "Engrave ran out of memory.");
  if (run_mode != GIMP_RUN_NONINTERACTIVE)
    gimp_displays_flush ();
  return gimp_procedure_new_return_values (procedure, GIMP_PDB_SUCCESS, NULL);
}
