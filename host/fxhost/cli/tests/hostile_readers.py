#!/usr/bin/env python3
"""Files that once fooled the host's PNG, JPEG, GIF and BMP readers, each
made here (Python writers over cjpeg's and djpeg's JPEGs) and run twice: a
file cut inside its data must be refused as damaged, a sound file a library
will not read as not supported, one too large for memory as too large; a
profile the library rejects is told on stderr and the image still written; a
GIF's ICC profile reaches OUT; BMP bit fields of any width spread evenly.

Args: wine-run.sh, bin folder, then optionally names to run (substrings).
With --write DIR it writes the small files of the table into DIR instead,
which is how host/fxhost/image/fuzz/regressions/ was made."""
import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from imagebytes import lzw, read_png

SRGB = "/usr/share/color/icc/sRGB.icc"
work = tempfile.mkdtemp()


def path(name):
    return os.path.join(work, name)


# ---- JPEG: cjpeg's files, their segments, cut and changed ----

def ppm(width, height, seed=0):
    """An RGB PPM of smooth ramps and some texture, so that scans hold data."""
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            rows += bytes(((x * 7 + y * 3 + seed) % 256, (x * 2 + y * 9) % 256,
                           ((x ^ y) * 5 + seed * 11) % 256))
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(rows)


def scratch(suffix, data):
    """A file of its own for a tool to read (cases are made side by side)."""
    handle, name = tempfile.mkstemp(suffix, dir=work)
    with os.fdopen(handle, "wb") as f:
        f.write(data)
    return name


def cjpeg(width, height, *options):
    name = scratch(".ppm", ppm(width, height))
    return subprocess.run(["cjpeg", *options, name], check=True, stdout=subprocess.PIPE).stdout


def djpeg(data):
    """libjpeg's own reading of a JPEG: its samples, as djpeg gives them."""
    out = subprocess.run(["djpeg", "-pnm"], input=data, check=True, stdout=subprocess.PIPE).stdout
    head = out.split(b"\n", 3)
    return list(head[3])


def segments(data):
    """(marker, start, end) of each segment after SOI; a scan's entropy data
    is a segment of its own, marker None."""
    at, found = 2, []
    while at + 4 <= len(data):
        marker = data[at + 1]
        if marker == 0xD9:
            found.append((marker, at, at + 2))
            break
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        found.append((marker, at, at + 2 + length))
        at += 2 + length
        if marker == 0xDA:
            start = at
            while not (data[at] == 0xFF and data[at + 1] not in (0,) and
                       not 0xD0 <= data[at + 1] <= 0xD7):
                at += 1
            found.append((None, start, at))
    return found


def scans(data):
    """The entropy data of each scan, as (start, end)."""
    return [(s, e) for m, s, e in segments(data) if m is None]


