// Image files in and out through WIC. A grey file becomes pixel type 0, a CMYK
// one type 4 and anything else type 3 (R, G, B); an alpha channel is kept apart.
// CMYK TIFF files are written here by hand, since WIC encoders may fall back to RGB.
#define INITGUID
#include "host/fxhost/fxhost.h"
#include "host/fxhost/hostio.h"
#include <wincodec.h>
#include <wrl/client.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

using Microsoft::WRL::ComPtr;

// The imaging factory of each thread that started WIC; a plain pointer, so
// that no thread's exit runs a destructor (Imaging releases it).
static thread_local IWICImagingFactory *factory;

int Imaging::Start(wchar_t *why, int whyLength)
{
    HRESULT hr = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) {
        SetWhy(why, whyLength, L"COM cannot start (0x%08lx)", (unsigned long)hr);
        return 0;
    }
    comStarted = SUCCEEDED(hr);
    hr = CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER,
                          IID_IWICImagingFactory, (void **)&factory);
    if (FAILED(hr)) {
        SetWhy(why, whyLength, L"the imaging component is missing (0x%08lx)", (unsigned long)hr);
        return 0;
    }
    return 1;
}

Imaging::~Imaging()
{
    if (factory)
        factory->Release();
    factory = NULL;
    if (comStarted)
        CoUninitialize();
}

// ---- reading ----

// Formats the platform converts for us, and what they become: the rarer
// layouts and palettes. Everything NativeFormat knows is read as it is.
static bool IsGreyFormat(const GUID &f)
{
    return f == GUID_WICPixelFormatBlackWhite || f == GUID_WICPixelFormat2bppGray ||
           f == GUID_WICPixelFormat4bppGray || f == GUID_WICPixelFormat8bppGray ||
           f == GUID_WICPixelFormat16bppGray;
}

static bool IsCMYKFormat(const GUID &f)
{
    return f == GUID_WICPixelFormat32bppCMYK || f == GUID_WICPixelFormat64bppCMYK;
}

static bool HasAlpha(const GUID &f)
{
    return f == GUID_WICPixelFormat32bppBGRA || f == GUID_WICPixelFormat32bppRGBA ||
           f == GUID_WICPixelFormat32bppPBGRA || f == GUID_WICPixelFormat64bppRGBA ||
           f == GUID_WICPixelFormat64bppBGRA || f == GUID_WICPixelFormat64bppPRGBA;
}

// Whether a palette image uses transparency or only grey entries.
static void InspectPalette(IWICBitmapFrameDecode *frame, bool *grey, bool *alpha)
{
    *grey = false;
    *alpha = false;
    ComPtr<IWICPalette> palette;
    if (FAILED(factory->CreatePalette(&palette)))
        return;
    if (SUCCEEDED(frame->CopyPalette(palette.Get()))) {
        BOOL isGrey = FALSE, hasAlpha = FALSE;
        palette->IsGrayscale(&isGrey);
        palette->HasAlpha(&hasAlpha);
        *grey = isGrey != FALSE;
        *alpha = hasAlpha != FALSE;
    }
}

// The host's pixel type for a frame the platform converts, and whether it
// carries alpha.
static int TypeOfConverted(IWICBitmapFrameDecode *frame, const WICPixelFormatGUID &format,
                           bool *alpha)
{
    bool grey = IsGreyFormat(format), cmyk = IsCMYKFormat(format);
    bool paletteGrey, paletteAlpha;
    InspectPalette(frame, &paletteGrey, &paletteAlpha);
    *alpha = !cmyk && (HasAlpha(format) || paletteAlpha);
    if (cmyk)
        return PT_CMYK;
    return grey || paletteGrey ? PT_GREY : PT_RGB;
}

static const wchar_t *DecodeProblem(HRESULT hr)
{
    switch (hr) {
    case WINCODEC_ERR_COMPONENTNOTFOUND:
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
        return L"is not an image file this host reads (PNG, JPEG, BMP, TIFF)";
    case E_OUTOFMEMORY:
        return L"is too large to load";
    default:
        return NULL;
    }
}

// Whether the file starts like one of the formats read here, whatever follows.
static bool HasImageSignature(const BYTE *head, DWORD got)
{
    static const struct {
        const char *bytes;
        DWORD length;
    } signatures[] = {
        {"\x89PNG\r\n\x1a\n", 8}, {"\xff\xd8\xff", 3}, {"BM", 2}, {"II*\0", 4}, {"MM\0*", 4},
    };
    for (const auto &sig : signatures)
        if (got >= sig.length && !memcmp(head, sig.bytes, sig.length))
            return true;
    return false;
}

