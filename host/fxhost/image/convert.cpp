// Pixel types, their conversions and the one image scaler. The formulas are
// integer ones, stated in --help:
//   grey = (77 R + 150 G + 29 B + 128) >> 8
//   K = 255 - max(R, G, B); C = ((255 - R - K) * 255 + (255 - K) / 2) / (255 - K), M and Y
//       alike from G and B; all three 0 when K = 255
//   R = ((255 - C) * (255 - K) + 127) / 255, G and B alike from M and Y
#include "host/fxhost/image/convert.h"
#include "host/fxhost/image/image.h"
#include <string.h>
#include <wchar.h>
#include <new>

// One row for each pixel type, found through TypeIndex. The loop there counts three rows, so a row
// added here needs that bound raised.
static const struct {
    int type;
    int size;
    const wchar_t *name;   // in messages
    const wchar_t *word;   // as --mode takes it
} kPixelTypes[] = {
    {PT_GREY, 1, L"grey", L"grey"},
    {PT_RGB, 3, L"RGB", L"rgb"},
    {PT_CMYK, 4, L"CMYK", L"cmyk"},
};

static int TypeIndex(int pixelType)
{
    for (int i = 0; i < 3; i++)
        if (kPixelTypes[i].type == pixelType)
            return i;
    return -1;
}

int PixelSize(int pixelType)
{
    int i = TypeIndex(pixelType);
    // An unknown type takes four bytes, in step with PixelToRGB and PixelFromRGB, whose default
    // branches treat it as CMYK.
    return i >= 0 ? kPixelTypes[i].size : 4;
}

const wchar_t *PixelTypeName(int pixelType)
{
    int i = TypeIndex(pixelType);
    return i >= 0 ? kPixelTypes[i].name : L"unknown";
}

const wchar_t *PixelTypeWord(int pixelType)
{
    int i = TypeIndex(pixelType);
    return i >= 0 ? kPixelTypes[i].word : L"cmyk";
}

int PixelTypeFromWord(const wchar_t *word)
{
    if (!word)
        return -1;
    if (SameWords(word, L"gray"))
        return PT_GREY;
    for (const auto &t : kPixelTypes)
        if (SameWords(word, t.word))
            return t.type;
    return -1;
}

bool SameWords(const wchar_t *a, const wchar_t *b)
{
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? (wchar_t)(c - L'A' + L'a') : c; };
    for (; *a && *b; a++, b++)
        if (lower(*a) != lower(*b))
            return false;
    return *a == *b;
}

int ImageAllocate(Image *image, int pixelType, int width, int height, bool alpha)
{
    *image = Image();
    // The product is taken in 64 bits, since two valid ints can overflow 32. The image was emptied
    // first, so a refusal leaves it empty.
    if (width <= 0 || height <= 0 || (long long)width * height > kMaxPixels)
        return 0;
    const int size = PixelSize(pixelType);
    const size_t count = (size_t)width * height;
    image->pixels = AllocateBytes(count * size);
    if (alpha)
        image->alpha = AllocateBytes(count);
    // When only one of the two buffers was had, both are given up. The size and type are set below
    // this point, so they never describe pixels that are not there.
    if (!image->pixels || (alpha && !image->alpha)) {
        *image = Image();
        return 0;
    }
    image->width = width;
    image->height = height;
    image->pixelType = pixelType;
    image->pixelSize = size;
    return 1;
}

BYTE GreyFromRGB(int r, int g, int b)
{
    // The weights add up to 256, so white gives (65280 + 128) >> 8 = 255 and the result cannot
    // leave the byte.
    return (BYTE)((77 * r + 150 * g + 29 * b + 128) >> 8);
}

void CMYKFromRGB(int r, int g, int b, BYTE *cmyk)
{
    int high = r > g ? r : g;
    if (b > high)
        high = b;
    int k = 255 - high;
    cmyk[3] = (BYTE)k;
    // Black has no colour left to divide by, so it is ink K alone.
    if (high == 0) {
        cmyk[0] = cmyk[1] = cmyk[2] = 0;
        return;
    }
    // 255 - X - K = high - X, divided by high = 255 - K, rounded half up.
    cmyk[0] = (BYTE)(((high - r) * 255 + high / 2) / high);
    // For R, G, B = 200, 100, 50 'high' is 200 and K is 55: C is 0, M is (100 * 255 + 100) / 200 =
    // 128 and Y is 191. The brightest channel's ink is always 0.
    cmyk[1] = (BYTE)(((high - g) * 255 + high / 2) / high);
    cmyk[2] = (BYTE)(((high - b) * 255 + high / 2) / high);
}

