// Image files in, each format through its own decoder (decoder.h): PNG by
// libpng, JPEG by libjpeg-turbo, TIFF by libtiff, GIF by giflib, BMP by our
// own parser. A grey file becomes pixel type 0, a CMYK one type 4 and anything
// else type 3 (R, G, B); an alpha channel is kept apart.
#include "host/fxhost/image/decoder.h"
#include "host/fxhost/image/reader.h"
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
std::unique_ptr<FormatDecoder> OpenFile(ByteSource *file, ImageShape *shape,
                                        ImageHeader *header, Why why)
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

// The open file's decoder.
struct ImageDecoder::Decoder {
    ImageHeader header;
    std::unique_ptr<FormatDecoder> format;
};

ImageDecoder::ImageDecoder() {}
ImageDecoder::~ImageDecoder() {}

void ImageDecoder::Close()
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

bool ImageDecoder::Open(ByteSource *file, const OutFormat *bandedTo, Why why)
{
    header_ = ImageHeader();
    decoder_.reset(new (std::nothrow) Decoder);
    shape_ = ImageShape();
    if (!decoder_) {
        why.Set(L"cannot be read: out of memory");
        return false;
    }
    Decoder &d = *decoder_;
    // A decoder that fails without a word still leaves a reason, never what
    // the buffer held before.
    why.Set(L"cannot be read");
    d.format = OpenFile(file, &shape_, &d.header, why);
    header_ = d.header;
    // A size past the limit is told whatever else is wrong, before anything is held.
    const long long limit = ImagePixelLimit(d.header, bandedTo);
    if ((long long)d.header.width * d.header.height > limit) {
        TellTooLarge(d.header.width, d.header.height, limit, why);
        d.format.reset();
    }
    if (!d.format) {
        decoder_.reset();
        return false;
    }
    if (shape_.width <= 0 || shape_.height <= 0) {
        why.Set(L"has no pixels (%dx%d)", shape_.width, shape_.height);
        decoder_.reset();
        return false;
    }
    const Metadata &m = shape_.metadata;
    shape_.dpiX = m.hasResolution ? m.dpiX : 96.0;
    shape_.dpiY = m.hasResolution ? m.dpiY : 96.0;
    return true;
}

bool ImageDecoder::Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha, Why why)
{
    if (!decoder_ || !decoder_->format) {
        why.Set(L"cannot be read: the file is closed");
        return false;
    }
    if (top < 0 || count < 0 || top + count > shape_.height) {
        why.Set(L"cannot be read: rows %d to %d lie outside the image", top, top + count - 1);
        return false;
    }
    return decoder_->format->Read(top, count, pixels, stride, shape_.alpha ? alpha : nullptr,
                                  why);
}

bool ReadImage(ByteSource *file, Image *image, Why why)
{
    *image = Image();
    ImageDecoder reader;
    if (!reader.Open(file, nullptr, why))
        return false;
    const ImageShape &shape = reader.Shape();
    if (!ImageAllocate(image, shape.pixelType, shape.width, shape.height, shape.alpha)) {
        why.Set(L"is too large to load: no memory for %dx%d pixels", shape.width, shape.height);
        return false;
    }
    image->dpiX = shape.dpiX;
    image->dpiY = shape.dpiY;
    image->metadata = shape.metadata;
    if (!reader.Read(0, shape.height, image->pixels.get(), image->RowBytes(), image->alpha.get(),
                     why)) {
        *image = Image();
        return false;
    }
    return true;
}

void ReadMetadata(ByteSource *file, Metadata *metadata, ImageHeader *header)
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
