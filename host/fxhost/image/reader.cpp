// Image files in through WIC. A grey file becomes pixel type 0, a CMYK one
// type 4 and anything else type 3 (R, G, B); an alpha channel is kept apart.
#define INITGUID
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/image/convert.h"
#include "host/fxhost/image/reader.h"
#include "host/fxhost/image/wic.h"
#include "host/fxhost/image/stream.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/native.h"
#include <new>
#include <wincodec.h>
#include <wrl/client.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

using Microsoft::WRL::ComPtr;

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

static bool IsIndexed(const GUID &f)
{
    return f == GUID_WICPixelFormat1bppIndexed || f == GUID_WICPixelFormat2bppIndexed ||
           f == GUID_WICPixelFormat4bppIndexed || f == GUID_WICPixelFormat8bppIndexed;
}

// The frame's palette as 256 entries of R, G, B, A, those past the file's own
// opaque black; whether its entries are all grey and whether any is not opaque.
static HRESULT ReadPalette(IWICBitmapFrameDecode *frame, BYTE *entries, bool *grey, bool *alpha)
{
    ComPtr<IWICPalette> palette;
    WICColor colours[256];
    UINT count = 0;
    HRESULT hr = WicFactory()->CreatePalette(&palette);
    if (SUCCEEDED(hr))
        hr = frame->CopyPalette(palette.Get());
    if (SUCCEEDED(hr))
        hr = palette->GetColors(256, colours, &count);
    *grey = true;
    *alpha = false;
    for (UINT i = 0; i < 256; i++) {
        const WICColor c = i < count ? colours[i] : 0xFF000000;
        BYTE *e = entries + 4 * i;
        e[0] = (BYTE)(c >> 16), e[1] = (BYTE)(c >> 8), e[2] = (BYTE)c, e[3] = (BYTE)(c >> 24);
        *grey = *grey && e[0] == e[1] && e[1] == e[2];
        *alpha = *alpha || e[3] != 255;
    }
    return hr;
}

// The host's pixel type for a frame the platform converts, and whether it
// carries alpha.
static int TypeOfConverted(const WICPixelFormatGUID &format, bool *alpha)
{
    *alpha = HasAlpha(format);
    return IsCMYKFormat(format) ? PT_CMYK : IsGreyFormat(format) ? PT_GREY : PT_RGB;
}

// Whether the file says its pixels are grey, whatever layout its decoder hands them in.
static bool GreyFile(const ImageHeader &h)
{
    return (h.kind == ImageHeader::PNG && (h.pngColourType == 0 || h.pngColourType == 4)) ||
           (h.kind == ImageHeader::TIFF && h.tiffPhotometric <= 1);
}

