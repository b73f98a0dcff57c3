// Images turned into screen pictures, through the host's own scaler and its
// own colour conversions (the ones its RGB files are written with).
#include "host/fxhost/window/display.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/convert.h"
#include <string.h>

// Turns image rows into BGR pixels for the screen, scaled through ScreenReducer or copied at full
// size by ScreenRow. A reducer needs Begin or BeginAt first, then Add with image rows from top to
// bottom; y_ tracks the next picture row to write. MakeScreenImage runs that whole sequence for
// one image.
int MakeScreenImage(const Image &image, int width, int height, ScreenImage *shown)
{
    ScreenReducer reducer;
    if (!reducer.Begin(image.pixelType, image.width, image.height, width, height, shown))
        return 0;
    for (int y = 0; y < image.height; y++)
        reducer.Add(image.Row(y));
    return 1;
}

bool ScreenReducer::Begin(int pixelType, int fromW, int fromH, int width, int height,
                          ScreenImage *shown)
{
    if (!area_.Begin(PixelSize(pixelType), fromW, fromH, width, height))
        return false;
    const UINT stride = LayoutStride(width, ROWS_BGR);
    // A buffer of the same size is reused, and its old pixels stay until Add overwrites them.
    if (shown->width != width || shown->height != height || !shown->bgr) {
        shown->bgr = AllocateBytes((size_t)stride * height);
        if (!shown->bgr)
            return false;
    }
    shown->width = width;
    shown->height = height;
    shown->stride = stride;
    // Only the pointer is kept, so the picture must outlive the calls to Add.
    shown_ = shown;
    pixelType_ = pixelType;
    fromW_ = fromW;
    fromH_ = fromH;
    y_ = 0;
    return true;
}

bool ScreenReducer::BeginAt(const ScreenReducer &picture, int row)
{
    // This reducer writes into the other's picture and allocates nothing, so the other must have
    // begun successfully.
    const ScreenImage *shown = picture.shown_;
    if (!area_.Begin(PixelSize(picture.pixelType_), picture.fromW_, picture.fromH_, shown->width,
                     shown->height))
        return false;
    area_.Seek(row);
    shown_ = picture.shown_;
    pixelType_ = picture.pixelType_;
    fromW_ = picture.fromW_;
    fromH_ = picture.fromH_;
    // The row counts rows of the reduced picture, not of the image.
    y_ = row;
    return true;
}

void ScreenReducer::Add(const BYTE *row)
{
    // A picture of the image's own size takes the rows as they are.
    const bool same = shown_->width == fromW_ && shown_->height == fromH_;
    // When scaling, an image row that completes no picture row ends here and y_ stays put.
    if (!same && !area_.Add(row))
        return;
    // With a stride of 304 and y_ at 2, the row starts at byte 608.
    RowsInLayout(pixelType_, same ? row : area_.Finished(), 0, nullptr, shown_->width, 1, ROWS_BGR,
                 shown_->bgr.get() + (size_t)y_ * shown_->stride, shown_->stride);
    y_++;
}

void ScreenRow(const Image &image, int x, int y, int count, BYTE *bgr)
{
    const BYTE *p = image.Row(y) + (size_t)x * image.pixelSize;
    for (int i = 0; i < count; i++, p += image.pixelSize, bgr += 3) {
        BYTE rgb[3];
        PixelToRGB(image.pixelType, p, rgb);
        // Red and blue swap places: RGB 10, 20, 30 is stored as 30, 20, 10.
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
    // A negative height tells GDI that the top row comes first; a positive one would show the
    // picture upside down.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = bitsPerPixel;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}
