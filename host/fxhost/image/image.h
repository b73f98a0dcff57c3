// An image in memory as the host holds it: pixel types, the shape of an image,
// and its pixels with their alpha apart.
#pragma once

#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/metadata.h"

// Pixel types of the host's frames that fxhost produces.
enum { PT_GREY = 0, PT_RGB = 3, PT_CMYK = 4 };

// Bytes a pixel of the type: 1, 3 or 4.
int PixelSize(int pixelType);
// "grey", "RGB", "CMYK" as messages print it; the lower-case word --mode takes.
const wchar_t *PixelTypeName(int pixelType);
const wchar_t *PixelTypeWord(int pixelType);
// The pixel type that a --mode word names ("gray" too), or -1.
int PixelTypeFromWord(const wchar_t *word);
// Whether two words are the same but for the case of ASCII letters.
bool SameWords(const wchar_t *a, const wchar_t *b);

// What an image is, without its pixels.
struct ImageShape {
    int width = 0, height = 0;
    int pixelType = PT_RGB;
    bool alpha = false;
    double dpiX = 96.0, dpiY = 96.0;
    Metadata metadata;
};

struct Image {
    int width = 0;
    int height = 0;
    int pixelType = PT_RGB;   // PT_GREY, PT_RGB or PT_CMYK
    int pixelSize = 3;        // PixelSize(pixelType)
    Bytes pixels;             // rows of width * pixelSize bytes, top row first
    Bytes alpha;              // width * height bytes, or null
    double dpiX = 96.0, dpiY = 96.0;
    Metadata metadata;        // the file's colour profile and orientation, written out again

    size_t Count() const { return (size_t)width * height; }
    size_t RowBytes() const { return (size_t)width * pixelSize; }
    BYTE *Row(int y) const { return pixels.get() + (size_t)y * RowBytes(); }
};

// The most pixels an image held whole may have: the image and its two frames
// fit a large-address-aware 32-bit process (CMYK: 2.9 GB). A run in bands
// takes more (reader.h).
constexpr long long kMaxPixels = 240000000;

// A new image of the type and size, its pixels not set; 0 without memory or
// beyond the host's size limit.
int ImageAllocate(Image *image, int pixelType, int width, int height, bool alpha);
