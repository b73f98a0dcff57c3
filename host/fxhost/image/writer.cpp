// Image files out: PNG, TIFF and JPEG through our own encoders, BMP through
// WIC's, each through a temporary file renamed into place once complete.
#define INITGUID
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/image/convert.h"
#include "host/fxhost/image/writer.h"
#include "host/fxhost/core/threads.h"
#include "host/fxhost/image/wic.h"
#include "host/fxhost/image/stream.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/encoders.h"
#include <new>
#include <wincodec.h>
#include <wrl/client.h>
#include <wchar.h>

using Microsoft::WRL::ComPtr;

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
        if (!_wcsicmp(dot, k.ext)) {
            *format = k.format;
            return 1;
        }
    return 0;
}

// What a WIC encoder is given: grey stays grey where the format has it; alpha
// goes to PNG and TIFF only.
static RowLayout LayoutFor(OutFormat format, const ImageShape &shape, WICPixelFormatGUID *pixelFormat)
{
    const bool alpha = shape.alpha && (format == OUT_PNG || format == OUT_TIFF);
    const bool grey = shape.pixelType == PT_GREY && !alpha && format != OUT_BMP;
    *pixelFormat = grey    ? GUID_WICPixelFormat8bppGray
                   : alpha ? GUID_WICPixelFormat32bppBGRA
                           : GUID_WICPixelFormat24bppBGR;
    return grey ? ROWS_GREY : alpha ? ROWS_BGRA : ROWS_BGR;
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

// The largest side a JPEG takes, and the most pixel bytes a TIFF's 32-bit
// offsets reach (as tiff_writer.cpp checks).
static const int kJpegMaxSide = 65500;
static const long long kTiffMaxBytes = 0xFEFFFFFFLL;

// PNG, TIFF and JPEG go through our own encoders: the PNG compressed on every
// core, the TIFF in the file's own channel order (grey, R G B, R G B A or
// C M Y K), the JPEG as grey or R G B at its quality. BMP goes through the
// platform's, as rows in its layout.
struct ImageWriter::Encoder {
    TempFile file;
    OutFormat format;
    ImageShape shape;
    // ours
    std::unique_ptr<RowEncoder> rows;
    int channels = 0;
    bool alpha = false;               // the file takes the alpha
    bool packed = false;              // rows are repacked as R, G, B (and A)
    // the platform's
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID ours = {}, wanted = {};
    RowLayout layout = ROWS_BGR;
    bool failed = false;
};

ImageWriter::ImageWriter() {}
ImageWriter::~ImageWriter() {}

static bool OwnEncoder(OutFormat format)
{
    return format == OUT_PNG || format == OUT_TIFF || format == OUT_JPEG;
}

// A write that failed: the platform encoder's code, or the system's reason when
// a write reached the file and failed there (even when the encoder ignored it).
static bool Failed(ImageWriter::Encoder *e, HRESULT hr, wchar_t *why, int whyLength)
{
    e->failed = true;
    if (OwnEncoder(e->format))
        SetWhy(why, whyLength, L"cannot be written");
    else
        SetWhy(why, whyLength, L"cannot be written (0x%08lx)", (unsigned long)hr);
    e->file.Verify(why, whyLength);
    return false;
}

// The JPEG quality of OUT when neither IN (a JPEG) nor --quality gives one.
static const int kDefaultJpegQuality = 92;

static bool BeginOwn(ImageWriter::Encoder *e)
{
    const ImageShape &s = e->shape;
    const bool cmyk = e->format == OUT_TIFF && s.pixelType == PT_CMYK;
    const bool grey = s.pixelType == PT_GREY;
    e->alpha = s.alpha && !cmyk && e->format != OUT_JPEG;
    e->channels = (grey ? 1 : cmyk ? 4 : 3) + (e->alpha ? 1 : 0);
    e->packed = !cmyk && (e->channels != PixelSize(s.pixelType) || s.pixelType == PT_CMYK);
    RawImage shape = {s.width, s.height, e->channels, cmyk, nullptr};
    Metadata metadata = MetadataFor(s, cmyk ? PT_CMYK : grey ? PT_GREY : PT_RGB);
    const int quality = s.metadata.quality > 0 ? s.metadata.quality : kDefaultJpegQuality;
    const int threads = ProcessorCount();
    e->rows.reset(e->format == OUT_PNG ? NewPngEncoder(e->file.Stream(), shape, metadata, threads)
                  : e->format == OUT_JPEG
                      ? NewJpegEncoder(e->file.Stream(), shape, metadata, quality, threads)
                      : NewTiffEncoder(e->file.Stream(), shape, metadata));
    return e->rows != nullptr;
}

static HRESULT BeginWic(ImageWriter::Encoder *e)
{
    e->layout = LayoutFor(e->format, e->shape, &e->ours);
    ComPtr<IPropertyBag2> options;
    e->wanted = e->ours;
    HRESULT hr = WicFactory()->CreateEncoder(GUID_ContainerFormatBmp, NULL, &e->encoder);
    if (SUCCEEDED(hr))
        hr = e->encoder->Initialize(e->file.Stream(), WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr))
        hr = e->encoder->CreateNewFrame(&e->frame, &options);
    if (SUCCEEDED(hr))
        hr = e->frame->Initialize(options.Get());
    if (SUCCEEDED(hr))
        hr = e->frame->SetSize((UINT)e->shape.width, (UINT)e->shape.height);
    if (SUCCEEDED(hr) && e->shape.metadata.hasResolution)
        hr = e->frame->SetResolution(e->shape.metadata.dpiX, e->shape.metadata.dpiY);
    if (SUCCEEDED(hr))
        hr = e->frame->SetPixelFormat(&e->wanted);
    return hr;
}