// Whether the platform's TIFF decoder hands a big-endian file's 16-bit samples
// in the file's order, high byte first (Wine's does), rather than in the
// machine's: told once by decoding one such pixel.
static bool DecoderKeepsBigEndian()
{
    static LONG known = -1;
    if (known >= 0)
        return known != 0;
    static const BYTE kTiff[] = {
        'M', 'M', 0, 42, 0, 0, 0, 8, 0, 9,     // header, IFD at 8 with 9 entries
        1, 0, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,    // width 1
        1, 1, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,    // height 1
        1, 2, 0, 3, 0, 0, 0, 1, 0, 16, 0, 0,   // 16 bits a sample
        1, 3, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,    // no compression
        1, 6, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,    // black is zero
        1, 17, 0, 4, 0, 0, 0, 1, 0, 0, 0, 122, // the strip at 122
        1, 21, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,   // one sample a pixel
        1, 22, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,   // one row a strip
        1, 23, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2,   // of 2 bytes
        0, 0, 0, 0,                            // no further image
        0x01, 0x02,                            // the sample 0x0102
    };
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    BYTE sample[2] = {0, 0};
    HRESULT hr = WicFactory()->CreateStream(&stream);
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromMemory((BYTE *)kTiff, sizeof kTiff);
    if (SUCCEEDED(hr))
        hr = WicFactory()->CreateDecoderFromStream(stream.Get(), NULL, WICDecodeMetadataCacheOnDemand,
                                              &decoder);
    if (SUCCEEDED(hr))
        hr = decoder->GetFrame(0, &frame);
    if (SUCCEEDED(hr))
        hr = frame->CopyPixels(NULL, 2, 2, sample);
    known = SUCCEEDED(hr) && sample[0] == 0x01 && sample[1] == 0x02;
    return known != 0;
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
static void TooLarge(UINT width, UINT height, long long limit, wchar_t *why, int whyLength)
{
    SetWhy(why, whyLength,
           L"is %ux%u pixels (%.1f megapixels), too large: this host takes at most %.1f "
           L"megapixels here (engrave --help tells the limits)",
           width, height, (double)width * height / 1e6, (double)limit / 1e6);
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

// TIFF photometric interpretations the platform's decoder reads: grey,
// RGB, palette, CMYK and YCbCr.
static bool TiffPhotometricRead(unsigned photometric)
{
    return photometric <= 3 || photometric == 5 || photometric == 6;
}

static const wchar_t *TiffCompressionName(unsigned compression)
{
    static const struct {
        unsigned compression;
        const wchar_t *name;
    } kNames[] = {{6, L"old-style JPEG"},  {7, L"JPEG"},           {9, L"JBIG (T.85)"},
                  {10, L"JBIG (T.43)"},    {32766, L"NeXT"},       {32809, L"ThunderScan"},
                  {32895, L"IT8 CT"},      {32896, L"IT8 LW"},     {32897, L"IT8 HC"},
                  {32898, L"IT8 BL"},      {32908, L"Pixar film"}, {32909, L"Pixar log"},
                  {32947, L"Kodak DCS"},   {34661, L"JBIG"},       {34676, L"SGI LogL"},
                  {34677, L"SGI LogLuv"},  {34712, L"JPEG 2000"},  {34887, L"LERC"},
                  {34925, L"LZMA"},        {50000, L"Zstd"},       {50001, L"WebP"},
                  {50002, L"JPEG XL"}};
    for (const auto &n : kNames)
        if (n.compression == compression)
            return n.name;
    return L"an unknown";
}

static const wchar_t *TiffPhotometricName(unsigned photometric)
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

// What kind of pixels the header says the file holds, for a message.
static void DescribeKind(const ImageHeader &h, wchar_t *kind, int length)
{
    if (h.kind == ImageHeader::TIFF)
        swprintf(kind, length, L"a TIFF of %u-bit samples, %u a pixel, %ls (photometric %u)",
                 h.tiffSampleBits, h.tiffSamples, TiffPhotometricName(h.tiffPhotometric),
                 h.tiffPhotometric);
    else if (h.kind == ImageHeader::PNG)
        swprintf(kind, length, L"a PNG of colour type %u, %u bits a pixel", h.pngColourType, h.bits);
    else if (h.kind == ImageHeader::JPEG)
        swprintf(kind, length, L"a JPEG of %u-bit samples", h.jpegPrecision);
    else
        swprintf(kind, length, L"this kind of image");
}

// A sound JPEG that the platform's decoder does not read, said before it
// tries: lossless frames, and samples of other than 8 bits. False when it reads it.
static bool JpegNotRead(const ImageHeader &h, wchar_t *why, int whyLength)
{
    if (h.kind != ImageHeader::JPEG || !h.jpegFrame)
        return false;
    if ((h.jpegFrame & 3) == 3)
        SetWhy(why, whyLength, L"is not supported: a lossless JPEG (frame 0x%02X) is not read "
               L"here", h.jpegFrame);
    else if (h.jpegPrecision != 8)
        SetWhy(why, whyLength, L"is not supported: a JPEG of %u-bit samples (frame 0x%02X) is "
               L"not read here, only 8-bit ones", h.jpegPrecision, h.jpegFrame);
    else
        return false;
    return true;
}

// Why a file that opened as an image could not be decoded ('what': its image,
// its pixels). What the platform cannot read at all is "not supported", not
// damage.
static void DescribeDecodeFailure(HRESULT hr, const ImageHeader &header, const wchar_t *what,
                                  wchar_t *why, int whyLength)
{
    wchar_t kind[160];
    DescribeKind(header, kind, 160);
    if (header.compression && !TiffCompressionRead(header.compression))
        SetWhy(why, whyLength, L"is not supported: a TIFF with %ls compression (%u) is not read here",
               TiffCompressionName(header.compression), header.compression);
    else if (hr == WINCODEC_ERR_COMPONENTNOTFOUND || hr == WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT ||
             hr == WINCODEC_ERR_UNSUPPORTEDOPERATION || hr == E_NOTIMPL ||
             (header.kind == ImageHeader::TIFF && !TiffPhotometricRead(header.tiffPhotometric)))
        SetWhy(why, whyLength, L"is not supported: %ls is not read here (0x%08lx)", kind,
               (unsigned long)hr);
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
static int OpenFrame(FileHandle file, const ImageHeader &header, long long maxPixels,
                     ComPtr<IStream> *stream, ComPtr<IWICBitmapFrameDecode> *frame, UINT *width,
                     UINT *height, WICPixelFormatGUID *format, wchar_t *why, int whyLength)
{
    BYTE head[8] = {0};
    DWORD got = 0;
    LARGE_INTEGER start = {};
    SetFilePointerEx(file.get(), start, NULL, FILE_BEGIN);
    ReadFile(file.get(), head, sizeof head, &got, NULL);
    SetFilePointerEx(file.get(), start, NULL, FILE_BEGIN);
    // The stream owns the handle from here on.
    stream->Attach(AsIStream(CheckedStreamOnHandle(file.release())));
    ComPtr<IWICBitmapDecoder> decoder;
    HRESULT hr = WicFactory()->CreateDecoderFromStream(stream->Get(), NULL,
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
    if ((long long)*width * *height > maxPixels) {
        TooLarge(*width, *height, maxPixels, why, whyLength);
        return 0;
    }
    return 1;
}

// Where the reader's rows come from: the decoder's frame, or a conversion of
// it, in a format NativeFormat knows; or, for an uncompressed 24-bit BMP,
// the file itself.
struct ImageReader::Decoder {
    ComPtr<IStream> stream;             // owns the file's handle
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICBitmapSource> pixels, alpha;
    GUID pixelsFormat = {}, alphaFormat = {};
    ImageHeader header;
    NativeRead read;                    // how pixels' rows become the host's
    BYTE palette[4 * 256];
    bool ownBmp = false;
    UINT bmpStride = 0;

    // The file closes with the reader, even where the platform keeps the stream.
    ~Decoder()
    {
        alpha.Reset();
        pixels.Reset();
        frame.Reset();
        if (stream)
            StreamCloseFile(stream.Get());
    }
};

ImageReader::ImageReader() {}
ImageReader::~ImageReader() {}
void ImageReader::Close() { decoder_.reset(); }

// A source of rows in 'format': the frame itself, or the platform's conversion.
static HRESULT SourceIn(IWICBitmapFrameDecode *frame, const GUID &format, bool native,
                        ComPtr<IWICBitmapSource> *source)
{
    if (native)
        return frame->QueryInterface(IID_IWICBitmapSource, (void **)source->ReleaseAndGetAddressOf());
    return WICConvertBitmapSource(format, frame, source->ReleaseAndGetAddressOf());
}

const long long kHeldBytes = 1200LL << 20;
const long long kBandedMaxPixels = 2000000000;

long long ImagePixelLimit(const ImageHeader &in, const OutFormat *bandedTo)
{
    if (!bandedTo)
        return kMaxPixels;
    // The decoder's image: PNG's and JPEG's always, a BMP's but for plain
    // 24-bit rows (read here), a TIFF's when a compressed strip holds much of it.
    const bool bmpHeld = in.kind == ImageHeader::BMP && (in.bmpBits != 24 || in.bmpCompression);
    const bool tiffHeld = in.kind == ImageHeader::TIFF && in.compression > 1 && !in.tiffTiled &&
                          in.tiffRowsPerStrip >= in.height / 4;
    long long held = 0;
    if (in.kind == ImageHeader::PNG || in.kind == ImageHeader::JPEG || bmpHeld || tiffHeld)
        held += in.bits > 8 ? (in.bits + 7) / 8 : 1;
    if (*bandedTo == OUT_BMP)
        held += 3;                                        // the encoder's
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
    FileHandle file(opened);
    ReadMetadata(file.get(), &shape_.metadata, &d.header);
    const long long maxPixels = ImagePixelLimit(d.header, bandedTo);
    // A size past the limit is told before the decoder tries to hold it.
    if ((long long)d.header.width * d.header.height > maxPixels) {
        TooLarge(d.header.width, d.header.height, maxPixels, why, whyLength);
        return false;
    }
    if (JpegNotRead(d.header, why, whyLength))
        return false;
    UINT width, height;
    WICPixelFormatGUID format;
    if (!OpenFrame(std::move(file), d.header, maxPixels, &d.stream, &d.frame, &width, &height,
                   &format, why, whyLength))
        return false;
    int type;
    bool alpha;
    HRESULT hr = S_OK;
    const bool native = NativeFormat(format, &type, &alpha);
    if (!native)
        type = TypeOfConverted(format, &alpha);
    bool grey = type == PT_GREY;
    if (native && IsIndexed(format)) {
        hr = ReadPalette(d.frame.Get(), d.palette, &grey, &alpha);
        d.read.palette = d.palette;
    }
    // A grey file that its decoder hands as colour (grey+alpha as BGRA) runs as grey.
    if (type == PT_RGB && (grey || (native && GreyFile(d.header))))
        type = PT_GREY;
    // The pixels in the format they are read in, and the alpha from where it is.
    d.pixelsFormat = native                 ? format
                     : type == PT_GREY      ? GUID_WICPixelFormat8bppGray
                     : type == PT_CMYK      ? GUID_WICPixelFormat32bppCMYK
                                            : GUID_WICPixelFormat32bppBGRA;
    d.read.format = d.pixelsFormat;
    d.read.grey = type == PT_GREY;
    d.read.bigEndian16 = d.header.kind == ImageHeader::TIFF && d.header.tiffBigEndian &&
                         NativeBits(format) >= 16 && DecoderKeepsBigEndian();
    if (SUCCEEDED(hr))
        hr = SourceIn(d.frame.Get(), d.pixelsFormat, native, &d.pixels);
    if (SUCCEEDED(hr) && alpha && !native && type == PT_GREY) {
        // Grey with transparency: the alpha comes from a BGRA copy.
        d.alphaFormat = GUID_WICPixelFormat32bppBGRA;
        hr = SourceIn(d.frame.Get(), d.alphaFormat, false, &d.alpha);
    }
    if (FAILED(hr)) {
        d.header.width = width;
        d.header.height = height;
        DescribeDecodeFailure(hr, d.header, L"its pixels", why, whyLength);
        return false;
    }
    // The platform's BMP decoder reads the whole file at the first row asked
    // for; plain 24-bit rows are read here from where they lie.
    d.ownBmp = format == GUID_WICPixelFormat24bppBGR && d.header.bmpBits == 24 &&
               d.header.bmpCompression == 0 && d.header.bmpRowsAt &&
               d.header.width == width && d.header.height == height;
    d.bmpStride = (width * 3 + 3) & ~3u;
    shape_.width = (int)width;
    shape_.height = (int)height;
    shape_.pixelType = type;
    shape_.alpha = alpha;
    d.frame->GetResolution(&shape_.dpiX, &shape_.dpiY);
    return true;
}

// Rows [top, top + count) of a source in 'format', a band at a time, into the
// pixels (or, without them, only the alpha).
static HRESULT ReadRows(IWICBitmapSource *source, const NativeRead &read, int width,
                        int pixelType, int top, int count, BYTE *pixels, size_t pixelStride,
                        BYTE *alpha)
{
    const GUID &format = read.format;
    const bool same = format == GUID_WICPixelFormat8bppGray ||
                      (!read.grey && format == GUID_WICPixelFormat24bppRGB) ||
                      format == GUID_WICPixelFormat32bppCMYK;
    // Rows already in the host's layout go straight to where they are wanted.
    if (pixels && same && !alpha) {
        WICRect rect = {0, top, width, count};
        return source->CopyPixels(&rect, (UINT)pixelStride, (UINT)(pixelStride * (count - 1)) +
                                  (UINT)width * PixelSize(pixelType), pixels);
    }
    const UINT stride = (UINT)(((unsigned long long)width * NativeBits(format) + 31) / 32 * 4);
    int band = (int)(kCopyBytes / stride);
    if (band < 1)
        band = 1;
    if (band > count)
        band = count;
    Bytes rows = AllocateBytes((size_t)stride * band);
    Bytes unused = pixels ? Bytes() : AllocateBytes((size_t)width * band * PixelSize(pixelType));
    if (!rows || (!pixels && !unused))
        return E_OUTOFMEMORY;
    for (int y = 0; y < count; y += band) {
        const int n = band < count - y ? band : count - y;
        WICRect rect = {0, top + y, width, n};
        HRESULT hr = source->CopyPixels(&rect, stride, stride * n, rows.get());
        if (FAILED(hr))
            return hr;
        RowsFromNative(read, rows.get(), stride, (UINT)width, (UINT)n,
                       pixels ? pixels + (size_t)y * pixelStride : unused.get(),
                       alpha ? alpha + (size_t)y * width : nullptr, pixels ? pixelStride : 0);
    }
    return S_OK;
}

// Rows of a plain 24-bit BMP, read from the file where they lie: bottom up
// unless the header says otherwise.
static HRESULT ReadBmpRows(IStream *stream, const ImageHeader &header, UINT fileStride,
                           int width, int top, int count, BYTE *pixels, size_t pixelStride)
{
    int band = (int)(kCopyBytes / fileStride);
    if (band < 1)
        band = 1;
    if (band > count)
        band = count;
    Bytes rows = AllocateBytes((size_t)fileStride * band);
    if (!rows)
        return E_OUTOFMEMORY;
    for (int y = 0; y < count; y += band) {
        const int n = band < count - y ? band : count - y;
        // The band's rows lie together in the file, in file order.
        const int first = header.bmpTopDown ? top + y : (int)header.height - (top + y + n);
        LARGE_INTEGER at;
        at.QuadPart = (LONGLONG)(header.bmpRowsAt + (unsigned long long)first * fileStride);
        ULONG got = 0;
        HRESULT hr = stream->Seek(at, STREAM_SEEK_SET, NULL);
        if (SUCCEEDED(hr))
            hr = stream->Read(rows.get(), fileStride * n, &got);
        if (SUCCEEDED(hr) && got != fileStride * n)
            hr = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
        if (FAILED(hr))
            return hr;
        for (int r = 0; r < n; r++) {
            const BYTE *from = rows.get() + (size_t)(header.bmpTopDown ? r : n - 1 - r) * fileStride;
            RowsFromNative(GUID_WICPixelFormat24bppBGR, from, fileStride, (UINT)width, 1,
                           pixels + (size_t)(y + r) * pixelStride, nullptr);
        }
    }
    return S_OK;
}

bool ImageReader::Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha,
                       wchar_t *why, int whyLength)
{
    Decoder &d = *decoder_;
    const int width = shape_.width, type = shape_.pixelType;
    if (!shape_.alpha)
        alpha = nullptr;
    HRESULT hr;
    if (d.ownBmp)
        hr = ReadBmpRows(d.stream.Get(), d.header, d.bmpStride, width, top, count, pixels, stride);
    else
        hr = ReadRows(d.pixels.Get(), d.read, width, type, top, count, pixels, stride,
                      d.alpha ? nullptr : alpha);
    if (SUCCEEDED(hr) && d.alpha && alpha)
        hr = ReadRows(d.alpha.Get(), NativeRead{d.alphaFormat}, width, type, top, count, nullptr,
                      0, alpha);
    if (FAILED(hr)) {
        d.header.width = (unsigned)width;
        d.header.height = (unsigned)shape_.height;
        DescribeDecodeFailure(hr, d.header, L"its pixels", why, whyLength);
        return false;
    }
    return true;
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

std::vector<std::wstring> ReadableExtensions()
{
    std::vector<std::wstring> extensions;
    ComPtr<IEnumUnknown> decoders;
    if (!WicFactory() ||
        FAILED(WicFactory()->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault,
                                                  &decoders)))
        return extensions;
    ComPtr<IUnknown> item;
    ULONG count;
    while (decoders->Next(1, &item, &count) == S_OK && count == 1) {
        ComPtr<IWICBitmapDecoderInfo> info;
        UINT length = 0;
        if (SUCCEEDED(item.As(&info)) && SUCCEEDED(info->GetFileExtensions(0, NULL, &length)) &&
            length > 1) {
            std::wstring list(length, L'\0');
            if (SUCCEEDED(info->GetFileExtensions(length, &list[0], &length))) {
                list.resize(wcslen(list.c_str()));
                // ".gif,.GIF": one extension after another, told apart by commas.
                size_t start = 0;
                while (start < list.size()) {
                    size_t comma = list.find(L',', start);
                    if (comma == std::wstring::npos)
                        comma = list.size();
                    if (comma > start)
                        extensions.push_back(list.substr(start, comma - start));
                    start = comma + 1;
                }
            }
        }
        item.Reset();
    }
    return extensions;
}
