#!/usr/bin/env python3
"""Seeds for the fuzz targets, one folder each: BMPs of every header size,
depth and compression, EXIF blocks of every numeric type in both byte orders,
and JPEG tables at a few qualities. Arg: the folder to make them in."""
import os
import struct
import sys

out = sys.argv[1]


def put(target, name, data):
    os.makedirs(os.path.join(out, target), exist_ok=True)
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(data)


def bmp(size, bits, compression=0, rows=b"", width=5, height=3, palette=None, masks=b"",
        tail=b""):
    info = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, len(rows),
                       2835, 2835, 0, 0)
    if size == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    info = (info + masks + bytes(max(0, size - len(info) - len(masks))))[:max(size, len(info))]
    pal = palette or b""
    at = 14 + len(info) + len(pal)
    return b"BM" + struct.pack("<IHHI", at + len(rows) + len(tail), 0, 0, at) + info + pal + \
        rows + tail


def padded(row):
    return row + bytes(-len(row) % 4)


grey = b"".join(bytes([v, v, v, 0]) for v in range(0, 256, 17))
put("bmp", "24", bmp(40, 24, rows=padded(bytes(range(15))) * 3))
put("bmp", "8-grey", bmp(40, 8, rows=padded(bytes(range(5))) * 3, palette=grey))
put("bmp", "4-core", bmp(12, 4, rows=padded(b"\x01\x23\x40") * 3, palette=grey[:48]))
put("bmp", "1-os2", bmp(64, 1, rows=padded(b"\xa8") * 3, palette=grey[:8]))
put("bmp", "16-os2", bmp(16, 24, rows=padded(bytes(15)) * 3))
put("bmp", "16-bitfields", bmp(40, 16, 3, rows=padded(bytes(10)) * 3,
                               masks=b"", tail=b"") [:54] + struct.pack("<III", 0xF800, 0x7E0, 0x1F)
    + bytes(36))
put("bmp", "32-v3", bmp(56, 32, 3, rows=bytes(60),
                        masks=struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000)))
put("bmp", "32-v5-icc", bmp(124, 32, 3, rows=bytes(60),
                            masks=struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000) +
                            b"DEBM" + bytes(48) + struct.pack("<IIII", 4, 184, 16, 0),
                            tail=b"profile-16-bytes"))
rle8 = b"\x03\x01\x00\x02\x01\x01\x00\x00\x00\x03\x02\x03\x04\x00\x00\x01"
put("bmp", "rle8", bmp(40, 8, 1, rows=rle8, palette=grey))
rle4 = b"\x04\x12\x00\x02\x02\x00\x00\x03\x12\x30\x00\x01"
put("bmp", "rle4", bmp(40, 4, 2, rows=rle4, palette=grey))


def exif(order, entries):
    """A TIFF block of IFD0 entries (tag, type, count, packed values)."""
    e = "<" if order == "II" else ">"
    at = 8 + 2 + 12 * len(entries) + 4
    ifd, tail = struct.pack(e + "H", len(entries)), b""
    for tag, kind, count, values in entries:
        if len(values) <= 4:
            ifd += struct.pack(e + "HHI", tag, kind, count) + values.ljust(4, b"\0")
        else:
            ifd += struct.pack(e + "HHII", tag, kind, count, at + len(tail))
            tail += values
    return order.encode() + struct.pack(e + "HI", 42, 8) + ifd + b"\0\0\0\0" + tail


for order in ("II", "MM"):
    e = "<" if order == "II" else ">"
    for name, kind, fmt, value in (("short", 3, "H", (300,)), ("long", 4, "I", (300,)),
                                   ("rational", 5, "II", (300, 1)),
                                   ("srational", 10, "ii", (600, 2)), ("float", 11, "f", (72.5,)),
                                   ("double", 12, "d", (96.0,))):
        v = struct.pack(e + fmt, *value)
        put("exif", order + "-" + name, exif(order, [
            (274, 3, 1, struct.pack(e + "H", 6)), (282, kind, 1, v), (283, kind, 1, v),
            (296, 3, 1, struct.pack(e + "H", 2))]))
    put("exif", order + "-shorts", exif(order, [(274, 3, 3, struct.pack(e + "3H", 3, 1, 1)),
                                                (282, 3, 4, struct.pack(e + "4H", 150, 1, 1, 1)),
                                                (283, 3, 4, struct.pack(e + "4H", 150, 1, 1, 1))]))

for quality in (10, 50, 75, 95):
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    table = [max(1, min(255, (16 * scale + 50) // 100))] * 128
    put("jpeg_quality", "q%d" % quality, struct.pack(">128H", *table))
