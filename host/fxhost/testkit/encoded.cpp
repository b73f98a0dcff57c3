// Encoded files in memory for the tests.
#include "host/fxhost/testkit/encoded.h"
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <memory>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

TestStream *MemoryStream()
{
    return new TestStream;
}

bool StreamBytes(TestStream *stream, std::vector<BYTE> *bytes)
{
    *bytes = stream->Data();
    return !stream->Failed();
}

static bool WriteWhole(RowEncoder *encoder, const RawImage &image)
{
    std::unique_ptr<RowEncoder> owned(encoder);
    return owned && owned->Rows(image.rows, (size_t)image.width * image.channels, image.height) &&
           owned->Finish();
}

bool WritePngFile(ByteSink *out, const RawImage &image, const Metadata &metadata, int threads)
{
    return WriteWhole(NewPngEncoder(out, image.Shape(), metadata, threads), image);
}

bool WriteTiffFile(ByteSink *out, const RawImage &image, const Metadata &metadata)
{
    return WriteWhole(NewTiffEncoder(out, image.Shape(), metadata), image);
}

// ---- decoded again by the libraries ----

namespace {

struct Memory {
    const std::vector<BYTE> *bytes;
    size_t at;
};

void ReadPng(png_structp png, png_bytep into, png_size_t length)
{
    Memory *m = (Memory *)png_get_io_ptr(png);
    if (m->at + length > m->bytes->size())
        png_error(png, "past the end");
    memcpy(into, m->bytes->data() + m->at, length);
    m->at += length;
}

tmsize_t TiffRead(thandle_t h, void *into, tmsize_t size)
{
    Memory *m = (Memory *)h;
    size_t n = m->at < m->bytes->size() ? m->bytes->size() - m->at : 0;
    n = n < (size_t)size ? n : (size_t)size;
    memcpy(into, m->bytes->data() + m->at, n);
    m->at += n;
    return (tmsize_t)n;
}

tmsize_t TiffWrite(thandle_t, void *, tmsize_t)
{
    return -1;
}

toff_t TiffSeek(thandle_t h, toff_t offset, int whence)
{
    Memory *m = (Memory *)h;
    m->at = whence == SEEK_SET   ? (size_t)offset
            : whence == SEEK_CUR ? m->at + (size_t)offset
                                 : m->bytes->size() + (size_t)offset;
    return m->at;
}

int TiffClose(thandle_t)
{
    return 0;
}

toff_t TiffSize(thandle_t h)
{
    return ((Memory *)h)->bytes->size();
}

int TiffMap(thandle_t, void **, toff_t *)
{
    return 0;
}

void TiffUnmap(thandle_t, void *, toff_t) {}

// The fraction a TIFF stores for a RATIONAL tag of one value, from its bytes.
bool TiffRational(const std::vector<BYTE> &f, unsigned tag, unsigned *num, unsigned *den)
{
    if (f.size() < 8 || f[0] != 'I')
        return false;
    auto le16 = [&](size_t at) { return at + 2 <= f.size() ? f[at] | f[at + 1] << 8 : 0; };
    auto le32 = [&](size_t at) {
        return at + 4 <= f.size() ? (unsigned)(le16(at) | le16(at + 2) << 16) : 0u;
    };
    const unsigned ifd = le32(4), count = le16(ifd);
    for (unsigned i = 0; i < count; i++) {
        const size_t e = ifd + 2 + 12 * i;
        if (le16(e) == (int)tag && le16(e + 2) == 5 && le32(e + 4) == 1) {
            *num = le32(le32(e + 8));
            *den = le32(le32(e + 8) + 4);
            return true;
        }
    }
    return false;
}

struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf back;
};

void JpegFailed(j_common_ptr cinfo)
{
    longjmp(((JpegErrors *)cinfo->err)->back, 1);
}

}   // namespace

bool DecodePng(const std::vector<BYTE> &file, Decoded *d)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    if (!info)
        return false;
    Memory m = {&file, 0};
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, NULL);
        return false;
    }
    png_set_read_fn(png, &m, ReadPng);
    png_read_info(png, info);
    // 8-bit files as stored; others expanded to 8 bits (palettes to RGB, a
    // tRNS key to alpha), 16 bits cut to their high byte.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    d->width = (int)png_get_image_width(png, info);
    d->height = (int)png_get_image_height(png, info);
    d->channels = png_get_channels(png, info);
    png_uint_32 x, y;
    int unit;
    if (png_get_pHYs(png, info, &x, &y, &unit)) {
        d->xNum = x, d->yNum = y, d->xDen = d->yDen = 1;
        d->unit = unit;
    }
    d->samples.resize((size_t)d->width * d->height * d->channels);
    for (int r = 0; r < d->height; r++)
        rows.push_back(&d->samples[(size_t)r * d->width * d->channels]);
    png_read_image(png, rows.data());
    png_read_end(png, NULL);
    png_destroy_read_struct(&png, &info, NULL);
    return true;
}

