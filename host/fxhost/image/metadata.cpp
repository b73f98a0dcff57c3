// What a photograph carries beyond its pixels: the ICC colour profile, the
// EXIF orientation and the resolution, read from PNG chunks, JPEG segments and
// TIFF tags by parsing the file, and put back into a JPEG as segments.
//
//   PNG:  iCCP (zlib-compressed profile), eXIf (a TIFF block), pHYs
//   JPEG: APP0 JFIF (density), APP1 "Exif\0\0" (a TIFF block), APP2 "ICC_PROFILE\0" (chunks)
//   TIFF: tags 274 orientation, 282/283/296 resolution, 34675 profile
// and the size the header states (PNG IHDR, JPEG SOF, BMP's header, TIFF tags
// 256/257 and the compression 259), for a size or a format the decoder
// refuses before it says why.
#include "host/fxhost/image/metadata.h"
#include <zlib.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

static const size_t kMaxProfile = 16 << 20;

// Bytes at an offset of the file, or of a block in memory.
struct Source {
    HANDLE file;
    const BYTE *memory;
    ULONGLONG size;

    bool Read(ULONGLONG offset, void *into, size_t count) const
    {
        if (offset > size || count > size - offset)
            return false;
        if (memory) {
            memcpy(into, memory + offset, count);
            return true;
        }
        OVERLAPPED at;
        memset(&at, 0, sizeof at);
        at.Offset = (DWORD)offset;
        at.OffsetHigh = (DWORD)(offset >> 32);
        DWORD got = 0;
        return ReadFile(file, into, (DWORD)count, &got, &at) && got == count;
    }
};

static unsigned BE16(const BYTE *p) { return (unsigned)p[0] << 8 | p[1]; }
static unsigned BE32(const BYTE *p) { return BE16(p) << 16 | BE16(p + 2); }

// Sets the resolution, exact, and its dots an inch.
static void SetResolution(Metadata *m, ResolutionUnit unit, unsigned xNum, unsigned xDen,
                          unsigned yNum, unsigned yDen)
{
    if (!xNum || !yNum || !xDen || !yDen)
        return;
    const double scale = unit == RES_INCH ? 1 : unit == RES_CM ? 2.54 : 0.0254;
    m->hasResolution = true;
    m->resolution.unit = unit;
    m->resolution.xNum = xNum, m->resolution.xDen = xDen;
    m->resolution.yNum = yNum, m->resolution.yDen = yDen;
    m->dpiX = (double)xNum / xDen * scale;
    m->dpiY = (double)yNum / yDen * scale;
}

// ---- TIFF structures: a TIFF file, or the TIFF block inside an Exif segment ----

struct Tiff {
    Source source;
    bool big;   // "MM"

    unsigned U16(const BYTE *p) const { return big ? BE16(p) : (unsigned)p[1] << 8 | p[0]; }
    unsigned U32(const BYTE *p) const
    {
        return big ? BE32(p) : U16(p + 2) << 16 | U16(p);
    }
    bool Rational(unsigned offset, unsigned *num, unsigned *den) const
    {
        BYTE r[8];
        if (!source.Read(offset, r, 8) || U32(r + 4) == 0)
            return false;
        *num = U32(r);
        *den = U32(r + 4);
        return true;
    }
};