void RGBFromCMYK(const BYTE *cmyk, BYTE *rgb)
{
    // Adding 127 rounds to the nearest. The inks 0, 128, 191, 55 have white = 200 and come back as
    // 200, 100, 50.
    int white = 255 - cmyk[3];
    rgb[0] = (BYTE)(((255 - cmyk[0]) * white + 127) / 255);
    rgb[1] = (BYTE)(((255 - cmyk[1]) * white + 127) / 255);
    rgb[2] = (BYTE)(((255 - cmyk[2]) * white + 127) / 255);
}

void PixelToRGB(int pixelType, const BYTE *pixel, BYTE *rgb)
{
    switch (pixelType) {
    case PT_GREY: rgb[0] = rgb[1] = rgb[2] = pixel[0]; break;
    case PT_RGB:  rgb[0] = pixel[0]; rgb[1] = pixel[1]; rgb[2] = pixel[2]; break;
    default:      RGBFromCMYK(pixel, rgb); break;
    }
}

static void PixelFromRGB(int pixelType, const BYTE *rgb, BYTE *pixel)
{
    switch (pixelType) {
    case PT_GREY: pixel[0] = GreyFromRGB(rgb[0], rgb[1], rgb[2]); break;
    case PT_RGB:  pixel[0] = rgb[0]; pixel[1] = rgb[1]; pixel[2] = rgb[2]; break;
    default:      CMYKFromRGB(rgb[0], rgb[1], rgb[2], pixel); break;
    }
}

void ConvertPixels(int fromType, const BYTE *from, int toType, BYTE *to, size_t count)
{
    const int fromSize = PixelSize(fromType), toSize = PixelSize(toType);
    // The same type is copied: inks would not come back through R, G, B.
    if (fromType == toType) {
        // memmove, so within one type the two buffers may overlap.
        memmove(to, from, count * toSize);
        return;
    }
    // Every pair of types meets in R, G, B, so a new type needs one conversion each way. Grey 100
    // becomes C = M = Y = 0 and K = 155.
    for (size_t i = 0; i < count; i++, from += fromSize, to += toSize) {
        BYTE rgb[3];
        PixelToRGB(fromType, from, rgb);
        PixelFromRGB(toType, rgb, to);
    }
}

int ConvertImage(Image *image, int pixelType)
{
    if (image->pixelType == pixelType)
        return 1;
    const int size = PixelSize(pixelType);
    // The new pixels are made beside the old ones and swapped in when complete, so running out of
    // memory leaves the image as it was. The alpha stays valid, as the pixel count does not
    // change.
    Bytes pixels = AllocateBytes(image->Count() * size);
    if (!pixels)
        return 0;
    ConvertPixels(image->pixelType, image->pixels.get(), pixelType, pixels.get(), image->Count());
    image->pixels = std::move(pixels);
    image->pixelType = pixelType;
    image->pixelSize = size;
    return 1;
}

UINT LayoutStride(int width, RowLayout layout)
{
    const UINT bytes = layout == ROWS_GREY ? 1 : layout == ROWS_BGR ? 3 : 4;
    // Rows are padded to a multiple of four bytes: 5 BGR pixels are 15 bytes and take 16.
    return ((UINT)width * bytes + 3) & ~3u;
}

void RowsInLayout(int pixelType, const BYTE *pixels, size_t stride, const BYTE *alpha,
                  int width, int count, RowLayout layout, BYTE *out, UINT outStride)
{
    const int size = PixelSize(pixelType);
    const UINT bytes = layout == ROWS_GREY ? 1 : layout == ROWS_BGR ? 3 : 4;
    for (int y = 0; y < count; y++) {
        const BYTE *px = pixels + (size_t)y * stride;
        // The alpha has no padding: its rows follow each other at 'width' bytes, whatever the
        // stride of the pixels.
        const BYTE *a = alpha ? alpha + (size_t)y * width : nullptr;
        BYTE *to = out + (size_t)y * outStride;
        for (int x = 0; x < width; x++, px += size, to += bytes) {
            if (layout == ROWS_GREY) {
                // The first byte is copied without weighing any others, so this layout is for grey
                // pixels only.
                to[0] = px[0];
                continue;
            }
            BYTE rgb[3];
            PixelToRGB(pixelType, px, rgb);
            to[0] = rgb[2];
            to[1] = rgb[1];
            to[2] = rgb[0];
            if (layout == ROWS_BGRA)
                to[3] = a ? a[x] : 255;
        }
    }
}

