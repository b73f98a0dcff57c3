#!/usr/bin/env python3
"""JPEG OUT through the host, read by three decoders of their own:
libjpeg-turbo's djpeg, ImageMagick and Pillow. A JPEG coded in strips on
several threads (forced with ENGRAVE_JPEG_STRIPS=1 on small pictures, and by
size from 4 megapixels) must read as one baseline image, without a warning,
to the same pixels as the one-thread coding of the same run; below that size
the one-thread coding is kept. A colour profile larger than a JPEG holds
(255 APP2 segments of 65519 bytes) is left out of a JPEG OUT with one line on
stderr, never written broken, while a TIFF and a PNG OUT keep it whole; one
at the limit stays in the JPEG too. Args: wine-run.sh, bin folder."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    from PIL import Image, PngImagePlugin
except ImportError:
    # Another python3 first on PATH: Debian's own has python3-pil (setup.sh).
    if sys.executable != '/usr/bin/python3' and os.path.exists('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    raise

RUN, BIN = sys.argv[1], sys.argv[2]
HOST = os.path.join(BIN, 'fxhost.exe')
CONVERT = '/usr/bin/convert'
MAX_PROFILE = 255 * 65519
work = tempfile.mkdtemp()
failures = []
PngImagePlugin.MAX_TEXT_CHUNK = 64 << 20   # Pillow's guard against large iCCP


def path(name):
    return os.path.join(work, name)


def check(what, ok, detail=''):
    if not ok:
        failures.append(what)
        print('FAILED: %s %s' % (what, detail))


def host(args, strips=None):
    env = dict(os.environ)
    env.pop('ENGRAVE_JPEG_STRIPS', None)
    if strips is not None:
        env['ENGRAVE_JPEG_STRIPS'] = strips
    return subprocess.run([RUN, HOST] + args + ['--quiet'], env=env, capture_output=True)


def markers(data):
    """The marker codes outside the coded data, in order."""
    codes, p = [], 0
    while p + 1 < len(data):
        if data[p] != 0xFF or data[p + 1] in (0x00, 0xFF):
            p += 1
            continue
        code = data[p + 1]
        codes.append(code)
        if code in (0xD8, 0xD9) or 0xD0 <= code <= 0xD7:
            p += 2
        else:
            p += 2 + (data[p + 2] << 8 | data[p + 3])
    return codes


def decoded(name):
    """The pixels by each decoder, and djpeg's complaints."""
    djpeg = subprocess.run(['djpeg', '-pnm', path(name)], capture_output=True)
    im = Image.open(path(name))
    kind = 'gray' if im.mode == 'L' else 'rgb'
    magick = subprocess.run([CONVERT, path(name), '-depth', '8', kind + ':-'],
                            capture_output=True, check=True).stdout
    pil = im.tobytes()
    # djpeg's PNM: a header of three lines, then the samples.
    body = djpeg.stdout.split(b'\n', 3)[3] if djpeg.returncode == 0 else b''
    return {'djpeg': body, 'ImageMagick': magick, 'Pillow': pil}, djpeg.stderr, im.size


# ---- in strips against one thread ----

def picture(name, size, kind):
    args = [CONVERT, '-size', size, 'gradient:red-blue', '-seed', '3', '-attenuate', '0.5',
            '+noise', 'Gaussian']
    if kind == 'grey':
        args += ['-colorspace', 'Gray']
    if kind == 'cmyk':
        args += ['-colorspace', 'CMYK']
    subprocess.run(args + ['-depth', '8', path(name)], check=True)


# Widths within an MCU, on one and past it; heights about a strip's 64 rows.
for size, kind in [('517x389', 'rgb'), ('64x64', 'rgb'), ('65x129', 'grey'),
                   ('1x300', 'rgb'), ('333x200', 'cmyk'), ('1000x70', 'grey')]:
    name = '%s-%s' % (size, kind)
    src = name + ('.tif' if kind == 'cmyk' else '.png')
    picture(src, size, kind)
    runs = {}
    for strips in ('1', '0'):
        out = '%s-%s.jpg' % (name, strips)
        r = host([path(src), path(out)], strips)
        check(name + ': the run', r.returncode == 0, r.stderr.decode())
        runs[strips] = open(path(out), 'rb').read()
    m = markers(runs['1'])
    check(name + ': one baseline frame and scan', m.count(0xD8) == 1 and m.count(0xC0) == 1
          and m.count(0xDA) == 1 and 0xC2 not in m and m[-1] == 0xD9, str(m[:12]))
    check(name + ': restart intervals in strips', m.count(0xDD) == 1)
    check(name + ': none in one thread', 0xDD not in markers(runs['0']))
    a, complaints, dims = decoded(name + '-1.jpg')
    b, _, dims0 = decoded(name + '-0.jpg')
    check(name + ': djpeg reads it without a warning', not complaints, complaints.decode())
    check(name + ': the size', dims == dims0 == tuple(int(v) for v in size.split('x')))
    for decoder in a:
        check('%s: %s reads the same pixels' % (name, decoder), a[decoder] and a[decoder] == b[decoder])

