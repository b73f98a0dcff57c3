#!/usr/bin/env python3
"""What the host reads, file by file: a corpus made at test time by other
programs (ImageMagick, libtiff's tiffcp, and small writers here for what
those do not make: every PNG colour type and depth, short palettes, a 12-bit
JPEG). Each file is run with a one-pixel --rect, which leaves every pixel as
it was read, so OUT shows the host's reading: its status, colour kind, size
and pixels against what the format says they are (16-bit samples by their
high byte, palette indices past the palette black), and the same bytes on a
second run. Args: wine-run.sh, bin folder."""
import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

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
        return "greya", [s for v, g in zip(flat(rows), grey) for s in (g, 0 if v == trns else 255)]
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
]

# ---- reading OUT: our own writers' PNG and TIFF ----

def unfilter(data, width, bpp, height):
    line = width * bpp
    rows, prev, at = [], bytearray(line), 0
    for _ in range(height):
        kind, row = data[at], bytearray(data[at + 1:at + 1 + line])
        at += 1 + line
        for i in range(line):
            a = row[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(row)
        prev = row
    return b"".join(rows)


def read_png(data):
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, bits, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    kind, channels = {0: ("grey", 1), 2: ("rgb", 3), 4: ("greya", 2), 6: ("rgba", 4)}[colour]
    return kind, width, height, unfilter(zlib.decompress(idat), width, channels, height)


def read_tiff(data):
    tags = {}
    ifd = struct.unpack("<I", data[4:8])[0]
    count = struct.unpack("<H", data[ifd:ifd + 2])[0]
    for i in range(count):
        tag, kind, n, value = struct.unpack("<HHII", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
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
    return kind, tags[256][0], tags[257][0], pixels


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
            if r.returncode != 2 or expected[1] not in r.stderr:
                problems.append("want status 2 and '%s'; got %d: %s" %
                                (expected[1], r.returncode, r.stderr.strip()))
        return name, problems
    for r in runs:
        if r.returncode != 0:
            return name, ["status %d: %s" % (r.returncode, r.stderr.strip())]
    data = [open(o, "rb").read() for o in outs]
    if data[0] != data[1]:
        problems.append("two runs wrote different bytes")
    kind, width, height, pixels = (read_png if ext == "png" else read_tiff)(data[0])
    want_kind, want = expected
    if (kind, width, height) != (want_kind, W, H):
        problems.append("OUT is %s %dx%d, want %s %dx%d" % (kind, width, height, want_kind, W, H))
    elif len(pixels) != len(want):
        problems.append("OUT holds %d samples, want %d" % (len(pixels), len(want)))
    else:
        # ImageMagick's JPEG reading and the platform's may differ by rounding,
        # and a progressive one's by how each smooths the first scans' blocks.
        slack = 2 if name.endswith(".jpg") else 0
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
    return name, problems


def main():
    host("--version")   # the Wine server up before the runs in parallel
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        for name, problems in pool.map(check, CASES):
            print("%-28s %s" % (name, "ok" if not problems else "FAILED: " + "; ".join(problems)))
            failed += bool(problems)
    print("%d of %d cases read as the format says" % (len(CASES) - failed, len(CASES)))
    shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
