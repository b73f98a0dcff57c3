// Image files out: each format through its encoder, which takes the rows a
// band at a time, into a byte sink.
#include "host/fxhost/image/convert.h"
#include "host/fxhost/image/writer.h"
#include <thread>
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/encoders.h"
#include <new>
#include <string>
#include <wchar.h>
#include <wctype.h>

int OutFormatFromName(const wchar_t *path, OutFormat *format)
{
    // The extension before any trailing dots and blanks, which Linux names keep.
    std::wstring name = path;
    while (!name.empty() && (name.back() == L'.' || name.back() == L' '))
        name.pop_back();
    const wchar_t *dot = wcsrchr(name.c_str(), L'.');
    const wchar_t *slash = wcsrchr(name.c_str(), L'\\');
    if (!dot || (slash && slash > dot))
        return 0;
    static const struct {
        const wchar_t *ext;
        OutFormat format;
    } known[] = {
        {L".png", OUT_PNG},  {L".tif", OUT_TIFF}, {L".tiff", OUT_TIFF},
        {L".bmp", OUT_BMP},  {L".jpg", OUT_JPEG}, {L".jpeg", OUT_JPEG},
    };
    for (const auto &k : known)
        if (SameWords(dot, k.ext)) {
            *format = k.format;
            return 1;
        }
    return 0;
}

// What OUT carries beyond its pixels: the resolution, the orientation (1, the
// upright default, needs no tag), and the colour profile when it describes the
// colours written (grey, RGB or CMYK).
static Metadata MetadataFor(const ImageShape &shape, int writtenType)
{
    Metadata m = shape.metadata;
    m.orientation = m.orientation > 1 ? m.orientation : 0;
    if (ProfileColours(m.icc) != writtenType)
        m.icc.clear();
    return m;
}

// Every format through an encoder of rows: PNG, TIFF and JPEG in the file's
// own channel order (grey, R G B, R G B A or C M Y K; JPEG grey or R G B),
// BMP as R G B. Rows in another order are repacked a few megabytes at a time.
struct ImageEncoder::Encoder {
    ByteSink *file;
    OutFormat format;
    ImageShape shape;
    std::unique_ptr<RowEncoder> rows;
    int channels = 0;
    bool alpha = false;               // the file takes the alpha
    bool packed = false;              // rows are repacked as R, G, B (and A)
    bool failed = false;
};

ImageEncoder::ImageEncoder() {}
ImageEncoder::~ImageEncoder() {}

// A library's words as a reason: one space between words, no full stop.
static std::wstring OneSpaced(const std::wstring &words)
{
    std::wstring out;
    for (wchar_t c : words) {
        const bool space = iswspace(c) != 0;
        if (space && (out.empty() || out.back() == L' '))
            continue;
        out += space ? L' ' : c;
    }
    while (!out.empty() && (out.back() == L' ' || out.back() == L'.'))
        out.pop_back();
    return out;
}

// A write that failed: the system's reason when a write reached the file and
// failed there (a full disk), else the encoder's own words where it gave any.
static bool WriteFailed(ImageEncoder::Encoder *e, const std::wstring &reason, Why why)
{
    e->failed = true;
    const std::wstring words = OneSpaced(reason);
    if (words.empty())
        why.Set(L"cannot be written");
    else
        why.Set(L"cannot be written: %ls", words.c_str());
    e->file->Check(why);
    return false;
}

// Rows repacked for an encoder at a time.
static const size_t kPackBytes = 4 << 20;

// The JPEG quality of OUT when neither IN (a JPEG) nor --quality gives one.
static const int kDefaultJpegQuality = 92;

static RowEncoder *NewEncoder(ImageEncoder::Encoder *e, std::wstring *reason)
{
    const ImageShape &s = e->shape;
    const bool cmyk = e->format == OUT_TIFF && s.pixelType == PT_CMYK;
    const bool grey = s.pixelType == PT_GREY && e->format != OUT_BMP;
    e->alpha = s.alpha && (e->format == OUT_PNG || e->format == OUT_TIFF);
    e->channels = (grey ? 1 : cmyk ? 4 : 3) + (e->alpha ? 1 : 0);
    e->packed = cmyk ? e->alpha
                     : e->channels != PixelSize(s.pixelType) || s.pixelType == PT_CMYK;
    const EncoderShape shape = {s.width, s.height, e->channels, cmyk};
    const Metadata metadata = MetadataFor(s, cmyk ? PT_CMYK : grey ? PT_GREY : PT_RGB);
    ByteSink *out = e->file;
    switch (e->format) {
    case OUT_PNG: return NewPngEncoder(out, shape, metadata, (int)std::thread::hardware_concurrency(), reason);
    case OUT_TIFF: return NewTiffEncoder(out, shape, metadata, reason);
    case OUT_JPEG:
        return NewJpegEncoder(out, shape, metadata,
                              s.metadata.quality > 0 ? s.metadata.quality : kDefaultJpegQuality,
                              reason);
    case OUT_BMP: return NewBmpEncoder(out, shape, metadata);
    }
    return nullptr;
}

