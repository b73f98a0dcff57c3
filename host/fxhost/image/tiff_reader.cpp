// TIFF in through libtiff, which reads the directory (duplicate tags, values
// at offsets, BigTIFF) and every compression the build has. Two paths:
//
//   direct  grey (MinIsBlack/MinIsWhite) of 1, 2, 4, 8, 16 bits; RGB and CMYK
//           of 8 or 16; palettes of 1 to 8 bits; JPEG-compressed YCbCr (as
//           RGB, by libtiff's JPEGCOLORMODE). Strips by scanline, tiles a row
//           of tiles at a time (of each tile only its rows in the image),
//           planar files through one open a plane, so memory follows the
//           band. 16-bit samples keep their high byte; a palette of 16-bit
//           entries its high bytes (one with none above 255 is taken as
//           8-bit, as libtiff does).
//   RGBA    anything else libtiff's TIFFRGBAImage reads (subsampled YCbCr
//           uncompressed, old-style JPEG, LogL and LogLuv, ...): its 8-bit
//           R, G, B, A, a whole strip or row of tiles at a time where it fits
//           32 MiB (so each is decoded once), grey files grey; alpha
//           un-premultiplied.
//
// The first extra sample is alpha when ExtraSamples says so; associated
// (premultiplied) alpha is divided out. Signed (but for LogLuv's) and
// floating-point samples, CIE L*a*b*, and depths neither path reads are
// refused by name, as are tiles far wider than the image and more samples
// than the photometric needs plus 12. Every size from the file is checked; libtiff's errors,
// and its decoders' warnings that data was lost, refuse the file in the
// host's words.
#include "host/fxhost/image/decoder.h"
#include "host/fxhost/image/parsers.h"
#include "host/fxhost/image/checked.h"
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <tiffio.h>