def cut_in_scan(data, which=0):
    """The file cut in the middle of scan 'which' and closed with an EOI."""
    s, e = scans(data)[which]
    return data[:s + (e - s) // 2] + b"\xff\xd9"


def padded_after_scan(data):
    """Bytes of padding between the first scan's last data and the next
    marker, as some writers leave: libjpeg skips them, losing no pixel."""
    s, e = scans(data)[0]
    return data[:e] + b"\0\0\0\0" + data[e:]


def with_size(data, width, height):
    """The file with its frame header stating another size."""
    for m, s, e in segments(data):
        if m in (0xC0, 0xC1, 0xC2):
            return data[:s + 5] + struct.pack(">HH", height, width) + data[s + 9:]
    raise ValueError("no frame header")


def seg(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def components(n):
    """A JPEG header of n components of 8x8, each on table 0, and a scan
    of the first (libjpeg reads the header up to the scan)."""
    dqt = seg(0xDB, bytes([0]) + bytes([1] * 64))
    sof = seg(0xC0, bytes([8]) + struct.pack(">HHB", 8, 8, n) +
              b"".join(bytes([k + 1, 0x11, 0]) for k in range(n)))
    dht = seg(0xC4, bytes([0x00, 1] + [0] * 15 + [0x00]) + bytes([0x10, 1] + [0] * 15 + [0x00]))
    sos = seg(0xDA, bytes([1, 1, 0x00, 0, 63, 0]))
    return b"\xff\xd8" + dqt + sof + dht + sos + bytes([0b00111111]) + b"\xff\xd9"


def many_scans(count):
    """A small progressive JPEG whose first scan (DC of all components)
    comes again and again: 'count' scans in all."""
    data = cjpeg(16, 16, "-progressive")
    parts = segments(data)
    first = [i for i, (m, s, e) in enumerate(parts) if m == 0xDA][0]
    _, s0, _ = parts[first]
    _, _, e0 = parts[first + 1]
    scan = data[s0:e0]
    rest = data[e0:]
    return data[:e0] + scan * (count - len(scans(data))) + rest


def icc_markers(profile, count=None, number=1):
    """The APP2 ICC_PROFILE markers of a profile, in one; 'count' and
    'number' as stated (libjpeg rejects a number past the count)."""
    body = b"ICC_PROFILE\0" + bytes([number, count if count is not None else 1]) + profile
    return seg(0xE2, body)


def with_markers(data, markers):
    return data[:2] + markers + data[2:]


def srgb():
    with open(SRGB, "rb") as f:
        return f.read()


# ---- PNG ----

def chunk(kind, body, crc=None):
    c = zlib.crc32(kind + body) if crc is None else crc
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", c & 0xFFFFFFFF)


SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png(width, height, colour, rows, before=b"", signature=SIGNATURE, first=b""):
    """A PNG of 8-bit samples of colour type 'colour', unfiltered rows."""
    ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0))
    raw = b"".join(b"\0" + r for r in rows)
    return (signature + first + ihdr + before + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))


def png_rgb(before=b"", signature=SIGNATURE, first=b""):
    rows = [bytes((x * 13 + y * 29 + c * 71) % 256 for x in range(19) for c in range(3))
            for y in range(7)]
    return png(19, 7, 2, rows, before, signature, first)


def png_header_only(width, height, colour, bits=8):
    """A PNG whose IDAT holds one row's worth of nothing: its size is the case."""
    ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bits, colour, 0, 0, 0))
    return SIGNATURE + ihdr + chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b"")


def png_wide_valid(width):
    """A sound 1-bit grey PNG of width x 1, all black: its IDAT streamed."""
    z = zlib.compressobj(9)
    idat = z.compress(b"\0")
    block = b"\0" * (1 << 22)
    left = (width + 7) // 8
    while left:
        n = min(left, len(block))
        idat += z.compress(block[:n])
        left -= n
    idat += z.flush()
    ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", width, 1, 1, 0, 0, 0, 0))
    return SIGNATURE + ihdr + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def iccp(profile, name=b"icc"):
    return chunk(b"iCCP", name + b"\0\0" + zlib.compress(profile))


def cgbi():
    """Apple's form: a CgBI chunk first, then the rest (here plain zlib data)."""
    return png_rgb(first=chunk(b"CgBI", b"\x50\x00\x20\x06"))


# ---- GIF ----

def sub_blocks(data):
    return b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255]
                    for i in range(0, len(data), 255)) + b"\0"


GIF_W, GIF_H = 11, 5
GIF_TABLE = [(0, 0, 0), (250, 20, 10), (30, 200, 40), (20, 40, 230)]


def gif(code_size=2, extensions=b""):
    indices = [(x + 2 * y) % 4 for y in range(GIF_H) for x in range(GIF_W)]
    table = b"".join(bytes(e) for e in GIF_TABLE)
    data = b"GIF89a" + struct.pack("<HHBBB", GIF_W, GIF_H, 0xF1, 0, 0) + table + extensions
    data += b"\x2c" + struct.pack("<HHHHB", 0, 0, GIF_W, GIF_H, 0)
    data += lzw(indices, code_size) + b"\x3b"
    pixels = [v for i in indices for v in GIF_TABLE[i]]
    return data, pixels


