#!/usr/bin/env python3
"""Files of odd structure for the fuzz targets' seeds, written byte by byte:
tiled, planar and compressed TIFFs, GIFs with extensions, interlacing and
palettes of every size, PNGs of every colour type and depth, and the inputs of
the metadata target.

    odd_files.py SEEDS          seeds into SEEDS/read-*, SEEDS/metadata
    odd_files.py --regressions  the regression files this writer makes, into
                                regressions/ beside this script
"""
import os
import struct
import sys
import zlib


def tiff(width, height, entries, data=b"", order="<"):
    """A TIFF of one IFD: entries (tag, type, values), data placed after it."""
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 7: 1, 16: 8}
    codes = {1: "B", 2: "B", 3: "H", 4: "I", 7: "B"}
    entries = sorted(entries)
    ifd_at = 8
    tail_at = ifd_at + 2 + 12 * len(entries) + 4
    ifd, tail = struct.pack(order + "H", len(entries)), b""
    for tag, kind, values in entries:
        raw = b"".join(struct.pack(order + codes[kind], v) for v in values) if kind != 5 else \
            b"".join(struct.pack(order + "II", *v) for v in values)
        count = len(values)
        if len(raw) <= 4:
            ifd += struct.pack(order + "HHI", tag, kind, count) + raw.ljust(4, b"\0")
        else:
            ifd += struct.pack(order + "HHII", tag, kind, count, tail_at + len(tail))
            tail += raw + (b"\0" if len(raw) % 2 else b"")
    head = (b"II*\0" if order == "<" else b"MM\0*") + struct.pack(order + "I", ifd_at)
    return head + ifd + b"\0\0\0\0" + tail + data, tail_at + len(tail)


def tiff_image(width, height, samples, bits=8, compression=1, photometric=None, tile=None,
               planar=1, predictor=1, extra=(), rows=None):
    """An image whose strips or tiles are compressed (1 none, 8 Deflate, 32773 PackBits-free)."""
    photometric = photometric if photometric is not None else (1 if samples - len(extra) == 1 else 2)
    spp = samples
    line = lambda w, s: (w * s * bits + 7) // 8
    pieces = []
    if tile:
        tw, tl = tile
        across, down = -(-width // tw), -(-height // tl)
        for p in range(spp if planar == 2 else 1):
            for ty in range(down):
                for tx in range(across):
                    s = 1 if planar == 2 else spp
                    pieces.append(bytes(((tx * 7 + ty * 5 + i + p) & 0xFF)
                                        for i in range(line(tw, s) * tl)))
    else:
        per = rows or height
        for p in range(spp if planar == 2 else 1):
            for y0 in range(0, height, per):
                s = 1 if planar == 2 else spp
                n = min(per, height - y0)
                pieces.append(bytes(((y0 * 3 + i + p * 40) & 0xFF) for i in range(line(width, s) * n)))
    if compression == 8:
        pieces = [zlib.compress(p) for p in pieces]
    entries = [(256, 4, [width]), (257, 4, [height]), (258, 3, [bits] * spp),
               (259, 3, [compression]), (262, 3, [photometric]), (277, 3, [spp]),
               (284, 3, [planar])]
    if predictor != 1:
        entries.append((317, 3, [predictor]))
    if extra:
        entries.append((338, 3, list(extra)))
    offsets_tag, counts_tag = (324, 325) if tile else (273, 279)
    if tile:
        entries += [(322, 4, [tile[0]]), (323, 4, [tile[1]])]
    else:
        entries.append((278, 4, [rows or height]))
    # Lay out once to learn where the data starts, then again with the offsets.
    entries += [(offsets_tag, 4, [0] * len(pieces)), (counts_tag, 4, [len(p) for p in pieces])]
    _, data_at = tiff(width, height, entries)
    offsets, at = [], data_at
    for p in pieces:
        offsets.append(at)
        at += len(p)
    entries = [e for e in entries if e[0] != offsets_tag] + [(offsets_tag, 4, offsets)]
    file, _ = tiff(width, height, entries, b"".join(pieces))
    return file


def tile_overflow():
    """8-bit grey, 16384x2, tiles of 16x262144, Deflate, every tile at one
    4 MiB zlib stream: a scanline of 16384 bytes times a tile length of
    262144 is 2^32, which wraps a 32-bit size."""
    stream = zlib.compress(bytes(16 * 262144), 9)
    tiles = 16384 // 16
    entries = [(256, 4, [16384]), (257, 4, [2]), (258, 3, [8]), (259, 3, [8]), (262, 3, [1]),
               (277, 3, [1]), (284, 3, [1]), (322, 4, [16]), (323, 4, [262144]),
               (324, 4, [0] * tiles), (325, 4, [len(stream)] * tiles)]
    _, data_at = tiff(16384, 2, entries)
    entries[9] = (324, 4, [data_at] * tiles)
    file, _ = tiff(16384, 2, entries, stream)
    return file


def lzw(indices, min_code):
    """GIF's LZW with a clear code before every few codes, so no table grows."""
    clear, end = 1 << min_code, (1 << min_code) + 1
    size = min_code + 1
    codes = []
    for i, v in enumerate(indices):
        if i % ((1 << min_code) - 2 if min_code > 1 else 1) == 0:
            codes.append(clear)
        codes.append(v)
    codes += [end]
    bits, nbits, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + bytes(out[i:i + 255])
                      for i in range(0, len(out), 255))
    return bytes([min_code]) + blocks + b"\0"