namespace {

// ---- libtiff on our file, its errors kept per decoder ----

// What a message of libtiff's means for the file.
enum TiffTrouble { kNoTrouble, kDamaged, kTooLarge, kNoMemory };

struct TiffErrors {
    char text[300];
    TiffTrouble kind;
    bool lost;   // a decoder warned that data was lost: the rows are not whole
};

// The name libtiff is given for the file; its messages lose it (the host names the file).
const char kTiffName[] = "@@";

// Takes "<words><number>" out of text; the place it was, or null.
char *CutNumbered(char *text, const char *words)
{
    char *at = strstr(text, words), *end = at ? at + strlen(words) : nullptr;
    if (!end || !isdigit((unsigned char)*end))
        return nullptr;
    while (isdigit((unsigned char)*end))
        end++;
    memmove(at, end, strlen(end) + 1);
    return at;
}

// A message with libtiff's file name taken out, and the row (and column)
// that libtiff's strip and tile reads state: a scanline read's row, stale
// there, 2^32 - 1 before any ("Read error at scanline 4294967295, strip 3"
// becomes "Read error in strip 3").
void TidyMessage(const char *module, char *text, size_t size)
{
    static const struct {
        const char *from, *to;
    } kEdits[] = {{"@@: ", ""}, {"@@", "the file"}};
    for (const auto &e : kEdits)
        for (char *at; (at = strstr(text, e.from));) {
            const size_t from = strlen(e.from), to = strlen(e.to);
            if (strlen(text) + to >= size + from)
                break;
            memmove(at + to, at + from, strlen(at + from) + 1);
            memcpy(at, e.to, to);
        }
    const bool stale = module && (strncmp(module, "TIFFFill", 8) == 0 ||
                                  strncmp(module, "TIFFReadRaw", 11) == 0 ||
                                  strncmp(module, "TIFFReadEncoded", 15) == 0 ||
                                  strncmp(module, "TIFFStart", 9) == 0);
    char *at = nullptr;
    if ((stale || strstr(text, "4294967295")) &&
        ((at = CutNumbered(text, " at scanline ")) ||
         ((at = CutNumbered(text, " at row ")) && CutNumbered(at, ", col ")))) {
        if (strncmp(at, ", strip ", 8) == 0 || strncmp(at, ", tile ", 7) == 0)
            memcpy(at, " in", 3), memmove(at + 3, at + 2, strlen(at + 2) + 1);
    }
}

// libtiff's words that mean a size past what it counts, or no memory; all else is damage.
TiffTrouble TroubleOf(const char *text)
{
    static const struct {
        const char *words;
        TiffTrouble kind;
    } kMeanings[] = {{"Integer overflow", kTooLarge},
                     {"integer overflow", kTooLarge},
                     {"arithmetic overflow", kTooLarge},
                     {"Width overflow", kTooLarge},
                     {"would require libjpeg to allocate", kTooLarge},
                     {"Out of memory", kNoMemory},
                     {"No space for", kNoMemory},
                     {"No space to", kNoMemory},
                     {"annot allocate", kNoMemory},
                     {"Can't allocate", kNoMemory},
                     {"Unable to allocate", kNoMemory},
                     {"Failed to allocate", kNoMemory},
                     {"malloc(", kNoMemory},
                     {"Not enough memory", kNoMemory},
                     {"Insufficient memory", kNoMemory},
                     {"Memory allocation", kNoMemory},
                     {"memory usage limit", kNoMemory}};
    for (const auto &m : kMeanings)
        if (strstr(text, m.words))
            return m.kind;
    return kDamaged;
}

void Keep(TiffErrors *e, const char *module, const char *format, va_list args)
{
    char message[256];
    vsnprintf(message, sizeof message, format, args);
    if (module && strcmp(module, kTiffName) != 0)
        snprintf(e->text, sizeof e->text, "%s: %s", module, message);
    else
        snprintf(e->text, sizeof e->text, "%s", message);
    TidyMessage(module, e->text, sizeof e->text);
    e->kind = TroubleOf(e->text);
}

int OnError(TIFF *, void *user, const char *module, const char *format, va_list args)
{
    TiffErrors *e = (TiffErrors *)user;
    if (e->kind == kNoTrouble)
        Keep(e, module, format, args);
    return 1;
}

// Whether a warning says a decoder lost data: libjpeg's (through libtiff's
// JPEG codec) but for its notes on markers, and the fax decoders'.
bool LostData(const char *module, const char *format)
{
    if (!module)
        return false;
    if (strcmp(module, "JPEGLib") == 0)
        return !strstr(format, "JFIF") && !strstr(format, "Adobe");
    return strncmp(module, "Fax3Decode", 10) == 0 || strncmp(module, "Fax4Decode", 10) == 0;
}

int OnWarning(TIFF *, void *user, const char *module, const char *format, va_list args)
{
    TiffErrors *e = (TiffErrors *)user;
    char message[256];
    va_list copy;
    va_copy(copy, args);
    vsnprintf(message, sizeof message, format, copy);
    va_end(copy);
    if (!LostData(module, strcmp(format, "%s") == 0 ? message : format))
        return 1;
    if (e->kind == kNoTrouble)
        Keep(e, module, format, args);
    e->lost = true;
    return 1;
}

// What libtiff said, in the host's words: sizes past what it counts and
// memory it could not have are too large, anything else damage.
void TellTiffError(const TiffErrors &e, const wchar_t *otherwise, Why why)
{
    switch (e.kind) {
    case kNoTrouble: why.Set(L"is damaged or truncated: %ls", otherwise); break;
    case kTooLarge:
        why.Set(L"is too large: its sizes pass what libtiff counts in this 32-bit host "
                L"(libtiff says \"%hs\")", e.text);
        break;
    case kNoMemory:
        why.Set(L"is too large: libtiff has no memory for it in this 32-bit host "
                L"(libtiff says \"%hs\")", e.text);
        break;
    case kDamaged: why.Damaged("libtiff", e.text); break;
    }
}

// One open's position in the file.
struct TiffClient {
    FileSource *source;
    uint64_t position;
};

tmsize_t ClientRead(thandle_t h, void *into, tmsize_t count)
{
    TiffClient *c = (TiffClient *)h;
    const long long got = c->source->ReadAt(c->position, into, (size_t)count);
    if (got < 0)
        return -1;
    c->position += (uint64_t)got;
    return (tmsize_t)got;
}

tmsize_t ClientWrite(thandle_t, void *, tmsize_t)
{
    return -1;
}

toff_t ClientSeek(thandle_t h, toff_t offset, int whence)
{
    TiffClient *c = (TiffClient *)h;
    if (whence == SEEK_CUR)
        offset += c->position;
    else if (whence == SEEK_END)
        offset += c->source->Size();
    c->position = offset;
    return offset;
}

int ClientClose(thandle_t)
{
    return 0;
}

toff_t ClientSize(thandle_t h)
{
    return ((TiffClient *)h)->source->Size();
}

int ClientMap(thandle_t, void **, toff_t *)
{
    return 0;
}

void ClientUnmap(thandle_t, void *, toff_t) {}

struct CloseTiff {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
typedef std::unique_ptr<TIFF, CloseTiff> TiffHandle;

// Opens the file's first image through 'client', its errors into 'errors'.
TIFF *OpenClient(TiffClient *client, TiffErrors *errors)
{
    // Nothing of libtiff's goes to the console, even before a handle exists.
    static const bool quiet = (TIFFSetErrorHandler(nullptr), TIFFSetWarningHandler(nullptr), true);
    (void)quiet;
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, errors);
    client->position = 0;
    TIFF *t = TIFFClientOpenExt(kTiffName, "rm", (thandle_t)client, ClientRead, ClientWrite,
                                ClientSeek, ClientClose, ClientSize, ClientMap, ClientUnmap,
                                options);
    TIFFOpenOptionsFree(options);
    return t;
}

// A buffer of zeros: what a decoder leaves unwritten in it reads the same in every band.
Bytes ZeroedBytes(size_t count)
{
    return Bytes((BYTE *)calloc(count ? count : 1, 1));
}

// ---- names for refusals ----

const wchar_t *CompressionName(unsigned compression)
{
    static const struct {
        unsigned compression;
        const wchar_t *name;
    } kNames[] = {{9, L"JBIG (T.85)"},     {10, L"JBIG (T.43)"},  {32766, L"NeXT"},
                  {32809, L"ThunderScan"}, {32895, L"IT8 CT"},    {32896, L"IT8 LW"},
                  {32897, L"IT8 HC"},      {32898, L"IT8 BL"},    {32908, L"Pixar film"},
                  {32909, L"Pixar log"},   {32947, L"Kodak DCS"}, {34661, L"JBIG"},
                  {34712, L"JPEG 2000"},   {34887, L"LERC"},      {34925, L"LZMA"},
                  {50000, L"Zstd"},        {50001, L"WebP"},      {50002, L"JPEG XL"}};
    for (const auto &n : kNames)
        if (n.compression == compression)
            return n.name;
    return L"an unknown";
}

const wchar_t *PhotometricName(unsigned photometric)
{
    static const struct {
        unsigned photometric;
        const wchar_t *name;
    } kNames[] = {{0, L"grey, white at zero"}, {1, L"grey"},         {2, L"RGB"},
                  {3, L"palette"},             {4, L"mask"},         {5, L"separated (CMYK)"},
                  {6, L"YCbCr"},               {8, L"CIE L*a*b*"},   {9, L"ICC L*a*b*"},
                  {10, L"ITU L*a*b*"},         {32844, L"LogL"},     {32845, L"LogLuv"},
                  {32803, L"colour filter array"}, {34892, L"linear raw"}};
    for (const auto &n : kNames)
        if (n.photometric == photometric)
            return n.name;
    return L"unknown";
}

// What the directory says, as the paths need it.
struct TiffLayout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 1, planar = 1, format = 1, compression = 1;
    uint16_t inkSet = 1;
    int colours = 1;            // samples before the extra ones
    int alphaAt = -1;           // the alpha sample, or -1
    bool associated = false;
    bool tiled = false;
    uint32_t tileWidth = 0, tileLength = 0;
};

