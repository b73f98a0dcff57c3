// BMP headers and rows. The info header's size tells its kind: 12 OS/2 1
// (16-bit sizes, 3-byte palette entries); 40 Windows; 52 and 56 Windows with
// the R, G, B (and A) masks in the header; 108 V4; 124 V5 (maybe with an
// embedded profile); any other size from 16 to 64 OS/2 2, its missing fields zero.
#include "host/fxhost/image/checked.h"
#include "host/fxhost/image/parsers.h"
#include <string.h>

namespace {

uint32_t LE16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t LE32(const uint8_t *p) { return LE16(p) | LE16(p + 2) << 16; }

bool Fail(std::string *why, const char *text)
{
    *why = text;
    return false;
}

// A mask's lowest set bit and its width.
void MaskShape(uint32_t mask, int *shift, int *bits)
{
    *shift = 0;
    *bits = 0;
    if (!mask)
        return;
    while (!(mask & 1))
        mask >>= 1, ++*shift;
    while (mask & 1)
        mask >>= 1, ++*bits;
}

// The sample a mask picks from a pixel, spread over 0 to 255: a field's
// levels spread evenly and rounded, at any width (a 17-bit one as a 5-bit one).
inline uint8_t Field(uint32_t pixel, uint32_t mask, int shift, int bits)
{
    if (!bits)
        return 0;
    const uint32_t v = (pixel & mask) >> shift;
    if (bits == 8)
        return (uint8_t)v;
    if (bits <= 24) {   // v * 255 fits 32 bits
        const uint32_t top = (1u << bits) - 1;
        return (uint8_t)((v * 255 + top / 2) / top);
    }
    const uint64_t top = bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
    return (uint8_t)(((uint64_t)v * 255 + top / 2) / top);
}

// ---- the headers, in the order they come ----

// What the parse has reached: the file's first bytes and the fields read so far.
struct Parse {
    const uint8_t *h;        // the file's first bytes
    size_t got;
    uint64_t fileSize;
    BmpInfo *b;
    std::string *why;
    const uint8_t *info;     // the info header
    uint32_t clrUsed;
    unsigned paletteAt;      // where the palette (or the masks) would start
    unsigned stated;         // the compression as stated (6: bit fields with alpha)
    bool bitfields;
};

// The info header's size and kind, and that the file holds it.
BmpStatus InfoHeader(Parse *p)
{
    BmpInfo *b = p->b;
    if (p->got < 18)
        return Fail(p->why, "its headers are cut short"), BMP_DAMAGED;
    const unsigned size = LE32(p->h + 14);
    b->headerSize = size;
    const bool windows = size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
    b->os2 = size == 12 || (size >= 16 && size <= 64 && !windows);
    if (!windows && !b->os2)
        return Fail(p->why, "its info header has a size no BMP has"), BMP_DAMAGED;
    if (p->got < 14 + size)
        return Fail(p->why, "its headers are cut short"), BMP_DAMAGED;
    p->info = p->h + 14;
    p->paletteAt = 14 + size;
    b->rowsAt = LE32(p->h + 10);
    return BMP_OK;
}

// The size, depth, compression and resolution the info header states.
BmpStatus Geometry(Parse *p)
{
    BmpInfo *b = p->b;
    const uint8_t *i = p->info;
    const unsigned size = b->headerSize;
    int64_t width, height;
    if (size == 12) {
        width = LE16(i + 4), height = LE16(i + 6);
        b->bits = LE16(i + 10);
    } else {
        width = (int32_t)LE32(i + 4), height = (int32_t)LE32(i + 8);
        b->bits = LE16(i + 14);
        // OS/2 2 headers may stop after any field: the rest are zero.
        auto field = [&](unsigned at) { return at + 4 <= size ? LE32(i + at) : 0u; };
        b->compression = field(16);
        b->xPerMetre = (int32_t)field(24), b->yPerMetre = (int32_t)field(28);
        p->clrUsed = field(32);
    }
    if (height < 0) {
        b->topDown = true;
        height = -height;
    }
    if (width <= 0 || height <= 0)
        return Fail(p->why, "its header gives no pixels"), BMP_DAMAGED;
    b->width = (uint32_t)width, b->height = (uint32_t)height;
    return BMP_OK;
}

// Whether the compression is one read here, and goes with the depth.
BmpStatus Compression(Parse *p)
{
    BmpInfo *b = p->b;
    const unsigned c = b->compression, bits = b->bits;
    if (b->os2 && b->headerSize != 12 && (c == 3 || c == 4))
        return Fail(p->why, c == 3 ? "an OS/2 BMP of Huffman-coded rows"
                                   : "an OS/2 BMP of 24-bit RLE rows"),
               BMP_UNSUPPORTED;
    if (c == 4 || c == 5)
        return Fail(p->why, c == 4 ? "a BMP holding a JPEG" : "a BMP holding a PNG"),
               BMP_UNSUPPORTED;
    p->stated = c;
    p->bitfields = c == 3 || c == 6;
    const bool plainDepth = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 ||
                            bits == 24 || bits == 32;
    if (c > 6 || (c == 1 && bits != 8) || (c == 2 && bits != 4) ||
        (p->bitfields && bits != 16 && bits != 32) || (c == 0 && !plainDepth))
        return Fail(p->why, "its bits a pixel and compression do not go together"), BMP_DAMAGED;
    if (c == 6)
        b->compression = 3;
    return BMP_OK;
}

// The masks: in the header from 52 bytes on, else (with bit fields) after
// it; without bit fields 16 bits are 5-5-5 and 32 bits 8-8-8.
BmpStatus Masks(Parse *p)
{
    BmpInfo *b = p->b;
    const unsigned size = b->headerSize;
    if (p->bitfields) {
        const unsigned n = p->stated == 6 || size >= 56 ? 4 : 3;
        if (size >= 52) {
            for (unsigned k = 0; k < n && 40 + 4 * k + 4 <= size; k++)
                b->masks[k] = LE32(p->info + 40 + 4 * k);
        } else {
            if (p->got < p->paletteAt + 4 * n)
                return Fail(p->why, "its bit fields are cut short"), BMP_DAMAGED;
            for (unsigned k = 0; k < n; k++)
                b->masks[k] = LE32(p->h + p->paletteAt + 4 * k);
            p->paletteAt += 4 * n;
        }
    } else if (b->bits == 16) {
        b->masks[0] = 0x7C00, b->masks[1] = 0x03E0, b->masks[2] = 0x001F;
    } else if (b->bits == 32) {
        b->masks[0] = 0xFF0000, b->masks[1] = 0xFF00, b->masks[2] = 0xFF;
    }
    b->alpha = p->bitfields && b->masks[3] != 0;
    return BMP_OK;
}

// The palette: entries of 3 bytes (OS/2 1) or 4, as many as the header says
// (all for 0), no more than the depth takes or the file holds before the rows.
void Palette(Parse *p)
{
    BmpInfo *b = p->b;
    if (b->bits > 8)
        return;
    const unsigned entrySize = b->headerSize == 12 ? 3 : 4;
    const unsigned clrUsed = p->clrUsed, at = p->paletteAt;
    unsigned n = clrUsed && clrUsed < (1u << b->bits) ? clrUsed : 1u << b->bits;
    const uint64_t room = b->rowsAt > at ? (b->rowsAt - at) / entrySize : 0;
    const uint64_t held = p->got > at ? (p->got - at) / entrySize : 0;
    if (n > room)
        n = (unsigned)room;
    if (n > held)
        n = (unsigned)held;
    b->colours = n;
    bool grey = true;
    for (unsigned k = 0; k < n; k++) {
        const uint8_t *e = p->h + at + entrySize * k;
        uint8_t *q = b->palette + 4 * k;
        q[0] = e[2], q[1] = e[1], q[2] = e[0], q[3] = 255;
        grey = grey && e[0] == e[1] && e[1] == e[2];
    }
    b->grey = grey;
}

// An embedded profile ("MBED"), its offset from the info header's start.
void Profile(Parse *p)
{
    BmpInfo *b = p->b;
    if (b->headerSize != 124 || LE32(p->info + 56) != 0x4D424544)
        return;
    const uint64_t at = 14ull + LE32(p->info + 112);
    const uint32_t n = LE32(p->info + 116);
    uint64_t end;
    if (n && CheckedAdd(at, (uint64_t)n, &end) && end <= p->fileSize)
        b->iccAt = at, b->iccSize = n;
}

// Where the rows lie, and that the file holds the uncompressed ones.
BmpStatus Rows(Parse *p)
{
    BmpInfo *b = p->b;
    if (b->rowsAt >= p->fileSize)
        return Fail(p->why, "its pixel data starts past the file's end"), BMP_DAMAGED;
    b->dataBytes = p->fileSize - b->rowsAt;
    uint64_t bitsARow, stride, bytes;
    if (!CheckedMul((uint64_t)b->width, (uint64_t)b->bits, &bitsARow) ||
        !CheckedFits((bitsARow + 31) / 32 * 4, &b->stride))
        return Fail(p->why, "its rows are too long"), BMP_DAMAGED;
    stride = b->stride;
    const bool plain = b->compression == 0 || b->compression == 3;
    if (plain && (!CheckedMul(stride, (uint64_t)b->height, &bytes) || bytes > b->dataBytes))
        return Fail(p->why, "its pixel rows end past the file's end"), BMP_DAMAGED;
    return BMP_OK;
}

}   // namespace

