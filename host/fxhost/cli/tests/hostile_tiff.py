#!/usr/bin/env python3
"""TIFFs built to hurt: sizes that wrap in 32 bits, tiles far past the image,
strips that end early or point past the file, decoders that fail, LogLuv,
CMYK with alpha. Each case is a file maker and what the host must do with
it: read it (status 0, OUT's kind, size and pixels as the format says) or
refuse it on one line with the words given (status 2), the same way twice,
never crashing and never leaving a file beside OUT. A batch of them goes on
past each. Args: wine-run.sh, bin folder; or --write FOLDER to write the
fuzz regression seeds (tiff-*) into FOLDER."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from imagebytes import read_png

# ---- a TIFF of one IFD, little-endian ----

SHORT, LONG, RATIONAL = 3, 4, 5


def tiff(entries, data=b"", bigtiff=False):
    """entries: {tag: (type, [values])}; values of ('DATA', n) are offsets into
    'data', placed after the IFD and its arrays."""
    size = {SHORT: 2, LONG: 4, RATIONAL: 8}
    fmt = {SHORT: "H", LONG: "I", RATIONAL: "II"}
    tags = sorted(entries)
    at = 8 + 2 + 12 * len(tags) + 4
    arrays, placed = b"", {}
    for tag in tags:
        kind, values = entries[tag]
        if size[kind] * len(values) > 4:
            placed[tag] = at + len(arrays)
            arrays += bytes(size[kind] * len(values))
            arrays += bytes(len(arrays) % 2)
    data_at = at + len(arrays)
    arrays = bytearray(arrays)

    def pack(kind, values):
        out = b""
        for v in values:
            if isinstance(v, tuple) and v[0] == "DATA":
                v = data_at + v[1]
            out += struct.pack("<" + fmt[kind], *(v if isinstance(v, tuple) else (v,)))
        return out

    ifd = struct.pack("<H", len(tags))
    for tag in tags:
        kind, values = entries[tag]
        packed = pack(kind, values)
        if tag in placed:
            o = placed[tag] - at
            arrays[o:o + len(packed)] = packed
            ifd += struct.pack("<HHII", tag, kind, len(values), placed[tag])
        else:
            ifd += struct.pack("<HHI", tag, kind, len(values)) + packed.ljust(4, b"\0")
    return b"II*\0" + struct.pack("<I", 8) + ifd + b"\0\0\0\0" + bytes(arrays) + data


def layout(width, height, bits, samples, photometric, compression=1, planar=1, extra=None,
           sample_format=None):
    e = {256: (LONG, [width]), 257: (LONG, [height]), 258: (SHORT, [bits] * samples),
         259: (SHORT, [compression]), 262: (SHORT, [photometric]), 277: (SHORT, [samples]),
         284: (SHORT, [planar])}
    if extra:
        e[338] = (SHORT, extra)
    if sample_format:
        e[339] = (SHORT, [sample_format] * samples)
    return e


def tiled(e, tile_w, tile_l, chunks):
    """Tile offsets and byte counts: chunks are (offset in data, length)."""
    e[322], e[323] = (LONG, [tile_w]), (LONG, [tile_l])
    e[324] = (LONG, [("DATA", o) for o, _ in chunks])
    e[325] = (LONG, [n for _, n in chunks])
    return e


def stripped(e, rows_per_strip, chunks):
    e[278] = (LONG, [rows_per_strip])
    e[273] = (LONG, [("DATA", o) for o, _ in chunks])
    e[279] = (LONG, [n for _, n in chunks])
    return e


# ---- the makers: each returns (bytes, expected) ----

def overflow_tiles():
    """8-bit grey 16384x2 in Deflate tiles of 16x262144, every tile the one
    stream of 4 MiB of zeros: a scanline times the tile length is 2^32. The
    two rows are black."""
    stream = zlib.compress(bytes(16 * 262144), 9)
    e = tiled(layout(16384, 2, 8, 1, 1, compression=8), 16, 262144,
              [(0, len(stream))] * (16384 // 16))
    return tiff(e, stream), ("grey", 16384, 2, 0)


def planar_wide_tiles(width=149657):
    """Planar RGBA of 'width'x17 in Deflate tiles of 64x262144 (16 MiB each),
    all tiles one stream: white, opaque."""
    stream = zlib.compress(b"\xff" * (64 * 262144), 9)
    across = (width + 63) // 64
    e = tiled(layout(width, 17, 8, 4, 2, compression=8, planar=2, extra=[2]), 64, 262144,
              [(0, len(stream))] * (across * 4))
    return tiff(e, stream), ("rgba", width, 17, 255)


def ycbcr_wide(width=246816):
    """Subsampled (2x2) YCbCr of 'width'x17 in one Deflate strip of mid grey
    (Y 128, Cb Cr 128): grey 128 as RGB."""
    blocks = (width + 1) // 2 * 9
    stream = zlib.compress(b"\x80" * (blocks * 6), 9)
    e = stripped(layout(width, 17, 8, 3, 6, compression=8), 17, [(0, len(stream))])
    e[530] = (SHORT, [2, 2])
    e[532] = (RATIONAL, [(0, 1), (255, 1), (128, 1), (255, 1), (128, 1), (255, 1)])
    return tiff(e, stream), ("rgb", width, 17, 128)


def ycbcr_tiles(width, height, tile_w, tile_l, luma, compress=True):
    """2x2-subsampled YCbCr in tiles (libtiff's RGBA path), Cb and Cr 128 and
    the default reference range, so each pixel reads as grey of its own Y;
    every tile the same data when 'luma' ignores the tile."""
    blocks = []
    for ty in range(0, height, tile_l) if luma else [0]:
        for tx in range(0, width, tile_w) if luma else [0]:
            data = bytearray()
            for by in range(0, tile_l, 2):
                for bx in range(0, tile_w, 2):
                    for dy, dx in ((0, 0), (0, 1), (1, 0), (1, 1)):
                        data.append(luma(tx + bx + dx, ty + by + dy) if luma else 200)
                    data += b"\x80\x80"
            blocks.append(zlib.compress(bytes(data), 9) if compress else bytes(data))
    chunks, at = [], 0
    for b in blocks:
        chunks.append((at, len(b)))
        at += len(b)
    across, down = (width + tile_w - 1) // tile_w, (height + tile_l - 1) // tile_l
    if not luma:
        chunks = chunks * (across * down)
    e = tiled(layout(width, height, 8, 3, 6, compression=8 if compress else 1), tile_w, tile_l,
              chunks)
    e[530] = (SHORT, [2, 2])
    return tiff(e, b"".join(blocks))


def ycbcr_tiled():
    """A sound 37x21 YCbCr in tiles of 16x16, the last ones partial: each
    pixel grey of its own Y, as libtiff converts it."""
    luma = lambda x, y: (x * 7 + y * 29) & 255
    want = bytes(luma(x, y) for y in range(21) for x in range(37) for _ in range(3))
    return ycbcr_tiles(37, 21, 16, 16, luma), ("rgb", 37, 21, want, 1)


def ycbcr_tall_tiles(width=246816):
    """YCbCr of 'width'x17 in Deflate tiles of 1024x16384, all one stream of
    Y 200: grey 200."""
    return ycbcr_tiles(width, 17, 1024, 16384, None), ("rgb", width, 17, 200)


def ycbcr_strip_past_end():
    """Subsampled YCbCr (RGBA path), two strips, the second past the file's end:
    damage, in libtiff's words but for the row it states (not the strip's)."""
    width, rows = 16, 4
    strip = bytes([100, 110, 120, 130, 128, 128]) * (width // 2)
    e = stripped(layout(width, rows, 8, 3, 6), 2, [(0, len(strip)), (1 << 20, len(strip))])
    e[530] = (SHORT, [2, 2])
    return tiff(e, strip), ("refused", "is damaged or truncated", "scanline")


def tile_past_end():
    """8-bit grey in one tile of 16x16 whose offset lies past the file's end:
    libtiff's words without its name for the file or a row of 2^32 - 1."""
    e = tiled(layout(16, 16, 8, 1, 1), 16, 16, [(1 << 20, 256)])
    return tiff(e, bytes(16)), ("refused", "is damaged or truncated: libtiff says", "IN",
                                "4294967295", "scanline")