void ReadLayout(TIFF *t, TiffLayout *l)
{
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l->width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l->height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l->bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l->samples);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l->photometric))
        l->photometric = l->samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l->planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &l->format);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &l->compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &l->inkSet);
    uint16_t extra = 0;
    uint16_t *types = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra, &types);
    l->colours = l->samples - extra;
    if (extra && types && (types[0] == EXTRASAMPLE_ASSOCALPHA || types[0] == EXTRASAMPLE_UNASSALPHA)) {
        l->alphaAt = l->colours;
        l->associated = types[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    l->tiled = TIFFIsTiled(t) != 0;
    if (l->tiled) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &l->tileWidth);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &l->tileLength);
    }
}

// Colour divided by an associated alpha, back to the colour it covers.
inline BYTE Unpremultiply(unsigned c, unsigned a)
{
    if (!a)
        return 0;
    const unsigned v = (c * 255 + a / 2) / a;
    return (BYTE)(v > 255 ? 255 : v);
}

// A palette's 2^bits entries as R, G, B, A: the high bytes of 16-bit
// entries, or the entries themselves when none is above 255 (an 8-bit map).
bool ReadColourMap(TIFF *t, unsigned bits, BYTE *map)
{
    uint16_t *r, *g, *b;
    if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b))
        return false;
    const unsigned n = 1u << bits;
    bool wide = false;
    for (unsigned i = 0; i < n; i++)
        wide = wide || r[i] > 255 || g[i] > 255 || b[i] > 255;
    for (unsigned i = 0; i < n; i++) {
        BYTE *e = map + 4 * i;
        e[0] = (BYTE)(wide ? r[i] >> 8 : r[i]);
        e[1] = (BYTE)(wide ? g[i] >> 8 : g[i]);
        e[2] = (BYTE)(wide ? b[i] >> 8 : b[i]);
        e[3] = 255;
    }
    return true;
}

// A compressed tile that states far more bytes than the 'want' bytes of its
// rows in the image need (a tile much taller than the image) decoded from its
// first bytes only, so that the bytes read follow the image too; 'most' is
// the largest 'want' of the image, for the buffer 'raw' kept between tiles.
// False when it is not such a tile or those bytes do not hold the rows (then
// it is read whole, as if this had not been tried).
bool DecodeFromPrefix(TIFF *t, uint32_t tile, uint64_t want, uint64_t most, Bytes *raw,
                      BYTE *into, TiffErrors *errors)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    const uint64_t stated = TIFFGetStrileByteCount(t, tile), prefix = 2 * want + 4096;
    size_t bytes = 0;
    if (compression == COMPRESSION_NONE || compression == COMPRESSION_OJPEG ||
        stated <= prefix || !CheckedFits(2 * most + 4096, &bytes))
        return false;
    if (!*raw && !(*raw = ZeroedBytes(bytes)))
        return false;
    const TiffErrors before = *errors;
    const tmsize_t got = TIFFReadRawTile(t, tile, raw->get(), (tmsize_t)prefix);
    if (got > 0 && TIFFReadFromUserBuffer(t, tile, raw->get(), got, into, (tmsize_t)want) &&
        !errors->lost)
        return true;
    *errors = before;
    return false;
}

// ---- the direct path ----

class TiffDirect : public SequentialDecoder {
public:
    TiffDirect(ByteSource *file, const TiffLayout &l, int pixelType, bool ycbcrJpeg)
        : source_(file), l_(l), type_(pixelType), ycbcrJpeg_(ycbcrJpeg) {}