void PackSamples(int pixelType, const BYTE *pixels, const BYTE *alpha, int width, int channels,
                 BYTE *out)
{
    if (pixelType == PT_CMYK && channels == 5) {
        for (int x = 0; x < width; x++, pixels += 4, out += 5) {
            memcpy(out, pixels, 4);
            out[4] = alpha ? alpha[x] : 255;
        }
        return;
    }
    if (channels > 2)
        return PackRGB(pixelType, pixels, alpha, width, out);
    for (int x = 0; x < width; x++, out += channels) {
        out[0] = pixels[x];
        if (alpha)
            out[1] = alpha[x];
    }
}

void PackRGB(int pixelType, const BYTE *pixels, const BYTE *alpha, int width, BYTE *out)
{
    const int size = PixelSize(pixelType), channels = alpha ? 4 : 3;
    for (int x = 0; x < width; x++, pixels += size, out += channels) {
        PixelToRGB(pixelType, pixels, out);
        if (alpha)
            out[3] = alpha[x];
    }
}

// ---- scaling ----

// Where a destination coordinate falls in the source, in 256ths, pixel centres
// matched; below 0 and past the last pixel it holds to the edge.
static void SourcePlace(int at, int from, int to, int *first, int *weight)
{
    // Going from 4 pixels to 8, place 1 gives (3 * 4 * 256 / 8 - 256) / 2 = 64: pixel 0 with a
    // quarter of pixel 1. Place 0 gives -64 and is held to 0; place 7 gives 832 and is held to
    // 768, pixel 3 with weight 0.
    long long p = ((2LL * at + 1) * from * 256 / to - 256) / 2;
    if (p < 0)
        p = 0;
    if (p > (long long)(from - 1) * 256)
        p = (long long)(from - 1) * 256;
    *first = (int)(p >> 8);
    *weight = (int)(p & 255);
}

static void ScaleBilinear(const Image &from, Image *to)
{
    const int size = from.pixelSize, w = from.width, h = from.height;
    for (int y = 0; y < to->height; y++) {
        int y0, wy;
        SourcePlace(y, h, to->height, &y0, &wy);
        // The last row has no neighbour below, so it stands in for one and nothing is read past
        // the image. The columns do the same with x1.
        const int y1 = y0 + 1 < h ? y0 + 1 : y0;
        const BYTE *r0 = from.Row(y0), *r1 = from.Row(y1);
        BYTE *out = to->Row(y);
        for (int x = 0; x < to->width; x++) {
            int x0, wx;
            SourcePlace(x, w, to->width, &x0, &wx);
            const int x1 = x0 + 1 < w ? x0 + 1 : x0;
            for (int c = 0; c < size; c++) {
                // Weights add up to 256 across and again down, 65536 together; the 32768 added
                // before the shift is half of that, for rounding.
                int top = r0[x0 * size + c] * (256 - wx) + r0[x1 * size + c] * wx;
                int bottom = r1[x0 * size + c] * (256 - wx) + r1[x1 * size + c] * wx;
                *out++ = (BYTE)((top * (256 - wy) + bottom * wy + 32768) >> 16);
            }
        }
    }
}

// The source pixels [first, last) that destination pixel 'at' covers.
static void CoveredSpan(int at, int from, int to, int *first, int *last)
{
    *first = (int)((long long)at * from / to);
    *last = (int)((long long)(at + 1) * from / to);
    // Enlarging can give an empty span, which is widened to one pixel: 2 to 4 at place 0 gives [0,
    // 0), made [0, 1). When shrinking, spans adjoin without gap or overlap: 5 to 3 gives [0, 1),
    // [1, 3), [3, 5).
    if (*last <= *first)
        *last = *first + 1;
    if (*last > from)
        *last = from;
}

