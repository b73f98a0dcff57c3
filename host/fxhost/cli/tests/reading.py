#!/usr/bin/env python3
"""What the host reads, file by file: a corpus made at test time by other
programs (ImageMagick, libtiff's tiffcp, tiffcrop, raw2tiff and tiffset,
netpbm, and small writers here for what those do not make: every PNG colour
type and depth, short palettes, a 12-bit JPEG, BMPs of every header and RLE
codes, GIFs of odd structure, TIFF arrays at offsets, EXIF of every type).
Each file is run with a one-pixel --rect, which leaves every pixel as it was
read, so OUT shows the host's reading: its status, colour kind, size and
pixels against what the format says they are (16-bit samples by their high
byte, palette indices past the palette black), its profile and resolution
where a case names them, and the same bytes on a second run. Damaged copies
of a file of each format must read or be refused with a reason of the
host's. Args: wine-run.sh, bin folder."""
import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from imagebytes import lzw, read_png

RUN, BIN = sys.argv[1], sys.argv[2]
CONVERT = "/usr/bin/convert"
W, H = 19, 7          # odd, so packed rows end inside a byte and tiles are partial
work = tempfile.mkdtemp()


def path(name):
    return os.path.join(work, name)


def tool(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


# ---- the samples ----

def samples(channels, bits, seed=0):
    """W*H pixels of 'channels' samples, each of 'bits', as rows of ints;
    16-bit ones have different high and low bytes."""
    top = (1 << bits) - 1
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            for c in range(channels):
                v = (x * 37 + y * 91 + c * 101 + seed * 53 + 13) % 256
                if bits == 16:
                    v = v << 8 | (x * 7919 + c * 31 + y) % 256
                elif bits < 8:
                    v = v % (top + 1)
                row.append(v)
        rows.append(row)
    return rows


def eight(v, bits):
    """The 8-bit reading of a sample: the high byte of 16 bits, low depths spread."""
    return v >> 8 if bits == 16 else v * (255 // ((1 << bits) - 1))


# ---- a PNG writer ----

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pack_row(row, bits):
    if bits == 16:
        return b"".join(struct.pack(">H", v) for v in row)
    if bits == 8:
        return bytes(row)
    text = "".join(format(v, "0%db" % bits) for v in row)
    text += "0" * (-len(text) % 8)
    return bytes(int(text[i:i + 8], 2) for i in range(0, len(text), 8))


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def write_png(name, colour, bits, rows, channels, plte=None, trns=None, interlace=False):
    raw = b""
    if interlace:
        for x0, y0, dx, dy in ADAM7:
            for y in range(y0, H, dy):
                sub = [rows[y][x * channels + c] for x in range(x0, W, dx) for c in range(channels)]
                if sub:
                    raw += b"\0" + pack_row(sub, bits)
    else:
        for row in rows:
            raw += b"\0" + pack_row(row, bits)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, bits, colour, 0, 0,
                                                             1 if interlace else 0))
    if plte is not None:
        data += chunk(b"PLTE", bytes(v for e in plte for v in e))
    if trns is not None:
        data += chunk(b"tRNS", trns)
    data += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    with open(path(name), "wb") as f:
        f.write(data)


def flat(rows):
    return [v for row in rows for v in row]


def png_grey(bits, trns=None, interlace=False):
    def make(name):
        rows = samples(1, bits)
        write_png(name, 0, bits, rows, 1, trns=None if trns is None else struct.pack(">H", trns),
                  interlace=interlace)
        grey = [eight(v, bits) for v in flat(rows)]
        if trns is None:
            return "grey", grey
        key = trns & ((1 << bits) - 1)   # PNG: the key's bits past the depth are not compared
        return "greya", [s for v, g in zip(flat(rows), grey) for s in (g, 0 if v == key else 255)]
    return make


def png_colour(colour, bits, trns=None, interlace=False):
    channels = {2: 3, 4: 2, 6: 4}[colour]
    def make(name):
        rows = samples(channels, bits)
        write_png(name, colour, bits, rows, channels,
                  trns=None if trns is None else struct.pack(">HHH", *trns), interlace=interlace)
        out = [eight(v, bits) for v in flat(rows)]
        if trns is not None:
            v = flat(rows)
            out = [s for i in range(0, len(v), 3)
                   for s in out[i:i + 3] + [0 if tuple(v[i:i + 3]) == trns else 255]]
        return {2: "rgba" if trns else "rgb", 4: "greya", 6: "rgba"}[colour], out
    return make


def png_palette(bits, entries, grey=False, alphas=None, interlace=False):
    """Indices over all 2^bits values, whatever the palette's size: those past
    it read as opaque black."""
    def make(name):
        rows = samples(1, bits, seed=3)
        if bits == 8:
            rows = [[v % max(entries + 3, 1) for v in row] for row in rows]
        plte = [((i * 47 + 20) % 256,) * 3 if grey else
                ((i * 47 + 20) % 256, (i * 91 + 5) % 256, (i * 13 + 200) % 256) for i in range(entries)]
        write_png(name, 3, bits, rows, 1, plte=plte,
                  trns=None if alphas is None else bytes(alphas), interlace=interlace)
        out = []
        for v in flat(rows):
            rgb = plte[v] if v < entries else (0, 0, 0)
            a = alphas[v] if alphas is not None and v < len(alphas) else 255
            out += ([rgb[0]] if grey else list(rgb)) + ([a] if alphas is not None else [])
        return ("grey" if grey else "rgb") + ("a" if alphas is not None else ""), out
    return make


# ---- TIFF: ImageMagick from raw samples, then libtiff's tiffcp ----

RAW_KIND = {1: "gray", 3: "rgb", 4: "rgba"}


def tiff_raw(kind, bits, *tiffcp):
    """A TIFF of raw samples (kind: gray, rgb, rgba, cmyk) made by ImageMagick,
    rewritten by tiffcp with its arguments (-B, -L, tiles, strips)."""
    channels = {"gray": 1, "rgb": 3, "rgba": 4, "cmyk": 4}[kind]
    def make(name):
        rows = samples(channels, bits, seed=5)
        raw = b"".join(pack_row(row, bits) for row in rows)
        with open(path(name + ".raw"), "wb") as f:
            f.write(raw)
        tool(CONVERT, "-size", "%dx%d" % (W, H), "-depth", str(bits), "-endian", "MSB",
             "%s:%s" % (kind, path(name + ".raw")), "-compress", "none",
             "-define", "tiff:alpha=unassociated", path(name + ".im.tif"))
        tool("tiffcp", *tiffcp, path(name + ".im.tif"), path(name))
        return {"gray": "grey", "rgb": "rgb", "rgba": "rgba", "cmyk": "cmyk"}[kind], \
            [eight(v, bits) for v in flat(rows)]
    return make