// What a format cannot hold, with the image's size and the limit; false when
// the image fits.
bool OutTooLarge(OutFormat format, const ImageShape &shape, Why why)
{
    const double GiB = 1 << 30;
    if (format == OUT_JPEG && (shape.width > kJpegMaxSide || shape.height > kJpegMaxSide)) {
        why.Set(L"cannot be written: a JPEG holds at most %d pixels a side, "
               L"this image is %dx%d", kJpegMaxSide, shape.width, shape.height);
        return true;
    }
    const int channels = (shape.pixelType == PT_GREY ? 1 : 3) + (shape.alpha ? 1 : 0);
    const double bytes = (double)shape.width * shape.height *
                         (shape.pixelType == PT_CMYK ? 4 + shape.alpha : channels);
    if (format == OUT_TIFF && bytes > (double)kTiffMaxBytes) {
        why.Set(L"cannot be written: a TIFF holds at most %.1f GiB of pixels, "
               L"this image of %dx%d needs %.1f GiB", kTiffMaxBytes / GiB, shape.width,
               shape.height, bytes / GiB);
        return true;
    }
    const double bmp = (double)BmpFileBytes(shape.width, shape.height);
    if (format == OUT_BMP && bmp > (double)kBmpMaxBytes) {
        why.Set(L"cannot be written: a BMP holds at most %.1f GiB, this image "
               L"of %dx%d needs %.1f GiB", kBmpMaxBytes / GiB, shape.width, shape.height,
               bmp / GiB);
        return true;
    }
    return false;
}

bool ImageEncoder::Begin(ByteSink *out, OutFormat format, const ImageShape &shape, Why why)
{
    encoder_.reset(new (std::nothrow) Encoder);
    if (!encoder_) {
        why.Set(L"cannot be written: out of memory");
        return false;
    }
    Encoder &e = *encoder_;
    e.file = out;
    e.format = format;
    e.shape = shape;
    if (OutTooLarge(format, shape, why)) {
        e.failed = true;
        return false;
    }
    std::wstring reason;
    e.rows.reset(NewEncoder(&e, &reason));
    return e.rows || WriteFailed(&e, reason, why);
}

bool ImageEncoder::Failed() const
{
    return !encoder_ || encoder_->failed;
}

bool ImageEncoder::Rows(const BYTE *pixels, size_t stride, const BYTE *alpha, int count, Why why)
{
    Encoder &e = *encoder_;
    if (e.failed)
        return false;
    const int width = e.shape.width, type = e.shape.pixelType;
    bool ok = true;
    if (!e.packed) {
        ok = e.rows->Rows(pixels, stride, count);
    } else {
        // Repacked a few megabytes at a time.
        const size_t line = (size_t)width * e.channels;
        int band = (int)(kPackBytes / line);
        band = band < 1 ? 1 : band > count ? count : band;
        Bytes packed = AllocateBytes(line * band);
        if (!packed) {
            why.Set(L"cannot be written: out of memory");
            e.failed = true;
            return false;
        }
        for (int y = 0; y < count && ok; y += band) {
            const int n = band < count - y ? band : count - y;
            const BYTE *from = pixels + (size_t)y * stride;
            const BYTE *a = alpha && e.alpha ? alpha + (size_t)y * width : nullptr;
            for (int r = 0; r < n; r++)
                PackSamples(type, from + (size_t)r * stride, a ? a + (size_t)r * width : nullptr,
                            width, e.channels, packed.get() + (size_t)r * line);
            ok = e.rows->Rows(packed.get(), line, n);
        }
    }
    return ok || WriteFailed(&e, e.rows->Reason(), why);
}

void ImageEncoder::Ready()
{
    if (encoder_ && encoder_->rows && !encoder_->failed)
        encoder_->rows->Ready();
}

bool ImageEncoder::Complete(Why why)
{
    Encoder &e = *encoder_;
    if (e.failed)
        return false;
    return e.rows->Finish() || WriteFailed(&e, e.rows->Reason(), why);
}

ImageShape ShapeOf(const Image &image)
{
    ImageShape shape;
    shape.width = image.width;
    shape.height = image.height;
    shape.pixelType = image.pixelType;
    shape.alpha = image.alpha != nullptr;
    shape.dpiX = image.dpiX;
    shape.dpiY = image.dpiY;
    shape.metadata = image.metadata;
    return shape;
}

bool SaveImage(ByteSink *out, OutFormat format, const Image &image, Why why)
{
    ImageEncoder writer;
    return writer.Begin(out, format, ShapeOf(image), why) &&
           writer.Rows(image.pixels.get(), image.RowBytes(), image.alpha.get(), image.height,
                       why) &&
           writer.Complete(why);
}
