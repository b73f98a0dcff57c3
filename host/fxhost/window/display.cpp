// Images turned into screen pictures, through the host's own scaler and its
// own colour conversions (the ones its RGB files are written with).
#include "host/fxhost/window/display.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/convert.h"
#include <string.h>

int MakeScreenImage(const Image &image, int width, int height, ScreenImage *shown)
{
    Image reduced;
    const Image *from = &image;
    if (width != image.width || height != image.height) {
        if (!ScaleImage(image, width, height, &reduced))
            return 0;
        from = &reduced;
    }
    UINT stride;
    Bytes rows = ImageRows(*from, ROWS_BGR, &stride);
    if (!rows)
        return 0;
    shown->width = width;
    shown->height = height;
    shown->stride = stride;
    shown->bgr = std::move(rows);
    return 1;
}

void ScreenRow(const Image &image, int x, int y, int count, BYTE *bgr)
{
    const BYTE *p = image.Row(y) + (size_t)x * image.pixelSize;
    for (int i = 0; i < count; i++, p += image.pixelSize, bgr += 3) {
        BYTE rgb[3];
        PixelToRGB(image.pixelType, p, rgb);
        bgr[0] = rgb[2];
        bgr[1] = rgb[1];
        bgr[2] = rgb[0];
    }
}

BITMAPINFO TopDownBitmapInfo(int width, int height, WORD bitsPerPixel)
{
    BITMAPINFO bi;
    memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = bitsPerPixel;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}
