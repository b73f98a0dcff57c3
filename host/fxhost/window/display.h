// Pictures for the screen: rows of blue, green, red bytes, each row padded to
// four bytes, as a device-independent bitmap takes them.
#pragma once

#include "host/fxhost/image/image.h"

struct ScreenImage {
    int width = 0, height = 0;
    UINT stride = 0;
    Bytes bgr;
};

// The image reduced (by the average of the pixels each one covers) to width x
// height, in screen colours; 0 without memory.
int MakeScreenImage(const Image &image, int width, int height, ScreenImage *shown);

// One row segment of an image in screen colours: count pixels from (x, y).
void ScreenRow(const Image &image, int x, int y, int count, BYTE *bgr);

// A BITMAPINFO for a top-down bitmap of the size.
BITMAPINFO TopDownBitmapInfo(int width, int height, WORD bitsPerPixel);