# From 4 megapixels the host codes in strips by itself; just below, on one thread.
for size, strips in [('2000x2000', True), ('1999x2000', False)]:
    picture('big.png', size, 'rgb')
    r = host([path('big.png'), path('big.jpg')])
    check(size + ': the run', r.returncode == 0, r.stderr.decode())
    data = open(path('big.jpg'), 'rb').read()
    check('%s: %s' % (size, 'in strips' if strips else 'on one thread'),
          (0xDD in markers(data)) == strips)
    if strips:
        r = host([path('big.png'), path('big-0.jpg')], '0')
        a, complaints, _ = decoded('big.jpg')
        b, _, _ = decoded('big-0.jpg')
        check(size + ': no warning', not complaints, complaints.decode())
        for decoder in a:
            check('%s: %s reads the same pixels' % (size, decoder), a[decoder] == b[decoder])


# ---- a profile a JPEG cannot hold ----

def profile(size):
    """An RGB display profile's header, then filler, 'size' bytes in all."""
    head = struct.pack('>I', size) + b'none' + b'\x02\x10\x00\x00' + b'mntrRGB XYZ '
    head += b'\x00' * 12 + b'acsp'
    head += b'\x00' * (128 - len(head))
    body = bytes((i * 7 + (i >> 9)) & 255 for i in range(4096)) * (size // 4096 + 1)
    return (head + body)[:size]


def bmp_with_profile(name, icc):
    """An 8x4 24-bit BMP with a V5 header and the profile embedded after the rows."""
    w, h = 8, 4
    rows = bytes((x * 31 + y * 57 + c * 11) & 255 for y in range(h) for x in range(w)
                 for c in range(3))
    pixels_at = 14 + 124
    profile_at = 124 + len(rows)          # from the info header's start
    info = struct.pack('<IiiHHIIiiII', 124, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    info += b'\x00' * 16                          # no bit masks
    info += struct.pack('<I', 0x4D424544)          # "MBED": a profile embedded
    info += b'\x00' * 48                          # endpoints and gammas
    info += struct.pack('<IIII', 4, profile_at, len(icc), 0)
    assert len(info) == 124, len(info)
    total = pixels_at + len(rows) + len(icc)
    with open(path(name), 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', total, 0, 0, pixels_at) + info + rows + icc)


for size in (MAX_PROFILE, MAX_PROFILE + 1):
    icc = profile(size)
    bmp_with_profile('icc.bmp', icc)
    fits = size <= MAX_PROFILE
    for ext in ('jpg', 'tif', 'png'):
        what = 'a profile of %d bytes into %s' % (size, ext.upper())
        out = path('icc.' + ext)
        for strips in ('0', '1'):
            if ext != 'jpg' and strips == '1':
                continue
            r = host([path('icc.bmp'), out], strips if ext == 'jpg' else None)
            lines = r.stderr.decode().splitlines()
            check(what + ': the run', r.returncode == 0, r.stderr.decode())
            kept = Image.open(out).info.get('icc_profile')
            if ext == 'jpg' and not fits:
                check(what + ': left out', kept is None)
                check(what + ': told in one line', len(lines) == 1 and 'colour profile' in lines[0]
                      and str(size) in lines[0], str(lines))
                d = subprocess.run(['djpeg', out], capture_output=True)
                check(what + ': the file reads whole', d.returncode == 0 and not d.stderr)
            else:
                check(what + ': kept whole', kept == icc,
                      'got %s bytes' % (len(kept) if kept else None))
                check(what + ': nothing told', not lines, str(lines))

shutil.rmtree(work)
print('%d failed' % len(failures) if failures else 'all passed')
sys.exit(1 if failures else 0)