def write_tiff(name, bits, samples_per_pixel, photometric, rows, colormap=None, extra=None):
    """A little-endian uncompressed TIFF of one strip, for what ImageMagick
    does not write as asked: palettes and grey with alpha."""
    data = b"".join(pack_row(row, bits) for row in rows)
    entries = [(256, 4, 1, W), (257, 4, 1, H), (258, 3, samples_per_pixel, None),
               (259, 3, 1, 1), (262, 3, 1, photometric), (273, 4, 1, None),
               (277, 3, 1, samples_per_pixel), (278, 4, 1, H), (279, 4, 1, len(data))]
    if colormap:
        entries.append((320, 3, len(colormap), None))
    if extra is not None:
        entries.append((338, 3, 1, extra))
    at = 8 + 2 + 12 * len(entries) + 4
    tail = b""
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 258:
            values = struct.pack("<%dH" % count, *([bits] * count))
        elif tag == 320:
            values = struct.pack("<%dH" % count, *colormap)
        elif tag == 273:
            values = None
        else:
            values = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
        if tag == 273:
            ifd += struct.pack("<HHI", tag, kind, count) + b"STRP"
        elif len(values) <= 4:
            ifd += struct.pack("<HHI", tag, kind, count) + values.ljust(4, b"\0")
        else:
            ifd += struct.pack("<HHII", tag, kind, count, at + len(tail))
            tail += values
    strip = at + len(tail)
    ifd = ifd.replace(b"STRP", struct.pack("<I", strip))
    with open(path(name), "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", 8) + ifd + b"\0\0\0\0" + tail + data)