bool ImageWriter::Begin(const wchar_t *path, OutFormat format, const ImageShape &shape,
                        wchar_t *why, int whyLength)
{
    encoder_.reset(new (std::nothrow) Encoder);
    if (!encoder_) {
        SetWhy(why, whyLength, L"cannot be written: out of memory");
        return false;
    }
    Encoder &e = *encoder_;
    e.format = format;
    e.shape = shape;
    if (format == OUT_JPEG && (shape.width > kJpegMaxSide || shape.height > kJpegMaxSide)) {
        SetWhy(why, whyLength, L"cannot be written: a JPEG holds at most %d pixels a side, "
               L"this image is %dx%d", kJpegMaxSide, shape.width, shape.height);
        return false;
    }
    const int channels = (shape.pixelType == PT_GREY ? 1 : 3) + (shape.alpha ? 1 : 0);
    const double bytes = (double)shape.width * shape.height *
                         (shape.pixelType == PT_CMYK ? 4 : channels);
    if (format == OUT_TIFF && bytes > (double)kTiffMaxBytes) {
        SetWhy(why, whyLength, L"cannot be written: a TIFF holds at most 4 GiB of pixels, this "
               L"image needs %.1f GiB", bytes / (1 << 30));
        return false;
    }
    // A new file with a unique name beside the result; removed unless renamed onto it.
    if (!e.file.Create(path, why, whyLength))
        return false;
    HRESULT hr = OwnEncoder(format) ? (BeginOwn(&e) ? S_OK : E_FAIL) : BeginWic(&e);
    return SUCCEEDED(hr) || Failed(&e, hr, why, whyLength);
}

// Rows in the platform encoder's layout, through a conversion when it wants another.
static HRESULT WriteWicRows(ImageWriter::Encoder *e, const BYTE *rows, UINT stride, int count)
{
    if (e->wanted == e->ours)
        return e->frame->WritePixels((UINT)count, stride, stride * count, (BYTE *)rows);
    ComPtr<IWICBitmap> bitmap;
    ComPtr<IWICBitmapSource> converted;
    HRESULT hr = WicFactory()->CreateBitmapFromMemory((UINT)e->shape.width, (UINT)count, e->ours,
                                                 stride, stride * count, (BYTE *)rows, &bitmap);
    if (SUCCEEDED(hr))
        hr = WICConvertBitmapSource(e->wanted, bitmap.Get(), &converted);
    if (SUCCEEDED(hr))
        hr = e->frame->WriteSource(converted.Get(), NULL);
    return hr;
}

