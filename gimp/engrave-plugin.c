/* plug-in-engrave-relief: the Engrave effect as a GIMP 2.10 plug-in over the engine's
 * portable core. The selection's bounds are the rectangle; a selection that is
 * not a rectangle masks the result as GIMP merges the shadow buffer. The
 * dialog has the panel's 3 by 3 direction buttons with their own pictures, a
 * Depth slider and a live preview; the last values are kept for Repeat. */
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <glib/gstdio.h>
#include <stdio.h>
#include <string.h>

#include "gegl/engrave-buffer.h"
#include "faces.h"

#define PLUG_IN_PROC   "plug-in-engrave-relief"
#define PLUG_IN_BINARY "engrave"
#define PLUG_IN_ROLE   "engrave-dialog"

typedef struct
{
  gint32 direction;       /* 0 upper left to 7 lower right, the command line's order */
  gint32 depth;           /* 1 to 25 */
} EngraveValues;

static EngraveValues values = { 2, 11 };

static const char *const direction_names[8] = {
  "upper-left", "up", "upper-right", "left", "right", "lower-left", "down", "lower-right"
};

static void query (void);
static void run   (const gchar      *name,
                   gint              nparams,
                   const GimpParam  *param,
                   gint             *nreturn_vals,
                   GimpParam       **return_vals);

const GimpPlugInInfo PLUG_IN_INFO = { NULL, NULL, query, run };

MAIN ()

static void
query (void)
{
  static const GimpParamDef args[] = {
    { GIMP_PDB_INT32,    "run-mode",  "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }" },
    { GIMP_PDB_IMAGE,    "image",     "Input image (unused)" },
    { GIMP_PDB_DRAWABLE, "drawable",  "Input drawable" },
    { GIMP_PDB_INT32,    "direction", "Lighting direction: 0 upper left, 1 up, 2 upper right, "
                                      "3 left, 4 right, 5 lower left, 6 down, 7 lower right" },
    { GIMP_PDB_INT32,    "depth",     "Depth (1 to 25): the higher, the more turns black" },
  };

  gimp_install_procedure (PLUG_IN_PROC,
                          "Engrave as a relief lit from one of eight directions: pixels "
                          "turn black, brighter or stay (not Distorts > Engrave's lines)",
                          "The border of the selection's bounds is copied; every other "
                          "pixel becomes black, a brightened copy or a copy, as a 3 by 3 "
                          "relief kernel decides from the lightness around it.",
                          "Engrave", "Engrave", "2027",
                          "_Engrave...",
                          "RGB*, GRAY*",
                          GIMP_PLUGIN,
                          G_N_ELEMENTS (args), 0,
                          args, NULL);
  gimp_plugin_menu_register (PLUG_IN_PROC, "<Image>/Filters/Light and Shadow");
}