def tiff_palette(bits, grey=False, *tiffcp):
    def make(name):
        n = 1 << bits
        rows = samples(1, bits, seed=7) if bits < 8 else [[v % n for v in r] for r in samples(1, 8, 7)]
        if grey:
            table = [(i * 65535 // (n - 1),) * 3 for i in range(n)]
        else:
            table = [((i * 47 + 20) % 256 * 257, (i * 91 + 5) % 256 * 256 + 255,
                      (i * 13 + 200) % 256 * 257) for i in range(n)]
        colormap = [e[c] for c in range(3) for e in table]
        write_tiff(name + ".own.tif", bits, 1, 3, rows, colormap=colormap)
        tool("tiffcp", *tiffcp, path(name + ".own.tif"), path(name))
        out = []
        for v in flat(rows):
            out += [table[v][0] >> 8] if grey else [e >> 8 for e in table[v]]
        return "grey" if grey else "rgb", out
    return make


def tiff_grey_alpha(bits, *tiffcp):
    def make(name):
        rows = samples(2, bits, seed=9)
        write_tiff(name + ".own.tif", bits, 2, 1, rows, extra=2)
        tool("tiffcp", *tiffcp, path(name + ".own.tif"), path(name))
        return "greya", [eight(v, bits) for v in flat(rows)]
    return make


# ---- JPEG ----

def jpeg(kind, *options):
    """A JPEG by ImageMagick; its expected pixels are ImageMagick's reading of it."""
    def make(name):
        tool(CONVERT, "-seed", "1", "-size", "%dx%d" % (W, H), "plasma:fractal", "-blur", "0x1", *options,
             path(name))
        raw = subprocess.run([CONVERT, path(name), "-depth", "8",
                              {"grey": "gray", "rgb": "rgb", "cmyk": "cmyk"}[kind] + ":-"],
                             check=True, stdout=subprocess.PIPE).stdout
        return kind, list(raw)
    return make


def jpeg12(name):
    """A sound 12-bit extended-sequential JPEG (SOF1): one 8x8 grey block, all
    coefficients zero, one DC and one AC Huffman code each."""
    def seg(marker, body):
        return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body
    dqt = seg(0xDB, bytes([0x10]) + struct.pack(">64H", *([1] * 64)))
    sof = seg(0xC1, bytes([12]) + struct.pack(">HH", 8, 8) + bytes([1, 1, 0x11, 0]))
    # DC table: one code of length 1 for category 0; AC: one code of length 1 for EOB.
    dht = seg(0xC4, bytes([0x00, 1] + [0] * 15 + [0x00]) + bytes([0x10, 1] + [0] * 15 + [0x00]))
    sos = seg(0xDA, bytes([1, 1, 0x00, 0, 63, 0]))
    scan = bytes([0b00111111])   # DC "0", AC EOB "0", padded with ones
    with open(path(name), "wb") as f:
        f.write(b"\xff\xd8" + dqt + sof + dht + sos + scan + b"\xff\xd9")
    return "refused", "is not supported: a JPEG of 12-bit samples"


def refused_tiff(told, *options):
    """A TIFF that ImageMagick writes and the host refuses as not supported,
    saying what it is."""
    def make(name):
        tool(CONVERT, "-size", "%dx%d" % (W, H), "gradient:red-blue", *options, path(name))
        return "refused", "is not supported: a TIFF of " + told + " is not read here"
    return make


def refused(told, write):
    """A file 'write(name)' makes, which the host refuses saying 'told'."""
    def make(name):
        write(name)
        return "refused", told
    return make


def save(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def im_raw(name, kind):
    """ImageMagick's 8-bit reading of a file: the expected pixels of a file it made."""
    return list(subprocess.run([CONVERT, path(name), "-depth", "8", kind + ":-"], check=True,
                               stdout=subprocess.PIPE).stdout)


SRGB = "/usr/share/color/icc/sRGB.icc"


def srgb():
    with open(SRGB, "rb") as f:
        return f.read()


# ---- BMP: every header size, bit fields, RLE codes ----

def bmp_file(info, palette, pixels, tail=b""):
    at = 14 + len(info) + len(palette)
    return (b"BM" + struct.pack("<IHHI", at + len(pixels) + len(tail), 0, 0, at) + info +
            palette + pixels + tail)


def bmp_info(size, bits, compression=0, height=H, colours=0, tail=b""):
    """An info header of 'size' bytes: Windows 40/52/56/108/124 or OS/2 2 (16
    to 64), the fields past its size dropped, those past 40 from 'tail'."""
    if size == 12:
        return struct.pack("<IHHHH", 12, W, height, 1, bits)
    base = struct.pack("<IiiHHIIiiII", size, W, height, 1, bits, compression, 0, 2835, 2835,
                       colours, 0) + tail
    return base.ljust(size, b"\0")[:size]


def bmp_rows(rows, topdown=False):
    """Rows of bytes padded to 4, bottom up unless top down."""
    out = [r + bytes(-len(r) % 4) for r in rows]
    return b"".join(out if topdown else out[::-1])


def pack_bits(values, bits):
    return pack_row(values, bits)


def colour_palette(n, grey=False):
    return [((i * 47 + 20) % 256,) * 3 if grey else
            ((i * 47 + 20) % 256, (i * 91 + 5) % 256, (i * 13 + 200) % 256) for i in range(n)]


def palette_bytes(entries, size=4):
    return b"".join(bytes([b, g, r]) + (b"\0" if size == 4 else b"") for r, g, b in entries)


def looked_up(indices, entries, grey):
    out = []
    for v in indices:
        rgb = entries[v] if v < len(entries) else (0, 0, 0)
        out += [rgb[0]] if grey else list(rgb)
    return out


def bmp_indexed(header, bits, grey=False, topdown=False):
    """1, 4 or 8-bit indices under an info header of any size (3-byte entries for 12)."""
    def make(name):
        n = 1 << bits
        rows = [[v % n for v in r] for r in samples(1, 8, seed=11)]
        entries = colour_palette(n, grey)
        info = bmp_info(header, bits, height=-H if topdown else H)
        pal = palette_bytes(entries, 3 if header == 12 else 4)
        save(name, bmp_file(info, pal, bmp_rows([pack_bits(r, bits) for r in rows], topdown)))
        return "grey" if grey else "rgb", looked_up(flat(rows), entries, grey)
    return make


def bmp_24(header):
    def make(name):
        rows = samples(3, 8, seed=12)
        data = [bytes(v for x in range(W) for v in r[3 * x:3 * x + 3][::-1]) for r in rows]
        save(name, bmp_file(bmp_info(header, 24), b"", bmp_rows(data)))
        return "rgb", flat(rows)
    return make


def spread(v, bits):
    top = (1 << bits) - 1
    return v >> (bits - 8) if bits >= 8 else (v * 255 + top // 2) // top


def bmp_fields(header, bits, masks, alpha=False):
    """16 or 32-bit pixels through bit fields: in the header from 52 bytes on,
    else after a 40-byte one; each field's levels spread evenly over 0 to 255."""
    def make(name):
        def shape(m):
            shift = (m & -m).bit_length() - 1
            return shift, bin(m).count("1")
        fields = [shape(m) for m in masks]
        rows = samples(len(masks), 16, seed=13)
        data, want = [], []
        for r in rows:
            line = b""
            for x in range(W):
                v = 0
                for k, (shift, n) in enumerate(fields):
                    level = r[len(masks) * x + k] >> (16 - n)
                    v |= level << shift
                    want.append(spread(level, n))
                line += struct.pack("<H" if bits == 16 else "<I", v)
            data.append(line)
        mask_bytes = struct.pack("<%dI" % len(masks), *masks)
        if header >= 52:
            info, after = bmp_info(header, bits, 3, tail=mask_bytes), b""
        else:
            info, after = bmp_info(header, bits, 3), mask_bytes
        save(name, bmp_file(info, after, bmp_rows(data)))
        return ("rgba" if alpha else "rgb"), want
    return make


def rle_encode(rows, four):
    """RLE8/RLE4 codes in file order (the bottom row first), and which pixels
    they set: a literal row; a literal of 6 then a delta (4 right, 1 up) that
    skips the rest of that line and the start of the next; a run of 5 and an
    early end of line; literal rows; and an early end of bitmap that leaves
    the top row skipped."""
    setp = [[False] * W for _ in range(H)]
    value = [[0] * W for _ in range(H)]
    out = b""

    def literal(line, x0, x1):
        nonlocal out
        y = H - 1 - line
        lit = rows[y][x0:x1]
        if four:
            data = bytes((lit[i] << 4) | (lit[i + 1] if i + 1 < len(lit) else 0)
                         for i in range(0, len(lit), 2))
        else:
            data = bytes(lit)
        out += bytes([0, len(lit)]) + data + bytes(len(data) % 2)
        for x in range(x0, x1):
            setp[y][x], value[y][x] = True, rows[y][x]

    literal(0, 0, W)
    out += b"\0\0"
    literal(1, 0, 6)
    out += b"\0\x02\x04\x01"                   # to x 10 of line 2
    literal(2, 10, W)
    out += b"\0\0"
    y = H - 1 - 3
    a, b = rows[y][0], rows[y][1]
    out += bytes([5, (a << 4 | b) if four else a]) + b"\0\0"
    for x in range(5):
        setp[y][x], value[y][x] = True, (a if x % 2 == 0 else b) if four else a
    for line in range(4, H - 1):
        literal(line, 0, W)
        out += b"\0\0"
    out += b"\0\x01"
    return out, setp, value


def bmp_rle(bits, grey=False):
    def make(name):
        n = 1 << bits
        rows = [[v % n for v in r] for r in samples(1, 8, seed=14)]
        codes, setp, value = rle_encode(rows, bits == 4)
        entries = colour_palette(n, grey)
        info = bmp_info(40, bits, 2 if bits == 4 else 1)
        save(name, bmp_file(info, palette_bytes(entries), codes))
        # Skipped pixels read as the palette's first entry.
        indices = [value[y][x] if setp[y][x] else 0 for y in range(H) for x in range(W)]
        return "grey" if grey else "rgb", looked_up(indices, entries, grey)
    return make


def bmp_v5_icc(name):
    rows = samples(3, 8, seed=15)
    data = bmp_rows([bytes(v for x in range(W) for v in r[3 * x:3 * x + 3][::-1]) for r in rows])
    profile = srgb()
    # V5: masks, 'MBED' colour space, then the profile's offset from the info
    # header's start (after the pixels) and size.
    tail = bytes(16) + b"DEBM" + bytes(48) + struct.pack("<III", 4, 124 + len(data), len(profile))
    save(name, bmp_file(bmp_info(124, 24, tail=tail), b"", data, profile) )
    return "rgb", flat(rows), {"icc": profile}


def bmp_alpha_im(name):
    rows = samples(4, 8, seed=16)
    save(name + ".rgba", bytes(flat(rows)))
    tool(CONVERT, "-size", "%dx%d" % (W, H), "-depth", "8", "rgba:" + path(name + ".rgba"),
         "BMP:" + path(name))
    return "rgba", flat(rows)


# ---- GIF: a writer for what the tools do not make ----

def gif_file(screen, frame, indices, table, local=False, transparent=None, interlace=False,
             cut=None):
    """A GIF89a of one image: 'frame' (x, y, w, h) on 'screen' (w, h); the
    table global, local or (None) neither."""
    x, y, w, h = frame
    bits = max(1, (len(table) - 1).bit_length()) if table else 1
    ct = b"".join(bytes(e) for e in table) + bytes(3 * ((1 << bits) - len(table))) if table else b""
    data = b"GIF89a" + struct.pack("<HHBBB", screen[0], screen[1],
                                   (0xF0 | (bits - 1)) if table and not local else 0x70, 0, 0)
    if table and not local:
        data += ct
    if transparent is not None:
        data += b"\x21\xf9\x04\x01\0\0" + bytes([transparent]) + b"\0"
    order = list(range(h))
    if interlace:
        order = list(range(0, h, 8)) + list(range(4, h, 8)) + list(range(2, h, 4)) + list(range(1, h, 2))
    rows = [indices[r * w:(r + 1) * w] for r in order]
    flags = (0x80 | (bits - 1) if local else 0) | (0x40 if interlace else 0)
    data += b"\x2c" + struct.pack("<HHHHB", x, y, w, h, flags) + (ct if local else b"")
    data += lzw([v for r in rows for v in r], max(2, bits))
    if cut is not None:
        return data[:cut]
    return data + b"\x3b"


def gif_case(frame=(0, 0, W, H), grey=False, local=False, transparent=None, interlace=False):
    def make(name):
        n = 16
        table = colour_palette(n, grey)
        x0, y0, w, h = frame
        indices = [(i * 7 + i // 5) % n for i in range(w * h)]
        save(name, gif_file((W, H), frame, indices, table, local, transparent, interlace))
        alpha = transparent is not None or frame != (0, 0, W, H)
        out = []
        for y in range(H):
            for x in range(W):
                inside = x0 <= x < x0 + w and y0 <= y < y0 + h
                v = indices[(y - y0) * w + (x - x0)] if inside else None
                colour = table[v] if inside else (0, 0, 0)
                out += [colour[0]] if grey else list(colour)
                if alpha:
                    out.append(255 if inside and v != transparent else 0)
        return ("grey" if grey else "rgb") + ("a" if alpha else ""), out
    return make


def gif_broken(kind):
    def write(name):
        indices = [i % 4 for i in range(W * H)]
        table = colour_palette(4)
        if kind == "no-table":
            data = gif_file((W, H), (0, 0, W, H), indices, None)
        elif kind == "outside":
            data = gif_file((W, H), (12, 3, 10, 5), indices[:50], table)
        else:
            whole = gif_file((W, H), (0, 0, W, H), indices, table)
            data = whole[:len(whole) - 30]
        save(name, data)
    return write


def ppmtogif_case(interlace):
    def make(name):
        rows = [[(v // 64) * 85 for v in r] for r in samples(3, 8, seed=17)]
        save(name + ".ppm", b"P6\n%d %d\n255\n" % (W, H) + bytes(flat(rows)))
        with open(path(name), "wb") as f:
            subprocess.run(["ppmtogif"] + (["-interlace"] if interlace else []) + [path(name + ".ppm")],
                           check=True, stdout=f, stderr=subprocess.DEVNULL)
        return "rgb", flat(rows)
    return make


# ---- TIFF: layouts, arrays at offsets, odd sample types ----

def tiff_entries(order, entries, data_after):
    """A TIFF of one IFD: entries (tag, type, count, packed values), values
    that do not fit their entry at offsets after it, then 'data_after'
    (offsets into it given as ('DATA', n))."""
    e = "<" if order == "II" else ">"
    at = 8 + 2 + 12 * len(entries) + 4
    tail = b""
    values = []
    for tag, kind, count, v in entries:
        if len(v) > 4:
            values.append((tag, kind, count, struct.pack(e + "I", at + len(tail))))
            tail += v + bytes(len(v) % 2)
        else:
            values.append((tag, kind, count, v.ljust(4, b"\0")))
    data_at = at + len(tail)
    ifd = struct.pack(e + "H", len(entries))
    for tag, kind, count, v in values:
        ifd += struct.pack(e + "HHI", tag, kind, count) + v
    blob = order.encode() + struct.pack(e + "HI", 42, 8) + ifd + b"\0\0\0\0" + tail
    return blob.replace(b"@DA@", struct.pack(e + "I", data_at)), data_at


def tiff_arrays(order, duplicate=False):
    """RGB of three strips with BitsPerSample, StripOffsets and StripByteCounts
    as SHORT arrays stored at offsets; with 'duplicate', tags given twice (the
    first counts, as libtiff takes them)."""
    def make(name):
        e = "<" if order == "II" else ">"
        rows = samples(3, 8, seed=18)
        data = bytes(flat(rows))
        per = 3
        strips = [data[i * W * 3 * per:(i + 1) * W * 3 * per] for i in range((H + per - 1) // per)]
        def build(offset0):
            offs, o = [], offset0
            for st in strips:
                offs.append(o)
                o += len(st)
            sh = lambda *v: struct.pack(e + "%dH" % len(v), *v)
            entries = [(256, 3, 1, sh(W)), (257, 3, 1, sh(H))]
            if duplicate:
                entries.append((257, 3, 1, sh(H + 5)))
            entries += [(258, 3, 3, sh(8, 8, 8)), (259, 3, 1, sh(1)), (262, 3, 1, sh(2)),
                        (273, 3, len(strips), sh(*offs)), (277, 3, 1, sh(3)),
                        (278, 3, 1, sh(per)), (279, 3, len(strips), sh(*[len(x) for x in strips]))]
            if duplicate:
                entries.append((279, 3, len(strips), sh(*[1 for x in strips])))
            return tiff_entries(order, entries, data)
        blob, at = build(0)
        blob, at2 = build(at)
        assert at == at2
        save(name, blob + data)
        return "rgb", flat(rows)
    return make


def tiff_ycbcr(name):
    """Uncompressed YCbCr, 2x2 subsampled, the TIFF default coefficients and
    reference range: what libtiff's conversion gives, to a rounding."""
    rows = samples(3, 8, seed=19)
    ww, hh = (W + 1) // 2 * 2, (H + 1) // 2 * 2
    def at(x, y):
        return rows[min(y, H - 1)][3 * min(x, W - 1):3 * min(x, W - 1) + 3]
    def ycc(r, g, b):
        yv = 0.299 * r + 0.587 * g + 0.114 * b
        return yv, (b - yv) / 1.772 + 128, (r - yv) / 1.402 + 128
    clamp = lambda v: max(0, min(255, int(round(v))))
    data, want = b"", [[None] * W for _ in range(H)]
    for by in range(0, hh, 2):
        for bx in range(0, ww, 2):
            block = [at(bx + dx, by + dy) for dy in (0, 1) for dx in (0, 1)]
            ys = [clamp(ycc(*p)[0]) for p in block]
            cb = clamp(sum(ycc(*p)[1] for p in block) / 4)
            cr = clamp(sum(ycc(*p)[2] for p in block) / 4)
            data += bytes(ys + [cb, cr])
            for k, (dx, dy) in enumerate(((0, 0), (1, 0), (0, 1), (1, 1))):
                x, y = bx + dx, by + dy
                if x < W and y < H:
                    yv = ys[k]
                    r = yv + 1.402 * (cr - 128)
                    b = yv + 1.772 * (cb - 128)
                    g = (yv - 0.299 * r - 0.114 * b) / 0.587
                    want[y][x] = [clamp(r), clamp(g), clamp(b)]
    sh = lambda *v: struct.pack("<%dH" % len(v), *v)
    lo = lambda *v: struct.pack("<%dI" % len(v), *v)
    entries = [(256, 3, 1, sh(W)), (257, 3, 1, sh(H)), (258, 3, 3, sh(8, 8, 8)),
               (259, 3, 1, sh(1)), (262, 3, 1, sh(6)), (273, 4, 1, b"@DA@"),
               (277, 3, 1, sh(3)), (278, 3, 1, sh(hh)), (279, 4, 1, lo(len(data))),
               (530, 3, 2, sh(2, 2))]
    blob, _ = tiff_entries("II", entries, data)
    save(name, blob + data)
    return "rgb", [v for row in want for p in row for v in p]


def tiff_palette_alpha(name):
    n = 16
    pix = [[(x * 5 + y * 3) % n, (x * 29 + y * 53) % 256] for y in range(H) for x in range(W)]
    table = [((i * 47 + 20) % 256 * 257, (i * 91 + 5) % 256 * 257, (i * 13 + 200) % 256 * 257)
             for i in range(256)]
    colormap = [e[c] for c in range(3) for e in table]
    grid = [[v for p in pix[y * W:(y + 1) * W] for v in p] for y in range(H)]
    write_tiff(name, 8, 2, 3, grid, colormap=colormap, extra=2)
    return "rgba", [v for i, a in pix for v in [e >> 8 for e in table[i]] + [a]]


def tiff_grey_associated(name):
    """Grey with associated (premultiplied) alpha: the grey divided back out."""
    pix = []
    for y in range(H):
        for x in range(W):
            a = (x * 37 + y * 11 + 40) % 256
            g = (x * 13 + y * 29) % (a + 1)
            pix.append((g, a))
    grid = [[v for p in pix[y * W:(y + 1) * W] for v in p] for y in range(H)]
    write_tiff(name, 8, 2, 1, grid, extra=1)
    return "greya", [v for g, a in pix for v in (min(255, (g * 255 + a // 2) // a) if a else 0, a)]


def tiff_grey(bits, photometric, *tiffcp):
    """Grey of 1 to 8 bits, MinIsWhite (0) or MinIsBlack (1), rewritten by
    tiffcp with its arguments (a CCITT compression) when given."""
    def make(name):
        rows = samples(1, bits, seed=21)
        write_tiff(name + ".own.tif" if tiffcp else name, bits, 1, photometric, rows)
        if tiffcp:
            tool("tiffcp", *tiffcp, path(name + ".own.tif"), path(name))
        grey = [eight(v, bits) for v in flat(rows)]
        return "grey", [255 - v for v in grey] if photometric == 0 else grey
    return make


def tiff_im_grey_alpha(name):
    tool(CONVERT, "-size", "%dx%d" % (W, H), "gradient:", "(", "+clone", "-rotate", "180", ")",
         "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-colorspace", "Gray",
         "-depth", "8", "-define", "tiff:alpha=unassociated", path(name))
    rgba = im_raw(name, "rgba")
    return "greya", [v for i in range(0, len(rgba), 4) for v in (rgba[i], rgba[i + 3])]


def raw2tiff_case(kind, bits, *options):
    """A TIFF by libtiff's raw2tiff from raw samples (pixel or band interleaved)."""
    channels = 3 if "rgb" in options else 1
    def make(name):
        rows = samples(channels, bits, seed=22)
        if "band" in options:
            raw = b"".join(pack_row([r[channels * x + c] for x in range(W)], bits)
                           for c in range(channels) for r in rows)
        else:
            raw = b"".join(pack_row(r, bits) for r in rows)
        if bits == 16:
            raw = b"".join(raw[i + 1:i + 2] + raw[i:i + 1] for i in range(0, len(raw), 2))  # little-endian
        save(name + ".raw", raw)
        tool("raw2tiff", "-w", str(W), "-l", str(H), "-b", str(channels), "-d", kind, *options,
             path(name + ".raw"), path(name))
        return ("rgb" if channels == 3 else "grey"), [eight(v, bits) for v in flat(rows)]
    return make


def raw2tiff_refused(kind, told):
    def write(name):
        save(name + ".raw", bytes(W * H * 4))
        tool("raw2tiff", "-w", str(W), "-l", str(H), "-b", "1", "-d", kind, "-p", "minisblack",
             path(name + ".raw"), path(name))
    return refused(told, write)


def tiff_im(kind, *steps, lossy=False):
    """An ImageMagick TIFF rewritten by libtiff's tools: each step (tool, args...)
    from the last file to the next; expected pixels ImageMagick's of the first
    (of the last, for a lossy step)."""
    def make(name):
        first = name + ".im.tif"
        tool(CONVERT, "-seed", "3", "-size", "%dx%d" % (W, H), "plasma:fractal",
             *(["-colorspace", "Gray"] if kind == "gray" else []), "-depth", "8",
             "-compress", "none", path(first))
        want = im_raw(first, kind)
        last = first
        for i, (program, *args) in enumerate(steps):
            nxt = name if i == len(steps) - 1 else "%s.%d.tif" % (name, i)
            if program == "tiffset":
                shutil.copy(path(last), path(nxt))
                tool("tiffset", *args, path(nxt))
            else:
                tool(program, *args, path(last), path(nxt))
            last = nxt
        if lossy:
            want = im_raw(name, kind)
        return {"gray": "grey", "rgb": "rgb"}[kind], want
    return make


def tiff_resolution(*tiffset):
    """A TIFF whose resolution tiffset sets, a tag a step; OUT (a TIFF) keeps it."""
    def make(name):
        steps = [("tiffset",) + tiffset[i:i + 3] for i in range(0, len(tiffset), 3)]
        got = tiff_im("rgb", *steps)(name)
        values = dict(zip(tiffset[1::3], tiffset[2::3]))
        return got + ({"res": (float(values["282"]), float(values["283"]),
                               int(values.get("296", 2)))},)
    return make


# ---- JPEG: netpbm's writer, and EXIF segments of every type ----

def pnm_jpeg(*options):
    def make(name):
        rows = samples(3, 8, seed=23)
        smooth = [[(x * 9 + y * 20 + c * 60) % 256 for x in range(W) for c in range(3)]
                  for y in range(H)]
        save(name + ".ppm", b"P6\n%d %d\n255\n" % (W, H) + bytes(flat(smooth)))
        with open(path(name), "wb") as f:
            subprocess.run(["pnmtojpeg", *options, path(name + ".ppm")], check=True, stdout=f,
                           stderr=subprocess.DEVNULL)
        return "rgb", im_raw(name, "rgb")
    return make


def exif_block(order, x, y, unit=2):
    """A TIFF block of IFD0 with X and Y resolution as (type, count, packed
    value) and the unit."""
    e = "<" if order == "II" else ">"
    entries = [(282,) + x, (283,) + y]
    if unit is not None:
        entries.append((296, 3, 1, struct.pack(e + "H", unit)))
    blob, _ = tiff_entries(order, entries, b"")
    return blob


def exif_jpeg(order, kind, fmt, values, want, count=1, unit=2):
    """A JPEG (netpbm's, its JFIF stating no density) with an APP1 EXIF giving
    its resolution as 'kind' (a TIFF field type); OUT, a TIFF, states 'want'
    (X, Y, unit), or none."""
    def make(name):
        got = pnm_jpeg()(name + ".plain.jpg")
        e = "<" if order == "II" else ">"
        v = struct.pack(e + fmt, *values) if fmt != "text" else values
        block = exif_block(order, (kind, count, v), (kind, count, v), unit)
        with open(path(name + ".plain.jpg"), "rb") as f:
            jpeg = f.read()
        app0 = 4 + struct.unpack(">H", jpeg[4:6])[0]
        app1 = b"Exif\0\0" + block
        save(name, jpeg[:app0] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + jpeg[app0:])
        return got + ({"res": want},)
    return make


def jpeg_icc(name):
    got = jpeg("rgb", "-profile", SRGB, "-quality", "90")(name)
    return got + ({"icc": srgb()},)


# ---- the table: file name, its maker, the extension OUT is written as ----

CASES = [
    ("grey1.png", png_grey(1), "png"),
    ("grey2.png", png_grey(2), "png"),
    ("grey4.png", png_grey(4), "png"),
    ("grey8.png", png_grey(8), "png"),
    ("grey16.png", png_grey(16), "png"),
    ("grey2-trns.png", png_grey(2, trns=1), "png"),
    ("grey8-trns.png", png_grey(8, trns=samples(1, 8)[0][3]), "png"),
    ("grey8-trns-tif.png", png_grey(8, trns=samples(1, 8)[0][3]), "tif"),
    ("grey16-trns.png", png_grey(16, trns=samples(1, 16)[0][3]), "png"),
    ("grey1-adam7.png", png_grey(1, interlace=True), "png"),
    ("rgb8.png", png_colour(2, 8), "png"),
    ("rgb16.png", png_colour(2, 16), "png"),
    ("rgb8-trns.png", png_colour(2, 8, trns=tuple(samples(3, 8)[0][6:9])), "png"),
    ("rgb16-trns.png", png_colour(2, 16, trns=tuple(samples(3, 16)[0][6:9])), "png"),
    ("rgb8-adam7.png", png_colour(2, 8, interlace=True), "png"),
    ("greyalpha8.png", png_colour(4, 8), "png"),
    ("greyalpha16.png", png_colour(4, 16), "png"),
    ("greyalpha8-tif.png", png_colour(4, 8), "tif"),
    ("rgba8.png", png_colour(6, 8), "png"),
    ("rgba16.png", png_colour(6, 16), "png"),
    ("rgba16-adam7.png", png_colour(6, 16, interlace=True), "png"),
    ("palette1-2.png", png_palette(1, 2), "png"),
    ("palette1-1.png", png_palette(1, 1), "png"),
    ("palette2-3.png", png_palette(2, 3), "png"),
    ("palette4-16.png", png_palette(4, 16), "png"),
    ("palette4-5.png", png_palette(4, 5), "png"),
    ("palette4-5-adam7.png", png_palette(4, 5, interlace=True), "png"),
    ("palette8-256.png", png_palette(8, 256), "png"),
    ("palette8-40.png", png_palette(8, 40), "png"),
    ("palette8-1.png", png_palette(8, 1), "png"),
    ("palette8-grey.png", png_palette(8, 30, grey=True), "png"),
    ("palette4-trns.png", png_palette(4, 10, alphas=[0, 80, 160]), "png"),
    ("palette4-grey-trns.png", png_palette(4, 10, grey=True, alphas=[0, 80]), "png"),
    ("grey8-ii.tif", tiff_raw("gray", 8, "-L"), "png"),
    ("grey16-ii.tif", tiff_raw("gray", 16, "-L"), "png"),
    ("grey16-mm.tif", tiff_raw("gray", 16, "-B"), "png"),
    ("grey16-mm-tiles.tif", tiff_raw("gray", 16, "-B", "-t", "-w", "16", "-l", "16"), "png"),
    ("rgb8-mm.tif", tiff_raw("rgb", 8, "-B"), "png"),
    ("rgb16-ii.tif", tiff_raw("rgb", 16, "-L"), "png"),
    ("rgb16-mm.tif", tiff_raw("rgb", 16, "-B"), "png"),
    ("rgb16-mm-strips.tif", tiff_raw("rgb", 16, "-B", "-r", "2"), "png"),
    ("rgb16-mm-lzw.tif", tiff_raw("rgb", 16, "-B", "-c", "lzw"), "png"),
    ("rgb16-ii-tiles.tif", tiff_raw("rgb", 16, "-L", "-t", "-w", "16", "-l", "16"), "png"),
    ("rgba8-ii.tif", tiff_raw("rgba", 8, "-L"), "png"),
    ("rgba16-ii.tif", tiff_raw("rgba", 16, "-L"), "png"),
    ("rgba16-mm.tif", tiff_raw("rgba", 16, "-B"), "png"),
    ("cmyk8-mm.tif", tiff_raw("cmyk", 8, "-B"), "tif"),
    ("cmyk16-ii.tif", tiff_raw("cmyk", 16, "-L"), "tif"),
    ("cmyk16-mm.tif", tiff_raw("cmyk", 16, "-B"), "tif"),
    ("palette1-bw.tif", tiff_palette(1, True, "-B"), "png"),
    ("palette2.tif", tiff_palette(2, False, "-L"), "png"),
    ("palette4-mm.tif", tiff_palette(4, False, "-B"), "png"),
    ("palette8-mm.tif", tiff_palette(8, False, "-B"), "png"),
    ("palette8-grey.tif", tiff_palette(8, True, "-L"), "png"),
    ("greyalpha8-ii.tif", tiff_grey_alpha(8, "-L"), "png"),
    ("greyalpha8-mm.tif", tiff_grey_alpha(8, "-B"), "tif"),
    ("baseline-grey.jpg", jpeg("grey", "-colorspace", "gray", "-quality", "90"), "png"),
    ("baseline-rgb.jpg", jpeg("rgb", "-quality", "90"), "png"),
    ("progressive-rgb.jpg", jpeg("rgb", "-interlace", "JPEG", "-quality", "85"), "png"),
    ("cmyk.jpg", jpeg("cmyk", "-colorspace", "CMYK", "-quality", "90"), "tif"),
    ("sof1-12bit.jpg", jpeg12, "png"),
    ("lab8.tif", refused_tiff("8-bit samples, 3 a pixel, CIE L*a*b* (photometric 8)",
                              "-colorspace", "Lab", "-depth", "8"), "png"),
    ("rgb32.tif", refused_tiff("32-bit samples, 3 a pixel, RGB (photometric 2)", "-depth", "32"),
     "png"),
    # PNG: a grey key masked to the bit depth
    ("grey1-trns.png", png_grey(1, trns=1), "png"),
    ("grey1-trns-high.png", png_grey(1, trns=0x0100), "png"),
    ("grey4-trns-high.png", png_grey(4, trns=0xAB05), "png"),
    # BMP: every header size, bit fields, top down, RLE with skipped pixels, a profile
    ("bmp-core-4.bmp", bmp_indexed(12, 4), "png"),
    ("bmp-os2-16.bmp", bmp_24(16), "png"),
    ("bmp-os2-40x.bmp", bmp_24(36), "png"),
    ("bmp-os2-64-8.bmp", bmp_indexed(64, 8), "png"),
    ("bmp-1.bmp", bmp_indexed(40, 1), "png"),
    ("bmp-topdown-grey.bmp", bmp_indexed(40, 8, grey=True, topdown=True), "png"),
    ("bmp-52-32.bmp", bmp_fields(52, 32, (0xFF, 0xFF00, 0xFF0000)), "png"),
    ("bmp-56-32-alpha.bmp", bmp_fields(56, 32, (0xFF0000, 0xFF00, 0xFF, 0xFF000000), True), "png"),
    ("bmp-56-16-4444.bmp", bmp_fields(56, 16, (0xF00, 0xF0, 0xF, 0xF000), True), "png"),
    ("bmp-565.bmp", bmp_fields(40, 16, (0xF800, 0x7E0, 0x1F)), "png"),
    ("bmp-108-32.bmp", bmp_fields(108, 32, (0xFF0000, 0xFF00, 0xFF)), "png"),
    ("bmp-rle8.bmp", bmp_rle(8), "png"),
    ("bmp-rle4.bmp", bmp_rle(4), "png"),
    ("bmp-rle8-grey.bmp", bmp_rle(8, grey=True), "png"),
    ("bmp-v5-icc.bmp", bmp_v5_icc, "png"),
    ("bmp-im-alpha.bmp", bmp_alpha_im, "png"),
    ("bmp-header-100.bmp", refused("is damaged", lambda name: save(
        name, bmp_file(bmp_info(100, 24), b"", bytes(W * H * 4)))), "png"),
    # GIF: the first image on the logical screen, transparency, interlace, the refusals
    ("gif-full.gif", gif_case(), "png"),
    ("gif-frame.gif", gif_case(frame=(5, 2, 8, 4)), "png"),
    ("gif-local-interlaced.gif", gif_case(local=True, interlace=True, transparent=3), "png"),
    ("gif-grey.gif", gif_case(grey=True), "png"),
    ("gif-ppmtogif.gif", ppmtogif_case(False), "png"),
    ("gif-ppmtogif-interlaced.gif", ppmtogif_case(True), "png"),
    ("gif-no-table.gif", refused("is not supported: a GIF with no colour table",
                                 gif_broken("no-table")), "png"),
    ("gif-outside.gif", refused("is damaged", gif_broken("outside")), "png"),
    ("gif-truncated.gif", refused("is damaged", gif_broken("truncated")), "png"),
    # TIFF: planes, YCbCr, palettes with alpha, associated alpha, arrays at
    # offsets, duplicate tags, other compressions, BigTIFF, sample types
    ("tiff-planar-rgb8.tif", tiff_im("rgb", ("tiffcp", "-p", "separate")), "png"),
    ("tiff-planar-lzw-tiles.tif", tiff_im("rgb", ("tiffcp", "-p", "separate", "-c", "lzw", "-t",
                                                  "-w", "16", "-l", "16")), "png"),
    ("tiff-planar-rgb8-mm-zip.tif", tiff_raw("rgb", 8, "-B", "-p", "separate", "-c", "zip"), "png"),
    ("tiff-zip-crop.tif", tiff_im("rgb", ("tiffcrop", "-c", "zip")), "png"),
    ("tiff-packbits-grey.tif", tiff_im("gray", ("tiffcp", "-c", "packbits", "-r", "3")), "png"),
    ("tiff-bigtiff.tif", tiff_im("rgb", ("tiffcp", "-8", "-c", "lzw")), "png"),
    ("tiff-ycbcr.tif", tiff_ycbcr, "png"),
    ("tiff-ycbcr-jpeg.tif", tiff_im("rgb", ("tiffcp", "-c", "jpeg:90", "-r", "16"),
                                            lossy=True), "png"),
    ("tiff-palette-alpha.tif", tiff_palette_alpha, "png"),
    ("tiff-greyalpha-assoc.tif", tiff_grey_associated, "png"),
    ("tiff-greyalpha-im.tif", tiff_im_grey_alpha, "png"),
    ("tiff-miniswhite1.tif", tiff_grey(1, 0), "png"),
    ("tiff-miniswhite8.tif", tiff_grey(8, 0), "png"),
    ("tiff-grey2.tif", tiff_grey(2, 1), "png"),
    ("tiff-grey4.tif", tiff_grey(4, 1), "png"),
    ("tiff-g4.tif", tiff_grey(1, 0, "-c", "g4"), "png"),
    ("tiff-g3-2d.tif", tiff_grey(1, 1, "-c", "g3:2d"), "png"),
    ("tiff-arrays-ii.tif", tiff_arrays("II"), "png"),
    ("tiff-arrays-mm.tif", tiff_arrays("MM"), "png"),
    ("tiff-duplicates.tif", tiff_arrays("II", duplicate=True), "png"),
    ("tiff-raw2tiff-grey16.tif", raw2tiff_case("short", 16, "-p", "minisblack"), "png"),
    ("tiff-raw2tiff-bands.tif", raw2tiff_case("byte", 8, "-p", "rgb", "-i", "band"), "png"),
    ("tiff-signed16.tif", raw2tiff_refused("sshort", "is not supported: a TIFF of signed integer "
                                                     "samples"), "png"),
    ("tiff-float32.tif", raw2tiff_refused("float", "is not supported: a TIFF of floating-point "
                                                   "samples"), "png"),
    ("tiff-res-cm.tif", tiff_resolution("-s", "282", "118.5", "-s", "283", "59.25",
                                        "-s", "296", "3"), "tif"),
    # JPEG: arithmetic coding, restarts, a profile, EXIF resolutions of every type
    ("jpeg-arithmetic.jpg", pnm_jpeg("-arithmetic"), "png"),
    ("jpeg-restart.jpg", pnm_jpeg("-restart=1"), "png"),
    ("jpeg-progressive-pnm.jpg", pnm_jpeg("-progressive", "-quality=95"), "png"),
    ("jpeg-icc.jpg", jpeg_icc, "png"),
    ("jpeg-ycck.jpg", jpeg("cmyk", "-colorspace", "CMYK", "-define", "jpeg:colorspace=5",
                           "-quality", "90"), "tif"),
    ("exif-short-ii.jpg", exif_jpeg("II", 3, "H", (300,), (300.0, 300.0, 2)), "tif"),
    ("exif-short-mm.jpg", exif_jpeg("MM", 3, "H", (240,), (240.0, 240.0, 2)), "tif"),
    ("exif-shorts-at-offset-mm.jpg", exif_jpeg("MM", 3, "HHH", (150, 7, 7), (150.0, 150.0, 2),
                                               count=3), "tif"),
    ("exif-long-ii.jpg", exif_jpeg("II", 4, "I", (72,), (72.0, 72.0, 2)), "tif"),
    ("exif-srational-mm.jpg", exif_jpeg("MM", 10, "ii", (600, 2), (300.0, 300.0, 2)), "tif"),
    ("exif-rational-cm-ii.jpg", exif_jpeg("II", 5, "II", (1181, 10), (118.1, 118.1, 3), unit=3),
     "tif"),
    ("exif-text.jpg", exif_jpeg("II", 2, "text", b"300\0", None, count=4), "tif"),
    ("exif-negative.jpg", exif_jpeg("MM", 10, "ii", (-300, 1), None), "tif"),
    ("exif-zero.jpg", exif_jpeg("II", 5, "II", (0, 1), None), "tif"),
    ("exif-absurd.jpg", exif_jpeg("II", 4, "I", (10000000,), None), "tif"),
    ("exif-no-unit.jpg", exif_jpeg("II", 3, "H", (96,), None, unit=1), "tif"),
]

# ---- reading OUT: our own writers' PNG and TIFF ----

def read_tiff(data):
    tags, raw = {}, {}
    ifd = struct.unpack("<I", data[4:8])[0]
    count = struct.unpack("<H", data[ifd:ifd + 2])[0]
    for i in range(count):
        tag, kind, n, value = struct.unpack("<HHII", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        raw[tag] = (kind, n, value)
        if kind == 3 and n == 1:
            value &= 0xFFFF
        if n > 1 and tag in (273, 279):
            value = list(struct.unpack("<%dI" % n, data[value:value + 4 * n]))
        tags[tag] = value if isinstance(value, list) else [value]
    spp, photometric, extra = tags[277][0], tags[262][0], tags.get(338, [0])[0]
    kind = {(1, 1): "grey", (1, 2): "greya", (2, 3): "rgb", (2, 4): "rgba", (5, 4): "cmyk"}[
        (photometric, spp)]
    if spp in (2, 4) and photometric != 5 and extra != 2:
        kind += "?"   # alpha without ExtraSamples: unassociated alpha
    pixels = b"".join(data[o:o + n] for o, n in zip(tags[273], tags[279]))
    extras = {"res": None}
    if 34675 in raw:
        _, n, at = raw[34675]
        extras["icc"] = data[at:at + n]
    unit = tags.get(296, [2])[0]
    if 282 in raw and 283 in raw and unit in (2, 3):
        ratio = lambda at: struct.unpack("<II", data[at:at + 8])
        (xn, xd), (yn, yd) = ratio(raw[282][2]), ratio(raw[283][2])
        extras["res"] = (xn / xd, yn / yd, unit)
    return kind, tags[256][0], tags[257][0], pixels, extras


# ---- one case ----

def host(*args):
    return subprocess.run([RUN, os.path.join(BIN, "fxhost.exe"), *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


def check(case):
    name, make, ext = case
    expected = make(name)
    outs = [path("out-%d-%s.%s" % (i, name, ext)) for i in (1, 2)]
    runs = [host(path(name), out, "--rect", "0,0,0,0", "--quiet") for out in outs]
    problems = []
    if expected[0] == "refused":
        for r in runs:
            if r.returncode != 2 or expected[1] not in r.stderr or "  " in r.stderr:
                problems.append("want status 2 and '%s'; got %d: %s" %
                                (expected[1], r.returncode, r.stderr.strip()))
        return name, problems
    for r in runs:
        if r.returncode != 0:
            return name, ["status %d: %s" % (r.returncode, r.stderr.strip())]
    data = [open(o, "rb").read() for o in outs]
    if data[0] != data[1]:
        problems.append("two runs wrote different bytes")
    kind, width, height, pixels, extras = (read_png if ext == "png" else read_tiff)(data[0])
    want_kind, want = expected[:2]
    if (kind, width, height) != (want_kind, W, H):
        problems.append("OUT is %s %dx%d, want %s %dx%d" % (kind, width, height, want_kind, W, H))
    elif len(pixels) != len(want):
        problems.append("OUT holds %d samples, want %d" % (len(pixels), len(want)))
    else:
        # ImageMagick's JPEG reading and libjpeg's may differ by rounding, and
        # a progressive one's by how each smooths the first scans' blocks;
        # YCbCr by the rounding of the conversion.
        slack = 2 if name.endswith(".jpg") else 3 if "ycbcr" in name else 0
        if name.startswith("progressive"):
            slack = 32
            mean = sum(abs(a - b) for a, b in zip(pixels, want)) / len(want)
            if mean > 2:
                problems.append("samples differ by %.1f on average" % mean)
        bad = [i for i, (a, b) in enumerate(zip(pixels, want)) if abs(a - b) > slack]
        if bad:
            i = bad[0]
            problems.append("%d of %d samples differ; the first, %d, is %d, want %d" %
                            (len(bad), len(want), i, pixels[i], want[i]))
    more = expected[2] if len(expected) > 2 else {}
    if "icc" in more and extras.get("icc") != more["icc"]:
        problems.append("OUT's profile is %s, want IN's %d bytes" %
                        ("missing" if "icc" not in extras else "%d other bytes" % len(extras["icc"]),
                         len(more["icc"])))
    if "res" in more:
        got, res = extras["res"], more["res"]
        if (got is None) != (res is None) or (
                got and (abs(got[0] - res[0]) > 1e-6 or abs(got[1] - res[1]) > 1e-6 or got[2] != res[2])):
            problems.append("OUT's resolution is %s, want %s" % (got, res))
    return name, problems


# ---- damaged files of every format ----

REASONS = ("is damaged or truncated: ", "is damaged: ", "is not supported: ", "is too large",
           "), too large: this host takes at most ", "is not an image file this host reads",
           "has no pixels")


def mutations(name, make):
    """The file 'make' writes, cut short and with bytes changed in its header
    and its body: each must read or be refused with a reason of the host's,
    on one line, the same way twice."""
    make(name)
    with open(path(name), "rb") as f:
        base = f.read()
    seed, cases = 4321, []
    for m in range(10):
        data = bytearray(base)
        if m < 4:
            data = data[:len(base) * (m + 1) // 5]
        else:
            for _ in range(1 if m < 7 else 6):
                seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
                at = seed % (min(len(data), 64) if m % 2 else len(data))
                data[at] ^= 1 + (seed >> 8) % 255
        cases.append(("%s.m%d%s" % (name[:-4], m, name[-4:]), bytes(data)))
    return cases


def check_damaged(case):
    name, data = case
    save(name, data)
    outs = [path("out-%d-%s.png" % (i, name)) for i in (1, 2)]
    runs = [host(path(name), out, "--quiet") for out in outs]
    problems = []
    for r in runs:
        lines = r.stderr.strip().splitlines()
        if r.returncode not in (0, 2):
            problems.append("status %d: %s" % (r.returncode, r.stderr.strip()[:200]))
        elif r.returncode == 2 and (len(lines) != 1 or not any(w in lines[0] for w in REASONS)
                                    or "  " in lines[0]):
            problems.append("refused as: %s" % r.stderr.strip()[:200])
    if runs[0].returncode != runs[1].returncode or runs[0].stderr != runs[1].stderr:
        problems.append("two runs differ")
    elif runs[0].returncode == 0 and open(outs[0], "rb").read() != open(outs[1], "rb").read():
        problems.append("two runs wrote different bytes")
    return name, problems


DAMAGED = [("dmg.png", png_colour(6, 16, interlace=True)), ("dmg.jpg", pnm_jpeg("-progressive")),
           ("dmg.tif", tiff_im("rgb", ("tiffcp", "-c", "lzw", "-t", "-w", "16", "-l", "16"))),
           ("dmg-rle.bmp", bmp_rle(8)), ("dmg.bmp", bmp_fields(56, 32, (0xFF0000, 0xFF00, 0xFF,
                                                                        0xFF000000), True)),
           ("dmg.gif", gif_case(frame=(2, 1, 15, 6), interlace=True, transparent=2))]


def main():
    host("--version")   # the Wine server up before the runs in parallel
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        for name, problems in pool.map(check, CASES):
            print("%-28s %s" % (name, "ok" if not problems else "FAILED: " + "; ".join(problems)))
            failed += bool(problems)
        damaged = [c for name, make in DAMAGED for c in mutations(name, make)]
        bad = 0
        for name, problems in pool.map(check_damaged, damaged):
            if problems:
                print("%-28s FAILED: %s" % (name, "; ".join(problems)))
                bad += 1
    print("%d of %d cases read as the format says" % (len(CASES) - failed, len(CASES)))
    print("%d of %d damaged files read or refused cleanly" % (len(damaged) - bad, len(damaged)))
    shutil.rmtree(work, ignore_errors=True)
    return 1 if failed or bad else 0


if __name__ == "__main__":
    sys.exit(main())
