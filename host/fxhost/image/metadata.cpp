// What a photograph carries beyond its pixels, as the writers put it back:
// the resolution in each format's unit and the EXIF orientation block. (The
// decoders read it: decode.cpp and the readers.)
#include "host/fxhost/image/metadata.h"
#include <math.h>
#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int ProfileColours(const std::vector<BYTE> &icc)
{
    // The data colour space, bytes 16 to 19 of the profile's header.
    static const struct {
        char space[5];
        int pixelType;
    } kSpaces[] = {{"GRAY", 0}, {"RGB ", 3}, {"CMYK", 4}};
    if (icc.size() < 128)
        return -1;
    // A profile whose header states another length than it has is damaged:
    // libpng would take that many bytes of it, and give back another profile.
    const uint32_t stated = (uint32_t)icc[0] << 24 | icc[1] << 16 | icc[2] << 8 | icc[3];
    if (stated != icc.size())
        return -1;
    for (const auto &s : kSpaces)
        if (!memcmp(&icc[16], s.space, 4))
            return s.pixelType;
    return -1;
}

bool ProfileSound(const std::vector<BYTE> &icc, const char **fault)
{
    // A profile's header is 128 bytes: its size first, big-endian, and "acsp" at 36.
    if (icc.size() < 128) {
        *fault = "is shorter than its 128-byte header";
        return false;
    }
    const uint32_t stated = (uint32_t)icc[0] << 24 | (uint32_t)icc[1] << 16 |
                            (uint32_t)icc[2] << 8 | icc[3];
    if (stated != icc.size()) {
        *fault = "states another length than it has";
        return false;
    }
    if (memcmp(&icc[36], "acsp", 4)) {
        *fault = "has no profile signature";
        return false;
    }
    return true;
}

void DropProfile(Metadata *m, const char *why)
{
    if (!m->dropped.empty())
        m->dropped += "; ";
    m->dropped += "its ICC profile is left out: ";
    m->dropped += why;
}

void KeepProfile(Metadata *m, std::vector<BYTE> icc)
{
    const char *fault = nullptr;
    if (!ProfileSound(icc, &fault)) {
        std::string why = "it ";
        DropProfile(m, (why + fault).c_str());
        return;
    }
    m->icc.swap(icc);
}

// ---- writing ----

static unsigned Rounded(double v)
{
    return v < 1 ? 1 : v > 4e9 ? 4000000000u : (unsigned)(v + 0.5);
}

// Euclid's method; when one argument is 0 it returns the other.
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
    // Dots of 72.009 an inch become 72009 / 1000.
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
        // Within what still reads as 1 to 100 000 dots an inch (40 to
        // 3 937 007 a metre), so a resolution at either end stays one.
        *x = std::min(std::max(Rounded(m.dpiX / 0.0254), 40u), 3937007u);
        *y = std::min(std::max(Rounded(m.dpiY / 0.0254), 40u), 3937007u);
    }
    return true;
}

static bool InInchesOrCm(const Metadata &m, bool whole, Resolution *out)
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
    if (r.xDen != 1 || r.yDen != 1) {
        // A fraction of pixels a metre: its dots an inch, as a fraction or whole.
        uint32_t xn, xd, yn, yd;
        if (!whole && FractionOf(m.dpiX, false, &xn, &xd) && FractionOf(m.dpiY, false, &yn, &yd))
            *out = {RES_INCH, xn, xd, yn, yd};
        else
            *out = {RES_INCH, Rounded(m.dpiX), 1, Rounded(m.dpiY), 1};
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

bool ResolutionInInchesOrCm(const Metadata &m, bool whole, Resolution *out)
{
    if (!InInchesOrCm(m, whole, out))
        return false;
    // Whole numbers go into a JPEG's 16 bits, at least 1: past 65535 dots an
    // inch in centimetres, below a centimetre's 1 in inches.
    if (whole && out->unit == RES_INCH && (out->xNum > 65535 || out->yNum > 65535))
        *out = {RES_CM, Rounded(m.dpiX / 2.54), 1, Rounded(m.dpiY / 2.54), 1};
    else if (whole && out->unit == RES_CM && (out->xNum < 1 || out->yNum < 1))
        *out = {RES_INCH, Rounded(m.dpiX), 1, Rounded(m.dpiY), 1};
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
    // The value field starts at byte 18, and a big-endian SHORT has its low byte second, at 19.
    exif[19] = (BYTE)orientation;
    return exif;
}
