// What a photograph carries beyond its pixels, as the writers put it back:
// the resolution in each format's unit, the EXIF orientation block, and the
// JPEG APP1/APP2 segments. (The decoders read it: decode.cpp and the readers.)
#include "host/fxhost/image/metadata.h"
#include <math.h>
#include <stdlib.h>
#include <string.h>

static unsigned BE16(const BYTE *p) { return (unsigned)p[0] << 8 | p[1]; }

int ProfileColours(const std::vector<BYTE> &icc)
{
    // The data colour space, bytes 16 to 19 of the profile's header.
    static const struct {
        char space[5];
        int pixelType;
    } kSpaces[] = {{"GRAY", 0}, {"RGB ", 3}, {"CMYK", 4}};
    if (icc.size() < 128)
        return -1;
    for (const auto &s : kSpaces)
        if (!memcmp(&icc[16], s.space, 4))
            return s.pixelType;
    return -1;
}

// ---- writing ----

static unsigned Rounded(double v)
{
    return v < 1 ? 1 : v > 4e9 ? 4000000000u : (unsigned)(v + 0.5);
}

static unsigned Gcd(unsigned a, unsigned b)
{
    while (b) {
        unsigned t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// The resolution as stated, or for metadata that gives only dots an inch, those
// to a thousandth.
static bool Stated(const Metadata &m, Resolution *r)
{
    if (!m.hasResolution)
        return false;
    *r = m.resolution;
    if (r->unit == RES_NONE && m.dpiX > 0 && m.dpiY > 0)
        *r = {RES_INCH, Rounded(m.dpiX * 1000), 1000, Rounded(m.dpiY * 1000), 1000};
    return r->unit != RES_NONE;
}

bool ResolutionInMetres(const Metadata &m, unsigned *x, unsigned *y)
{
    Resolution r;
    if (!Stated(m, &r))
        return false;
    if (r.unit == RES_METRE && r.xDen == 1 && r.yDen == 1) {
        *x = r.xNum, *y = r.yNum;
    } else {
        *x = Rounded(m.dpiX / 0.0254);
        *y = Rounded(m.dpiY / 0.0254);
    }
    return true;
}

bool ResolutionInInchesOrCm(const Metadata &m, bool whole, Resolution *out)
{
    Resolution r;
    if (!Stated(m, &r))
        return false;
    *out = r;
    if (r.unit != RES_METRE) {
        if (whole && (r.xDen != 1 || r.yDen != 1)) {
            out->xNum = Rounded((double)r.xNum / r.xDen), out->xDen = 1;
            out->yNum = Rounded((double)r.yNum / r.yDen), out->yDen = 1;
        }
        return true;
    }
    // Pixels a metre: whole dots an inch that give them back (rounded or cut
    // down, as writers do), else whole pixels
    // a centimetre, else the dots an inch, rounded or (for a fraction) exact.
    const unsigned x = r.xNum / r.xDen, y = r.yNum / r.yDen;
    const unsigned dx = Rounded(x * 0.0254), dy = Rounded(y * 0.0254);
    if (fabs(dx / 0.0254 - x) < 1 && fabs(dy / 0.0254 - y) < 1) {
        *out = {RES_INCH, dx, 1, dy, 1};
    } else if (x % 100 == 0 && y % 100 == 0) {
        *out = {RES_CM, x / 100, 1, y / 100, 1};
    } else if (whole) {
        *out = {RES_INCH, dx, 1, dy, 1};
    } else {
        const unsigned gx = Gcd(x * 127, 5000), gy = Gcd(y * 127, 5000);   // 0.0254 = 127 / 5000
        *out = {RES_INCH, x * 127 / gx, 5000 / gx, y * 127 / gy, 5000 / gy};
    }
    return true;
}

std::vector<BYTE> ExifBlock(int orientation)
{
    static const BYTE block[26] = {
        'M', 'M', 0, 42, 0, 0, 0, 8,    // big-endian, IFD at 8
        0, 1,                           // one entry
        0x01, 0x12, 0, 3, 0, 0, 0, 1,   // orientation, SHORT, one
        0, 0, 0, 0,                     // the value, set below
        0, 0, 0, 0,                     // no further IFD
    };
    std::vector<BYTE> exif(block, block + sizeof block);
    exif[19] = (BYTE)orientation;
    return exif;
}

static void PutSegment(std::vector<BYTE> *out, BYTE marker, const BYTE *head, size_t headLength,
                       const BYTE *data, size_t length)
{
    size_t total = 2 + headLength + length;
    BYTE m[4] = {0xFF, marker, (BYTE)(total >> 8), (BYTE)total};
    out->insert(out->end(), m, m + 4);
    out->insert(out->end(), head, head + headLength);
    out->insert(out->end(), data, data + length);
}

std::vector<BYTE> JpegWithMetadata(const std::vector<BYTE> &jpeg, const Metadata &metadata)
{
    if (jpeg.size() < 4 || (!metadata.orientation && metadata.icc.empty()))
        return jpeg;
    // After SOI and a JFIF APP0, which must come first.
    size_t at = 2;
    if (jpeg[2] == 0xFF && jpeg[3] == 0xE0 && jpeg.size() >= 6)
        at = 4 + BE16(&jpeg[4]);
    if (at > jpeg.size())
        return jpeg;
    std::vector<BYTE> out(jpeg.begin(), jpeg.begin() + at);
    if (metadata.orientation) {
        std::vector<BYTE> exif = ExifBlock(metadata.orientation);
        PutSegment(&out, 0xE1, (const BYTE *)"Exif\0\0", 6, exif.data(), exif.size());
    }
    const size_t kChunk = 65519;   // a segment's 65533 bytes less the ICC header
    size_t chunks = (metadata.icc.size() + kChunk - 1) / kChunk;
    if (chunks <= 255)
        for (size_t i = 0; i < chunks; i++) {
            BYTE head[14];
            memcpy(head, "ICC_PROFILE\0", 12);
            head[12] = (BYTE)(i + 1);
            head[13] = (BYTE)chunks;
            size_t length = metadata.icc.size() - i * kChunk;
            PutSegment(&out, 0xE2, head, 14, metadata.icc.data() + i * kChunk,
                       length < kChunk ? length : kChunk);
        }
    out.insert(out.end(), jpeg.begin() + at, jpeg.end());
    return out;
}