// The size against the limit, in whole pixels and megapixels.
static void TooLarge(UINT width, UINT height, wchar_t *why, int whyLength)
{
    const unsigned side = (unsigned)sqrt((double)kMaxPixels);
    SetWhy(why, whyLength,
           L"is %ux%u pixels (%.1f megapixels), too large: this host takes at most %.1f "
           L"megapixels (%ux%u) in a 32-bit process",
           width, height, (double)width * height / 1e6, (double)kMaxPixels / 1e6, side, side);
}

// TIFF compressions the platform's decoder reads, and names for some it does not.
static bool TiffCompressionRead(unsigned compression)
{
    static const unsigned kRead[] = {1, 2, 3, 4, 5, 8, 32773, 32946};
    for (unsigned c : kRead)
        if (c == compression)
            return true;
    return false;
}

static const wchar_t *TiffCompressionName(unsigned compression)
{
    static const struct {
        unsigned compression;
        const wchar_t *name;
    } kNames[] = {{6, L"old-style JPEG"}, {7, L"JPEG"},     {34712, L"JPEG 2000"},
                  {34925, L"LZMA"},       {50000, L"Zstd"}, {50001, L"WebP"}};
    for (const auto &n : kNames)
        if (n.compression == compression)
            return n.name;
    return L"an unknown";
}

// Why a file that opened as an image could not be decoded ('what': its image,
// its pixels). What the platform cannot read at all is "not supported", not
// damage.
static void DescribeDecodeFailure(HRESULT hr, const ImageHeader &header, const wchar_t *what,
                                  wchar_t *why, int whyLength)
{
    if (header.compression && !TiffCompressionRead(header.compression))
        SetWhy(why, whyLength, L"is not supported: a TIFF with %ls compression (%u) is not read here",
               TiffCompressionName(header.compression), header.compression);
    else if (hr == WINCODEC_ERR_COMPONENTNOTFOUND || hr == WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT ||
             hr == WINCODEC_ERR_UNSUPPORTEDOPERATION || hr == E_NOTIMPL)
        SetWhy(why, whyLength, L"is not supported: %ls are in a format not read here (0x%08lx)",
               what, (unsigned long)hr);
    else if (hr == E_OUTOFMEMORY)
        SetWhy(why, whyLength, L"is too large to load: no memory for %ls (%ux%u pixels)", what,
               header.width, header.height);
    else
        SetWhy(why, whyLength, L"is damaged or truncated: %ls cannot be decoded (0x%08lx)", what,
               (unsigned long)hr);
}

// Why a file did not open as an image.
static void DescribeOpenFailure(HRESULT hr, const BYTE *head, DWORD got, wchar_t *why,
                                int whyLength)
{
    const wchar_t *problem = DecodeProblem(hr);
    if (HasImageSignature(head, got))
        SetWhy(why, whyLength, L"is damaged or truncated: it cannot be decoded (0x%08lx)",
               (unsigned long)hr);
    else if (problem)
        SetWhy(why, whyLength, L"%ls", problem);
    else
        SetWhy(why, whyLength, L"cannot be read as an image (0x%08lx)", (unsigned long)hr);
}

