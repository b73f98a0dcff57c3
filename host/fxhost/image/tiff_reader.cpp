// TIFF in through libtiff, which reads the directory (duplicate tags, values
// at offsets, BigTIFF) and every compression the build has. Two paths:
//
//   direct  grey (MinIsBlack/MinIsWhite) of 1, 2, 4, 8, 16 bits; RGB and CMYK
//           of 8 or 16; palettes of 1 to 8 bits; JPEG-compressed YCbCr (as
//           RGB, by libtiff's JPEGCOLORMODE). Strips by scanline, tiles a row
//           of tiles at a time, planar files through one open a plane, so
//           memory follows the band. 16-bit samples keep their high byte;
//           a palette of 16-bit entries its high bytes (one with none above
//           255 is taken as 8-bit, as libtiff does).
//   RGBA    anything else libtiff's TIFFRGBAImage reads (subsampled YCbCr
//           uncompressed, old-style JPEG, LogLuv, ...): its 8-bit R, G, B, A,
//           a band of rows at a time, grey files grey; alpha un-premultiplied.
//
// The first extra sample is alpha when ExtraSamples says so; associated
// (premultiplied) alpha is divided out. Signed and floating-point samples,
// CIE L*a*b*, and depths neither path reads are refused by name.
#include "host/fxhost/image/decoder.h"
#include "host/fxhost/image/parsers.h"
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <tiffio.h>

