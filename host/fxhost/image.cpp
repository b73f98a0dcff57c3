// Image files in and out through WIC. A grey file becomes pixel type 0, a CMYK
// one type 4 and anything else type 3 (R, G, B); an alpha channel is kept apart.
// CMYK TIFF files are written here by hand, since WIC encoders may fall back to RGB.
#define INITGUID
#include "host/fxhost/fxhost.h"
#include <wincodec.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// Enough for the two frames and the image in a 32-bit process.
static const long long kMaxPixels = 64LL * 1024 * 1024;

static IWICImagingFactory *factory;

int ImagingStart(wchar_t *why, int whyLength)
{
    HRESULT hr = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) {
        SetWhy(why, whyLength, L"COM cannot start (0x%08lx)", (unsigned long)hr);
        return 0;
    }
    hr = CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER,
                          IID_IWICImagingFactory, (void **)&factory);
    if (FAILED(hr)) {
        SetWhy(why, whyLength, L"the imaging component is missing (0x%08lx)", (unsigned long)hr);
        return 0;
    }
    return 1;
}

void ImagingStop()
{
    if (factory)
        factory->Release();
    factory = NULL;
    CoUninitialize();
}

int ImageAllocate(Image *image, int pixelType, int width, int height, bool alpha)
{
    memset(image, 0, sizeof *image);
    int size = pixelType == PT_GREY ? 1 : pixelType == PT_RGB ? 3 : 4;
    if (width <= 0 || height <= 0 || (long long)width * height > kMaxPixels)
        return 0;
    size_t count = (size_t)width * height;
    image->pixels = (BYTE *)malloc(count * size);
    image->alpha = alpha ? (BYTE *)malloc(count) : NULL;
    if (!image->pixels || (alpha && !image->alpha)) {
        ImageFree(image);
        return 0;
    }
    image->width = width;
    image->height = height;
    image->pixelType = pixelType;
    image->pixelSize = size;
    image->dpiX = image->dpiY = 96.0;
    return 1;
}

void ImageFree(Image *image)
{
    free(image->pixels);
    free(image->alpha);
    image->pixels = image->alpha = NULL;
}

// ---- reading ----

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
    IWICPalette *palette = NULL;
    if (FAILED(factory->CreatePalette(&palette)))
        return;
    if (SUCCEEDED(frame->CopyPalette(palette))) {
        BOOL isGrey = FALSE, hasAlpha = FALSE;
        palette->IsGrayscale(&isGrey);
        palette->HasAlpha(&hasAlpha);
        *grey = isGrey != FALSE;
        *alpha = hasAlpha != FALSE;
    }
    palette->Release();
}

static const wchar_t *DecodeProblem(HRESULT hr)
{
    switch (hr) {
    case WINCODEC_ERR_COMPONENTNOTFOUND:
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
        return L"is not an image file this host reads (PNG, JPEG, BMP, TIFF)";
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):
    case HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND):
        return L"does not exist";
    case E_ACCESSDENIED:
        return L"cannot be read: access denied";
    case E_OUTOFMEMORY:
        return L"is too large to load";
    default:
        return NULL;
    }
}