// The first frame of the open file, with its size and pixel format checked.
// The decoder reads through a stream on the handle, so the path it was
// opened by (long, or a name Win32 would change) never reaches the platform.
static int OpenFrame(FileHandle file, const ImageHeader &header,
                     ComPtr<IWICBitmapFrameDecode> *frame, UINT *width, UINT *height,
                     WICPixelFormatGUID *format, wchar_t *why, int whyLength)
{
    BYTE head[8] = {0};
    DWORD got = 0;
    LARGE_INTEGER start = {};
    SetFilePointerEx(file.get(), start, NULL, FILE_BEGIN);
    ReadFile(file.get(), head, sizeof head, &got, NULL);
    SetFilePointerEx(file.get(), start, NULL, FILE_BEGIN);
    ComPtr<IStream> stream;   // owns the handle from here on
    stream.Attach(AsIStream(CheckedStreamOnHandle(file.release())));
    ComPtr<IWICBitmapDecoder> decoder;
    HRESULT hr = factory->CreateDecoderFromStream(stream.Get(), NULL,
                                                  WICDecodeMetadataCacheOnDemand, &decoder);
    if (FAILED(hr) && header.compression)
        DescribeDecodeFailure(hr, header, L"its image", why, whyLength);
    else if (FAILED(hr))
        DescribeOpenFailure(hr, head, got, why, whyLength);
    if (FAILED(hr))
        return 0;
    *width = *height = 0;
    hr = decoder->GetFrame(0, frame->ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = (*frame)->GetSize(width, height);
    if (SUCCEEDED(hr))
        hr = (*frame)->GetPixelFormat(format);
    if (FAILED(hr)) {
        DescribeDecodeFailure(hr, header, L"its image", why, whyLength);
        return 0;
    }
    if (*width == 0 || *height == 0) {
        SetWhy(why, whyLength, L"has no pixels (%ux%u)", *width, *height);
        return 0;
    }
    if ((long long)*width * *height > kMaxPixels) {
        TooLarge(*width, *height, why, whyLength);
        return 0;
    }
    return 1;
}

// Rows cross from the decoder in bands of about this many bytes.
static const size_t kBandBytes = 4 << 20;

// Reads every row of the source, which hands them out in 'format' (one that
// NativeFormat knows), into the image's pixels and, when 'alpha', its alpha;
// without 'pixels' only the alpha. A band at a time, converted once.
static HRESULT ReadRows(IWICBitmapSource *source, const GUID &format, Image *image, bool pixels,
                        bool alpha)
{
    const UINT width = (UINT)image->width, height = (UINT)image->height;
    const bool same = format == GUID_WICPixelFormat8bppGray ||
                      format == GUID_WICPixelFormat24bppRGB ||
                      format == GUID_WICPixelFormat32bppCMYK;
    // Rows already in the host's layout go straight into the image.
    if (pixels && same && !alpha) {
        UINT stride = (UINT)image->RowBytes();
        return source->CopyPixels(NULL, stride, stride * height, image->pixels.get());
    }
    const UINT stride = (UINT)(((unsigned long long)width * NativeBits(format) + 31) / 32 * 4);
    UINT band = (UINT)(kBandBytes / stride);
    if (band < 1)
        band = 1;
    if (band > height)
        band = height;
    Bytes rows = AllocateBytes((size_t)stride * band);
    Bytes unused = pixels ? Bytes() : AllocateBytes((size_t)width * band * image->pixelSize);
    if (!rows || (!pixels && !unused))
        return E_OUTOFMEMORY;
    for (UINT y = 0; y < height; y += band) {
        const UINT count = band < height - y ? band : height - y;
        WICRect rect = {0, (INT)y, (INT)width, (INT)count};
        HRESULT hr = source->CopyPixels(&rect, stride, stride * count, rows.get());
        if (FAILED(hr))
            return hr;
        RowsFromNative(format, rows.get(), stride, width, count,
                       pixels ? image->Row((int)y) : unused.get(),
                       alpha ? image->alpha.get() + (size_t)y * width : nullptr);
    }
    return S_OK;
}

// Rows the platform converts to 'format' first.
static HRESULT ReadConverted(IWICBitmapSource *frame, const GUID &format, Image *image,
                             bool pixels, bool alpha)
{
    ComPtr<IWICBitmapSource> converted;
    HRESULT hr = WICConvertBitmapSource(format, frame, &converted);
    return SUCCEEDED(hr) ? ReadRows(converted.Get(), format, image, pixels, alpha) : hr;
}

static HRESULT ReadPixels(IWICBitmapFrameDecode *frame, const GUID &format, bool native,
                          Image *image)
{
    const bool alpha = image->alpha != nullptr;
    if (native)
        return ReadRows(frame, format, image, true, alpha);
    switch (image->pixelType) {
    case PT_GREY: {
        HRESULT hr = ReadConverted(frame, GUID_WICPixelFormat8bppGray, image, true, false);
        // Grey with transparency: the alpha comes from a BGRA copy.
        return SUCCEEDED(hr) && alpha
                   ? ReadConverted(frame, GUID_WICPixelFormat32bppBGRA, image, false, true)
                   : hr;
    }
    case PT_CMYK:
        return ReadConverted(frame, GUID_WICPixelFormat32bppCMYK, image, true, false);
    default:
        return ReadConverted(frame, GUID_WICPixelFormat32bppBGRA, image, true, alpha);
    }
}

int LoadImageFile(const wchar_t *path, Image *image, wchar_t *why, int whyLength)
{
    *image = Image();
    // A pipe, a device or a folder says what it is; a pipe is never waited on.
    HANDLE opened = OpenForReading(path, why, whyLength);
    if (opened == INVALID_HANDLE_VALUE)
        return 0;
    FileHandle file(opened);
    Metadata metadata;
    ImageHeader header;
    ReadMetadata(file.get(), &metadata, &header);
    // A size past the limit is told before the decoder tries to hold it.
    if ((long long)header.width * header.height > kMaxPixels) {
        TooLarge(header.width, header.height, why, whyLength);
        return 0;
    }
    ComPtr<IWICBitmapFrameDecode> frame;
    UINT width, height;
    WICPixelFormatGUID format;
    if (!OpenFrame(std::move(file), header, &frame, &width, &height, &format, why, whyLength))
        return 0;
    int type;
    bool alpha;
    const bool native = NativeFormat(format, &type, &alpha);
    if (!native)
        type = TypeOfConverted(frame.Get(), format, &alpha);
    if (!ImageAllocate(image, type, (int)width, (int)height, alpha)) {
        SetWhy(why, whyLength, L"is too large to load: no memory for %ux%u pixels", width,
               height);
        return 0;
    }
    frame->GetResolution(&image->dpiX, &image->dpiY);
    image->metadata = std::move(metadata);
    HRESULT hr = ReadPixels(frame.Get(), format, native, image);
    if (FAILED(hr)) {
        header.width = width;
        header.height = height;
        DescribeDecodeFailure(hr, header, L"its pixels", why, whyLength);
        *image = Image();
        return 0;
    }
    return 1;
}

// ---- writing ----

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
static RowLayout LayoutFor(OutFormat format, const Image &image, WICPixelFormatGUID *pixelFormat)
{
    const bool alpha = image.alpha && (format == OUT_PNG || format == OUT_TIFF);
    const bool grey = image.pixelType == PT_GREY && !alpha && format != OUT_BMP;
    *pixelFormat = grey    ? GUID_WICPixelFormat8bppGray
                   : alpha ? GUID_WICPixelFormat32bppBGRA
                           : GUID_WICPixelFormat24bppBGR;
    return grey ? ROWS_GREY : alpha ? ROWS_BGRA : ROWS_BGR;
}

// Hands the rows to the frame, through a WIC conversion when the encoder
// wants another layout than ours.
static HRESULT WriteRows(IWICBitmapFrameEncode *frame, const WICPixelFormatGUID &ours,
                         const WICPixelFormatGUID &wanted, const Image &image, UINT stride,
                         BYTE *rows)
{
    const UINT width = (UINT)image.width, height = (UINT)image.height;
    if (wanted == ours)
        return frame->WritePixels(height, stride, stride * height, rows);
    ComPtr<IWICBitmap> bitmap;
    ComPtr<IWICBitmapSource> converted;
    HRESULT hr = factory->CreateBitmapFromMemory(width, height, ours, stride, stride * height,
                                                 rows, &bitmap);
    if (SUCCEEDED(hr))
        hr = WICConvertBitmapSource(wanted, bitmap.Get(), &converted);
    if (SUCCEEDED(hr))
        hr = frame->WriteSource(converted.Get(), NULL);
    return hr;
}

static HRESULT Encode(IStream *stream, const GUID &container, const Image &image,
                      const WICPixelFormatGUID &pixelFormat, UINT stride, BYTE *rows)
{
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    WICPixelFormatGUID got = pixelFormat;
    HRESULT hr = factory->CreateEncoder(container, NULL, &encoder);
    if (SUCCEEDED(hr))
        hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr))
        hr = encoder->CreateNewFrame(&frame, &options);
    if (SUCCEEDED(hr))
        hr = frame->Initialize(options.Get());
    if (SUCCEEDED(hr))
        hr = frame->SetSize((UINT)image.width, (UINT)image.height);
    if (SUCCEEDED(hr))
        hr = frame->SetResolution(image.dpiX, image.dpiY);
    if (SUCCEEDED(hr))
        hr = frame->SetPixelFormat(&got);
    if (SUCCEEDED(hr))
        hr = WriteRows(frame.Get(), pixelFormat, got, image, stride, rows);
    if (SUCCEEDED(hr))
        hr = frame->Commit();
    if (SUCCEEDED(hr))
        hr = encoder->Commit();
    return hr;
}