namespace {

// ---- libtiff on our file, its errors kept per decoder ----

struct TiffErrors {
    char text[300];
    bool any;
};

int OnError(TIFF *, void *user, const char *module, const char *format, va_list args)
{
    TiffErrors *e = (TiffErrors *)user;
    if (!e->any) {
        char message[256];
        vsnprintf(message, sizeof message, format, args);
        snprintf(e->text, sizeof e->text, "%s: %s", module ? module : "TIFF", message);
        e->any = true;
    }
    return 1;
}

int OnWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// What libtiff said, in the host's words: sizes past what a 32-bit process
// addresses are too large, anything else damage.
void TellTiffError(const TiffErrors &e, const wchar_t *otherwise, Why why)
{
    if (!e.any)
        why.Set(L"is damaged or truncated: %ls", otherwise);
    else if (strstr(e.text, "verflow"))
        why.Set(L"is too large: a strip or tile past 2 GiB, the most libtiff takes in this "
                L"32-bit host (libtiff says \"%hs\")", e.text);
    else
        why.Damaged("libtiff", e.text);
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
    TIFF *t = TIFFClientOpenExt("IN", "rm", (thandle_t)client, ClientRead, ClientWrite,
                                ClientSeek, ClientClose, ClientSize, ClientMap, ClientUnmap,
                                options);
    TIFFOpenOptionsFree(options);
    return t;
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
        rowBytes_ = (size_t)TIFFScanlineSize64(opens_[0].get());
        const size_t band = l_.tiled ? (size_t)l_.tileLength : 1;
        for (int p = 0; p < planes_; p++)
            if (!(rows_[p] = AllocateBytes(rowBytes_ * band + 16))) {
                why.Set(L"cannot be read: no memory for its rows");
                return false;
            }
        if (l_.tiled && !(tile_ = AllocateBytes((size_t)TIFFTileSize64(opens_[0].get())))) {
            why.Set(L"cannot be read: no memory for a tile");
            return false;
        }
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

    // Plane p's samples of the next row.
    const BYTE *PlaneRow(int p, Why why)
    {
        TIFF *t = opens_[p].get();
        if (!l_.tiled) {
            if (TIFFReadScanline(t, rows_[p].get(), (uint32_t)row_, (uint16_t)p) < 0) {
                Fail(why);
                return nullptr;
            }
            return rows_[p].get();
        }
        // A row of tiles into full-width rows, once for its tile length.
        const uint32_t tileTop = (uint32_t)row_ / l_.tileLength * l_.tileLength;
        if (rowsAt_[p] != tileTop) {
            const size_t tileRow = (size_t)TIFFTileRowSize64(t);
            const size_t bitsPerPixel = (size_t)l_.bits * (planes_ > 1 ? 1 : l_.samples);
            for (uint32_t x = 0; x < l_.width; x += l_.tileWidth) {
                if (TIFFReadTile(t, tile_.get(), x, tileTop, 0, (uint16_t)p) < 0) {
                    Fail(why);
                    return nullptr;
                }
                const size_t at = (size_t)x * bitsPerPixel / 8;
                const size_t bytes = at + tileRow > rowBytes_ ? rowBytes_ - at : tileRow;
                for (uint32_t r = 0; r < l_.tileLength && tileTop + r < l_.height; r++)
                    memcpy(rows_[p].get() + r * rowBytes_ + at, tile_.get() + r * tileRow, bytes);
            }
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
    size_t rowBytes_ = 0;
    int row_ = 0;
    BYTE map_[4 * 256];
};

// ---- the RGBA path ----

class TiffRgba : public FormatDecoder {
public:
    TiffRgba(TIFF *t, TiffErrors *errors, int type, bool alpha)
        : t_(t), errors_(errors), type_(type), alpha_(alpha) {}
    ~TiffRgba()
    {
        if (begun_)
            TIFFRGBAImageEnd(&image_);
    }

    bool Open(Why why)
    {
        char message[1024] = "";
        if (!TIFFRGBAImageBegin(&image_, t_.get(), 0, message)) {
            why.Set(L"is not supported: libtiff's RGBA reading refuses it (%hs)", message);
            return false;
        }
        begun_ = true;
        // Rows in the file's order, as the direct path gives them.
        image_.req_orientation = image_.orientation;
        return true;
    }

    bool Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha, Why why) override
    {
        const uint32_t w = image_.width;
        int band = (int)((4u << 20) / ((size_t)w * 4));
        band = band < 1 ? 1 : band > count ? count : band;
        if (!raster_ || band > band_) {
            raster_.reset(new (std::nothrow) uint32_t[(size_t)w * band]);
            band_ = band;
            if (!raster_) {
                why.Set(L"cannot be read: no memory for a band of %d rows", band);
                return false;
            }
        }
        for (int y = 0; y < count; y += band) {
            const int n = band < count - y ? band : count - y;
            image_.row_offset = top + y;
            image_.col_offset = 0;
            if (!TIFFRGBAImageGet(&image_, raster_.get(), w, (uint32_t)n)) {
                TellTiffError(*errors_, L"libtiff cannot read its rows", why);
                return false;
            }
            for (int r = 0; r < n; r++) {
                const uint32_t *s = raster_.get() + (size_t)r * w;
                BYTE *p = pixels + (size_t)(y + r) * stride;
                BYTE *a = alpha ? alpha + (size_t)(y + r) * w : nullptr;
                for (uint32_t x = 0; x < w; x++) {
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
        }
        return true;
    }

private:
    TiffHandle t_;
    TiffErrors *errors_;
    int type_;
    bool alpha_;
    TIFFRGBAImage image_;
    bool begun_ = false;
    std::unique_ptr<uint32_t[]> raster_;
    int band_ = 0;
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

}   // namespace

std::unique_ptr<FormatDecoder> OpenTiff(ByteSource *file, ImageShape *shape, ImageHeader *header,
                                        Why why)
{
    header->kind = ImageHeader::TIFF;
    std::unique_ptr<FileSource> source(new FileSource(file));
    std::unique_ptr<TiffClient> client(new TiffClient{source.get(), 0});
    std::unique_ptr<TiffErrors> errors(new TiffErrors());
    TiffHandle t(OpenClient(client.get(), errors.get()));
    if (!t) {
        TellTiffError(*errors, L"libtiff cannot read its directory", why);
        return nullptr;
    }
    TiffLayout l;
    ReadLayout(t.get(), &l);
    header->width = l.width;
    header->height = l.height;
    header->bits = (unsigned)l.bits * l.samples;
    const uint16_t ph = l.photometric;
    if (l.format == SAMPLEFORMAT_INT || l.format == SAMPLEFORMAT_IEEEFP ||
        l.format == SAMPLEFORMAT_COMPLEXINT || l.format == SAMPLEFORMAT_COMPLEXIEEEFP) {
        static const wchar_t *kFormats[] = {L"", L"", L"signed integer", L"floating-point",
                                            L"", L"complex integer", L"complex floating-point"};
        why.Set(L"is not supported: a TIFF of %ls samples (%u bits, %u a pixel) is not read here",
                kFormats[l.format], l.bits, l.samples);
        return nullptr;
    }
    if (!TIFFIsCODECConfigured(l.compression)) {
        why.Set(L"is not supported: a TIFF with %ls compression (%u) is not read here",
                CompressionName(l.compression), l.compression);
        return nullptr;
    }
    const bool depth = l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8 || l.bits == 16;
    const bool wide = l.bits == 8 || l.bits == 16;
    const bool ycbcrJpeg = ph == PHOTOMETRIC_YCBCR && l.compression == COMPRESSION_JPEG &&
                           l.samples == 3 && l.planar == PLANARCONFIG_CONTIG && l.bits == 8;
    int type = -1;
    if ((ph == PHOTOMETRIC_MINISBLACK || ph == PHOTOMETRIC_MINISWHITE) && l.colours == 1 && depth)
        type = PT_GREY;
    else if (ph == PHOTOMETRIC_RGB && l.colours == 3 && wide)
        type = PT_RGB;
    else if (ph == PHOTOMETRIC_PALETTE && l.colours == 1 && depth && l.bits <= 8)
        type = PT_RGB;
    else if (ph == PHOTOMETRIC_SEPARATED && l.inkSet == INKSET_CMYK && l.colours == 4 && wide)
        type = PT_CMYK;
    else if (ycbcrJpeg)
        type = PT_RGB, l.colours = 3;
    if (l.samples > 16)
        type = -1;
    BYTE map[4 * 256];
    if (type == PT_RGB && ph == PHOTOMETRIC_PALETTE) {
        if (!ReadColourMap(t.get(), l.bits, map)) {
            why.Set(L"is damaged or truncated: its palette (ColorMap) is missing");
            return nullptr;
        }
        if (GreyPalette(map, 1u << l.bits))
            type = PT_GREY;   // all grey: read as grey, the palette's R
    }
    ReadTags(t.get(), &shape->metadata);
    shape->width = (int)l.width;
    shape->height = (int)l.height;
    char message[1024] = "";
    if (type < 0 && (ph == PHOTOMETRIC_CIELAB || ph == PHOTOMETRIC_ICCLAB ||
                     ph == PHOTOMETRIC_ITULAB || !TIFFRGBAImageOK(t.get(), message))) {
        why.Set(L"is not supported: a TIFF of %u-bit samples, %u a pixel, %ls (photometric %u) "
                L"is not read here", l.bits, l.samples, PhotometricName(ph), ph);
        return nullptr;
    }
    if (type < 0) {
        // libtiff's RGBA: grey files as grey, alpha where an extra sample is one.
        shape->pixelType = ph <= PHOTOMETRIC_MINISBLACK ? PT_GREY : PT_RGB;
        shape->alpha = l.alphaAt >= 0;
        std::unique_ptr<Owning<TiffRgba>> d(new Owning<TiffRgba>);
        d->decoder.reset(new TiffRgba(t.release(), errors.get(), shape->pixelType, shape->alpha));
        if (!d->decoder->Open(why))
            return nullptr;
        d->source = std::move(source);
        d->client = std::move(client);
        d->errors = std::move(errors);
        return d;
    }
    shape->pixelType = type;
    shape->alpha = l.alphaAt >= 0;
    std::unique_ptr<Owning<TiffDirect>> d(new Owning<TiffDirect>);
    d->decoder.reset(new TiffDirect(file, l, type, ycbcrJpeg));
    // The first open reads through its own client on this decoder's source.
    d->source = std::move(source);
    d->client = std::move(client);
    d->errors = std::move(errors);
    if (!d->decoder->Open(t.release(), d->errors.get(), *shape, why))
        return nullptr;
    return d;
}