bool DecodeTiff(const std::vector<BYTE> &file, Decoded *d)
{
    Memory m = {&file, 0};
    TIFF *tiff = TIFFClientOpen("decoded", "rm", (thandle_t)&m, TiffRead, TiffWrite, TiffSeek,
                                TiffClose, TiffSize, TiffMap, TiffUnmap);
    if (!tiff)
        return false;
    uint32_t w = 0, h = 0;
    uint16_t spp = 0, bits = 0, planar = 0, photometric = 0, unit = 0, ink = 0, extras = 0;
    uint16_t *extra = nullptr;
    bool ok = TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w) &&
              TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h) &&
              TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &spp) &&
              TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits) &&
              TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar) &&
              TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) && bits == 8 &&
              planar == PLANARCONFIG_CONTIG;
    if (ok) {
        d->width = (int)w, d->height = (int)h, d->channels = spp;
        d->photometric = photometric;
        if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extras, &extra) && extras == 1)
            d->extraSample = extra[0];
        if (TIFFGetField(tiff, TIFFTAG_INKSET, &ink))
            d->inkSet = ink;
        if (TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit))
            d->unit = unit;
        TiffRational(file, TIFFTAG_XRESOLUTION, &d->xNum, &d->xDen);
        TiffRational(file, TIFFTAG_YRESOLUTION, &d->yNum, &d->yDen);
        const size_t line = (size_t)w * spp;
        d->samples.resize(line * h);
        for (uint32_t y = 0; y < h && ok; y++)
            ok = TIFFReadScanline(tiff, &d->samples[y * line], y, 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

bool DecodeBmp(const std::vector<BYTE> &f, Decoded *d)
{
    // An uncompressed BMP of 24 or 32 bits (B, G, R and a byte unused), rows
    // padded to four bytes, bottom row first unless its height is negative.
    auto le = [&](size_t at, int n) {
        unsigned v = 0;
        for (int i = n - 1; i >= 0; i--)
            v = v << 8 | (at + i < f.size() ? f[at + i] : 0);
        return v;
    };
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M')
        return false;
    const unsigned at = le(10, 4), header = le(14, 4), bits = le(28, 2), compression = le(30, 4);
    const int width = (int)le(18, 4), height = (int)le(22, 4);
    if (header < 40 || (bits != 24 && bits != 32) || compression != 0 || width <= 0 || !height)
        return false;
    const int rows = height < 0 ? -height : height, bytes = (int)bits / 8;
    const size_t stride = ((size_t)width * bytes + 3) & ~(size_t)3;
    if (at + stride * rows > f.size())
        return false;
    d->width = width, d->height = rows, d->channels = 3;
    const unsigned x = le(38, 4), y = le(42, 4);
    if (x || y)
        d->xNum = x, d->yNum = y, d->xDen = d->yDen = 1, d->unit = 1;
    d->samples.resize((size_t)width * rows * 3);
    for (int r = 0; r < rows; r++) {
        const BYTE *row = &f[at + stride * (height < 0 ? r : rows - 1 - r)];
        for (int i = 0; i < width; i++) {
            BYTE *to = &d->samples[((size_t)r * width + i) * 3];
            to[0] = row[i * bytes + 2];
            to[1] = row[i * bytes + 1];
            to[2] = row[i * bytes];
        }
    }
    return true;
}

bool DecodeFile(const std::vector<BYTE> &f, Decoded *d)
{
    if (f.size() >= 8 && !memcmp(f.data(), "\x89PNG", 4))
        return DecodePng(f, d);
    if (f.size() >= 4 && (!memcmp(f.data(), "II*", 4) || !memcmp(f.data(), "MM\0*", 4)))
        return DecodeTiff(f, d);
    if (f.size() >= 2 && f[0] == 0xFF && f[1] == 0xD8)
        return DecodeJpeg(f, d);
    return DecodeBmp(f, d);
}

bool DecodeJpeg(const std::vector<BYTE> &file, Decoded *d)
{
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFailed;
    jpeg_create_decompress(&cinfo);
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_mem_src(&cinfo, file.data(), (unsigned long)file.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    d->width = (int)cinfo.output_width;
    d->height = (int)cinfo.output_height;
    d->channels = cinfo.output_components;
    if (cinfo.saw_JFIF_marker) {
        d->unit = cinfo.density_unit;
        d->xNum = cinfo.X_density, d->yNum = cinfo.Y_density, d->xDen = d->yDen = 1;
    }
    const size_t line = (size_t)d->width * d->channels;
    d->samples.resize(line * d->height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &d->samples[cinfo.output_scanline * line];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}