// What OUT carries beyond its pixels: the resolution, the orientation (1, the
// upright default, needs no tag), and the colour profile when it describes the
// colours written (grey, RGB or CMYK).
static Metadata MetadataFor(const Image &image, int writtenType)
{
    Metadata m;
    m.hasResolution = true;
    m.dpiX = image.dpiX;
    m.dpiY = image.dpiY;
    m.orientation = image.metadata.orientation > 1 ? image.metadata.orientation : 0;
    if (ProfileColours(image.metadata.icc) == writtenType)
        m.icc = image.metadata.icc;
    return m;
}

static int SaveWic(IStream *file, OutFormat format, const Image &image, wchar_t *why,
                   int whyLength)
{
    const GUID &container = format == OUT_PNG    ? GUID_ContainerFormatPng
                            : format == OUT_TIFF ? GUID_ContainerFormatTiff
                            : format == OUT_BMP  ? GUID_ContainerFormatBmp
                                                 : GUID_ContainerFormatJpeg;
    WICPixelFormatGUID pixelFormat;
    UINT stride;
    Bytes rows = ImageRows(image, LayoutFor(format, image, &pixelFormat), &stride);
    if (!rows) {
        SetWhy(why, whyLength, L"cannot be written: out of memory");
        return 0;
    }
    // Every byte goes through the checking stream of the temporary file; a JPEG
    // that carries more than its resolution is put together in memory first.
    Metadata metadata;
    if (format == OUT_JPEG)
        metadata = MetadataFor(image, pixelFormat == GUID_WICPixelFormat8bppGray ? PT_GREY : PT_RGB);
    ComPtr<IStream> memory;
    if (metadata.orientation || !metadata.icc.empty())
        memory.Attach(MemoryStream());
    HRESULT hr = memory || !(metadata.orientation || !metadata.icc.empty()) ? S_OK : E_OUTOFMEMORY;
    if (SUCCEEDED(hr))
        hr = Encode(memory ? memory.Get() : file, container, image, pixelFormat, stride, rows.get());
    std::vector<BYTE> jpeg;
    if (SUCCEEDED(hr) && memory) {
        rows.reset();
        if (!StreamBytes(memory.Get(), &jpeg))
            hr = E_OUTOFMEMORY;
        memory.Reset();
        jpeg = JpegWithMetadata(jpeg, metadata);
        if (SUCCEEDED(hr) && !WriteAll(file, jpeg.data(), jpeg.size()))
            hr = E_FAIL;
    }
    if (FAILED(hr)) {
        SetWhy(why, whyLength, L"cannot be written (0x%08lx)", (unsigned long)hr);
        return 0;
    }
    return 1;
}