/* The rectangle: the bounds of the selection within the drawable. */
static gboolean
selection_rect (gint32 drawable_ID, EngraveBounds *rect)
{
  gint x, y, width, height;

  if (! gimp_drawable_mask_intersect (drawable_ID, &x, &y, &width, &height))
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

/* The whole run: band by band into the shadow buffer, which GIMP merges
 * through the selection. */
static gboolean
engrave_drawable (gint32 drawable_ID)
{
  EngraveBounds rect;
  GeglBuffer   *source, *shadow;
  const Babl   *format;
  gint          model;
  gboolean      ok;

  if (! selection_rect (drawable_ID, &rect))
    return TRUE;
  format = engrave_work_format (gimp_drawable_get_format (drawable_ID), &model);
  source = gimp_drawable_get_buffer (drawable_ID);
  shadow = gimp_drawable_get_shadow_buffer (drawable_ID);
  gimp_progress_init ("Engraving");
  ok = engrave_buffer_bands (source, shadow, format, model, &rect, (guint) values.direction,
                             values.depth, progress);
  gegl_buffer_flush (shadow);
  g_object_unref (shadow);
  g_object_unref (source);
  if (ok)
    {
      gimp_drawable_merge_shadow (drawable_ID, TRUE);
      gimp_drawable_update (drawable_ID, rect.left, rect.top, rect.right - rect.left + 1,
                            rect.bottom - rect.top + 1);
    }
  gimp_progress_end ();
  return ok;
}

/* ---- the dialog ---- */

typedef struct
{
  GtkWidget     *dialog;
  GtkWidget     *preview;
  GtkWidget     *buttons[9];
  GtkWidget     *depth_spin;
  GtkAdjustment *depth;
  gint32         drawable_ID;
} Dialog;

/* The preview's area, engraved where it meets the rectangle and as it is
 * elsewhere; GIMP's preview shows the selection's mask itself. */
static void
preview_update (GimpPreview *preview, Dialog *d)
{
  EngraveBounds rect;
  GeglBuffer   *source;
  const Babl   *format;
  GeglRectangle area;
  gint          model, bpp;
  guchar       *pixels;

  gimp_preview_get_position (preview, &area.x, &area.y);
  gimp_preview_get_size (preview, &area.width, &area.height);
  format = engrave_work_format (gimp_drawable_get_format (d->drawable_ID), &model);
  bpp = babl_format_get_bytes_per_pixel (format);
  source = gimp_drawable_get_buffer (d->drawable_ID);
  pixels = g_malloc ((gsize) area.width * area.height * bpp);
  engrave_buffer_preview (source, format, model,
                          selection_rect (d->drawable_ID, &rect) ? &rect : NULL,
                          (guint) values.direction, values.depth, &area, pixels);
  gimp_preview_draw_buffer (preview, pixels, area.width * bpp);
  g_free (pixels);
  g_object_unref (source);
}

/* For the dialog test: where the controls lie on the screen and the values
 * now, written whole to the file that ENGRAVE_GIMP_STATE names. */
static void
tell_state (Dialog *d)
{
  const gchar *path = g_getenv ("ENGRAVE_GIMP_STATE");
  GString     *text;
  GtkWidget   *ok;
  gint         i;

  if (! path || ! gtk_widget_get_mapped (d->dialog))
    return;
  text = g_string_new (NULL);
  for (i = 0; i < 10; ++i)
    {
      GtkWidget    *w = i < 9 ? d->buttons[i] : d->depth_spin;
      GtkAllocation a;
      gint          x, y;

      gtk_widget_get_allocation (w, &a);
      gdk_window_get_origin (gtk_widget_get_window (w), &x, &y);
      if (! gtk_widget_get_has_window (w))
        {
          x += a.x;
          y += a.y;
        }
      g_string_append_printf (text, "%s %d %d\n",
                              i < 9 ? (i == 4 ? "centre" : direction_names[i < 4 ? i : i - 1])
                                    : "depth",
                              x + a.width / 2, y + a.height / 2);
    }
  ok = gtk_dialog_get_widget_for_response (GTK_DIALOG (d->dialog), GTK_RESPONSE_OK);
  {
    GtkAllocation a;
    gint          x, y;

    gtk_widget_get_allocation (ok, &a);
    gdk_window_get_origin (gtk_widget_get_window (ok), &x, &y);
    g_string_append_printf (text, "ok %d %d\n", x + a.x + a.width / 2, y + a.y + a.height / 2);
  }
  g_string_append_printf (text, "values %d %d\n", values.direction, values.depth);
  {
    gchar *next = g_strconcat (path, ".new", NULL);

    if (g_file_set_contents (next, text->str, -1, NULL))
      g_rename (next, path);
    g_free (next);
  }
  g_string_free (text, TRUE);
}

static void
direction_toggled (GtkToggleButton *button, Dialog *d)
{
  if (! gtk_toggle_button_get_active (button))
    return;
  values.direction = GPOINTER_TO_INT (g_object_get_data (G_OBJECT (button), "direction"));
  gimp_preview_invalidate (GIMP_PREVIEW (d->preview));
  tell_state (d);
}

static void
depth_changed (GtkAdjustment *adjustment, Dialog *d)
{
  values.depth = (gint32) (gtk_adjustment_get_value (adjustment) + 0.5);
  gimp_preview_invalidate (GIMP_PREVIEW (d->preview));
  tell_state (d);
}

static gboolean
dialog_shown (GtkWidget *widget, GdkEvent *event, Dialog *d)
{
  tell_state (d);
  return FALSE;
}

/* The 3 by 3 grid of picture buttons: the eight directions as one radio
 * group, and the panel's disabled bulb in the middle. */
static GtkWidget *
direction_grid (Dialog *d)
{
  GtkWidget *table = gtk_table_new (3, 3, TRUE);
  GSList    *group = NULL;
  gint       cell;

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
          gtk_widget_set_tooltip_text (button, direction_names[direction]);
          g_object_set_data (G_OBJECT (button), "direction", GINT_TO_POINTER (direction));
          if (direction == values.direction)
            gtk_toggle_button_set_active (GTK_TOGGLE_BUTTON (button), TRUE);
          g_signal_connect (button, "toggled", G_CALLBACK (direction_toggled), d);
        }
      gtk_container_add (GTK_CONTAINER (button), gtk_image_new_from_pixbuf (face));
      g_object_unref (face);
      gtk_table_attach (GTK_TABLE (table), button, cell % 3, cell % 3 + 1, cell / 3,
                        cell / 3 + 1, GTK_FILL, GTK_FILL, 0, 0);
      d->buttons[cell] = button;
    }
  return table;
}