    // One open for contiguous samples, one a plane for separate ones.
    bool Open(TIFF *first, TiffErrors *errors, const ImageShape &shape, Why why)
    {
        errors_ = errors;
        planes_ = l_.planar == PLANARCONFIG_SEPARATE ? l_.samples : 1;
        clients_.reset(new TiffClient[planes_]);
        opens_.reset(new TiffHandle[planes_]);
        rows_.reset(new Bytes[planes_]);
        rowsAt_.reset(new uint32_t[planes_]);
        for (int p = 0; p < planes_; p++) {
            clients_[p].source = &source_;
            opens_[p].reset(p == 0 ? first : OpenClient(&clients_[p], errors));
            if (!opens_[p]) {
                Fail(why);
                return false;
            }
            if (ycbcrJpeg_)
                TIFFSetField(opens_[p].get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            rowsAt_[p] = 0xFFFFFFFF;
        }
        if (!Buffers(why))
            return false;
        if (l_.photometric == PHOTOMETRIC_PALETTE && !ReadColourMap(opens_[0].get(), l_.bits, map_)) {
            why.Set(L"is damaged or truncated: its palette (ColorMap) is missing");
            return false;
        }
        return Begin(shape.width, PixelSize(shape.pixelType), shape.alpha, why);
    }

private:
    void Fail(Why why)
    {
        TellTiffError(*errors_, L"libtiff cannot read its rows", why);
    }

    bool Rewind(Why) override
    {
        row_ = 0;
        return true;
    }

    // A row's bytes, and for tiles the rows of a tile row that lie in the
    // image, a plane's full-width rows and one tile's, each checked against
    // what this process counts; held only from the first read, once the
    // image's size has passed the run's limit.
    bool Buffers(Why why)
    {
        TIFF *t = opens_[0].get();
        band_ = l_.tiled ? (l_.tileLength < l_.height ? l_.tileLength : l_.height) : 1;
        if (!CheckedFits(TIFFScanlineSize64(t), &rowBytes_) || !rowBytes_ ||
            !CheckedMul(rowBytes_, band_, &rowsBytes_) ||
            !CheckedAdd(rowsBytes_, 16u, &rowsBytes_) ||
            (l_.tiled && (!CheckedFits(TIFFTileRowSize64(t), &tileRow_) || !tileRow_ ||
                          !CheckedMul(tileRow_, band_, &tileBytes_)))) {
            why.Set(L"is too large: a row of its %ls needs more than this 32-bit host addresses",
                    l_.tiled ? L"tiles" : L"strips");
            return false;
        }
        return true;
    }

    bool Hold(Why why)
    {
        for (int p = 0; p < planes_; p++)
            if (!(rows_[p] = ZeroedBytes(rowsBytes_))) {
                why.Set(L"is too large: no memory for its rows (%u of %llu bytes)", band_,
                        (unsigned long long)rowBytes_);
                return false;
            }
        if (l_.tiled && !(tile_ = ZeroedBytes(tileBytes_))) {
            why.Set(L"is too large: no memory for a tile's rows in the image (%llu bytes)",
                    (unsigned long long)tileBytes_);
            return false;
        }
        return true;
    }

    // Whether libtiff read what it was asked without a decoder losing data.
    bool FromPrefix(TIFF *t, uint32_t tile, uint32_t rows)
    {
        return DecodeFromPrefix(t, tile, (uint64_t)tileRow_ * rows, (uint64_t)tileRow_ * band_,
                                &raw_, tile_.get(), errors_);
    }

    bool Whole(tmsize_t got, Why why)
    {
        if (got >= 0 && !errors_->lost)
            return true;
        Fail(why);
        return false;
    }

    // A row of tiles into full-width rows: of each tile only the rows that lie
    // in the image are decoded.
    bool ReadTileRow(int p, uint32_t tileTop, Why why)
    {
        TIFF *t = opens_[p].get();
        const uint32_t rows = l_.height - tileTop < band_ ? l_.height - tileTop : band_;
        const uint64_t bitsPerPixel = (uint64_t)l_.bits * (planes_ > 1 ? 1 : l_.samples);
        for (uint32_t x = 0; x < l_.width; x += l_.tileWidth) {
            const uint32_t tile = TIFFComputeTile(t, x, tileTop, 0, (uint16_t)p);
            memset(tile_.get(), 0, tileRow_ * rows);   // a short decode leaves zeros
            if (!FromPrefix(t, tile, rows) &&
                !Whole(TIFFReadEncodedTile(t, tile, tile_.get(), (tmsize_t)(tileRow_ * rows)),
                       why))
                return false;
            const size_t at = (size_t)((uint64_t)x * bitsPerPixel / 8);
            const size_t bytes = tileRow_ < rowBytes_ - at ? tileRow_ : rowBytes_ - at;
            for (uint32_t r = 0; r < rows; r++)
                memcpy(rows_[p].get() + (size_t)r * rowBytes_ + at, tile_.get() + (size_t)r * tileRow_,
                       bytes);
            if (x > 0xFFFFFFFFu - l_.tileWidth)
                break;
        }
        return true;
    }

    // Plane p's samples of the next row.
    const BYTE *PlaneRow(int p, Why why)
    {
        TIFF *t = opens_[p].get();
        errors_->kind = kNoTrouble;   // what the directory's reading said is past
        if (!l_.tiled) {
            if (!Whole(TIFFReadScanline(t, rows_[p].get(), (uint32_t)row_, (uint16_t)p), why))
                return nullptr;
            return rows_[p].get();
        }
        const uint32_t tileTop = (uint32_t)row_ / l_.tileLength * l_.tileLength;
        if (rowsAt_[p] != tileTop) {
            if (!ReadTileRow(p, tileTop, why))
                return nullptr;
            rowsAt_[p] = tileTop;
        }
        return rows_[p].get() + (size_t)(row_ - tileTop) * rowBytes_;
    }

    // Sample k of pixel x in 8 bits: the high byte of 16, low depths spread
    // (palette indices as they are).
    unsigned Sample(const BYTE *const *planes, uint32_t x, int k, bool index) const
    {
        const BYTE *row = planes_ > 1 ? planes[k] : planes[0];
        const size_t i = planes_ > 1 ? x : (size_t)x * l_.samples + k;
        switch (l_.bits) {
        case 8: return row[i];
        case 16: return ((const uint16_t *)row)[i] >> 8;
        default: {
            const unsigned bits = l_.bits, per = 8 / bits, top = (1u << bits) - 1;
            const unsigned v = (row[i / per] >> (8 - bits * (i % per + 1))) & top;
            return index ? v : v * 255 / top;
        }
        }
    }

    bool Next(BYTE *pixels, BYTE *alpha, Why why) override
    {
        const BYTE *planes[16];
        if (!rows_[0] && !Hold(why))
            return false;
        for (int p = 0; p < planes_ && p < 16; p++)
            if (!(planes[p] = PlaneRow(p, why)))
                return false;
        const uint32_t w = l_.width;
        const bool palette = l_.photometric == PHOTOMETRIC_PALETTE;
        const bool invert = l_.photometric == PHOTOMETRIC_MINISWHITE;
        const int colours = palette ? 1 : l_.colours;
        // Samples already as the host lays them out: copied, or their high bytes.
        if (planes_ == 1 && !palette && !invert && l_.samples == colours) {
            const size_t n = (size_t)w * colours;
            if (l_.bits == 8) {
                memcpy(pixels, planes[0], n);
                row_++;
                return true;
            }
            if (l_.bits == 16) {
                const uint16_t *s = (const uint16_t *)planes[0];
                for (size_t i = 0; i < n; i++)
                    pixels[i] = (BYTE)(s[i] >> 8);
                row_++;
                return true;
            }
        }
        for (uint32_t x = 0; x < w; x++) {
            BYTE c[4];
            if (palette) {
                const BYTE *e = map_ + 4 * Sample(planes, x, 0, true);
                c[0] = e[0], c[1] = e[1], c[2] = e[2];
            } else {
                for (int k = 0; k < colours && k < 4; k++)
                    c[k] = (BYTE)Sample(planes, x, k, false);
                if (invert)
                    c[0] = (BYTE)(255 - c[0]);
            }
            unsigned a = 255;
            if (l_.alphaAt >= 0) {
                a = Sample(planes, x, l_.alphaAt, false);
                if (l_.associated)
                    for (int k = 0; k < (palette ? 0 : colours) && k < 4; k++)
                        c[k] = Unpremultiply(c[k], a);
            }
            if (alpha)
                alpha[x] = (BYTE)a;
            if (type_ == PT_GREY)
                pixels[x] = c[0];
            else if (type_ == PT_CMYK)
                memcpy(pixels + 4 * x, c, 4);
            else
                memcpy(pixels + 3 * x, c, 3);
        }
        row_++;
        return true;
    }

    FileSource source_;
    TiffLayout l_;
    int type_;
    bool ycbcrJpeg_;
    TiffErrors *errors_ = nullptr;
    int planes_ = 1;
    std::unique_ptr<TiffClient[]> clients_;
    std::unique_ptr<TiffHandle[]> opens_;
    std::unique_ptr<Bytes[]> rows_;
    std::unique_ptr<uint32_t[]> rowsAt_;
    Bytes tile_;
    Bytes raw_;   // the first bytes of a tile far taller than the image
    size_t rowBytes_ = 0, tileRow_ = 0;
    size_t rowsBytes_ = 0, tileBytes_ = 0;   // a plane's rows buffer, the tile's
    uint32_t band_ = 1;   // the rows a plane's buffer holds
    int row_ = 0;
    BYTE map_[4 * 256];
};

// ---- the RGBA path ----

class TiffRgba;

// libtiff's RGBA state and, after it, the decoder it belongs to, for the get routine.
struct RgbaImage {
    TIFFRGBAImage image;
    TiffRgba *owner;
};

class TiffRgba : public FormatDecoder {
public:
    TiffRgba(TIFF *t, TiffErrors *errors, int type, bool alpha)
        : t_(t), errors_(errors), type_(type), alpha_(alpha), image_(rgba_.image)
    {
        rgba_.owner = this;
    }
    ~TiffRgba()
    {
        if (begun_)
            TIFFRGBAImageEnd(&image_);
    }