def strip_past_end():
    """8-bit grey in one strip whose offset lies past the file's end."""
    e = stripped(layout(16, 16, 8, 1, 1), 16, [(1 << 20, 256)])
    return tiff(e, bytes(16)), ("refused", "is damaged or truncated: libtiff says", "IN",
                                "4294967295", "scanline")


def directory_past_end():
    """A header whose first directory lies past the file's end."""
    return b"II*\0" + struct.pack("<I", 1 << 20) + bytes(8), (
        "refused", "is damaged or truncated: libtiff says", "IN")


def fax_failing():
    """A 32x2 Group 4 fax whose data is no code at all."""
    data = b"\x00\x00\x00\x00\x00\x00\x00\x00"
    e = stripped(layout(32, 2, 1, 1, 0, compression=4), 2, [(0, len(data))])
    return tiff(e, data), ("refused", "is damaged or truncated: libtiff says", "too large")


def fax_line_length():
    """A 32x2 Group 4 fax whose codes give lines of 34 pixels."""
    data = b"\x0f" * 8
    e = stripped(layout(32, 2, 1, 1, 0, compression=4), 2, [(0, len(data))])
    return tiff(e, data), ("refused", "is damaged or truncated: libtiff says")


def rgba_width_2_30():
    """YCbCr subsampled 4x1 (RGBA path) of 2^30x1: a strip of 1.5 GiB, which
    libtiff counts, but a row of RGBA of 4 GiB, which this host does not."""
    e = stripped(layout(1 << 30, 1, 8, 3, 6), 1, [(0, 6)])
    e[530] = (SHORT, [4, 1])
    return tiff(e, bytes(6)), ("refused", "is too large", "IN")