// Whether the file starts like one of the formats read here, whatever follows.
static bool HasImageSignature(const wchar_t *path)
{
    BYTE head[8] = {0};
    DWORD got = 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ReadFile(file, head, sizeof head, &got, NULL);
    CloseHandle(file);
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

static int CopyAs(IWICBitmapSource *source, REFWICPixelFormatGUID format, UINT width, UINT height,
                  UINT bytesPerPixel, BYTE *into, HRESULT *result)
{
    IWICBitmapSource *converted = NULL;
    HRESULT hr = WICConvertBitmapSource(format, source, &converted);
    if (SUCCEEDED(hr)) {
        UINT stride = width * bytesPerPixel;
        hr = converted->CopyPixels(NULL, stride, stride * height, into);
        converted->Release();
    }
    *result = hr;
    return SUCCEEDED(hr);
}

int LoadImageFile(const wchar_t *path, Image *image, wchar_t *why, int whyLength)
{
    memset(image, 0, sizeof *image);
    if (IsDirectory(path)) {
        SetWhy(why, whyLength, L"is a directory, not an image file");
        return 0;
    }
    IWICBitmapDecoder *decoder = NULL;
    HRESULT hr = factory->CreateDecoderFromFilename(path, NULL, GENERIC_READ,
                                                    WICDecodeMetadataCacheOnDemand, &decoder);
    if (FAILED(hr)) {
        if (!FileExists(path))
            hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        const wchar_t *problem = DecodeProblem(hr);
        if (hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) && HasImageSignature(path))
            SetWhy(why, whyLength, L"is damaged or truncated: it cannot be decoded (0x%08lx)",
                (unsigned long)hr);
        else if (problem)
            SetWhy(why, whyLength, L"%ls", problem);
        else
            SetWhy(why, whyLength, L"cannot be read as an image (0x%08lx)", (unsigned long)hr);
        return 0;
    }
    IWICBitmapFrameDecode *frame = NULL;
    UINT width = 0, height = 0;
    WICPixelFormatGUID format;
    hr = decoder->GetFrame(0, &frame);
    if (SUCCEEDED(hr))
        hr = frame->GetSize(&width, &height);
    if (SUCCEEDED(hr))
        hr = frame->GetPixelFormat(&format);
    if (FAILED(hr)) {
        SetWhy(why, whyLength, L"is damaged: its image cannot be decoded (0x%08lx)", (unsigned long)hr);
        if (frame)
            frame->Release();
        decoder->Release();
        return 0;
    }
    if (width == 0 || height == 0 || (long long)width * height > kMaxPixels) {
        SetWhy(why, whyLength, L"is %ux%u pixels; this host takes 1 to %lld pixels", width, height,
            kMaxPixels);
        frame->Release();
        decoder->Release();
        return 0;
    }

    bool grey = IsGreyFormat(format), cmyk = IsCMYKFormat(format), alpha = HasAlpha(format);
    bool paletteGrey, paletteAlpha;
    InspectPalette(frame, &paletteGrey, &paletteAlpha);
    grey = grey || paletteGrey;
    alpha = alpha || paletteAlpha;
    if (cmyk) {
        grey = false;
        alpha = false;
    }
    int type = grey ? PT_GREY : cmyk ? PT_CMYK : PT_RGB;
    if (!ImageAllocate(image, type, (int)width, (int)height, alpha)) {
        SetWhy(why, whyLength, L"is too large to load (%ux%u pixels)", width, height);
        frame->Release();
        decoder->Release();
        return 0;
    }
    frame->GetResolution(&image->dpiX, &image->dpiY);

    if (grey) {
        CopyAs(frame, GUID_WICPixelFormat8bppGray, width, height, 1, image->pixels, &hr);
    } else if (cmyk) {
        CopyAs(frame, GUID_WICPixelFormat32bppCMYK, width, height, 4, image->pixels, &hr);
    } else {
        // BGRA first, then R, G, B in frame order and the alpha apart.
        BYTE *bgra = (BYTE *)malloc((size_t)width * height * 4);
        hr = E_OUTOFMEMORY;
        if (bgra && CopyAs(frame, GUID_WICPixelFormat32bppBGRA, width, height, 4, bgra, &hr)) {
            size_t count = (size_t)width * height;
            for (size_t i = 0; i < count; i++) {
                image->pixels[3 * i + 0] = bgra[4 * i + 2];
                image->pixels[3 * i + 1] = bgra[4 * i + 1];
                image->pixels[3 * i + 2] = bgra[4 * i + 0];
                if (image->alpha)
                    image->alpha[i] = bgra[4 * i + 3];
            }
        }
        free(bgra);
    }
    if (grey && alpha && SUCCEEDED(hr)) {
        // Grey with transparency: the alpha comes from a BGRA copy.
        BYTE *bgra = (BYTE *)malloc((size_t)width * height * 4);
        if (bgra && CopyAs(frame, GUID_WICPixelFormat32bppBGRA, width, height, 4, bgra, &hr)) {
            for (size_t i = 0, n = (size_t)width * height; i < n; i++)
                image->alpha[i] = bgra[4 * i + 3];
        } else if (!bgra) {
            hr = E_OUTOFMEMORY;
        }
        free(bgra);
    }
    frame->Release();
    decoder->Release();
    if (FAILED(hr)) {
        if (hr == E_OUTOFMEMORY)
            SetWhy(why, whyLength, L"is too large to load (%ux%u pixels)", width, height);
        else
            SetWhy(why, whyLength, L"is damaged or truncated: its pixels cannot be decoded (0x%08lx)",
                (unsigned long)hr);
        ImageFree(image);
        return 0;
    }
    return 1;
}