bool AreaReducer::Begin(int pixelSize, int fromW, int fromH, int toW, int toH)
{
    size_ = pixelSize;
    toW_ = toW;
    fromH_ = fromH;
    toH_ = toH;
    y_ = sourceRow_ = 0;
    x0_.reset(new (std::nothrow) int[toW]);
    x1_.reset(new (std::nothrow) int[toW]);
    // The sums start at zero here; afterwards Add clears each one as it writes the finished row.
    sums_.reset(new (std::nothrow) unsigned[(size_t)toW * pixelSize]());
    finished_ = AllocateBytes((size_t)toW * pixelSize);
    if (!x0_ || !x1_ || !sums_ || !finished_)
        return false;
    for (int x = 0; x < toW; x++)
        CoveredSpan(x, fromW, toW, &x0_[x], &x1_[x]);
    Seek(0);
    return true;
}

// Sets which source rows make up destination row 'row'; the next row given to Add must be the
// first of them, as FirstRow tells. The sums are not cleared, so a jump is right only between
// finished rows. Past the last row the old span stays, and Add then reports nothing more.
void AreaReducer::Seek(int row)
{
    y_ = row;
    if (row < toH_) {
        CoveredSpan(row, fromH_, toH_, &sourceRow_, &spanEnd_);
        spanRows_ = spanEnd_ - sourceRow_;
    }
}

int AreaReducer::FirstRow(int row) const
{
    // The end maps to the end, so when shrinking, destination rows [a, b) need source rows
    // [FirstRow(a), FirstRow(b)).
    if (row >= toH_)
        return fromH_;
    int first, last;
    CoveredSpan(row, fromH_, toH_, &first, &last);
    return first;
}

// Takes source rows one by one in order and returns true when the row given completes a
// destination row, which then stays in finished_ until the next one is complete. Each source row
// counts towards a single destination row, so the height must not grow.
bool AreaReducer::Add(const BYTE *row)
{
    const int size = size_;
    unsigned *sum = sums_.get();
    for (int x = 0; x < toW_; x++)
        for (int xx = x0_[x]; xx < x1_[x]; xx++)
            for (int c = 0; c < size; c++)
                sum[x * size + c] += row[xx * size + c];
    if (++sourceRow_ < spanEnd_ || y_ >= toH_)
        return false;
    BYTE *out = finished_.get();
    for (int x = 0; x < toW_; x++) {
        // The number of source pixels in the box; half of it is added to round. Samples 10, 10,
        // 11, 11 add up to 42, and (42 + 2) / 4 = 11.
        const unsigned n = (unsigned)((x1_[x] - x0_[x]) * spanRows_);
        for (int c = 0; c < size; c++, out++, sum++) {
            *out = (BYTE)(n ? (*sum + n / 2) / n : 0);
            *sum = 0;
        }
    }
    Seek(y_ + 1);
    return true;
}

static bool ScaleByArea(const Image &from, Image *to)
{
    AreaReducer reducer;
    if (!reducer.Begin(from.pixelSize, from.width, from.height, to->width, to->height))
        return false;
    // The last span ends at the last source row, so by the end of the loop every destination row
    // has been filled.
    for (int y = 0, done = 0; y < from.height; y++)
        if (reducer.Add(from.Row(y)))
            memcpy(to->Row(done++), reducer.Finished(), to->RowBytes());
    return true;
}

int ScaleImage(const Image &from, int width, int height, Image *to)
{
    // Built apart and moved at the end, so a failure leaves 'to' untouched and 'to' may be the
    // source itself. Only the resolution is carried over; the result has no alpha.
    Image scaled;
    if (!ImageAllocate(&scaled, from.pixelType, width, height, false))
        return 0;
    scaled.dpiX = from.dpiX;
    scaled.dpiY = from.dpiY;
    // Averaging needs both sides to shrink or stay; if either grows, the whole image is
    // interpolated. At the same size each box is one pixel, which gives an exact copy.
    if (width <= from.width && height <= from.height) {
        if (!ScaleByArea(from, &scaled))
            return 0;
    } else
        ScaleBilinear(from, &scaled);
    *to = std::move(scaled);
    return 1;
}