def tiles_wider_than_image():
    """8-bit grey 5x5 in one Deflate tile of 2^22x16, its stream the five rows
    in the image: a tile row of 20 MiB for 25 pixels, refused."""
    stream = zlib.compress(bytes((1 << 22) * 5), 9)
    e = tiled(layout(5, 5, 8, 1, 1, compression=8), 1 << 22, 16, [(0, len(stream))])
    return tiff(e, stream), ("refused", "is not supported: its tiles are 4194304 pixels wide")


def samples_200():
    """8-bit grey of 4x2 with 200 samples a pixel (the RGBA path): refused."""
    e = stripped(layout(4, 2, 8, 200, 1), 2, [(0, 4 * 2 * 200)])
    return tiff(e, bytes(4 * 2 * 200)), ("refused", "is not supported: 200 samples a pixel")


def tiny_picture(w=32, h=16):
    return bytes(((x * 8 + y * 5) ^ (x * y)) & 255 for y in range(h) for x in range(w)
                 for _ in range(3))


def jpeg_strip_halved(work):
    """RGB by tiffcp -c jpeg (YCbCr JPEG in one strip) whose strip's byte count
    is cut in half."""
    src = os.path.join(work, "jpeg-src.tif")
    out = os.path.join(work, "jpeg-whole.tif")
    w, h = 64, 64
    pixels = bytes(((x * 37) ^ (y * 91) ^ (x * y)) & 255 for y in range(h) for x in range(w)
                   for c in range(3))
    e = stripped(layout(w, h, 8, 3, 2), h, [(0, len(pixels))])
    with open(src, "wb") as f:
        f.write(tiff(e, pixels))
    subprocess.run(["tiffcp", "-c", "jpeg:90", "-r", str(h), src, out], check=True)
    data = bytearray(open(out, "rb").read())
    # Halve the one StripByteCounts.
    ifd = struct.unpack("<I", data[4:8])[0]
    for i in range(struct.unpack("<H", data[ifd:ifd + 2])[0]):
        at = ifd + 2 + 12 * i
        tag, kind, n = struct.unpack("<HHI", data[at:at + 8])
        if tag == 279 and n == 1:
            size = struct.unpack("<I", data[at + 8:at + 12])[0]
            data[at + 8:at + 12] = struct.pack("<I", size // 2)
    return bytes(data), ("refused", "is damaged or truncated")


def logl_16(level=15800):
    """LogL (photometric 32844), SGILog, 16-bit signed samples as the writers
    set them: one level of luminance, read as uniform grey."""
    w, h = 8, 2
    v = struct.pack(">h", level)
    row = b""
    for plane in (0, 1):   # high bytes then low, each a literal run
        row += bytes([w]) + bytes([v[plane]]) * w
    e = stripped(layout(w, h, 16, 1, 32844, compression=34676, sample_format=2), h,
                 [(0, 2 * len(row))])
    return tiff(e, row * 2), ("grey", w, h, None)


def logluv_24():
    """LogLuv (photometric 32845), SGILog24, samples stated 16-bit signed:
    read as RGB, uniform."""
    w, h = 8, 2
    pixel = bytes([0x9c, 0x5a, 0x3c])
    e = stripped(layout(w, h, 16, 3, 32845, compression=34677, sample_format=2), h,
                 [(0, 3 * w * h)])
    return tiff(e, pixel * (w * h)), ("rgb", w, h, None)


def cmyk_alpha():
    """8-bit CMYK with unassociated alpha, one strip: OUT (a TIFF) keeps five
    samples, the alpha unassociated."""
    w, h = 7, 3
    pixels = bytes((x * 31 + y * 17 + c * 50) & 255 for y in range(h) for x in range(w)
                   for c in range(5))
    e = stripped(layout(w, h, 8, 5, 5, extra=[2]), h, [(0, len(pixels))])
    e[332] = (SHORT, [1])
    return tiff(e, pixels), ("cmyka", w, h, pixels)


def tall_tiles(length, *compression, slack=0):
    """A sound 19x7 RGB rewritten by tiffcp into one tile of 16 wide and far
    taller than the image, compressed as given, whose data is more than the
    rows in the image need: its rows as they were (a JPEG's within the slack)."""
    def make(work):
        w, h = 19, 7
        # A JPEG's gradient, smooth enough to come back near as it was.
        pixels = bytes((x * 6 + y * 9 + c * 40 if slack else x * 37 + y * 91 + c * 101 + 13) & 255
                       for y in range(h) for x in range(w) for c in range(3))
        src, out = os.path.join(work, "tall-src.tif"), os.path.join(work, "tall.tif")
        with open(src, "wb") as f:
            f.write(tiff(stripped(layout(w, h, 8, 3, 2), h, [(0, len(pixels))]), pixels))
        subprocess.run(["tiffcp", *compression, "-t", "-w", "16", "-l", str(length), src, out],
                       check=True)
        return open(out, "rb").read(), ("rgb", w, h, pixels, slack)
    return make


CASES = [
    # name, maker, OUT's extension
    ("tiff-overflow-tile-row.tif", overflow_tiles, "png"),
    ("tiff-ycbcr-strip-past-end.tif", ycbcr_strip_past_end, "png"),
    ("tiff-directory-past-end.tif", directory_past_end, "png"),
    ("tiff-tile-past-end.tif", tile_past_end, "png"),
    ("tiff-strip-past-end.tif", strip_past_end, "png"),
    ("tiff-fax-failing.tif", fax_failing, "png"),
    ("tiff-fax-line-length.tif", fax_line_length, "png"),
    ("tiff-rgba-width-2-30.tif", rgba_width_2_30, "png"),
    ("tiff-tiles-wider-than-image.tif", tiles_wider_than_image, "png"),
    ("tiff-samples-200.tif", samples_200, "png"),
    ("tiff-jpeg-strip-halved.tif", jpeg_strip_halved, "png"),
    ("tiff-logl.tif", logl_16, "png"),
    ("tiff-logluv24.tif", logluv_24, "png"),
    ("tiff-cmyk-alpha.tif", cmyk_alpha, "tif"),
    ("tiff-tall-tiles-deflate.tif", tall_tiles(262144, "-c", "zip:2"), "png"),
    ("tiff-ycbcr-tiled.tif", ycbcr_tiled, "png"),
    ("tiff-ycbcr-tall-tiles.tif", lambda: ycbcr_tall_tiles(8192), "png"),
    ("tiff-tall-tiles-lzw.tif", tall_tiles(262144, "-c", "lzw"), "png"),
    ("tiff-tall-tiles-jpeg.tif", tall_tiles(65488, "-c", "jpeg:95", slack=24), "png"),
]

# Sound files among the cases, read through the paths the faults' fixes took:
# not fuzz seeds of a fault.
SOUND = {"tiff-tall-tiles-deflate.tif", "tiff-tall-tiles-lzw.tif", "tiff-tall-tiles-jpeg.tif",
         "tiff-ycbcr-tiled.tif"}

# Small copies of the slow files for the fuzz seeds (the benchmark makes the
# full ones).
SEEDS = [("tiff-planar-wide-tiles.tif", lambda: planar_wide_tiles(1600)),
         ("tiff-ycbcr-wide-strip.tif", lambda: ycbcr_wide(4000))]


# ---- reading OUT ----

def read_png_plain(data):
    kind, width, height, pixels, _ = read_png(data)
    return kind, width, height, pixels


def read_tiff(data):
    ifd = struct.unpack("<I", data[4:8])[0]
    tags = {}
    for i in range(struct.unpack("<H", data[ifd:ifd + 2])[0]):
        tag, kind, n, value = struct.unpack("<HHII", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        if kind == 3 and n <= 2:
            values = list(struct.unpack("<%dH" % n, struct.pack("<I", value)[:2 * n]))
        elif kind == 3:
            values = list(struct.unpack("<%dH" % n, data[value:value + 2 * n]))
        elif n == 1:
            values = [value]
        else:
            values = list(struct.unpack("<%dI" % n, data[value:value + 4 * n]))
        tags[tag] = values
    spp, photometric = tags[277][0], tags[262][0]
    extra = tags.get(338, [])
    kind = {(1, 1): "grey", (1, 2): "greya", (2, 3): "rgb", (2, 4): "rgba", (5, 4): "cmyk",
            (5, 5): "cmyka"}[(photometric, spp)]
    if kind.endswith("a") and extra != [2]:
        kind += "?"   # alpha not stated unassociated
    pixels = b"".join(data[o:o + n] for o, n in zip(tags[273], tags[279]))
    return kind, tags[256][0], tags[257][0], pixels


# ---- the runs ----

def host(*args):
    return subprocess.run([RUN, os.path.join(BIN, "fxhost.exe"), *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


def make(maker, work):
    code = maker.__code__
    return maker(work) if "work" in code.co_varnames[:code.co_argcount] else maker()


def check(name, maker, ext, work):
    data, want = make(maker, work)
    src = os.path.join(work, name)
    with open(src, "wb") as f:
        f.write(data)
    outdir = os.path.join(work, "out-" + name)
    os.mkdir(outdir)
    outs = [os.path.join(outdir, "%d.%s" % (i, ext)) for i in (1, 2)]
    runs = [host(src, out, "--rect", "0,0,0,0", "--quiet") for out in outs]
    problems = []
    if runs[0].stderr != runs[1].stderr or runs[0].returncode != runs[1].returncode:
        problems.append("two runs differ")
    left = sorted(set(os.listdir(outdir)) - {os.path.basename(o) for o in outs})
    if left:
        problems.append("left beside OUT: %s" % ", ".join(left))
    r = runs[0]
    if want[0] == "refused":
        words, never = want[1], want[2:]
        line = r.stderr.strip()
        if r.returncode != 2 or words not in line or "\n" in line or "  " in line or \
                any(n in line for n in never):
            problems.append("want status 2 and '%s'%s; got %d: %s" % (
                words, "".join(", never '%s'" % n for n in never), r.returncode, line[:300]))
        return problems
    if r.returncode != 0:
        return problems + ["status %d: %s" % (r.returncode, r.stderr.strip()[:300])]
    got = [open(o, "rb").read() for o in outs]
    if got[0] != got[1]:
        problems.append("two runs wrote different bytes")
    kind, width, height, pixels = (read_png_plain if ext == "png" else read_tiff)(got[0])
    want_kind, want_w, want_h, want_pixels = want[:4]
    slack = want[4] if len(want) > 4 else 0
    if (kind, width, height) != (want_kind, want_w, want_h):
        problems.append("OUT is %s %dx%d, want %s %dx%d" % (kind, width, height, want_kind,
                                                            want_w, want_h))
    elif isinstance(want_pixels, int) and pixels.count(want_pixels) != len(pixels):
        problems.append("OUT's samples are not all %d" % want_pixels)
    elif isinstance(want_pixels, bytes) and (len(pixels) != len(want_pixels) or any(
            abs(a - b) > slack for a, b in zip(pixels, want_pixels))):
        problems.append("OUT's samples differ from IN's")
    elif want_pixels is None and (len(set(pixels[i::len(kind)] for i in range(len(kind)))) < 1
                                  or len(set(pixels)) > len(kind) or max(pixels) == 0):
        problems.append("OUT is not one level above black: %s" % sorted(set(pixels))[:8])
    return problems


def check_batch(work):
    """Every case's IN in one --out-dir batch, then a sound file: the batch goes
    on to it, and nothing but results is left in the folder."""
    folder = os.path.join(work, "batch")
    os.mkdir(folder)
    ins = []
    for name, maker, _ in CASES:
        data, _ = make(maker, work)
        ins.append(os.path.join(folder, name))
        with open(ins[-1], "wb") as f:
            f.write(data)
    sound, _ = cmyk_alpha()
    ins.append(os.path.join(folder, "zz-sound.tif"))
    with open(ins[-1], "wb") as f:
        f.write(sound)
    out = os.path.join(work, "batch-out")
    r = host(*ins, "--out-dir", out, "--format", "png", "--rect", "0,0,0,0", "--quiet")
    problems = []
    if r.returncode not in (0, 1, 2) or not os.path.exists(os.path.join(out, "zz-sound.png")):
        problems.append("the batch stopped (status %d): %s" % (r.returncode, r.stderr[:300]))
    stray = [n for n in os.listdir(out) if not n.endswith(".png")] if os.path.isdir(out) else []
    if stray:
        problems.append("left in the batch's folder: %s" % ", ".join(stray))
    return problems


def write_seeds(folder):
    os.makedirs(folder, exist_ok=True)
    work = tempfile.mkdtemp()
    for name, maker, _ in CASES:
        if name in SOUND:
            continue
        with open(os.path.join(folder, name), "wb") as f:
            f.write(make(maker, work)[0])
    for name, maker in SEEDS:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(maker()[0])
    shutil.rmtree(work, ignore_errors=True)


def main():
    work = tempfile.mkdtemp()
    host("--version")
    failed = 0
    only = os.environ.get("HOSTILE_ONLY")
    for name, maker, ext in CASES:
        if only and only not in name:
            continue
        problems = check(name, maker, ext, work)
        print("%-32s %s" % (name, "ok" if not problems else "FAILED: " + "; ".join(problems)))
        failed += bool(problems)
    if not only:
        problems = check_batch(work)
        print("%-32s %s" % ("a batch of them", "ok" if not problems else
                            "FAILED: " + "; ".join(problems)))
        failed += bool(problems)
    shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1] == "--write":
        write_seeds(sys.argv[2])
        sys.exit(0)
    RUN, BIN = sys.argv[1], sys.argv[2]
    sys.exit(main())