BmpStatus ParseBmp(const uint8_t *h, size_t got, uint64_t fileSize, BmpInfo *b, std::string *why)
{
    *b = BmpInfo();
    memset(b->palette, 0, sizeof b->palette);
    for (int i = 0; i < 256; i++)
        b->palette[4 * i + 3] = 255;
    if (got < 2 || h[0] != 'B' || h[1] != 'M')
        return BMP_NOT_BMP;
    Parse p = {h, got, fileSize, b, why, nullptr, 0, 0, 0, false};
    BmpStatus status;
    if ((status = InfoHeader(&p)) != BMP_OK || (status = Geometry(&p)) != BMP_OK ||
        (status = Compression(&p)) != BMP_OK || (status = Masks(&p)) != BMP_OK)
        return status;
    Palette(&p);
    Profile(&p);
    return Rows(&p);
}

void BmpRow(const BmpInfo &b, const uint8_t *row, uint8_t *pixels, uint8_t *alpha)
{
    const uint32_t w = b.width;
    if (b.bits <= 8) {
        const unsigned bits = b.bits, per = 8 / bits, top = (1u << bits) - 1;
        for (uint32_t x = 0; x < w; x++) {
            const unsigned index = (row[x / per] >> (8 - bits * (x % per + 1))) & top;
            const uint8_t *e = b.palette + 4 * index;
            if (b.grey)
                pixels[x] = e[0];
            else
                pixels[3 * x] = e[0], pixels[3 * x + 1] = e[1], pixels[3 * x + 2] = e[2];
        }
        return;
    }
    if (b.bits == 24) {
        for (uint32_t x = 0; x < w; x++, row += 3)
            pixels[3 * x] = row[2], pixels[3 * x + 1] = row[1], pixels[3 * x + 2] = row[0];
        return;
    }
    int shift[4], width[4];
    for (int k = 0; k < 4; k++)
        MaskShape(b.masks[k], &shift[k], &width[k]);
    const unsigned step = b.bits / 8;
    for (uint32_t x = 0; x < w; x++, row += step) {
        const uint32_t v = step == 2 ? LE16(row) : LE32(row);
        pixels[3 * x] = Field(v, b.masks[0], shift[0], width[0]);
        pixels[3 * x + 1] = Field(v, b.masks[1], shift[1], width[1]);
        pixels[3 * x + 2] = Field(v, b.masks[2], shift[2], width[2]);
        if (alpha)
            alpha[x] = b.alpha ? Field(v, b.masks[3], shift[3], width[3]) : 255;
    }
}

