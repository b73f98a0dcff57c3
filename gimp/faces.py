#!/usr/bin/env python3
"""Writes the direction buttons' faces, the panel's own bitmaps 209 to 217
(resources/art), as XPM images in one C header, for gdk_pixbuf_new_from_xpm_data,
in the panel's colours.
Usage: faces.py ART_DIR OUT.h"""
import os
import sys

# Art characters and their colours (the VGA palette entries the panel uses).
COLOURS = {'#': '#000000', '+': '#808080', '.': '#C0C0C0', 'Y': '#FFFF00', 'W': '#FFFFFF'}


def read_art(path):
    rows = []
    with open(path) as f:
        for line in f:
            line = line.rstrip('\n')
            if line.startswith(';') or not line or line.startswith('@'):
                continue
            rows.append(line)
    return rows


def xpm(name, rows):
    used = sorted({c for row in rows for c in row})
    lines = ['"%d %d %d 1"' % (len(rows[0]), len(rows), len(used))]
    lines += ['"%s c %s"' % (c, COLOURS[c]) for c in used]
    lines += ['"%s"' % row for row in rows]
    return 'static const char *const %s[] = {\n    %s,\n};\n' % (name, ',\n    '.join(lines))


def main():
    art, out = sys.argv[1], sys.argv[2]
    parts = ['/* Made by gimp/faces.py from resources/art; not to be edited. */\n']
    for ident in range(209, 218):
        parts.append(xpm('engrave_face_%d' % ident,
                         read_art(os.path.join(art, 'face%d.txt' % ident))))
    parts.append('static const char *const *const engrave_faces[9] = {\n    %s,\n};\n' %
                 ',\n    '.join('engrave_face_%d' % i for i in range(209, 218)))
    with open(out + '.new', 'w') as f:
        f.write('\n'.join(parts))
    os.replace(out + '.new', out)


main()