def gif_icc(profile):
    return b"\x21\xff\x0b" + b"ICCRGBG1012" + sub_blocks(profile)


# ---- BMP ----

def bmp_fields(masks, values):
    """A 32-bit BMP (V3 header of 56 bytes, masks in it) of one row of
    pixels, each a tuple of field levels."""
    def shape(m):
        return (m & -m).bit_length() - 1, bin(m).count("1")
    fields = [shape(m) for m in masks]
    row = b""
    for levels in values:
        v = 0
        for (shift, _), level in zip(fields, levels):
            v |= level << shift
        row += struct.pack("<I", v)
    info = struct.pack("<IiiHHIIiiII", 56, len(values), 1, 1, 32, 3, len(row), 2835, 2835, 0, 0)
    info += struct.pack("<4I", *(list(masks) + [0] * (4 - len(masks))))
    head = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(row), 0, 0, 14 + len(info))
    want = []
    for levels in values:
        for (_, n), level in zip(fields, levels):
            top = (1 << n) - 1
            want.append((level * 255 + top // 2) // top)
    return head + info + row, want


def bmp_v5_profile(profile):
    """A V5 BMP of one 24-bit pixel and an embedded profile after its row."""
    row = bytes([10, 20, 30, 0])
    info = struct.pack("<IiiHHIIiiII", 124, 1, 1, 1, 24, 0, len(row), 2835, 2835, 0, 0)
    info += bytes(16) + struct.pack("<I", 0x4D424544) + bytes(36 + 12)
    info += struct.pack("<IIII", 4, 124 + len(row), len(profile), 0)
    head = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(row) + len(profile), 0, 0,
                               14 + len(info))
    return head + info + row + profile, [30, 20, 10]


# ---- the cases ----
# Each: name, the file's bytes (or a function giving them and the pixels),
# the status, what stderr must say (and must not), and what OUT must hold.

def case(name, make, status, says=None, never=None, pixels=None, icc=None):
    return dict(name=name, make=make, status=status, says=says, never=never, pixels=pixels,
                icc=icc)


def jpeg_cut_sequential():
    return cut_in_scan(cjpeg(64, 48))


def jpeg_cut_progressive():
    return cut_in_scan(cjpeg(64, 48, "-progressive"), 3)


def jpeg_sequential_scans():
    """Sequential, one scan a component (cjpeg's scan script)."""
    script = scratch(".txt", b"0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n")
    return cjpeg(64, 48, "-scans", script)


def sound_multiscan():
    data = jpeg_sequential_scans()
    return data, djpeg(data)


def gif_with_profile():
    data, pixels = gif(extensions=gif_icc(srgb()))
    return data, pixels


def bmp_17_bits():
    masks = (0x1FFFF, 0x3E0000, 0xFFC00000)
    levels = [(0x1FFFF, 31, 1023), (0x10000, 0, 512), (0xFFFF, 16, 1), (1, 1, 0),
              (0x8000, 15, 511), (0x12345, 7, 700), (0x00FF, 3, 3)]
    return bmp_fields(masks, levels)


DAMAGED = "is damaged or truncated: "
CASES = [
    # A scan cut short and closed by an EOI: libjpeg meets the marker
    # inside the scan ("premature end of data segment") and fills grey.
    case("jpeg-cut-mid-scan.jpg", jpeg_cut_sequential, 2,
         DAMAGED + "libjpeg says \"Corrupt JPEG data: premature end of data segment\""),
    case("jpeg-progressive-cut-mid-scan.jpg", jpeg_cut_progressive, 2,
         DAMAGED + "libjpeg says \"Corrupt JPEG data: premature end of data segment\""),
    # The same with its frame stating 44000x44000: never a 1.9-gigapixel OUT.
    case("jpeg-cut-sof-44000.jpg", lambda: with_size(cut_in_scan(cjpeg(16, 16, "-grayscale")),
                                                     44000, 44000), 2,
         DAMAGED + "libjpeg says \"Corrupt JPEG data: premature end of data segment\""),
    # A sequential file of a scan a component is held whole in libjpeg, as
    # a progressive one is: it gets the held limit (1200 MiB at 6 bytes a pixel).
    case("jpeg-sequential-scans-15000.jpg",
         lambda: with_size(jpeg_sequential_scans(), 15000, 15000), 2,
         "(225.0 megapixels), too large: this host takes at most 209.7 megapixels"),
    case("jpeg-sequential-scans.jpg", sound_multiscan, 0),
    # ...and one within the limit whose scans end early: each meets the next marker.
    case("jpeg-sequential-scans-cut.jpg", lambda: with_size(jpeg_sequential_scans(), 2000, 2000),
         2, DAMAGED + "libjpeg says \"Corrupt JPEG data: premature end of data segment\""),
    # Padding after the scan loses no pixel: whole, as djpeg reads it.
    case("jpeg-padded-after-scan.jpg",
         lambda: (lambda d: (padded_after_scan(d), djpeg(d)))(jpeg_sequential_scans()), 0),
    case("jpeg-2-components.jpg", lambda: components(2), 2,
         "is not supported: a JPEG of 2 components"),
    case("jpeg-5-components.jpg", lambda: components(5), 2,
         "is not supported: a JPEG of 5 components"),
    case("jpeg-600-scans.jpg", lambda: many_scans(600), 2,
         "is not supported: a JPEG of more than 500 scans"),
    # Profiles that libjpeg rejects, or that state another length: left out, and told.
    case("jpeg-icc-bad-marker.jpg",
         lambda: with_markers(cjpeg(19, 7), icc_markers(srgb(), count=1, number=2)), 0,
         "its ICC profile is left out: libjpeg says \"Corrupt JPEG data: bad ICC marker\"", icc=False),
    case("jpeg-icc-bad-length.jpg",
         lambda: with_markers(cjpeg(19, 7), icc_markers(srgb()[:-100])), 0,
         "its ICC profile is left out: it states another length than it has", icc=False),
    # A signature whose line ends a text transfer changed: damaged, as libpng says.
    case("png-ascii-crlf.png", lambda: png_rgb(signature=b"\x89PNG\r\r\n\x1a\r\n"), 2,
         DAMAGED + "libpng says \"PNG file corrupted by ASCII conversion\""),
    case("png-ascii-lf.png", lambda: png_rgb(signature=b"\x89PNG\n\x1a\n"), 2,
         DAMAGED + "libpng says \"PNG file corrupted by ASCII conversion\""),
    # Sound but past what libpng addresses in a 32-bit process, or has memory for.
    case("png-2000000000x1.png", lambda: png_wide_valid(2000000000), 2,
         "is too large: libpng says \"Image width is too large for this architecture\"",
         never="damaged"),
    case("png-500000000x1.png", lambda: png_header_only(500000000, 1, 2), 2,
         "is too large to load", never="damaged"),
    case("png-cgbi.png", cgbi, 2, "is not supported: an Apple CgBI PNG"),
    # A critical chunk libpng does not know: the file says a reader must.
    case("png-unknown-critical.png", lambda: png_rgb(before=chunk(b"ABCD", b"\0")), 2,
         "is not supported: libpng says \"ABCD: unhandled critical chunk\""),
    case("png-icc-rejected.png", lambda: png_rgb(before=iccp(srgb()[:-100])), 0,
         "its ICC profile is left out: libpng says \"iCCP: ", icc=False),
    # A tRNS chunk that fails its CRC: libpng drops it, and with it the alpha.
    case("png-trns-crc.png", lambda: png_rgb(before=chunk(b"tRNS", b"\0\1\0\2\0\3", crc=1)), 2,
         DAMAGED + "libpng says \"tRNS: CRC error\""),
    case("gif-icc.gif", gif_with_profile, 0, icc=True),
    # Codes of 12 bits from the first: sound, but past giflib's 8.
    case("gif-lzw-11.gif", lambda: gif(code_size=11), 2,
         "is not supported: its first image's LZW minimum code size is 11"),
    case("bmp-17-bit-field.bmp", bmp_17_bits, 0),
    case("bmp-icc-bad-length.bmp", lambda: bmp_v5_profile(srgb()[:-100]), 0,
         "its ICC profile is left out: it states another length than it has", icc=False),
]


def host(run, binary, *args):
    return subprocess.run([run, os.path.join(binary, "fxhost.exe"), *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, errors="replace")


def made(c):
    """The case's bytes, and its expected pixels (or None)."""
    got = c["make"]()
    return got if isinstance(got, tuple) else (got, None)


def check(run, binary, c):
    name = c["name"]
    data, pixels = made(c)
    with open(path(name), "wb") as f:
        f.write(data)
    outs = [path("out-%d-%s.png" % (i, name)) for i in (1, 2)]
    runs = [host(run, binary, path(name), out, "--rect", "0,0,0,0", "--quiet") for out in outs]
    problems = []
    told = [r.stderr.strip() for r in runs]
    if told[0] != told[1] or runs[0].returncode != runs[1].returncode:
        problems.append("two runs differ")
    r = runs[0]
    if r.returncode != c["status"]:
        problems.append("status %d, want %d: %s" % (r.returncode, c["status"], told[0][:300]))
    if c["says"] and c["says"] not in told[0]:
        problems.append("stderr does not say '%s': %s" % (c["says"], told[0][:300] or "nothing"))
    if c["never"] and c["never"] in told[0]:
        problems.append("stderr says '%s': %s" % (c["never"], told[0][:300]))
    if told[0].count("\n"):
        problems.append("stderr is more than one line: %s" % told[0][:300])
    if "IN:" in told[0] or " IN " in told[0]:
        problems.append("the reason calls the file IN: %s" % told[0][:300])
    if r.returncode != 0 or problems:
        return name, problems
    out = [open(o, "rb").read() for o in outs]
    if out[0] != out[1]:
        problems.append("two runs wrote different bytes")
    _, _, _, got, extras = read_png(out[0])
    got, icc = list(got), extras.get("icc")
    if pixels is not None:
        slack = 2 if name.endswith(".jpg") else 0
        bad = [i for i, (a, b) in enumerate(zip(got, pixels)) if abs(a - b) > slack]
        if len(got) != len(pixels) or bad:
            i = bad[0] if bad else 0
            problems.append("%d of %d samples differ (of %d); the first, %d, is %d, want %d" %
                            (len(bad), len(pixels), len(got), i, got[i] if i < len(got) else -1,
                             pixels[i] if i < len(pixels) else -1))
    if c["icc"] is True and icc != srgb():
        problems.append("OUT's profile is %s, want IN's %d bytes" %
                        ("missing" if icc is None else "%d other bytes" % len(icc), len(srgb())))
    if c["icc"] is False and icc is not None:
        problems.append("OUT carries a profile IN's library rejected")
    return name, problems


def write_regressions(folder):
    """The cases' files, small ones as they are; the large valid PNG as its
    IHDR alone (the fault lies there)."""
    os.makedirs(folder, exist_ok=True)
    for c in CASES:
        if c["status"] == 0 and c["icc"] is None and c["name"] != "bmp-17-bit-field.bmp":
            continue   # a sound file that read right all along
        data, _ = made(c)
        if len(data) > 64 << 10:
            data = png_header_only(2000000000, 1, 0, bits=1)
        with open(os.path.join(folder, c["name"].rsplit(".", 1)[0]), "wb") as f:
            f.write(data)


def main():
    if sys.argv[1] == "--write":
        write_regressions(sys.argv[2])
        return 0
    run, binary, only = sys.argv[1], sys.argv[2], sys.argv[3:]
    cases = [c for c in CASES if not only or any(o in c["name"] for o in only)]
    host(run, binary, "--version")   # the Wine server up before the runs in parallel
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for name, problems in pool.map(lambda c: check(run, binary, c), cases):
            print("%-36s %s" % (name, "ok" if not problems else "FAILED: " + "; ".join(problems)))
            failed += bool(problems)
    print("%d of %d hostile files read or refused as they should be" %
          (len(cases) - failed, len(cases)))
    shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
