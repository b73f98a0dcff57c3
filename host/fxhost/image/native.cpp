// Decoded rows in the decoder's own pixel format, converted once to the
// host's layout: no chain of platform converters, and grey of 1, 2, 4 and 16
// bits read as it is. Samples of 16 bits keep their high byte, as the
// platform's converters do, whichever byte order the decoder hands them in.
// Palette indices are looked up here, past the palette's end as opaque black
// (as libpng reads them), and colour rows of a grey file give their first sample.
#include "host/fxhost/image/native.h"
#include <wincodec.h>
#include <string.h>

namespace {

enum Layout { INDEX1, INDEX2, INDEX4, INDEX8, GREY1, GREY2, GREY4, GREY8, GREY16, BGR, RGB, BGRX, BGRA, RGBA, CMYK, RGB48, RGBA64, CMYK64 };

struct Native {
    const GUID *format;
    Layout layout;
    UINT bits;
    int pixelType;
    bool alpha;
};

const Native kNative[] = {
    {&GUID_WICPixelFormat1bppIndexed, INDEX1, 1, 3, false},
    {&GUID_WICPixelFormat2bppIndexed, INDEX2, 2, 3, false},
    {&GUID_WICPixelFormat4bppIndexed, INDEX4, 4, 3, false},
    {&GUID_WICPixelFormat8bppIndexed, INDEX8, 8, 3, false},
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

// Sample x of a row of packed samples of 1, 2, 4 or 8 bits.
inline UINT Packed(const BYTE *from, UINT x, UINT bits)
{
    const UINT per = 8 / bits, shift = 8 - bits * (x % per + 1);
    return (from[x / per] >> shift) & ((1u << bits) - 1);
}

// One row of packed grey of 1, 2 or 4 bits, the levels spread over 0 to 255.
void UnpackGrey(const BYTE *from, UINT width, UINT bits, BYTE *to)
{
    const UINT scale = 255 / ((1u << bits) - 1);
    for (UINT x = 0; x < width; x++)
        to[x] = (BYTE)(Packed(from, x, bits) * scale);
}

// One row of palette indices through the palette's R, G, B, A entries: grey
// takes R, colour R, G, B.
void LookUp(const BYTE *from, UINT width, UINT bits, const BYTE *palette, bool grey, BYTE *p,
            BYTE *a)
{
    for (UINT x = 0; x < width; x++) {
        const BYTE *entry = palette + 4 * Packed(from, x, bits);
        if (grey) {
            p[x] = entry[0];
        } else {
            p[3 * x] = entry[0], p[3 * x + 1] = entry[1], p[3 * x + 2] = entry[2];
        }
        if (a)
            a[x] = entry[3];
    }
}

// Colour pixels 'step' bytes apart, their samples at 'at' (R, G, B, then A
// when it is there), into R, G, B or into grey from R.
void Colour(const BYTE *s, UINT width, UINT step, const int *at, bool hasAlpha, bool grey,
            BYTE *p, BYTE *a)
{
    for (UINT x = 0; x < width; x++, s += step) {
        if (grey) {
            p[x] = s[at[0]];
        } else {
            p[3 * x] = s[at[0]], p[3 * x + 1] = s[at[1]], p[3 * x + 2] = s[at[2]];
        }
        if (a && hasAlpha)
            a[x] = s[at[3]];
    }
}

}   // namespace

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

void RowsFromNative(const GUID &format, const BYTE *from, UINT stride, UINT width, UINT rows,
                    BYTE *pixels, BYTE *alpha, size_t pixelStride)
{
    RowsFromNative(NativeRead{format}, from, stride, width, rows, pixels, alpha, pixelStride);
}

void RowsFromNative(const NativeRead &read, const BYTE *from, UINT stride, UINT width,
                    UINT rows, BYTE *pixels, BYTE *alpha, size_t pixelStride)
{
    const Native *n = Find(read.format);
    if (!n)
        return;
    const bool grey = n->pixelType == 0 || read.grey;
    const int size = grey ? 1 : n->pixelType;
    if (!pixelStride)
        pixelStride = (size_t)width * size;
    // The high byte of a 16-bit sample: the second in memory, or the first as
    // some decoders hand big-endian files.
    const int high = read.bigEndian16 ? 0 : 1;
    static const int kBGR[4] = {2, 1, 0, 3}, kRGB[4] = {0, 1, 2, 3};
    const int k64[4] = {high, 2 + high, 4 + high, 6 + high};
    static const BYTE kBlack[4 * 256] = {};
    const BYTE *palette = read.palette ? read.palette : kBlack;
    for (UINT y = 0; y < rows; y++, from += stride) {
        BYTE *p = pixels + (size_t)y * pixelStride;
        BYTE *a = alpha ? alpha + (size_t)y * width : nullptr;
        const BYTE *s = from;
        switch (n->layout) {
        case INDEX1: case INDEX2: case INDEX4: case INDEX8:
            LookUp(s, width, n->bits, palette, grey, p, a);
            break;
        case GREY1: case GREY2: case GREY4: UnpackGrey(s, width, n->bits, p); break;
        case GREY8: memcpy(p, s, width); break;
        case GREY16: for (UINT x = 0; x < width; x++) p[x] = s[2 * x + high]; break;
        case CMYK: memcpy(p, s, (size_t)width * 4); break;
        case CMYK64: for (UINT x = 0; x < 4 * width; x++) p[x] = s[2 * x + high]; break;
        case RGB:
            if (grey)
                Colour(s, width, 3, kRGB, false, true, p, a);
            else
                memcpy(p, s, (size_t)width * 3);
            break;
        case RGB48: Colour(s, width, 6, k64, false, grey, p, a); break;
        case BGR: Colour(s, width, 3, kBGR, false, grey, p, a); break;
        case BGRX: Colour(s, width, 4, kBGR, false, grey, p, a); break;
        case BGRA: Colour(s, width, 4, kBGR, true, grey, p, a); break;
        case RGBA: Colour(s, width, 4, kRGB, true, grey, p, a); break;
        case RGBA64: Colour(s, width, 8, k64, true, grey, p, a); break;
        }
    }
}
