// PNG in through libpng, row by row. Grey of 1, 2 and 4 bits spreads to 8
// (png_set_expand_gray_1_2_4_to_8); 16-bit samples keep their high byte
// (png_set_strip_16); a grey or RGB tRNS key becomes alpha, compared as
// libpng does, masked to the bit depth. Palette indices are looked up here:
// past the palette opaque black, a palette all grey read as grey. Interlaced
// files are read whole (libpng's rows are complete after the last pass).
//
// libpng's warnings and benign errors name their chunk: one that loses what
// the pixels hold (tRNS, PLTE, IDAT) or what OUT carries (pHYs, eXIf) is
// damage; a profile libpng rejects (iCCP) is left out, and the run says so.
// Its messages are told as what they mean: memory, a row past what this
// 32-bit host addresses, a critical chunk it does not know, else damage. An Apple CgBI file is refused by name.
//
// libpng reports errors by longjmp: every call that may raise one runs in a
// function of plain data only (PngFile), never across a C++ object's life.
#include "host/fxhost/image/checked.h"
#include "host/fxhost/image/decoder.h"
#include <png.h>
#include <stdio.h>
#include <string.h>

namespace {

// One open of the file by libpng: plain data, safe across its longjmp.
struct PngFile {
    png_structp png;
    png_infop info;
    FileSource *source;
    char error[200];
    char warning[200];          // the last warning, which an error may follow
    char lost[200];             // the first that loses data, or empty
    char profile[200];          // the first about the profile, or empty
    png_uint_32 width, height;
    int bitDepth, colourType, interlace, channels;
    bool trns;
};

void PngError(png_structp png, png_const_charp message)
{
    PngFile *f = (PngFile *)png_get_error_ptr(png);
    snprintf(f->error, sizeof f->error, "%s", message);
    png_longjmp(png, 1);
}

// Whether a chunk's warning loses data: a chunk the host reads, other than a
// second copy of it (the first is kept), a tRNS beside an alpha channel (which
// holds the alpha) and a PLTE that only suggests colours (not a palette image's).
bool LosesData(png_structp png, const PngFile &f, const char *message)
{
    static const char *const kRead[] = {"tRNS: ", "PLTE: ", "IDAT: ", "pHYs: ", "eXIf: "};
    if (strstr(message, "duplicate") || strstr(message, "invalid with alpha channel"))
        return false;
    if (!strncmp(message, "PLTE: ", 6))
        return f.info && png_get_color_type(png, f.info) == PNG_COLOR_TYPE_PALETTE;
    for (const char *chunk : kRead)
        if (!strncmp(message, chunk, 6))
            return true;
    return false;
}

// A chunk past the limit set below is only a warning in a release build of
// libpng, which then allocates it whole, whatever the file holds: refused.
void PngWarning(png_structp png, png_const_charp message)
{
    if (strstr(message, "chunk data is too large"))
        PngError(png, message);
    PngFile *f = (PngFile *)png_get_error_ptr(png);
    if (!strncmp(message, "iCCP: ", 6)) {
        if (!f->profile[0])
            snprintf(f->profile, sizeof f->profile, "%s", message);
        return;
    }
    if (!f->lost[0] && LosesData(png, *f, message))
        snprintf(f->lost, sizeof f->lost, "%s", message);
    snprintf(f->warning, sizeof f->warning, "%s", message);
}

// The data a warning lost, as an error: false.
bool Lost(PngFile *f)
{
    if (!f->lost[0])
        return true;
    snprintf(f->error, sizeof f->error, "%s", f->lost);
    return false;
}

// What libpng could not read, in the host's words.
void Refuse(const PngFile &f, Why why)
{
    const bool memory = !strcmp(f.error, "Out of memory") || strstr(f.error, "out of memory") ||
                        strstr(f.error, "Insufficient memory");
    const bool wide = !strcmp(f.error, "Invalid IHDR data") &&
                      (strstr(f.warning, "too large for this architecture") ||
                       strstr(f.warning, "exceeds user limit"));
    if (memory)
        why.Set(L"is too large to load: libpng has no memory for it");
    else if (wide)
        why.Set(L"is too large: libpng says \"%hs\"", f.warning);
    else if (strstr(f.error, "too many bytes to allocate"))
        why.Set(L"is too large: libpng says \"%hs\"", f.error);
    else if (strstr(f.error, "unhandled critical chunk"))
        why.Set(L"is not supported: libpng says \"%hs\" (a chunk a reader must know)", f.error);
    else
        why.Damaged("libpng", f.error);
}

void PngRead(png_structp png, png_bytep data, size_t length)
{
    PngFile *f = (PngFile *)png_get_io_ptr(png);
    if (f->source->Next(data, length) != length)
        png_error(png, f->source->Failed() ? "the file cannot be read" : "the file ends early");
}

void PngFree(PngFile *f)
{
    if (f->png)
        png_destroy_read_struct(&f->png, f->info ? &f->info : nullptr, nullptr);
    f->png = nullptr;
    f->info = nullptr;
}

// Reads the header and sets the transforms; false with f->error.
bool PngStart(PngFile *f)
{
    f->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, f, PngError, PngWarning);
    if (!f->png) {
        snprintf(f->error, sizeof f->error, "out of memory");
        return false;
    }
    f->info = png_create_info_struct(f->png);
    if (!f->info) {
        snprintf(f->error, sizeof f->error, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(f->png)))
        return false;
    png_set_read_fn(f->png, f, PngRead);
    png_set_user_limits(f->png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(f->png, 64 << 20);
    png_set_option(f->png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_read_info(f->png, f->info);
    f->width = png_get_image_width(f->png, f->info);
    f->height = png_get_image_height(f->png, f->info);
    f->bitDepth = png_get_bit_depth(f->png, f->info);
    f->colourType = png_get_color_type(f->png, f->info);
    f->interlace = png_get_interlace_type(f->png, f->info);
    f->trns = png_get_valid(f->png, f->info, PNG_INFO_tRNS) != 0;
    if (f->colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(f->png);
    } else {
        if (f->colourType == PNG_COLOR_TYPE_GRAY && f->bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(f->png);
        if (f->trns)
            png_set_tRNS_to_alpha(f->png);
        png_set_strip_16(f->png);
    }
    if (f->interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(f->png);
    png_read_update_info(f->png, f->info);
    f->channels = png_get_channels(f->png, f->info);
    return Lost(f);
}

bool PngRow(PngFile *f, png_bytep row)
{
    if (setjmp(png_jmpbuf(f->png)))
        return false;
    png_read_row(f->png, row, nullptr);
    return Lost(f);
}

bool PngImage(PngFile *f, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(f->png)))
        return false;
    png_read_image(f->png, rows);
    return Lost(f);
}

// libpng's rows and the host's: the conversion once a row is read.
class PngDecoder {
public:
    explicit PngDecoder(ByteSource *file) : source_(file)
    {
        memset(&f_, 0, sizeof f_);
        f_.source = &source_;
    }
    ~PngDecoder() { PngFree(&f_); }

    bool Start(Why why)
    {
        PngFree(&f_);
        source_.Seek(0);
        f_.error[0] = f_.warning[0] = f_.lost[0] = f_.profile[0] = '\0';
        if (!PngStart(&f_)) {
            Refuse(f_, why);
            return false;
        }
        return true;
    }

    // The shape, metadata and palette of the file just started.
    void Describe(ImageShape *shape)
    {
        palette_.reset(new BYTE[4 * 256]);
        for (int i = 0; i < 256; i++) {
            BYTE *e = palette_.get() + 4 * i;
            e[0] = e[1] = e[2] = 0, e[3] = 255;
        }
        bool grey = f_.colourType == PNG_COLOR_TYPE_GRAY ||
                    f_.colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
        bool alpha = (f_.colourType & PNG_COLOR_MASK_ALPHA) || f_.trns;
        if (f_.colourType == PNG_COLOR_TYPE_PALETTE) {
            png_colorp colours = nullptr;
            int count = 0;
            png_get_PLTE(f_.png, f_.info, &colours, &count);
            png_bytep trans = nullptr;
            int transCount = 0;
            png_get_tRNS(f_.png, f_.info, &trans, &transCount, nullptr);
            alpha = false;
            for (int i = 0; i < count && i < 256; i++) {
                BYTE *e = palette_.get() + 4 * i;
                e[0] = colours[i].red, e[1] = colours[i].green, e[2] = colours[i].blue;
                e[3] = trans && i < transCount ? trans[i] : 255;
                alpha = alpha || e[3] != 255;
            }
            grey = GreyPalette(palette_.get(), count > 256 ? 256 : (unsigned)count);
        }
        grey_ = grey;
        shape->width = (int)f_.width;
        shape->height = (int)f_.height;
        shape->pixelType = grey ? PT_GREY : PT_RGB;
        shape->alpha = alpha;
        Metadata &m = shape->metadata;
        png_charp name;
        int compression;
        png_bytep profile;
        png_uint_32 length;
        if (png_get_iCCP(f_.png, f_.info, &name, &compression, &profile, &length) && length)
            m.icc.assign(profile, profile + length);
        else if (f_.profile[0])
            DropProfile(&m, (std::string("libpng says \"") + f_.profile + "\"").c_str());
        png_uint_32 exifLength = 0;
        png_bytep exif = nullptr;
        if (png_get_eXIf_1(f_.png, f_.info, &exifLength, &exif) && exif)
            ApplyExif(exif, exifLength, false, &m);
        png_uint_32 x, y;
        int unit;
        if (png_get_pHYs(f_.png, f_.info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER)
            SetResolution(&m, RES_METRE, x, 1, y, 1);
    }

    // One of libpng's rows into the host's pixels and alpha.
    void Convert(const BYTE *s, BYTE *p, BYTE *a) const
    {
        const png_uint_32 w = f_.width;
        if (f_.colourType == PNG_COLOR_TYPE_PALETTE) {
            for (png_uint_32 x = 0; x < w; x++) {
                const BYTE *e = palette_.get() + 4 * s[x];
                if (grey_)
                    p[x] = e[0];
                else
                    p[3 * x] = e[0], p[3 * x + 1] = e[1], p[3 * x + 2] = e[2];
                if (a)
                    a[x] = e[3];
            }
            return;
        }
        const int c = f_.channels, colours = grey_ ? 1 : 3;
        for (png_uint_32 x = 0; x < w; x++, s += c) {
            for (int k = 0; k < colours; k++)
                p[colours * x + k] = s[k];
            if (a)
                a[x] = c > colours ? s[colours] : 255;
        }
    }

    size_t RowBytes() const { return png_get_rowbytes(f_.png, f_.info); }

    FileSource source_;
    PngFile f_;
    std::unique_ptr<BYTE[]> palette_;
    bool grey_ = false;
};

// A file of rows in order.
class PngRows : public SequentialDecoder {
public:
    explicit PngRows(ByteSource *file) : d_(file) {}
    bool Open(ImageShape *shape, Why why)
    {
        if (!d_.Start(why))
            return false;
        d_.Describe(shape);
        row_.reset(new (std::nothrow) BYTE[d_.RowBytes() + 16]);
        if (!row_) {
            why.Set(L"is too large to load: no memory for a row of %d pixels", shape->width);
            return false;
        }
        return Begin(shape->width, PixelSize(shape->pixelType), shape->alpha, why);
    }
    PngDecoder d_;

private:
    bool Rewind(Why why) override { return d_.Start(why); }
    bool Next(BYTE *pixels, BYTE *alpha, Why why) override
    {
        if (!PngRow(&d_.f_, row_.get())) {
            Refuse(d_.f_, why);
            return false;
        }
        d_.Convert(row_.get(), pixels, alpha);
        return true;
    }
    std::unique_ptr<BYTE[]> row_;
};

// An interlaced file: libpng's rows held whole, converted as they are read.
class PngInterlaced : public FormatDecoder {
public:
    explicit PngInterlaced(ByteSource *file) : d_(file) {}
    bool Open(ImageShape *shape, Why why)
    {
        if (!d_.Start(why))
            return false;
        d_.Describe(shape);
        return true;
    }
    bool Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha, Why why) override
    {
        const size_t rowBytes = d_.RowBytes();
        if (!rows_) {
            const png_uint_32 h = d_.f_.height;
            size_t bytes;
            if (CheckedMul(rowBytes, (size_t)h, &bytes))
                rows_.reset(new (std::nothrow) BYTE[bytes]);
            std::unique_ptr<png_bytep[]> pointers(new (std::nothrow) png_bytep[h]);
            if (!rows_ || !pointers) {
                rows_.reset();
                why.Set(L"is too large to load: no memory for %ux%u pixels", d_.f_.width, h);
                return false;
            }
            for (png_uint_32 y = 0; y < h; y++)
                pointers[y] = rows_.get() + rowBytes * y;
            if (!PngImage(&d_.f_, pointers.get())) {
                rows_.reset();
                Refuse(d_.f_, why);
                return false;
            }
        }
        for (int y = 0; y < count; y++)
            d_.Convert(rows_.get() + rowBytes * (top + y), pixels + stride * y,
                       alpha ? alpha + (size_t)d_.f_.width * y : nullptr);
        return true;
    }
    PngDecoder d_;

private:
    std::unique_ptr<BYTE[]> rows_;
};

uint32_t BE32(const BYTE *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// The size an IHDR first states, for the limits even when libpng refuses it;
// false, with why, for Apple's CgBI form (its CgBI chunk comes first).
bool FirstChunk(ByteSource *file, ImageHeader *header, Why why)
{
    BYTE head[24];
    FileSource source(file);
    if (source.ReadAt(0, head, sizeof head) != (long long)sizeof head)
        return true;   // libpng tells what is missing
    if (!memcmp(head + 12, "CgBI", 4)) {
        why.Set(L"is not supported: an Apple CgBI PNG (the iPhone's form, its data without "
                L"zlib's wrapping, its colours BGR) is not read here");
        return false;
    }
    if (!memcmp(head + 12, "IHDR", 4))
        header->width = BE32(head + 16), header->height = BE32(head + 20);
    return true;
}

}   // namespace

std::unique_ptr<FormatDecoder> OpenPng(ByteSource *file, ImageShape *shape, ImageHeader *header,
                                       Why why)
{
    header->kind = ImageHeader::PNG;
    if (!FirstChunk(file, header, why))
        return nullptr;
    // The header alone first: whether the file is interlaced, and its size
    // even when what follows is damaged.
    PngDecoder probe(file);
    const bool started = probe.Start(why);
    if (probe.f_.png && probe.f_.info && png_get_image_width(probe.f_.png, probe.f_.info)) {
        header->width = png_get_image_width(probe.f_.png, probe.f_.info);
        header->height = png_get_image_height(probe.f_.png, probe.f_.info);
        header->bits = png_get_bit_depth(probe.f_.png, probe.f_.info) *
                       png_get_channels(probe.f_.png, probe.f_.info);
    }
    if (!started)
        return nullptr;
    if (probe.f_.interlace != PNG_INTERLACE_NONE) {
        header->held = (unsigned)probe.f_.channels;
        std::unique_ptr<PngInterlaced> d(new PngInterlaced(file));
        if (!d->Open(shape, why))
            return nullptr;
        return d;
    }
    std::unique_ptr<PngRows> d(new PngRows(file));
    if (!d->Open(shape, why))
        return nullptr;
    return d;
}
