// Pictures for the screen: rows of blue, green, red bytes, each row padded to
// four bytes, as a device-independent bitmap takes them.
#pragma once

#include <windows.h>
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/convert.h"

struct ScreenImage {
    int width = 0, height = 0;
    UINT stride = 0;
    Bytes bgr;
};

// The image reduced (by the average of the pixels each one covers) to width x
// height, in screen colours; 0 without memory.
int MakeScreenImage(const Image &image, int width, int height, ScreenImage *shown);

// The same picture made from the image's rows as they come, top to bottom,
// for an image that is never held whole. The picture is complete once every
// row is in.
class ScreenReducer {
public:
    // The picture of an image of the type and size; false without memory.
    bool Begin(int pixelType, int fromW, int fromH, int width, int height, ScreenImage *shown);
    // A reducer of the same picture that fills its rows from 'row' on, fed
    // the image's rows from FirstRow(row): reducers for bands of rows can work
    // at once, each into its own rows of the one picture. false without memory.
    bool BeginAt(const ScreenReducer &picture, int row);
    int FirstRow(int row) const { return area_.FirstRow(row); }
    void Add(const BYTE *row);

private:
    AreaReducer area_;
    ScreenImage *shown_ = nullptr;
    int pixelType_ = PT_RGB, fromW_ = 0, fromH_ = 0, y_ = 0;
};

// One row segment of an image in screen colours: count pixels from (x, y).
void ScreenRow(const Image &image, int x, int y, int count, BYTE *bgr);

// A BITMAPINFO for a top-down bitmap of the size.
BITMAPINFO TopDownBitmapInfo(int width, int height, WORD bitsPerPixel);
