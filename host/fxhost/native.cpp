// Decoded rows in the decoder's own pixel format, converted once to the
// host's layout: no chain of platform converters, and grey of 1, 2, 4 and 16
// bits read as it is. Samples of 16 bits keep their high byte, as the
// platform's converters do.
#include "host/fxhost/hostio.h"
#include <wincodec.h>
#include <string.h>

namespace {

// The names give the byte order of a source pixel, lowest address first. The fourth byte of BGRX
// is skipped, and the layouts named with 16, 48 or 64 hold two bytes per sample.
enum Layout { GREY1, GREY2, GREY4, GREY8, GREY16, BGR, RGB, BGRX, BGRA, RGBA, CMYK, RGB48, RGBA64, CMYK64 };

// The bits field counts a whole source pixel, so RGB48 has 48. The pixelType is 0 for grey and
// otherwise equals the colour bytes written per pixel.
struct Native {
    const GUID *format;
    Layout layout;
    UINT bits;
    int pixelType;
    bool alpha;
};

const Native kNative[] = {
    {&GUID_WICPixelFormatBlackWhite, GREY1, 1, 0, false},
    {&GUID_WICPixelFormat2bppGray, GREY2, 2, 0, false},
    {&GUID_WICPixelFormat4bppGray, GREY4, 4, 0, false},
    {&GUID_WICPixelFormat8bppGray, GREY8, 8, 0, false},
    {&GUID_WICPixelFormat16bppGray, GREY16, 16, 0, false},
    {&GUID_WICPixelFormat24bppBGR, BGR, 24, 3, false},
    {&GUID_WICPixelFormat24bppRGB, RGB, 24, 3, false},
    {&GUID_WICPixelFormat32bppBGR, BGRX, 32, 3, false},
    {&GUID_WICPixelFormat32bppBGRA, BGRA, 32, 3, true},
    {&GUID_WICPixelFormat32bppRGBA, RGBA, 32, 3, true},
    {&GUID_WICPixelFormat32bppCMYK, CMYK, 32, 4, false},
    {&GUID_WICPixelFormat48bppRGB, RGB48, 48, 3, false},
    {&GUID_WICPixelFormat64bppRGBA, RGBA64, 64, 3, true},
    {&GUID_WICPixelFormat64bppCMYK, CMYK64, 64, 4, false},
};

const Native *Find(const GUID &format)
{
    for (const Native &n : kNative)
        if (*n.format == format)
            return &n;
    return nullptr;
}

// One row of packed grey of 1, 2 or 4 bits, the levels spread over 0 to 255.
void UnpackGrey(const BYTE *from, UINT width, UINT bits, BYTE *to)
{
    // With 2 bits, per is 4, mask is 3 and scale is 85, so levels 0 to 3 become 0, 85, 170 and
    // 255. The division is exact for 1, 2 and 4 bits.
    const UINT per = 8 / bits, mask = (1u << bits) - 1, scale = 255 / mask;
    for (UINT x = 0; x < width; x++) {
        // The leftmost pixel sits in the highest bits: with 2 bits, x = 1 gives a shift of 4, and
        // x = 5 the same shift in the next byte.
        UINT shift = 8 - bits * (x % per + 1);
        to[x] = (BYTE)(((from[x / per] >> shift) & mask) * scale);
    }
}

}   // namespace

// False means the format is not in the table, and both outputs are then left as they were.
bool NativeFormat(const GUID &format, int *pixelType, bool *alpha)
{
    const Native *n = Find(format);
    if (!n)
        return false;
    *pixelType = n->pixelType;
    *alpha = n->alpha;
    return true;
}

UINT NativeBits(const GUID &format)
{
    const Native *n = Find(format);
    return n ? n->bits : 0;
}

// Strides are in bytes. A format outside the table writes nothing, so callers need NativeFormat's
// answer first. The alpha plane may be null, and is written only for layouts that carry alpha.
void RowsFromNative(const GUID &format, const BYTE *from, UINT stride, UINT width, UINT rows,
                    BYTE *pixels, BYTE *alpha, size_t pixelStride)
{
    const Native *n = Find(format);
    if (!n)
        return;
    const int size = n->pixelType == 0 ? 1 : n->pixelType;
    // A zero pixelStride means tightly packed output rows. The alpha plane is packed at width
    // bytes a row either way.
    if (!pixelStride)
        pixelStride = (size_t)width * size;
    for (UINT y = 0; y < rows; y++, from += stride) {
        BYTE *p = pixels + (size_t)y * pixelStride;
        BYTE *a = alpha ? alpha + (size_t)y * width : nullptr;
        const BYTE *s = from;
        switch (n->layout) {
        case GREY1: case GREY2: case GREY4: UnpackGrey(s, width, n->bits, p); break;
        case GREY8: memcpy(p, s, width); break;
        // Samples are little-endian, so the high byte is the second: 0x12AB is stored as AB 12 and
        // gives 0x12.
        case GREY16: for (UINT x = 0; x < width; x++) p[x] = s[2 * x + 1]; break;
        case CMYK: memcpy(p, s, (size_t)width * 4); break;
        case CMYK64: for (UINT x = 0; x < 4 * width; x++) p[x] = s[2 * x + 1]; break;
        case RGB: memcpy(p, s, (size_t)width * 3); break;
        case RGB48: for (UINT x = 0; x < 3 * width; x++) p[x] = s[2 * x + 1]; break;
        case BGR: case BGRX: case BGRA: {
            const UINT step = n->layout == BGR ? 3 : 4;
            for (UINT x = 0; x < width; x++, s += step, p += 3) {
                p[0] = s[2], p[1] = s[1], p[2] = s[0];
                if (a && n->layout == BGRA)
                    a[x] = s[3];
            }
            break;
        }
        case RGBA:
            for (UINT x = 0; x < width; x++, s += 4, p += 3) {
                p[0] = s[0], p[1] = s[1], p[2] = s[2];
                if (a)
                    a[x] = s[3];
            }
            break;
        case RGBA64:
            for (UINT x = 0; x < width; x++, s += 8, p += 3) {
                p[0] = s[1], p[1] = s[3], p[2] = s[5];
                if (a)
                    a[x] = s[7];
            }
            break;
        }
    }
}
