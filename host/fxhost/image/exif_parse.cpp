// IFD0 of an EXIF block (a TIFF structure): the orientation and the
// resolution, every numeric field type read as it is stored.
#include "host/fxhost/image/parsers.h"
#include <math.h>
#include <string.h>

bool SensibleDpi(double x, double y)
{
    return x >= 1 && x <= 100000 && y >= 1 && y <= 100000;
}

bool FractionOf(double value, bool isFloat, uint32_t *num, uint32_t *den)
{
    if (!(value > 0) || value >= 4294967295.0)
        return false;
    // A float's exact binary value, n / 2^k, as libtiff writes a rational from one.
    for (int k = 0; isFloat && k < 32; k++) {
        const double scaled = ldexp(value, k);
        if (scaled >= 4294967296.0)
            break;
        if (scaled == floor(scaled)) {
            *num = (uint32_t)scaled, *den = (uint32_t)1 << k;
            return *num != 0;
        }
    }
    // Else continued fractions: the first convergent that gives the value
    // back, else the last that fits.
    double rest = value;
    uint64_t n0 = 1, d0 = 0, n1 = (uint64_t)floor(rest), d1 = 1;
    uint32_t bestN = 0, bestD = 0;
    for (int k = 0; k < 40; k++) {
        const double q = (double)n1 / (double)d1;
        const bool same = fabs(q - value) <= value * 1e-12;
        if (n1 && same) {
            bestN = (uint32_t)n1, bestD = (uint32_t)d1;
            break;
        }
        if (n1)
            bestN = (uint32_t)n1, bestD = (uint32_t)d1;
        const double f = rest - floor(rest);
        if (f < 1e-15)
            break;
        rest = 1 / f;
        if (rest > 4294967295.0)
            break;
        const uint64_t a = (uint64_t)floor(rest);
        const uint64_t n2 = a * n1 + n0, d2 = a * d1 + d0;
        if (n2 > 0xFFFFFFFFu || d2 > 0xFFFFFFFFu)
            break;
        n0 = n1, d0 = d1, n1 = n2, d1 = d2;
    }
    if (!bestN || !bestD)
        return false;
    *num = bestN, *den = bestD;
    return true;
}

namespace {

struct Block {
    const uint8_t *data;
    size_t size;
    bool big;

    uint32_t U16(size_t at) const
    {
        return big ? (uint32_t)data[at] << 8 | data[at + 1] : (uint32_t)data[at + 1] << 8 | data[at];
    }
    uint32_t U32(size_t at) const
    {
        return big ? U16(at) << 16 | U16(at + 2) : U16(at + 2) << 16 | U16(at);
    }
};

// Bytes a value of each TIFF field type, 0 for unknown types.
unsigned TypeSize(unsigned type)
{
    static const unsigned char kSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < 14 ? kSizes[type] : 0;
}

// The first value of an entry, whatever its numeric type; rationals also as
// their fraction. False for text, unknown types, a zero count or a value past the block.
struct Value {
    double number = 0;
    bool rational = false, isFloat = false;
    uint32_t num = 0, den = 1;
};

bool FirstValue(const Block &b, size_t entry, Value *v)
{
    const unsigned type = b.U16(entry + 2), size = TypeSize(type);
    const uint32_t count = b.U32(entry + 4);
    if (!size || type == 2 || type == 7 || count == 0)
        return false;
    size_t at = entry + 8;
    if ((uint64_t)count * size > 4) {
        at = b.U32(entry + 8);
        if (at > b.size || b.size - at < size)
            return false;
    }
    switch (type) {
    case 1: v->number = b.data[at]; break;
    case 6: v->number = (int8_t)b.data[at]; break;
    case 3: v->number = b.U16(at); break;
    case 8: v->number = (int16_t)b.U16(at); break;
    case 4: case 13: v->number = b.U32(at); break;
    case 9: v->number = (int32_t)b.U32(at); break;
    case 5: case 10: {
        const uint32_t n = b.U32(at), d = b.U32(at + 4);
        const double nn = type == 10 ? (double)(int32_t)n : (double)n;
        const double dd = type == 10 ? (double)(int32_t)d : (double)d;
        if (dd == 0)
            return false;
        v->number = nn / dd;
        if (nn > 0 && dd > 0)
            v->rational = true, v->num = n, v->den = d;
        break;
    }
    case 11: {
        const uint32_t bits = b.U32(at);
        float f;
        memcpy(&f, &bits, 4);
        v->number = f;
        v->isFloat = true;
        break;
    }
    case 12: {
        const uint64_t bits = b.big ? (uint64_t)b.U32(at) << 32 | b.U32(at + 4)
                                    : (uint64_t)b.U32(at + 4) << 32 | b.U32(at);
        double f;
        memcpy(&f, &bits, 8);
        v->number = f;
        break;
    }
    }
    return true;
}

}   // namespace

void ParseExif(const uint8_t *data, size_t size, ExifFields *out)
{
    *out = ExifFields();
    if (size < 8 || (memcmp(data, "II", 2) && memcmp(data, "MM", 2)))
        return;
    const Block b = {data, size, data[0] == 'M'};
    if (b.U16(2) != 42)
        return;
    const uint32_t ifd = b.U32(4);
    if (ifd > size || size - ifd < 2)
        return;
    const uint32_t count = b.U16(ifd);
    bool seen[3] = {false, false, false};   // X, Y, unit
    bool seenOrientation = false;
    Value x, y;
    bool haveX = false, haveY = false;
    int unit = 2;
    for (uint32_t k = 0; k < count; k++) {
        const size_t entry = ifd + 2 + 12ull * k;
        if (entry + 12 > size)
            break;
        const unsigned tag = b.U16(entry);
        Value v;
        const bool numeric = FirstValue(b, entry, &v);
        if (tag == 274 && !seenOrientation) {
            seenOrientation = true;
            if (numeric && v.number >= 1 && v.number <= 8 && v.number == floor(v.number))
                out->orientation = (int)v.number;
        } else if (tag == 282 && !seen[0]) {
            seen[0] = true, haveX = numeric, x = v;
        } else if (tag == 283 && !seen[1]) {
            seen[1] = true, haveY = numeric, y = v;
        } else if (tag == 296 && !seen[2]) {
            seen[2] = true;
            unit = numeric && (v.number == 2 || v.number == 3) ? (int)v.number : 0;
        }
    }
    if (!haveX || !haveY || (unit != 2 && unit != 3))
        return;
    const double scale = unit == 3 ? 2.54 : 1;
    if (!SensibleDpi(x.number * scale, y.number * scale))
        return;
    auto fraction = [](const Value &v, uint32_t *n, uint32_t *d) {
        if (v.rational) {
            *n = v.num, *d = v.den;
            return true;
        }
        return FractionOf(v.number, v.isFloat, n, d);
    };
    if (!fraction(x, &out->xNum, &out->xDen) || !fraction(y, &out->yNum, &out->yDen))
        return;
    out->hasResolution = true;
    out->unit = unit;
    out->x = x.number, out->y = y.number;
}
