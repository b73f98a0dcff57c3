// Image files in, each format through its own decoder (decoder.h): PNG by
// libpng, JPEG by libjpeg-turbo, TIFF by libtiff, GIF by giflib, BMP by our
// own parser. A grey file becomes pixel type 0, a CMYK one type 4 and anything
// else type 3 (R, G, B); an alpha channel is kept apart.
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/image/decoder.h"
#include "host/fxhost/image/reader.h"
#include "host/fxhost/image/stream.h"
#include <new>
#include <string.h>

namespace {

// The format a file's first bytes name.
ImageHeader::Kind KindOf(const BYTE *head, long long got)
{
    static const struct {
        const char *bytes;
        long long length;
        ImageHeader::Kind kind;
    } kSignatures[] = {
        {"\x89PNG\r\n\x1a\n", 8, ImageHeader::PNG}, {"\xff\xd8\xff", 3, ImageHeader::JPEG},
        {"BM", 2, ImageHeader::BMP},                {"II*\0", 4, ImageHeader::TIFF},
        {"MM\0*", 4, ImageHeader::TIFF},            {"II+\0", 4, ImageHeader::TIFF},
        {"MM\0+", 4, ImageHeader::TIFF},            {"GIF87a", 6, ImageHeader::GIF},
        {"GIF89a", 6, ImageHeader::GIF},
        // A PNG whose line ends a text transfer changed: libpng tells the damage.
        {"\x89PNG", 4, ImageHeader::PNG},
    };
    for (const auto &s : kSignatures)
        if (got >= s.length && !memcmp(head, s.bytes, (size_t)s.length))
            return s.kind;
    return ImageHeader::UNKNOWN;
}

OpenDecoder OpenerOf(ImageHeader::Kind kind)
{
    switch (kind) {
    case ImageHeader::PNG: return OpenPng;
    case ImageHeader::JPEG: return OpenJpeg;
    case ImageHeader::TIFF: return OpenTiff;
    case ImageHeader::BMP: return OpenBmp;
    case ImageHeader::GIF: return OpenGif;
    default: return nullptr;
    }
}

// The decoder for an open file, its shape and header; null with why.
std::unique_ptr<FormatDecoder> OpenFile(HANDLE file, ImageShape *shape, ImageHeader *header,
                                        Why why)
{
    BYTE head[8] = {0};
    FileSource source(file);
    const long long got = source.ReadAt(0, head, sizeof head);
    header->kind = KindOf(head, got);
    OpenDecoder open = OpenerOf(header->kind);
    if (!open) {
        why.Set(L"is not an image file this host reads (PNG, JPEG, TIFF, BMP, GIF)");
        return nullptr;
    }
    return open(file, shape, header, why);
}

// The size against the limit, in whole pixels and megapixels.
void TellTooLarge(unsigned width, unsigned height, long long limit, Why why)
{
    why.Set(L"is %ux%u pixels (%.1f megapixels), too large: this host takes at most %.1f "
            L"megapixels here (engrave --help tells the limits)",
            width, height, (double)width * height / 1e6, (double)limit / 1e6);
}

}   // namespace

// The open file and its decoder.
struct ImageReader::Decoder {
    FileHandle file;
    ImageHeader header;
    std::unique_ptr<FormatDecoder> format;
};

ImageReader::ImageReader() {}
ImageReader::~ImageReader() {}

void ImageReader::Close()
{
    decoder_.reset();
}

const long long kHeldBytes = 1200LL << 20;
const long long kBandedMaxPixels = 2000000000;

long long ImagePixelLimit(const ImageHeader &in, const OutFormat *bandedTo)
{
    if (!bandedTo)
        return kMaxPixels;
    // What holds the whole image beside the bands: a decoder that cannot
    // stream (interlaced PNG, a JPEG of several scans, GIF, RLE BMP). Every
    // encoder streams; BMP's writes each band where it lies in the file.
    const long long held = in.held;
    return held && kHeldBytes / held < kBandedMaxPixels ? kHeldBytes / held : kBandedMaxPixels;
}

bool ImageReader::Open(const wchar_t *path, const OutFormat *bandedTo, wchar_t *why,
                       int whyLength)
{
    decoder_.reset(new (std::nothrow) Decoder);
    shape_ = ImageShape();
    if (!decoder_) {
        SetWhy(why, whyLength, L"cannot be read: out of memory");
        return false;
    }
    Decoder &d = *decoder_;
    // A pipe, a device or a folder says what it is; a pipe is never waited on.
    HANDLE opened = OpenForReading(path, why, whyLength);
    if (opened == INVALID_HANDLE_VALUE)
        return false;
    d.file.reset(opened);
    d.format = OpenFile(opened, &shape_, &d.header, Why{why, whyLength});
    // A size past the limit is told whatever else is wrong, before anything is held.
    const long long limit = ImagePixelLimit(d.header, bandedTo);
    if ((long long)d.header.width * d.header.height > limit) {
        TellTooLarge(d.header.width, d.header.height, limit, Why{why, whyLength});
        d.format.reset();
    }
    if (!d.format) {
        decoder_.reset();
        return false;
    }
    if (shape_.width <= 0 || shape_.height <= 0) {
        SetWhy(why, whyLength, L"has no pixels (%dx%d)", shape_.width, shape_.height);
        decoder_.reset();
        return false;
    }
    const Metadata &m = shape_.metadata;
    shape_.dpiX = m.hasResolution ? m.dpiX : 96.0;
    shape_.dpiY = m.hasResolution ? m.dpiY : 96.0;
    return true;
}

bool ImageReader::Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha,
                       wchar_t *why, int whyLength)
{
    if (!decoder_ || !decoder_->format) {
        SetWhy(why, whyLength, L"cannot be read: the file is closed");
        return false;
    }
    if (top < 0 || count < 0 || top + count > shape_.height) {
        SetWhy(why, whyLength, L"cannot be read: rows %d to %d lie outside the image", top,
               top + count - 1);
        return false;
    }
    return decoder_->format->Read(top, count, pixels, stride, shape_.alpha ? alpha : nullptr,
                                  Why{why, whyLength});
}

int LoadImageFile(const wchar_t *path, Image *image, wchar_t *why, int whyLength)
{
    *image = Image();
    ImageReader reader;
    if (!reader.Open(path, nullptr, why, whyLength))
        return 0;
    const ImageShape &shape = reader.Shape();
    if (!ImageAllocate(image, shape.pixelType, shape.width, shape.height, shape.alpha)) {
        SetWhy(why, whyLength, L"is too large to load: no memory for %dx%d pixels", shape.width,
               shape.height);
        return 0;
    }
    image->dpiX = shape.dpiX;
    image->dpiY = shape.dpiY;
    image->metadata = shape.metadata;
    if (!reader.Read(0, shape.height, image->pixels.get(), image->RowBytes(), image->alpha.get(),
                     why, whyLength)) {
        *image = Image();
        return 0;
    }
    return 1;
}

void ReadMetadata(HANDLE file, Metadata *metadata, ImageHeader *header)
{
    ImageShape shape;
    ImageHeader unused;
    if (!header)
        header = &unused;
    *header = ImageHeader();
    wchar_t why[256];
    OpenFile(file, &shape, header, Why{why, 256});
    *metadata = shape.metadata;
}

std::vector<std::wstring> ReadableExtensions()
{
    return {L".png", L".jpg", L".jpeg", L".jpe", L".jfif", L".tif", L".tiff", L".bmp", L".dib",
            L".gif"};
}
