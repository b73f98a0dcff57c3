// Pixel conversions between the host's types, the rows a device or an encoder
// takes, and the one scaler.
#pragma once

#include "host/fxhost/image/image.h"

BYTE GreyFromRGB(int r, int g, int b);
void CMYKFromRGB(int r, int g, int b, BYTE *cmyk);
void RGBFromCMYK(const BYTE *cmyk, BYTE *rgb);
// One pixel of any type to R, G, B.
void PixelToRGB(int pixelType, const BYTE *pixel, BYTE *rgb);

// Converts the image in place to the pixel type; 1 on success, 0 without memory.
int ConvertImage(Image *image, int pixelType);
// The same for 'count' pixels from one buffer into another.
void ConvertPixels(int fromType, const BYTE *from, int toType, BYTE *to, size_t count);

// The image at width x height, without its alpha: the average of the pixels
// each one covers when neither side grows, else bilinear; 1 on success, 0
// without memory.
int ScaleImage(const Image &from, int width, int height, Image *to);

// ScaleImage's reduction fed the source rows top to bottom, so that the image
// it reduces need never be whole: each source row adds to exactly one row of
// the result, which is finished once its last source row is in.
class AreaReducer {
public:
    // From fromW x fromH to toW x toH, neither larger; false without memory.
    bool Begin(int pixelSize, int fromW, int fromH, int toW, int toH);
    // From here on the rows given start at FirstRow(row), and finish the
    // result's rows from 'row' on: reducers for bands of the result's rows
    // can then work at once, each on its own source rows.
    void Seek(int row);
    int FirstRow(int row) const;
    // The next source row; true when it finished a row of the result, which
    // Finished() then holds until the next call.
    bool Add(const BYTE *row);
    const BYTE *Finished() const { return finished_.get(); }

private:
    int size_ = 0, toW_ = 0, fromH_ = 0, toH_ = 0;
    int y_ = 0, sourceRow_ = 0, spanEnd_ = 0, spanRows_ = 0;
    std::unique_ptr<int[]> x0_, x1_;
    std::unique_ptr<unsigned[]> sums_;
    Bytes finished_;
};

// Rows as a device or an encoder takes them, each padded to 4 bytes: 8-bit grey
// (the first byte of each pixel), B, G, R, or B, G, R, A with the image's alpha.
enum RowLayout { ROWS_GREY, ROWS_BGR, ROWS_BGRA };
// 'count' rows of pixels 'stride' bytes apart (alpha: width a row, or null)
// into rows 'outStride' bytes apart; LayoutStride gives the padded one.
UINT LayoutStride(int width, RowLayout layout);
void RowsInLayout(int pixelType, const BYTE *pixels, size_t stride, const BYTE *alpha,
                  int width, int count, RowLayout layout, BYTE *out, UINT outStride);
// One row as R, G, B, and A after them when alpha is given.
void PackRGB(int pixelType, const BYTE *pixels, const BYTE *alpha, int width, BYTE *out);
// One row as an encoder's 'channels' samples: grey and its alpha (1 or 2) and
// CMYK and its alpha (5) as they are, else R, G, B (and A) as PackRGB gives them.
void PackSamples(int pixelType, const BYTE *pixels, const BYTE *alpha, int width, int channels,
                 BYTE *out);