    bool Open(Why why)
    {
        char message[1024] = "";
        // Stopping at the first strip or tile that cannot be read or decoded.
        if (!TIFFRGBAImageBegin(&image_, t_.get(), 1, message)) {
            why.Set(L"is not supported: libtiff's RGBA reading refuses it (%hs)", message);
            return false;
        }
        begun_ = true;
        // Rows in the file's order, as the direct path gives them.
        image_.req_orientation = image_.orientation;
        if (!CheckedMul(image_.width, 4u, &rowBytes_)) {
            why.Set(L"is too large: a row of %u pixels as RGBA needs more than this 32-bit host "
                    L"addresses", image_.width);
            return false;
        }
        // Whole strips or rows of tiles (cut to the image) when they fit the
        // chunk, so that libtiff decodes each once; else bands of the chunk's size.
        uint32_t unit = 0;
        if (TIFFIsTiled(t_.get()))
            TIFFGetField(t_.get(), TIFFTAG_TILELENGTH, &unit);
        else
            TIFFGetFieldDefaulted(t_.get(), TIFFTAG_ROWSPERSTRIP, &unit);
        unit = unit < 1 || unit > image_.height ? image_.height : unit;
        const uint32_t fit = (uint32_t)(kChunk / rowBytes_);
        chunk_ = unit <= fit ? unit : fit < 1 ? 1 : fit;
        aligned_ = unit <= fit;
        unit_ = unit;
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(t_.get(), TIFFTAG_COMPRESSION, &compression);
        if (aligned_ && TIFFIsTiled(t_.get()) && image_.isContig &&
            compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG)
            image_.get = GetTileRow;   // a tile's rows past the image left undecoded
        return true;
    }