// PNG and TIFF through our own writers: the PNG compressed on every core, the
// TIFF in the file's own channel order (grey, R G B, R G B A or C M Y K).
static int SaveOwn(IStream *file, OutFormat format, const Image &image, wchar_t *why,
                   int whyLength)
{
    const bool cmyk = format == OUT_TIFF && image.pixelType == PT_CMYK;
    const bool alpha = image.alpha && !cmyk;
    const int channels = cmyk || alpha ? 4 : image.pixelType == PT_GREY ? 1 : 3;
    const BYTE *rows = image.pixels.get();
    Bytes packed;
    if (!cmyk && (channels != image.pixelSize || image.pixelType == PT_CMYK)) {
        packed = AllocateBytes(image.Count() * channels);
        if (!packed) {
            SetWhy(why, whyLength, L"cannot be written: out of memory");
            return 0;
        }
        const BYTE *from = image.pixels.get();
        BYTE *to = packed.get();
        for (size_t i = 0, n = image.Count(); i < n; i++, from += image.pixelSize, to += channels) {
            PixelToRGB(image.pixelType, from, to);
            if (alpha)
                to[3] = image.alpha.get()[i];
        }
        rows = packed.get();
    }
    RawImage raw = {image.width, image.height, channels, cmyk, rows};
    Metadata metadata = MetadataFor(image, cmyk ? PT_CMYK : channels == 1 ? PT_GREY : PT_RGB);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    bool ok = format == OUT_PNG ? WritePngFile(file, raw, metadata, (int)system.dwNumberOfProcessors)
                                : WriteTiffFile(file, raw, metadata);
    if (!ok)
        SetWhy(why, whyLength, L"cannot be written");
    return ok;
}

int SaveImageFile(const wchar_t *path, OutFormat format, const Image &image, wchar_t *why,
                  int whyLength)
{
    // A new file with a unique name beside the result; removed unless renamed onto it.
    TempFile file;
    if (!file.Create(path, why, whyLength))
        return 0;
    int ok = format == OUT_PNG || format == OUT_TIFF
                 ? SaveOwn(file.Stream(), format, image, why, whyLength)
                 : SaveWic(file.Stream(), format, image, why, whyLength);
    // A write that failed shows here even when the encoder ignored it.
    if (!ok) {
        file.Verify(why, whyLength);
        return 0;
    }
    // Ctrl+C while writing: the temporary file goes, the result stays as it was.
    HoldIn(L"write");
    if (Interrupted()) {
        SetWhy(why, whyLength, L"stopped");
        return 0;
    }
    return file.Commit(why, whyLength);
}