bool ImageWriter::Rows(const BYTE *pixels, size_t stride, const BYTE *alpha, int count,
                       wchar_t *why, int whyLength)
{
    Encoder &e = *encoder_;
    if (e.failed)
        return false;
    const int width = e.shape.width, type = e.shape.pixelType;
    const bool own = OwnEncoder(e.format);
    HRESULT hr = S_OK;
    if (own && !e.packed) {
        hr = e.rows->Rows(pixels, stride, count) ? S_OK : E_FAIL;
    } else {
        // Repacked a few megabytes at a time.
        const size_t line = own ? (size_t)width * e.channels : LayoutStride(width, e.layout);
        int band = (int)(kCopyBytes / line);
        band = band < 1 ? 1 : band > count ? count : band;
        Bytes packed = AllocateBytes(line * band);
        if (!packed) {
            SetWhy(why, whyLength, L"cannot be written: out of memory");
            e.failed = true;
            return false;
        }
        for (int y = 0; y < count && SUCCEEDED(hr); y += band) {
            const int n = band < count - y ? band : count - y;
            const BYTE *from = pixels + (size_t)y * stride;
            const BYTE *a = alpha && (own ? e.alpha : e.shape.alpha) ? alpha + (size_t)y * width
                                                                     : nullptr;
            if (own) {
                for (int r = 0; r < n; r++)
                    PackSamples(type, from + (size_t)r * stride,
                                a ? a + (size_t)r * width : nullptr, width, e.channels,
                                packed.get() + (size_t)r * line);
                hr = e.rows->Rows(packed.get(), line, n) ? S_OK : E_FAIL;
            } else {
                RowsInLayout(type, from, stride, a, width, n, e.layout, packed.get(), (UINT)line);
                hr = WriteWicRows(&e, packed.get(), (UINT)line, n);
            }
        }
    }
    if (FAILED(hr))
        return Failed(&e, hr, why, whyLength);
    return true;
}

static HRESULT FinishWic(ImageWriter::Encoder *e)
{
    HRESULT hr = e->frame->Commit();
    if (SUCCEEDED(hr))
        hr = e->encoder->Commit();
    e->frame.Reset();
    e->encoder.Reset();
    // The header's pixels a metre as IN says them, or 0 for none.
    unsigned xy[2] = {0, 0};
    ResolutionInMetres(e->shape.metadata, &xy[0], &xy[1]);
    BYTE pels[8];
    for (int i = 0; i < 8; i++)
        pels[i] = (BYTE)(xy[i / 4] >> (8 * (i % 4)));
    LARGE_INTEGER at, end = {};
    at.QuadPart = 38;
    if (SUCCEEDED(hr))
        hr = e->file.Stream()->Seek(at, STREAM_SEEK_SET, NULL);
    if (SUCCEEDED(hr) && !WriteAll(e->file.Stream(), pels, 8))
        hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = e->file.Stream()->Seek(end, STREAM_SEEK_END, NULL);
    return hr;
}

bool ImageWriter::Complete(wchar_t *why, int whyLength)
{
    Encoder &e = *encoder_;
    if (e.failed)
        return false;
    const bool own = OwnEncoder(e.format);
    HRESULT hr = own ? (e.rows->Finish() ? S_OK : E_FAIL) : FinishWic(&e);
    if (FAILED(hr))
        return Failed(&e, hr, why, whyLength);
    return true;
}

bool ImageWriter::Commit(wchar_t *why, int whyLength)
{
    return !encoder_->failed && encoder_->file.Commit(why, whyLength);
}

bool ImageWriter::Finish(wchar_t *why, int whyLength)
{
    return Complete(why, whyLength) && Commit(why, whyLength);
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

int SaveImageFile(const wchar_t *path, OutFormat format, const Image &image, wchar_t *why,
                  int whyLength)
{
    ImageShape shape = ShapeOf(image);
    ImageWriter writer;
    return writer.Begin(path, format, shape, why, whyLength) &&
           writer.Rows(image.pixels.get(), image.RowBytes(), image.alpha.get(), image.height, why,
                       whyLength) &&
           writer.Finish(why, whyLength);
}