    bool Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha, Why why) override
    {
        if (!raster_) {
            size_t bytes = 0;
            if (CheckedMul(rowBytes_, chunk_, &bytes))
                raster_.reset(new (std::nothrow) uint32_t[bytes / 4]());
            if (!raster_) {
                why.Set(L"is too large: no memory for %u rows of %u RGBA pixels", chunk_,
                        image_.width);
                return false;
            }
        }
        for (int y = top; y < top + count;) {
            if (!Have((uint32_t)y, why))
                return false;
            const int n = (int)(heldAt_ + held_ - (uint32_t)y) < top + count - y
                              ? (int)(heldAt_ + held_ - (uint32_t)y)
                              : top + count - y;
            for (int r = 0; r < n; r++)
                Convert(raster_.get() + (size_t)(y + r - heldAt_) * image_.width,
                        pixels + (size_t)(y - top + r) * stride,
                        alpha ? alpha + (size_t)(y - top + r) * image_.width : nullptr);
            y += n;
        }
        return true;
    }

private:
    static const size_t kChunk = 32 << 20;

    // Row y in the raster: the strip or tile row holding it, or a band from it.
    bool Have(uint32_t y, Why why)
    {
        if (held_ && y >= heldAt_ && y < heldAt_ + held_)
            return true;
        const uint32_t at = aligned_ ? y / unit_ * unit_ : y;
        const uint32_t n = image_.height - at < chunk_ ? image_.height - at : chunk_;
        image_.row_offset = (int)at;
        image_.col_offset = 0;
        held_ = 0;
        errors_->kind = kNoTrouble;
        // Pixels libtiff leaves unwritten are the same whatever rows were held before.
        memset(raster_.get(), 0, (size_t)n * rowBytes_);
        if (!TIFFRGBAImageGet(&image_, raster_.get(), image_.width, n) || errors_->lost) {
            TellTiffError(*errors_, L"libtiff cannot read its rows", why);
            return false;
        }
        heldAt_ = at, held_ = n;
        return true;
    }

    // libtiff's RGBA get for a row of contiguous tiles from its top, 'h' rows
    // of it in the image: of each tile only those rows (to a whole YCbCr
    // block) are decoded, then put into the raster by libtiff's own routine.
    static int GetTileRow(TIFFRGBAImage *img, uint32_t *raster, uint32_t w, uint32_t h)
    {
        TiffRgba *self = ((RgbaImage *)img)->owner;
        TIFF *t = img->tif;
        uint32_t tw = 0, th = 0;
        uint16_t hs = 1, vs = 1;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
        if (img->photometric == PHOTOMETRIC_YCBCR)
            TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &hs, &vs);
        const uint32_t rows = vs > 1 && h % vs ? (h / vs + 1) * vs : h;
        size_t want = 0, most = 0;
        if (!tw || !CheckedFits(TIFFVTileSize64(t, rows < th ? rows : th), &want) || !want ||
            !CheckedFits(TIFFVTileSize64(t, self->unit_ < th ? self->unit_ : th), &most))
            return 0;
        if (!self->tile_ && !(self->tile_ = ZeroedBytes(most)))
            return 0;
        const uint32_t top = (uint32_t)img->row_offset;
        for (uint32_t x = 0; x < w; x += tw) {
            const uint32_t tile = TIFFComputeTile(t, x, top, 0, 0);
            memset(self->tile_.get(), 0, want);   // a short decode leaves zeros
            if (!DecodeFromPrefix(t, tile, want, most, &self->raw_, self->tile_.get(),
                                  self->errors_) &&
                TIFFReadEncodedTile(t, tile, self->tile_.get(), (tmsize_t)want) < 0)
                return 0;
            const uint32_t n = w - x < tw ? w - x : tw;
            img->put.contig(img, raster + x, x, 0, n, h, (int32_t)(tw - n), (int32_t)(w - n),
                            self->tile_.get());
            if (x > 0xFFFFFFFFu - tw)
                break;
        }
        return 1;
    }

    // One row of RGBA into the host's pixels and alpha, alpha divided out.
    void Convert(const uint32_t *s, BYTE *p, BYTE *a) const
    {
        for (uint32_t x = 0; x < image_.width; x++) {
            const uint32_t v = s[x];
            const unsigned A = TIFFGetA(v);
            unsigned c[3] = {TIFFGetR(v), TIFFGetG(v), TIFFGetB(v)};
            if (alpha_)
                for (unsigned &k : c)
                    k = Unpremultiply(k, A);
            if (type_ == PT_GREY)
                p[x] = (BYTE)c[0];
            else
                p[3 * x] = (BYTE)c[0], p[3 * x + 1] = (BYTE)c[1], p[3 * x + 2] = (BYTE)c[2];
            if (a)
                a[x] = alpha_ ? (BYTE)A : 255;
        }
    }

    TiffHandle t_;
    TiffErrors *errors_;
    int type_;
    bool alpha_;
    RgbaImage rgba_;
    TIFFRGBAImage &image_;
    bool begun_ = false;
    size_t rowBytes_ = 0;
    uint32_t unit_ = 1, chunk_ = 1;   // a strip's or tile row's rows; the raster's
    bool aligned_ = false;            // chunks are whole strips or tile rows
    std::unique_ptr<uint32_t[]> raster_;
    uint32_t heldAt_ = 0, held_ = 0;  // the rows the raster holds
    Bytes tile_, raw_;                // a tile's rows in the image, their first bytes
};

