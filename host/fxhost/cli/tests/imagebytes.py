"""Bytes that the host's reading tests write and read back: a GIF's LZW
codes, and the host's own PNG OUT read back: its kind, size, samples
unfiltered, and profile and resolution."""

import struct
import zlib


def lzw(indices, size):
    """GIF LZW codes of 'size' + 1 bits, a clear code before the table grows."""
    clear, codes = 1 << size, []
    for i, v in enumerate(indices):
        if i % (clear - 3) == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(clear + 1)
    bits, n, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << n
        n += size + 1
        while n >= 8:
            out.append(bits & 255)
            bits >>= 8
            n -= 8
    if n:
        out.append(bits & 255)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + out[i:i + 255] for i in range(0, len(out), 255))
    return bytes([size]) + blocks + b"\0"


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
    at, idat, extras = 8, b"", {"res": None}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, bits, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        elif kind == b"iCCP":
            extras["icc"] = zlib.decompress(body[body.index(b"\0") + 2:])
        at += 12 + length
    kind, channels = {0: ("grey", 1), 2: ("rgb", 3), 4: ("greya", 2), 6: ("rgba", 4)}[colour]
    return kind, width, height, unfilter(zlib.decompress(idat), width, channels, height), extras
