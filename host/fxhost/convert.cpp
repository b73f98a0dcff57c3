// Pixel-type conversions. The formulas are integer ones, stated in --help:
//   grey = (77 R + 150 G + 29 B + 128) >> 8
//   K = 255 - max(R, G, B); C = ((255 - R - K) * 255 + (255 - K) / 2) / (255 - K), M and Y
//       alike from G and B; all three 0 when K = 255
//   R = ((255 - C) * (255 - K) + 127) / 255, G and B alike from M and Y
#include "host/fxhost/fxhost.h"
#include <stdlib.h>
#include <string.h>

BYTE GreyFromRGB(int r, int g, int b)
{
    return (BYTE)((77 * r + 150 * g + 29 * b + 128) >> 8);
}

void CMYKFromRGB(int r, int g, int b, BYTE *cmyk)
{
    int high = r > g ? r : g;
    if (b > high)
        high = b;
    int k = 255 - high;
    cmyk[3] = (BYTE)k;
    if (high == 0) {
        cmyk[0] = cmyk[1] = cmyk[2] = 0;
        return;
    }
    // 255 - X - K = high - X, divided by high = 255 - K, rounded half up.
    cmyk[0] = (BYTE)(((high - r) * 255 + high / 2) / high);
    cmyk[1] = (BYTE)(((high - g) * 255 + high / 2) / high);
    cmyk[2] = (BYTE)(((high - b) * 255 + high / 2) / high);
}

void RGBFromCMYK(const BYTE *cmyk, BYTE *rgb)
{
    int white = 255 - cmyk[3];
    rgb[0] = (BYTE)(((255 - cmyk[0]) * white + 127) / 255);
    rgb[1] = (BYTE)(((255 - cmyk[1]) * white + 127) / 255);
    rgb[2] = (BYTE)(((255 - cmyk[2]) * white + 127) / 255);
}

const wchar_t *PixelTypeName(int pixelType)
{
    switch (pixelType) {
    case PT_GREY: return L"grey";
    case PT_RGB:  return L"RGB";
    case PT_CMYK: return L"CMYK";
    default:      return L"unknown";
    }
}

static int PixelSizeOfType(int pixelType)
{
    return pixelType == PT_GREY ? 1 : pixelType == PT_RGB ? 3 : 4;
}

// One pixel of any type to RGB, and RGB to any type.
static void ToRGB(int pixelType, const BYTE *pixel, BYTE *rgb)
{
    switch (pixelType) {
    case PT_GREY: rgb[0] = rgb[1] = rgb[2] = pixel[0]; break;
    case PT_RGB:  rgb[0] = pixel[0]; rgb[1] = pixel[1]; rgb[2] = pixel[2]; break;
    default:      RGBFromCMYK(pixel, rgb); break;
    }
}

static void FromRGB(int pixelType, const BYTE *rgb, BYTE *pixel)
{
    switch (pixelType) {
    case PT_GREY: pixel[0] = GreyFromRGB(rgb[0], rgb[1], rgb[2]); break;
    case PT_RGB:  pixel[0] = rgb[0]; pixel[1] = rgb[1]; pixel[2] = rgb[2]; break;
    default:      CMYKFromRGB(rgb[0], rgb[1], rgb[2], pixel); break;
    }
}

// Where a destination coordinate falls in the source, in 256ths, pixel centres
// matched; below 0 and past the last pixel it holds to the edge.
static void SourcePlace(int at, int from, int to, int *first, int *weight)
{
    long long p = ((2LL * at + 1) * from * 256 / to - 256) / 2;
    if (p < 0)
        p = 0;
    if (p > (long long)(from - 1) * 256)
        p = (long long)(from - 1) * 256;
    *first = (int)(p >> 8);
    *weight = (int)(p & 255);
}

int ScaleImage(Image *image, int width, int height)
{
    const int size = image->pixelSize;
    BYTE *pixels = (BYTE *)malloc((size_t)width * height * size);
    if (!pixels)
        return 0;
    const int w = image->width, h = image->height;
    for (int y = 0; y < height; y++) {
        int y0, wy;
        SourcePlace(y, h, height, &y0, &wy);
        const int y1 = y0 + 1 < h ? y0 + 1 : y0;
        const BYTE *r0 = image->pixels + (size_t)y0 * w * size;
        const BYTE *r1 = image->pixels + (size_t)y1 * w * size;
        BYTE *to = pixels + (size_t)y * width * size;
        for (int x = 0; x < width; x++) {
            int x0, wx;
            SourcePlace(x, w, width, &x0, &wx);
            const int x1 = x0 + 1 < w ? x0 + 1 : x0;
            for (int c = 0; c < size; c++) {
                int top = r0[x0 * size + c] * (256 - wx) + r0[x1 * size + c] * wx;
                int bottom = r1[x0 * size + c] * (256 - wx) + r1[x1 * size + c] * wx;
                *to++ = (BYTE)((top * (256 - wy) + bottom * wy + 32768) >> 16);
            }
        }
    }
    free(image->pixels);
    free(image->alpha);
    image->pixels = pixels;
    image->alpha = NULL;
    image->width = width;
    image->height = height;
    return 1;
}

int ConvertImage(Image *image, int pixelType)
{
    if (image->pixelType == pixelType)
        return 1;
    int size = PixelSizeOfType(pixelType);
    size_t count = (size_t)image->width * image->height;
    BYTE *pixels = (BYTE *)malloc(count * size);
    if (!pixels)
        return 0;
    const BYTE *from = image->pixels;
    BYTE *to = pixels;
    for (size_t i = 0; i < count; i++, from += image->pixelSize, to += size) {
        BYTE rgb[3];
        ToRGB(image->pixelType, from, rgb);
        FromRGB(pixelType, rgb, to);
    }
    free(image->pixels);
    image->pixels = pixels;
    image->pixelType = pixelType;
    image->pixelSize = size;
    return 1;
}