bool BmpDecodeRle(const BmpInfo &b, const uint8_t *d, size_t size, uint8_t *indices,
                  std::string *why)
{
    const uint32_t w = b.width, h = b.height;
    memset(indices, 0, (size_t)w * h);
    const bool four = b.compression == 2;
    // Rows in file order: bottom up unless the header says top down.
    uint32_t x = 0, line = 0;
    size_t at = 0;
    auto put = [&](unsigned index) {
        if (x < w && line < h) {
            const uint32_t y = b.topDown ? line : h - 1 - line;
            indices[(size_t)y * w + x] = (uint8_t)index;
        }
        x++;
    };
    while (line < h) {
        if (at + 2 > size)
            return Fail(why, "its compressed rows end before the last"), false;
        const unsigned n = d[at], v = d[at + 1];
        at += 2;
        if (n) {
            // A run: n pixels of one index (RLE4: two alternating).
            for (unsigned k = 0; k < n && x < w; k++)
                put(four ? (k & 1 ? v & 15 : v >> 4) : v);
            continue;
        }
        if (v == 0) {           // end of line
            x = 0, line++;
        } else if (v == 1) {    // end of bitmap
            break;
        } else if (v == 2) {    // delta: right and up (in file order) over skipped pixels
            if (at + 2 > size)
                return Fail(why, "its compressed rows end before the last"), false;
            x += d[at], line += d[at + 1];
            at += 2;
        } else {                // v literal pixels, padded to 16 bits
            const size_t bytes = four ? (v + 1) / 2 : v;
            if (at + bytes > size)
                return Fail(why, "its compressed rows end before the last"), false;
            for (unsigned k = 0; k < v; k++)
                put(four ? (k & 1 ? d[at + k / 2] & 15 : d[at + k / 2] >> 4) : d[at + k]);
            at += (bytes + 1) & ~(size_t)1;
        }
    }
    return true;
}

void BmpIndexRow(const BmpInfo &b, const uint8_t *indices, uint8_t *pixels, uint8_t *alpha)
{
    for (uint32_t x = 0; x < b.width; x++) {
        const uint8_t *e = b.palette + 4 * indices[x];
        if (b.grey)
            pixels[x] = e[0];
        else
            pixels[3 * x] = e[0], pixels[3 * x + 1] = e[1], pixels[3 * x + 2] = e[2];
        if (alpha)
            alpha[x] = 255;
    }
}