// ---- writing ----

int OutFormatFromName(const wchar_t *path, OutFormat *format)
{
    const wchar_t *dot = wcsrchr(path, L'.');
    const wchar_t *slash = wcsrchr(path, L'\\');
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

static void Put16(BYTE *p, unsigned v)
{
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
}

static void Put32(BYTE *p, unsigned v)
{
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

// A baseline little-endian TIFF of separated (CMYK) pixels, one strip, no compression.
static int SaveCMYKTiff(const wchar_t *path, const Image *image, wchar_t *why, int whyLength)
{
    enum { ENTRIES = 12 };
    const unsigned pixelBytes = (unsigned)image->width * image->height * 4;
    const unsigned ifd = 8, ifdSize = 2 + ENTRIES * 12 + 4;
    const unsigned bits = ifd + ifdSize, resolution = bits + 8, data = resolution + 16;
    BYTE header[8 + 2 + ENTRIES * 12 + 4 + 8 + 16];
    memset(header, 0, sizeof header);
    header[0] = header[1] = 'I';
    Put16(header + 2, 42);
    Put32(header + 4, ifd);
    BYTE *e = header + ifd;
    Put16(e, ENTRIES);
    e += 2;
    struct Entry {
        unsigned tag, type, count, value;
    } entries[ENTRIES] = {
        {256, 4, 1, (unsigned)image->width},   // ImageWidth
        {257, 4, 1, (unsigned)image->height},  // ImageLength
        {258, 3, 4, bits},                     // BitsPerSample 8, 8, 8, 8
        {259, 3, 1, 1},                        // no compression
        {262, 3, 1, 5},                        // separated
        {273, 4, 1, data},                     // StripOffsets
        {277, 3, 1, 4},                        // SamplesPerPixel
        {278, 4, 1, (unsigned)image->height},  // RowsPerStrip
        {279, 4, 1, pixelBytes},               // StripByteCounts
        {282, 5, 1, resolution},               // XResolution
        {283, 5, 1, resolution + 8},           // YResolution
        {332, 3, 1, 1},                        // InkSet: CMYK
    };
    for (const Entry &x : entries) {
        Put16(e, x.tag);
        Put16(e + 2, x.type);
        Put32(e + 4, x.count);
        if (x.type == 3 && x.count == 1)
            Put16(e + 8, x.value);
        else
            Put32(e + 8, x.value);
        e += 12;
    }
    Put32(e, 0);   // no further image
    for (int i = 0; i < 4; i++)
        Put16(header + bits + 2 * i, 8);
    Put32(header + resolution, (unsigned)(image->dpiX * 100 + 0.5));
    Put32(header + resolution + 4, 100);
    Put32(header + resolution + 8, (unsigned)(image->dpiY * 100 + 0.5));
    Put32(header + resolution + 12, 100);
    // Resolution unit stays at its default, inches.

    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              NULL);
    if (file == INVALID_HANDLE_VALUE) {
        wchar_t message[256];
        SystemMessage(GetLastError(), message, 256);
        SetWhy(why, whyLength, L"cannot be written: %ls", message);
        return 0;
    }
    DWORD written;
    BOOL ok = WriteFile(file, header, sizeof header, &written, NULL) && written == sizeof header &&
              WriteFile(file, image->pixels, pixelBytes, &written, NULL) && written == pixelBytes;
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        wchar_t message[256];
        SystemMessage(error, message, 256);
        SetWhy(why, whyLength, L"cannot be written: %ls", message);
        return 0;
    }
    return 1;
}