static void ReadTiffTags(const Source &source, Metadata *metadata, ImageHeader *header,
                         bool wholeFile)
{
    BYTE head[8];
    if (!source.Read(0, head, 8))
        return;
    Tiff t = {source, head[0] == 'M'};
    if ((memcmp(head, "II", 2) && memcmp(head, "MM", 2)) || t.U16(head + 2) != 42)
        return;
    header->tiffBigEndian = t.big;
    unsigned ifd = t.U32(head + 4);
    BYTE countBytes[2];
    if (!source.Read(ifd, countBytes, 2))
        return;
    unsigned count = t.U16(countBytes);
    unsigned xNum = 0, xDen = 1, yNum = 0, yDen = 1;
    unsigned unit = 2, sampleBits = 1, samples = 1;
    for (unsigned i = 0; i < count && i < 4096; i++) {
        BYTE e[12];
        if (!source.Read(ifd + 2 + 12ull * i, e, 12))
            return;
        unsigned tag = t.U16(e), type = t.U16(e + 2), n = t.U32(e + 4);
        unsigned value = type == 3 ? t.U16(e + 8) : t.U32(e + 8);
        switch (tag) {
        case 256: header->width = value; break;
        case 257: header->height = value; break;
        case 258: {
            // One value in the entry, or several (one a sample) at an offset.
            BYTE first[2];
            sampleBits = n <= 2 ? value : source.Read(value, first, 2) ? t.U16(first) : 8;
            break;
        }
        case 259: header->compression = value; break;
        case 262: header->tiffPhotometric = value; break;
        case 277: samples = value; break;
        case 278: header->tiffRowsPerStrip = value; break;
        case 322: header->tiffTiled = true; break;
        case 274:
            if (value >= 1 && value <= 8)
                metadata->orientation = (int)value;
            break;
        case 282: t.Rational(value, &xNum, &xDen); break;
        case 283: t.Rational(value, &yNum, &yDen); break;
        case 296: unit = value; break;
        case 34675:
            if (wholeFile && (type == 7 || type == 1) && n > 4 && n <= kMaxProfile) {
                metadata->icc.resize(n);
                if (!source.Read(value, metadata->icc.data(), n))
                    metadata->icc.clear();
            }
            break;
        }
    }
    header->bits = sampleBits * samples;
    header->tiffSamples = samples;
    header->tiffSampleBits = sampleBits;
    if (unit == 2 || unit == 3)
        SetResolution(metadata, unit == 3 ? RES_CM : RES_INCH, xNum, xDen, yNum, yDen);
}

// ---- PNG ----

