/* Times engrave:engrave next to gegl:emboss in one process, on the same
 * R'G'B'A u8 buffer (4000x3000 unless given), the two interleaved round by
 * round so that the machine's load falls on both alike. Prints the best and
 * median seconds of each and the ratio of the medians; figures only.
 *   engrave_gegl_bench [WIDTH HEIGHT [ROUNDS]] */
#include <gegl.h>
#include <stdio.h>
#include <stdlib.h>

/* One run of the operation over the whole buffer into memory, in seconds;
 * a new graph each time, so that nothing comes from a cache. */
static double
run_once (GeglBuffer *in, guchar *out, const char *operation)
{
  GeglNode *graph = gegl_node_new ();
  GeglNode *source = gegl_node_new_child (graph, "operation", "gegl:buffer-source",
                                          "buffer", in, NULL);
  GeglNode *effect = gegl_node_new_child (graph, "operation", operation, NULL);
  const GeglRectangle *rect = gegl_buffer_get_extent (in);
  gint64 start;
  double seconds;

  if (g_str_equal (operation, "engrave:engrave"))
    gegl_node_set (effect, "direction", 0, "depth", 20, NULL);
  gegl_node_link (source, effect);
  start = g_get_monotonic_time ();
  gegl_node_blit (effect, 1.0, rect, gegl_buffer_get_format (in), out, GEGL_AUTO_ROWSTRIDE,
                  GEGL_BLIT_DEFAULT);
  seconds = (g_get_monotonic_time () - start) / 1e6;
  g_object_unref (graph);
  return seconds;
}

static int
by_value (const void *a, const void *b)
{
  double x = *(const double *) a, y = *(const double *) b;
  return x < y ? -1 : x > y;
}

int
main (int argc, char **argv)
{
  const int width = argc > 2 ? atoi (argv[1]) : 4000, height = argc > 2 ? atoi (argv[2]) : 3000;
  const int rounds = argc > 3 ? atoi (argv[3]) : 5;
  const Babl *format;
  GeglRectangle rect = { 0, 0, width, height };
  GeglBuffer *in;
  guchar *pixels, *out;
  double *ours, *emboss;
  int i;

  /* gegl:emboss is one of GEGL's GPL3 operations, which it offers only to a
   * program that says it is GPL3 itself, before GEGL loads its modules. */
  g_object_set (gegl_config (), "application-license", "GPL3", NULL);
  gegl_init (&argc, &argv);
  if (! gegl_has_operation ("engrave:engrave") || ! gegl_has_operation ("gegl:emboss"))
    {
      fprintf (stderr, "engrave_gegl_bench: engrave:engrave or gegl:emboss is missing\n");
      return 1;
    }
  format = babl_format ("R'G'B'A u8");
  in = gegl_buffer_new (&rect, format);
  pixels = g_malloc ((gsize) width * height * 4);
  for (i = 0; i < width * height; ++i)
    {
      int x = i % width, y = i / width;
      guint32 n = (guint32) i * 2654435761u;
      pixels[4 * i + 0] = (guchar) ((x / 7 + y / 5) * 3 + (n >> 28));
      pixels[4 * i + 1] = (guchar) ((x + y) / 9 + (n >> 27));
      pixels[4 * i + 2] = (guchar) ((x ^ y) / 11);
      pixels[4 * i + 3] = 255;
    }
  gegl_buffer_set (in, &rect, 0, format, pixels, GEGL_AUTO_ROWSTRIDE);
  out = pixels;     /* the results go over the source pixels, no longer needed */

  ours = g_new (double, rounds);
  emboss = g_new (double, rounds);
  run_once (in, out, "engrave:engrave");     /* warm both up */
  run_once (in, out, "gegl:emboss");
  for (i = 0; i < rounds; ++i)
    {
      ours[i] = run_once (in, out, "engrave:engrave");
      emboss[i] = run_once (in, out, "gegl:emboss");
    }
  qsort (ours, rounds, sizeof *ours, by_value);
  qsort (emboss, rounds, sizeof *emboss, by_value);
  {
    gint threads = 0;
    g_object_get (gegl_config (), "threads", &threads, NULL);
    printf ("%dx%d R'G'B'A u8, %d rounds, %d threads\n", width, height, rounds, threads);
  }
  printf ("engrave:engrave  best %.4f s  median %.4f s\n", ours[0], ours[rounds / 2]);
  printf ("gegl:emboss      best %.4f s  median %.4f s\n", emboss[0], emboss[rounds / 2]);
  printf ("ratio of medians %.3f (engrave:engrave / gegl:emboss)\n",
          ours[rounds / 2] / emboss[rounds / 2]);
  g_object_unref (in);
  g_free (out);
  gegl_exit ();
  return 0;
}