static int SaveWic(const wchar_t *path, OutFormat format, const Image *image, wchar_t *why,
                   int whyLength)
{
    const GUID &container = format == OUT_PNG    ? GUID_ContainerFormatPng
                            : format == OUT_TIFF ? GUID_ContainerFormatTiff
                            : format == OUT_BMP  ? GUID_ContainerFormatBmp
                                                 : GUID_ContainerFormatJpeg;
    // What goes into the file: grey stays grey where the format has it; alpha
    // goes to PNG and TIFF only.
    bool alpha = image->alpha && (format == OUT_PNG || format == OUT_TIFF);
    bool grey = image->pixelType == PT_GREY && !alpha && format != OUT_BMP;
    UINT bytes = grey ? 1 : alpha ? 4 : 3;
    WICPixelFormatGUID pixelFormat = grey    ? GUID_WICPixelFormat8bppGray
                                     : alpha ? GUID_WICPixelFormat32bppBGRA
                                             : GUID_WICPixelFormat24bppBGR;
    const UINT width = (UINT)image->width, height = (UINT)image->height;
    const UINT stride = (width * bytes + 3) & ~3u;
    BYTE *rows = (BYTE *)malloc((size_t)stride * height);
    if (!rows) {
        SetWhy(why, whyLength, L"cannot be written: out of memory");
        return 0;
    }
    for (UINT y = 0; y < height; y++) {
        BYTE *out = rows + (size_t)y * stride;
        for (UINT x = 0; x < width; x++) {
            size_t i = (size_t)y * width + x;
            const BYTE *px = image->pixels + i * image->pixelSize;
            BYTE rgb[3];
            if (image->pixelType == PT_GREY)
                rgb[0] = rgb[1] = rgb[2] = px[0];
            else if (image->pixelType == PT_CMYK)
                RGBFromCMYK(px, rgb);
            else
                memcpy(rgb, px, 3);
            if (grey) {
                out[x] = px[0];
            } else {
                BYTE *o = out + (size_t)x * bytes;
                o[0] = rgb[2];
                o[1] = rgb[1];
                o[2] = rgb[0];
                if (alpha)
                    o[3] = image->alpha[i];
            }
        }
    }

    IWICStream *stream = NULL;
    IWICBitmapEncoder *encoder = NULL;
    IWICBitmapFrameEncode *frame = NULL;
    IPropertyBag2 *options = NULL;
    WICPixelFormatGUID got = pixelFormat;
    HRESULT hr = factory->CreateStream(&stream);
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromFilename(path, GENERIC_WRITE);
    if (SUCCEEDED(hr))
        hr = factory->CreateEncoder(container, NULL, &encoder);
    if (SUCCEEDED(hr))
        hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr))
        hr = encoder->CreateNewFrame(&frame, &options);
    if (SUCCEEDED(hr))
        hr = frame->Initialize(options);
    if (SUCCEEDED(hr))
        hr = frame->SetSize(width, height);
    if (SUCCEEDED(hr))
        hr = frame->SetResolution(image->dpiX, image->dpiY);
    if (SUCCEEDED(hr))
        hr = frame->SetPixelFormat(&got);
    if (SUCCEEDED(hr) && got != pixelFormat) {
        // The encoder wants another layout: let WIC convert ours.
        IWICBitmap *bitmap = NULL;
        IWICBitmapSource *converted = NULL;
        hr = factory->CreateBitmapFromMemory(width, height, pixelFormat, stride, stride * height,
                                             rows, &bitmap);
        if (SUCCEEDED(hr))
            hr = WICConvertBitmapSource(got, bitmap, &converted);
        if (SUCCEEDED(hr))
            hr = frame->WriteSource(converted, NULL);
        if (converted)
            converted->Release();
        if (bitmap)
            bitmap->Release();
    } else if (SUCCEEDED(hr)) {
        hr = frame->WritePixels(height, stride, stride * height, rows);
    }
    if (SUCCEEDED(hr))
        hr = frame->Commit();
    if (SUCCEEDED(hr))
        hr = encoder->Commit();
    if (options)
        options->Release();
    if (frame)
        frame->Release();
    if (encoder)
        encoder->Release();
    if (stream)
        stream->Release();
    free(rows);
    if (FAILED(hr)) {
        SetWhy(why, whyLength, L"cannot be written (0x%08lx)", (unsigned long)hr);
        return 0;
    }
    return 1;
}

int SaveImageFile(const wchar_t *path, OutFormat format, const Image *image, wchar_t *why,
                  int whyLength)
{
    if (format == OUT_TIFF && image->pixelType == PT_CMYK)
        return SaveCMYKTiff(path, image, why, whyLength);
    return SaveWic(path, format, image, why, whyLength);
}