// The decoder with what it needs kept alive: the file, the errors, the first open.
template <class D> class Owning : public FormatDecoder {
public:
    bool Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha, Why why) override
    {
        return decoder->Read(top, count, pixels, stride, alpha, why);
    }
    std::unique_ptr<FileSource> source;
    std::unique_ptr<TiffClient> client;
    std::unique_ptr<TiffErrors> errors;
    std::unique_ptr<D> decoder;
};

void ReadTags(TIFF *t, Metadata *m)
{
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    if ((unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) &&
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y)) {
        uint32_t xn, xd, yn, yd;
        if (FractionOf(x, true, &xn, &xd) && FractionOf(y, true, &yn, &yd))
            SetResolution(m, unit == RESUNIT_CENTIMETER ? RES_CM : RES_INCH, xn, xd, yn, yd);
    }
    uint16_t orientation = 0;
    if (TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
        m->orientation = orientation;
    uint32_t length = 0;
    void *profile = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &length, &profile) && profile && length)
        m->icc.assign((const BYTE *)profile, (const BYTE *)profile + length);
}

// The host's pixel type for the direct path, or -1 for libtiff's RGBA.
int DirectType(TIFF *t, TiffLayout *l, bool ycbcrJpeg, Why why, bool *failed)
{
    const uint16_t ph = l->photometric;
    const bool depth = l->bits == 1 || l->bits == 2 || l->bits == 4 || l->bits == 8 || l->bits == 16;
    const bool wide = l->bits == 8 || l->bits == 16;
    int type = -1;
    if ((ph == PHOTOMETRIC_MINISBLACK || ph == PHOTOMETRIC_MINISWHITE) && l->colours == 1 && depth)
        type = PT_GREY;
    else if (ph == PHOTOMETRIC_RGB && l->colours == 3 && wide)
        type = PT_RGB;
    else if (ph == PHOTOMETRIC_PALETTE && l->colours == 1 && depth && l->bits <= 8)
        type = PT_RGB;
    else if (ph == PHOTOMETRIC_SEPARATED && l->inkSet == INKSET_CMYK && l->colours == 4 && wide)
        type = PT_CMYK;
    else if (ycbcrJpeg)
        type = PT_RGB, l->colours = 3;
    if (l->samples > 16)
        type = -1;
    if (type == PT_RGB && ph == PHOTOMETRIC_PALETTE) {
        BYTE map[4 * 256];
        if (!ReadColourMap(t, l->bits, map)) {
            why.Set(L"is damaged or truncated: its palette (ColorMap) is missing");
            *failed = true;
            return -1;
        }
        if (GreyPalette(map, 1u << l->bits))
            type = PT_GREY;   // all grey: read as grey, the palette's R
    }
    return type;
}

// LogL and LogLuv state signed 16-bit samples (their log luminance); libtiff's
// RGBA reads them.
bool IsLogLuv(const TiffLayout &l)
{
    return (l.photometric == PHOTOMETRIC_LOGL && l.compression == COMPRESSION_SGILOG) ||
           (l.photometric == PHOTOMETRIC_LOGLUV &&
            (l.compression == COMPRESSION_SGILOG || l.compression == COMPRESSION_SGILOG24));
}

// The samples a pixel of this photometric needs; files with more than
// kMostExtraSamples beyond them are nonsense that libtiff would size buffers by.
unsigned SamplesNeeded(unsigned photometric)
{
    switch (photometric) {
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
    case PHOTOMETRIC_LOGLUV: return 3;
    case PHOTOMETRIC_SEPARATED: return 4;
    default: return 1;
    }
}
const unsigned kMostExtraSamples = 12;
// Tile bytes in the image's rows past which a tile wider than the image is refused.
const uint64_t kSlackBytes = 16u << 20;

// Refuses samples neither path reads and codecs the build lacks; true when
// the layout may be read.
bool Readable(const TiffLayout &l, Why why)
{
    if ((l.format == SAMPLEFORMAT_INT && !IsLogLuv(l)) || l.format == SAMPLEFORMAT_IEEEFP ||
        l.format == SAMPLEFORMAT_COMPLEXINT || l.format == SAMPLEFORMAT_COMPLEXIEEEFP) {
        static const wchar_t *kFormats[] = {L"", L"", L"signed integer", L"floating-point",
                                            L"", L"complex integer", L"complex floating-point"};
        why.Set(L"is not supported: a TIFF of %ls samples (%u bits, %u a pixel) is not read here",
                kFormats[l.format], l.bits, l.samples);
        return false;
    }
    if (!TIFFIsCODECConfigured(l.compression)) {
        why.Set(L"is not supported: a TIFF with %ls compression (%u) is not read here",
                CompressionName(l.compression), l.compression);
        return false;
    }
    if (l.tiled && (!l.tileWidth || !l.tileLength)) {
        why.Set(L"is damaged or truncated: its tiles are %ux%u", l.tileWidth, l.tileLength);
        return false;
    }
    if (l.samples > SamplesNeeded(l.photometric) + kMostExtraSamples) {
        why.Set(L"is not supported: %u samples a pixel, where %ls needs %u and at most %u more "
                L"are read", l.samples, PhotometricName(l.photometric),
                SamplesNeeded(l.photometric), kMostExtraSamples);
        return false;
    }
    return true;
}