static bool Inflate(const BYTE *data, size_t length, std::vector<BYTE> *out)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = (Bytef *)data;
    z.avail_in = (uInt)length;
    BYTE chunk[16384];
    int result = Z_OK;
    out->clear();
    while (result == Z_OK && out->size() <= kMaxProfile) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        out->insert(out->end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (result == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

static void ReadPng(const Source &file, Metadata *metadata, ImageHeader *header)
{
    BYTE ihdr[10];
    if (file.Read(16, ihdr, 10)) {
        static const unsigned kChannels[7] = {1, 0, 3, 1, 2, 0, 4};   // by colour type
        header->width = BE32(ihdr);
        header->height = BE32(ihdr + 4);
        header->bits = ihdr[9] < 7 ? ihdr[8] * kChannels[ihdr[9]] : 0;
        header->pngColourType = ihdr[9];
    }
    ULONGLONG at = 8;
    for (int chunks = 0; chunks < 1000000; chunks++) {
        BYTE head[8];
        if (!file.Read(at, head, 8))
            return;
        unsigned length = BE32(head);
        std::vector<BYTE> data;
        bool wanted = !memcmp(head + 4, "iCCP", 4) || !memcmp(head + 4, "eXIf", 4) ||
                      !memcmp(head + 4, "pHYs", 4);
        if (wanted && length <= kMaxProfile) {
            data.resize(length);
            if (!file.Read(at + 8, data.data(), length))
                return;
        }
        if (!memcmp(head + 4, "iCCP", 4) && !data.empty()) {
            const BYTE *zero = (const BYTE *)memchr(data.data(), 0, data.size() < 80 ? data.size() : 80);
            size_t start = zero ? (size_t)(zero - data.data()) + 2 : data.size();
            if (start < data.size() && !Inflate(data.data() + start, data.size() - start, &metadata->icc))
                metadata->icc.clear();
        } else if (!memcmp(head + 4, "eXIf", 4) && !data.empty()) {
            Source block = {NULL, data.data(), data.size()};
            Metadata exif;
            ImageHeader unused;
            ReadTiffTags(block, &exif, &unused, false);
            metadata->orientation = exif.orientation;
        } else if (!memcmp(head + 4, "pHYs", 4) && data.size() == 9 && data[8] == 1) {
            SetResolution(metadata, RES_METRE, BE32(data.data()), 1, BE32(data.data() + 4), 1);
        } else if (!memcmp(head + 4, "IEND", 4)) {
            return;
        }
        at += 12ull + length;
    }
}

// ---- JPEG ----

// The standard tables of the JPEG format's annex K, in zigzag order.
static const unsigned char kLuminance[64] = {
    16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40, 26, 24, 22, 22, 24, 49,
    35, 37, 29, 40, 58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56,
    80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
static const unsigned char kChrominance[64] = {
    17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

void JpegScaledTables(int quality, unsigned *luminance, unsigned *chrominance)
{
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    for (int i = 0; i < 64; i++) {
        const unsigned l = (kLuminance[i] * scale + 50) / 100;
        const unsigned c = (kChrominance[i] * scale + 50) / 100;
        luminance[i] = l < 1 ? 1 : l > 255 ? 255 : l;
        chrominance[i] = c < 1 ? 1 : c > 255 ? 255 : c;
    }
}

static unsigned TableDistance(const unsigned *table, const unsigned *scaled)
{
    unsigned distance = 0;
    for (int i = 0; i < 64; i++)
        distance += (unsigned)abs((int)table[i] - (int)scaled[i]);
    return distance;
}

int JpegQualityOf(const unsigned *luminance, const unsigned *chrominance)
{
    if (!luminance)
        return 0;
    int best = 0;
    unsigned bestDistance = ~0u;
    for (int q = 1; q <= 100; q++) {
        unsigned l[64], c[64];
        JpegScaledTables(q, l, c);
        const unsigned d = TableDistance(luminance, l) + (chrominance ? TableDistance(chrominance, c) : 0);
        if (d <= bestDistance)
            best = q, bestDistance = d;
    }
    return best;
}

// The tables of a DQT segment, by their number (0 luminance, 1 chrominance).
static void ReadQuantTables(const BYTE *d, size_t n, unsigned tables[2][64], bool *have)
{
    size_t at = 0;
    while (at < n) {
        const unsigned precision = d[at] >> 4, id = d[at] & 15;
        const size_t size = precision ? 128 : 64;
        if (at + 1 + size > n)
            return;
        for (int i = 0; id < 2 && i < 64; i++)
            tables[id][i] = precision ? BE16(d + at + 1 + 2 * i) : d[at + 1 + i];
        if (id < 2)
            have[id] = true;
        at += 1 + size;
    }
}

static void ReadJpeg(const Source &file, Metadata *metadata, ImageHeader *header)
{
    ULONGLONG at = 2;
    std::vector<std::vector<BYTE>> profile;   // the ICC chunks by sequence number
    bool jfifResolution = false;
    unsigned tables[2][64];
    bool haveTable[2] = {false, false};
    for (int segments = 0; segments < 10000; segments++) {
        BYTE m[4];
        if (!file.Read(at, m, 4) || m[0] != 0xFF)
            break;
        if (m[1] == 0xFF) {   // fill byte
            at++;
            continue;
        }
        if (m[1] == 0xDA || m[1] == 0xD9)
            break;
        unsigned length = BE16(m + 2);
        if (length < 2)
            break;
        // A start of frame: C0 to CF but for C4 (Huffman tables), C8 and CC.
        BYTE frame[6];
        if (m[1] >= 0xC0 && m[1] <= 0xCF && m[1] != 0xC4 && m[1] != 0xC8 && m[1] != 0xCC &&
            file.Read(at + 4, frame, 6)) {
            header->height = BE16(frame + 1);
            header->width = BE16(frame + 3);
            header->bits = frame[0] * frame[5];   // precision times components
            header->jpegFrame = m[1];
            header->jpegPrecision = frame[0];
        }
        if (m[1] == 0xDB && length > 2) {
            std::vector<BYTE> data(length - 2);
            if (file.Read(at + 4, data.data(), data.size()))
                ReadQuantTables(data.data(), data.size(), tables, haveTable);
        }
        if (m[1] >= 0xE0 && m[1] <= 0xE2) {
            std::vector<BYTE> data(length - 2);
            if (!file.Read(at + 4, data.data(), data.size()))
                break;
            const BYTE *d = data.data();
            size_t n = data.size();
            if (m[1] == 0xE0 && n >= 12 && !memcmp(d, "JFIF\0", 5) && (d[7] == 1 || d[7] == 2) &&
                BE16(d + 8) && BE16(d + 10)) {
                jfifResolution = true;
                SetResolution(metadata, d[7] == 2 ? RES_CM : RES_INCH, BE16(d + 8), 1, BE16(d + 10), 1);
            } else if (m[1] == 0xE1 && n > 6 && !memcmp(d, "Exif\0\0", 6)) {
                Source block = {NULL, d + 6, n - 6};
                Metadata exif;
                ImageHeader unused;
                ReadTiffTags(block, &exif, &unused, false);
                metadata->orientation = exif.orientation;
                if (exif.hasResolution && !jfifResolution) {
                    metadata->hasResolution = true;
                    metadata->resolution = exif.resolution;
                    metadata->dpiX = exif.dpiX;
                    metadata->dpiY = exif.dpiY;
                }
            } else if (m[1] == 0xE2 && n > 14 && !memcmp(d, "ICC_PROFILE\0", 12) && d[12] >= 1 &&
                       d[12] <= d[13]) {
                profile.resize(d[13]);
                profile[d[12] - 1].assign(d + 14, d + n);
            }
        }
        at += 2ull + length;
    }
    metadata->quality = JpegQualityOf(haveTable[0] ? tables[0] : nullptr,
                                      haveTable[1] ? tables[1] : nullptr);
    metadata->icc.clear();
    for (const std::vector<BYTE> &chunk : profile) {
        if (chunk.empty()) {
            metadata->icc.clear();   // a chunk is missing: no profile rather than a broken one
            break;
        }
        metadata->icc.insert(metadata->icc.end(), chunk.begin(), chunk.end());
    }
}

// BITMAPCOREHEADER's 16-bit sizes, or BITMAPINFOHEADER's signed 32-bit ones
// (a negative height: rows top down).
static void ReadBmp(const Source &file, Metadata *metadata, ImageHeader *header)
{
    BYTE h[30];
    if (!file.Read(0, h, 30))
        return;
    auto le32 = [&](int at) {
        return (unsigned)h[at] | h[at + 1] << 8 | h[at + 2] << 16 | (unsigned)h[at + 3] << 24;
    };
    header->bmpRowsAt = le32(10);
    if (le32(14) == 12) {
        header->width = h[18] | h[19] << 8;
        header->height = h[20] | h[21] << 8;
        header->bits = header->bmpBits = h[24] | h[25] << 8;
        return;
    }
    int width = (int)le32(18), height = (int)le32(22);
    header->width = width < 0 ? 0u : (unsigned)width;
    header->height = height < 0 ? 0u - (unsigned)height : (unsigned)height;
    header->bmpTopDown = height < 0;
    header->bits = header->bmpBits = h[28] | h[29] << 8;
    BYTE c[16];
    if (file.Read(30, c, 16)) {
        auto at = [&](int i) {
            return (unsigned)c[i] | c[i + 1] << 8 | c[i + 2] << 16 | (unsigned)c[i + 3] << 24;
        };
        header->bmpCompression = at(0);
        SetResolution(metadata, RES_METRE, at(8), 1, at(12), 1);   // pixels a metre
    }
}

void ReadMetadata(HANDLE file, Metadata *metadata, ImageHeader *header)
{
    *metadata = Metadata();
    ImageHeader unused;
    if (!header)
        header = &unused;
    *header = ImageHeader();
    LARGE_INTEGER size;
    BYTE head[8];
    if (!GetFileSizeEx(file, &size))
        return;
    Source source = {file, NULL, (ULONGLONG)size.QuadPart};
    if (!source.Read(0, head, 8))
        return;
    if (!memcmp(head, "\x89PNG\r\n\x1a\n", 8)) {
        header->kind = ImageHeader::PNG;
        ReadPng(source, metadata, header);
    } else if (head[0] == 0xFF && head[1] == 0xD8) {
        header->kind = ImageHeader::JPEG;
        ReadJpeg(source, metadata, header);
    } else if (!memcmp(head, "II*\0", 4) || !memcmp(head, "MM\0*", 4)) {
        header->kind = ImageHeader::TIFF;
        ReadTiffTags(source, metadata, header, true);
    } else if (head[0] == 'B' && head[1] == 'M') {
        header->kind = ImageHeader::BMP;
        ReadBmp(source, metadata, header);
    }
}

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