def gif(width, height, colours=16, interlace=False, extensions=b"", local=False, transparent=None,
        frames=1):
    bits = max(1, (colours - 1).bit_length())
    table = b"".join(bytes([(i * 37) & 0xFF, (i * 91) & 0xFF, (i * 13) & 0xFF])
                     for i in range(1 << bits))
    flags = 0x80 | (bits - 1) << 4 | (bits - 1)
    head = b"GIF89a" + struct.pack("<HHBBB", width, height, 0 if local else flags, 0, 0)
    out = head + (b"" if local else table) + extensions
    for f in range(frames):
        if transparent is not None:
            out += b"\x21\xf9\x04\x01\x0a\x00" + bytes([transparent]) + b"\0"
        image_flags = (0x40 if interlace else 0) | ((0x80 | (bits - 1)) if local else 0)
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, image_flags)
        if local:
            out += table
        pixels = [(x * 3 + y * 5 + f) % colours for y in range(height) for x in range(width)]
        out += lzw(pixels, max(2, bits))
    return out + b"\x3b"


def application(name, data):
    """A GIF application extension: an 11-byte identifier, then sub-blocks."""
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255]
                      for i in range(0, len(data), 255))
    return b"\x21\xff\x0b" + name + blocks + b"\0"


def png(width, height, colour, depth, interlace=0, chunks=()):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    # The rows of each pass (Adam7's seven, or the one), each after its filter byte.
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)] if interlace else [(0, 0, 1, 1)]
    raw = b""
    for x0, y0, dx, dy in passes:
        w, h = max(0, -(-(width - x0) // dx)), max(0, -(-(height - y0) // dy))
        line = (w * channels * depth + 7) // 8
        if w:
            raw += b"".join(b"\0" + bytes(((y * 7 + i * 3) & 0xFF) for i in range(line))
                            for y in range(h))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth,
                                                           colour, 0, 0, interlace))
    if colour == 3:
        out += chunk(b"PLTE", bytes((i * 7) & 0xFF for i in range(3 << depth)))
        out += chunk(b"tRNS", bytes([0, 128, 255]))
    for kind, data in chunks:
        out += chunk(kind, data)
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def seeds(out):
    def put(folder, name, data):
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        with open(os.path.join(out, folder, name), "wb") as f:
            f.write(data)

    t = "read-tiff"
    put(t, "tiled-deflate", tiff_image(40, 20, 3, compression=8, tile=(16, 16)))
    put(t, "tiled-wide", tiff_image(10, 3, 1, tile=(64, 16)))
    put(t, "planar", tiff_image(12, 7, 3, planar=2, rows=2))
    put(t, "planar-tiled-rgba", tiff_image(20, 9, 4, planar=2, tile=(16, 16), extra=(2,)))
    put(t, "predictor", tiff_image(17, 5, 3, compression=8, predictor=2, rows=3))
    put(t, "grey-16", tiff_image(9, 4, 1, bits=16))
    put(t, "bilevel", tiff_image(33, 6, 1, bits=1, photometric=0))
    put(t, "cmyk-alpha", tiff_image(6, 4, 5, photometric=5, extra=(2,)))
    put(t, "ycbcr", tiff_image(8, 4, 3, photometric=6))
    put(t, "rgba-assoc", tiff_image(7, 3, 4, extra=(1,)))
    g = "read-gif"
    put(g, "16", gif(13, 7))
    put(g, "2", gif(5, 3, colours=2))
    put(g, "256", gif(31, 4, colours=256))
    put(g, "interlaced", gif(9, 11, interlace=True))
    put(g, "local", gif(6, 6, local=True))
    put(g, "transparent", gif(6, 4, transparent=3))
    put(g, "frames", gif(4, 4, frames=3))
    put(g, "icc", gif(5, 5, extensions=application(b"ICCRGBG1012", bytes(range(200)) * 3)))
    put(g, "netscape", gif(5, 5, extensions=application(b"NETSCAPE2.0", b"\x01\x00\x00")))
    put(g, "comment", gif(5, 5, extensions=b"\x21\xfe\x05hello\0"))
    p = "read-png"
    for colour, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)), (4, (8, 16)),
                           (6, (8, 16))):
        for depth in depths:
            put(p, "c%d-d%d" % (colour, depth), png(11, 5, colour, depth))
    put(p, "interlaced", png(9, 9, 2, 8, interlace=1))
    put(p, "phys-exif", png(4, 4, 2, 8, chunks=((b"pHYs", struct.pack(">IIB", 11811, 5906, 1)),
                                               (b"eXIf", b"MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03"
                                                         b"\0\0\0\x01\0\x06\0\0\0\0\0\0"))))
    put(p, "gamma-srgb", png(4, 4, 2, 8, chunks=((b"gAMA", struct.pack(">I", 45455)),
                                                (b"sRGB", b"\0"))))
    m = "metadata"
    for i, (flags, orientation, unit, res, size) in enumerate((
            (0x01, 6, 1, (300, 1, 150, 1), 600), (0x00, 3, 2, (118, 1, 59, 1), 3000),
            (0x02, 8, 1, (72, 1, 72, 1), 0), (0x05, 1, 3, (11811, 1, 5906, 1), 132),
            (0x79, 5, 1, (96, 1, 96, 1), 255 * 65519 + 5), (0x0d, 2, 1, (1, 3, 2, 7), 70000),
            (0x81, 7, 0, (0, 0, 0, 0), 1000), (0x79, 6, 2, (40, 1, 40, 1), 255 * 65519 - 4))):
        put(m, "m%d" % i, bytes([flags, orientation, unit]) + struct.pack(">4I", *res) +
            struct.pack(">I", size)[1:] + bytes(range(7, 200, 3)))


if __name__ == "__main__":
    if sys.argv[1:] == ["--regressions"]:
        here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "regressions")
        os.makedirs(here, exist_ok=True)
        with open(os.path.join(here, "tiff-tile-overflow"), "wb") as f:
            f.write(tile_overflow())
    else:
        seeds(sys.argv[1])