// Tiles far wider than the image: each row of a tile is decoded whole, so
// such a tile would cost memory and work past the image's.
bool TilesFitImage(TIFF *t, const TiffLayout &l, Why why)
{
    // libtiff's LogLuv codecs size their state by a whole tile (4 bytes a pixel).
    const bool logLuv =
        l.compression == COMPRESSION_SGILOG || l.compression == COMPRESSION_SGILOG24;
    const uint64_t tilePixels = (uint64_t)l.tileWidth * l.tileLength;
    if (l.tiled && logLuv && tilePixels * 4 > kSlackBytes &&
        tilePixels / 2 > (uint64_t)l.width * l.height) {
        why.Set(L"is not supported: its LogLuv tiles of %ux%u are far larger than the image",
                l.tileWidth, l.tileLength);
        return false;
    }
    if (!l.tiled || l.tileWidth <= l.width)
        return true;
    const uint64_t rows = l.tileLength < l.height ? l.tileLength : l.height;
    const uint64_t tileRow = TIFFTileRowSize64(t), imageRow = TIFFScanlineSize64(t);
    uint64_t tile = 0, image = 0;
    if (CheckedMul(tileRow, rows, &tile) && CheckedMul(imageRow, rows, &image) &&
        (tile <= kSlackBytes || tile / 2 <= image))
        return true;
    why.Set(L"is not supported: its tiles are %u pixels wide, far wider than the image (%u)",
            l.tileWidth, l.width);
    return false;
}

// What the file's first open keeps alive for a decoder.
struct FirstOpen {
    std::unique_ptr<FileSource> source;
    std::unique_ptr<TiffClient> client;
    std::unique_ptr<TiffErrors> errors;
    TiffHandle t;
};

template <class D> void Keep(Owning<D> *d, FirstOpen *first)
{
    d->source = std::move(first->source);
    d->client = std::move(first->client);
    d->errors = std::move(first->errors);
}

// libtiff's RGBA: grey files as grey, alpha where an extra sample is one.
std::unique_ptr<FormatDecoder> OpenRgba(FirstOpen *first, const TiffLayout &l,
                                        ImageShape *shape, Why why)
{
    char message[1024] = "";
    const uint16_t ph = l.photometric;
    if (ph == PHOTOMETRIC_CIELAB || ph == PHOTOMETRIC_ICCLAB || ph == PHOTOMETRIC_ITULAB ||
        !TIFFRGBAImageOK(first->t.get(), message)) {
        why.Set(L"is not supported: a TIFF of %u-bit samples, %u a pixel, %ls (photometric %u) "
                L"is not read here", l.bits, l.samples, PhotometricName(ph), ph);
        return nullptr;
    }
    shape->pixelType = ph <= PHOTOMETRIC_MINISBLACK || ph == PHOTOMETRIC_LOGL ? PT_GREY : PT_RGB;
    shape->alpha = l.alphaAt >= 0;
    std::unique_ptr<Owning<TiffRgba>> d(new Owning<TiffRgba>);
    d->decoder.reset(new TiffRgba(first->t.release(), first->errors.get(), shape->pixelType,
                                  shape->alpha));
    Keep(d.get(), first);
    if (!d->decoder->Open(why))
        return nullptr;
    return d;
}

std::unique_ptr<FormatDecoder> OpenDirect(ByteSource *file, FirstOpen *first, const TiffLayout &l,
                                          int type, bool ycbcrJpeg, ImageShape *shape, Why why)
{
    shape->pixelType = type;
    shape->alpha = l.alphaAt >= 0;
    std::unique_ptr<Owning<TiffDirect>> d(new Owning<TiffDirect>);
    d->decoder.reset(new TiffDirect(file, l, type, ycbcrJpeg));
    // The first open reads through its own client on this decoder's source.
    Keep(d.get(), first);
    if (!d->decoder->Open(first->t.release(), d->errors.get(), *shape, why))
        return nullptr;
    return d;
}

}   // namespace

std::unique_ptr<FormatDecoder> OpenTiff(ByteSource *file, ImageShape *shape, ImageHeader *header,
                                        Why why)
{
    header->kind = ImageHeader::TIFF;
    FirstOpen first;
    first.source.reset(new FileSource(file));
    first.client.reset(new TiffClient{first.source.get(), 0});
    first.errors.reset(new TiffErrors());
    first.t.reset(OpenClient(first.client.get(), first.errors.get()));
    if (!first.t) {
        TellTiffError(*first.errors, L"libtiff cannot read its directory", why);
        return nullptr;
    }
    TiffLayout l;
    ReadLayout(first.t.get(), &l);
    header->width = l.width;
    header->height = l.height;
    header->bits = (unsigned)l.bits * l.samples;
    if (!Readable(l, why) || !TilesFitImage(first.t.get(), l, why))
        return nullptr;
    const bool ycbcrJpeg = l.photometric == PHOTOMETRIC_YCBCR &&
                           l.compression == COMPRESSION_JPEG && l.samples == 3 &&
                           l.planar == PLANARCONFIG_CONTIG && l.bits == 8;
    bool failed = false;
    const int type = DirectType(first.t.get(), &l, ycbcrJpeg, why, &failed);
    if (failed)
        return nullptr;
    ReadTags(first.t.get(), &shape->metadata);
    shape->width = (int)l.width;
    shape->height = (int)l.height;
    if (type < 0)
        return OpenRgba(&first, l, shape, why);
    return OpenDirect(file, &first, l, type, ycbcrJpeg, shape, why);
}