static gboolean
engrave_dialog (gint32 drawable_ID)
{
  Dialog     d = { NULL };
  GtkWidget *main_vbox, *hbox, *frame, *table;
  GtkObject *depth;
  gboolean   run;

  gimp_ui_init (PLUG_IN_BINARY, FALSE);
  d.drawable_ID = drawable_ID;
  d.dialog = gimp_dialog_new ("Engrave", PLUG_IN_ROLE, NULL, 0,
                              gimp_standard_help_func, PLUG_IN_PROC,
                              "_Cancel", GTK_RESPONSE_CANCEL,
                              "_OK", GTK_RESPONSE_OK,
                              NULL);
  gtk_dialog_set_alternative_button_order (GTK_DIALOG (d.dialog), GTK_RESPONSE_OK,
                                           GTK_RESPONSE_CANCEL, -1);
  gimp_window_set_transient (GTK_WINDOW (d.dialog));

  main_vbox = gtk_vbox_new (FALSE, 12);
  gtk_container_set_border_width (GTK_CONTAINER (main_vbox), 12);
  gtk_box_pack_start (GTK_BOX (gtk_dialog_get_content_area (GTK_DIALOG (d.dialog))),
                      main_vbox, TRUE, TRUE, 0);

  d.preview = gimp_drawable_preview_new_from_drawable_id (drawable_ID);
  gtk_box_pack_start (GTK_BOX (main_vbox), d.preview, TRUE, TRUE, 0);
  g_signal_connect (d.preview, "invalidated", G_CALLBACK (preview_update), &d);

  hbox = gtk_hbox_new (FALSE, 12);
  gtk_box_pack_start (GTK_BOX (main_vbox), hbox, FALSE, FALSE, 0);
  frame = gimp_frame_new ("Direction");
  gtk_box_pack_start (GTK_BOX (hbox), frame, FALSE, FALSE, 0);
  gtk_container_add (GTK_CONTAINER (frame), direction_grid (&d));

  table = gtk_table_new (1, 3, FALSE);
  gtk_table_set_col_spacings (GTK_TABLE (table), 6);
  gtk_box_pack_start (GTK_BOX (hbox), table, TRUE, TRUE, 0);
  depth = gimp_scale_entry_new (GTK_TABLE (table), 0, 0, "_Depth:", 150, 4, values.depth,
                                1, 25, 1, 5, 0, TRUE, 0, 0, NULL, NULL);
  d.depth = GTK_ADJUSTMENT (depth);
  d.depth_spin = GIMP_SCALE_ENTRY_SPINBUTTON (depth);
  g_signal_connect (depth, "value-changed", G_CALLBACK (depth_changed), &d);

  g_signal_connect_after (d.dialog, "map-event", G_CALLBACK (dialog_shown), &d);
  gtk_widget_show_all (d.dialog);
  run = gimp_dialog_run (GIMP_DIALOG (d.dialog)) == GTK_RESPONSE_OK;
  gtk_widget_destroy (d.dialog);
  return run;
}

/* ---- the procedure ---- */

static void
run (const gchar      *name,
     gint              nparams,
     const GimpParam  *param,
     gint             *nreturn_vals,
     GimpParam       **return_vals)
{
  static GimpParam  result[1];
  GimpRunMode       run_mode = param[0].data.d_int32;
  gint32            drawable_ID = param[2].data.d_drawable;
  GimpPDBStatusType status = GIMP_PDB_SUCCESS;

  *nreturn_vals = 1;
  *return_vals = result;
  gegl_init (NULL, NULL);

  switch (run_mode)
    {
    case GIMP_RUN_INTERACTIVE:
      gimp_get_data (PLUG_IN_PROC, &values);
      if (! engrave_dialog (drawable_ID))
        status = GIMP_PDB_CANCEL;
      break;
    case GIMP_RUN_NONINTERACTIVE:
      if (nparams != 5 || param[3].data.d_int32 < 0 || param[3].data.d_int32 > 7 ||
          param[4].data.d_int32 < 1 || param[4].data.d_int32 > 25)
        status = GIMP_PDB_CALLING_ERROR;
      else
        {
          values.direction = param[3].data.d_int32;
          values.depth = param[4].data.d_int32;
        }
      break;
    case GIMP_RUN_WITH_LAST_VALS:
      gimp_get_data (PLUG_IN_PROC, &values);
      break;
    }

  if (status == GIMP_PDB_SUCCESS &&
      ! gimp_drawable_is_rgb (drawable_ID) && ! gimp_drawable_is_gray (drawable_ID))
    status = GIMP_PDB_EXECUTION_ERROR;
  if (status == GIMP_PDB_SUCCESS)
    {
      if (! engrave_drawable (drawable_ID))
        status = GIMP_PDB_EXECUTION_ERROR;
      else if (run_mode != GIMP_RUN_NONINTERACTIVE)
        gimp_displays_flush ();
      if (run_mode == GIMP_RUN_INTERACTIVE)
        gimp_set_data (PLUG_IN_PROC, &values, sizeof values);
    }
  result[0].type = GIMP_PDB_STATUS;
  result[0].data.d_status = status;
}
