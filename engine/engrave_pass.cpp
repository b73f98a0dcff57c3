// The Engrave pass: the rectangle's border is copied, every pixel inside it
// becomes black, brightened or copied as the relief kernel decides, one row at
// a time from top to bottom, with a progress report before each row.
#include "engine/engrave.h"
#include "tqvfrm40.h"

#include <limits.h>
#include <string.h>

namespace {

enum { LIGHT_LIMIT = 50 };

typedef int (*PixelRead)(FrameReader *reader, int x, int y, BYTE *dest);
typedef void (*PixelBrighten)(BYTE *pixel, const int *table);

void BrightenGrey(BYTE *pixel, const int *table)
{
    int v = pixel[0];
    pixel[0] = (BYTE)(v * 250 / table[v]);
}

// Every channel is scaled by the divisor of the largest, keeping their proportions.
void BrightenRGB(BYTE *pixel, const int *table)
{
    int m = pixel[0];
    if (pixel[1] > m) m = pixel[1];
    if (pixel[2] > m) m = pixel[2];
    int d = table[m];
    for (int i = 0; i < 3; ++i)
        pixel[i] = (BYTE)(pixel[i] * 250 / d);
}

// Ink amounts are inverted, scaled like RGB channels (K included) and inverted back.
void BrightenCMYK(BYTE *pixel, const int *table)
{
    int a[4];
    int m = 0;
    for (int i = 0; i < 4; ++i) {
        a[i] = 255 - pixel[i];
        if (a[i] > m) m = a[i];
    }
    int d = table[m];
    for (int i = 0; i < 4; ++i)
        pixel[i] = (BYTE)(255 - a[i] * 250 / d);
}

// What the pass needs to know of one pixel layout.
struct PixelLayout {
    int bytes;              // bytes of one pixel
    int step;               // output step in interior rows; 0: the destination's pixel size
    EngraveGather gather;
    PixelRead read;
    PixelBrighten brighten;
    BYTE black[4];
};

const PixelLayout kGrey = {1, 0, GatherGrey, ReaderReadGrey, BrightenGrey, {0}};
const PixelLayout kRGB = {3, 3, GatherRGB, ReaderReadRGB, BrightenRGB, {0, 0, 0}};
const PixelLayout kCMYK = {4, 4, GatherCMYK, ReaderReadCMYK, BrightenCMYK, {255, 255, 255, 0}};

// Null for the pixel types that the effect leaves alone.
const PixelLayout *LayoutOf(int pixelType)
{
    switch (pixelType) {
    case PIXEL_GREY:
    case PIXEL_GREY_2:
        return &kGrey;
    case PIXEL_RGB:
        return &kRGB;
    case PIXEL_CMYK:
        return &kCMYK;
    default:
        return nullptr;
    }
}

struct Pass {
    FXEffectInfo *info;
    const PixelLayout *layout;
    EngraveKernel kernel;
    long long threshold;
    int brighten[256];
    FrameReader *reader;
    int left, top, right, bottom;
    int width, height;
};

// Copies from the front, four bytes at a time and then the last 0 to 3 bytes.
void RowCopy(const BYTE *src, BYTE *dest, UINT32 count)
{
    for (; count >= 4; count -= 4, src += 4, dest += 4)
        memcpy(dest, src, 4);
    while (count--)
        *dest++ = *src++;
}

// First and last row: the source line is copied whole.
void CopyEdgeRow(const Pass &pass, int row, BYTE *out)
{
    int count = pass.width;
    const BYTE *src = pass.info->source->BuildLine(pass.left, row, FRAME_READ, &count);
    if (!src || !out || !pass.layout)
        return;
    unsigned long long bytes = (unsigned long long)pass.width * pass.layout->bytes;
    if (bytes > 0xFFFFFFFFull)
        return;     // no line of that length exists in this address space
    RowCopy(src, out, (UINT32)bytes);
}

// One interior pixel: black when the shadow passes the threshold, else
// brightened when the light passes its limit, else a plain copy.
void EngravePixel(const Pass &pass, int x, int row, const BYTE *const lines[3], BYTE *out)
{
    const PixelLayout &layout = *pass.layout;
    int p[9];
    int light, lightH, shadow, shadowH;
    layout.gather(p, x - pass.left, lines[0], lines[1], lines[2]);
    pass.kernel(p, &light, &lightH, &shadow, &shadowH);
    if (shadow > pass.threshold) {
        memcpy(out, layout.black, layout.bytes);
    } else if (light > LIGHT_LIMIT) {
        BYTE pixel[4];
        layout.read(pass.reader, x, row, pixel);
        layout.brighten(pixel, pass.brighten);
        memcpy(out, pixel, layout.bytes);
    } else {
        layout.read(pass.reader, x, row, out);
    }
}

// The first and last pixel are copied, everything between them engraved.
void EngraveRowPixels(const Pass &pass, int row, const BYTE *const lines[3], BYTE *out,
                      int step)
{
    const PixelLayout &layout = *pass.layout;
    layout.read(pass.reader, pass.left, row, out);
    if (pass.width == 1)
        return;     // first and last pixel are one and the same
    out += step;
    for (int x = pass.left + 1; x < pass.right; ++x, out += step)
        EngravePixel(pass, x, row, lines, out);
    layout.read(pass.reader, pass.right, row, out);
}

// Any other row: the three source rows around it come from a frame window.
void EngraveInteriorRow(const Pass &pass, int row, BYTE *out, int pixelSize)
{
    CFrameWindow window;
    RECT rows = {pass.left, row - 1, pass.right, row + 1};
    if (!window.Create(pass.info->source, &rows, true, false, (OFF_FRAME_MODE)0, false, 0,
                       false, true, nullptr))
        return;
    const BYTE *lines[3];
    int complete = 1;
    for (int k = 0; k < 3; ++k) {
        unsigned char *line = nullptr;
        (window.*window.m_pfnGetLine)(&line, 0, k);
        lines[k] = line;
        if (!line)
            complete = 0;
    }
    if (!complete || !out || !pass.layout)
        return;
    int step = pass.layout->step ? pass.layout->step : pixelSize;
    EngraveRowPixels(pass, row, lines, out, step);
}

int RunRows(Pass &pass)
{
    CFrame *dest = pass.info->destination;
    for (int done = 0; done < pass.height; ++done) {
        int row = pass.top + done;
        if (ReportProgress(pass.info, done, pass.height, 1))
            return 0;
        int pixelSize = dest->PixelSize();
        int count = pass.width;
        BYTE *out = dest->BuildLine(pass.left, row, FRAME_WRITE, &count);
        if (row == pass.top || row == pass.bottom)
            CopyEdgeRow(pass, row, out);
        else
            EngraveInteriorRow(pass, row, out, pixelSize);
    }
    return 1;
}

} // namespace

long long EngraveThreshold(UINT32 depth)
{
    return (25 - (long long)(INT32)depth) * 10;
}

// Entry v is the smallest divisor from 75 on that keeps v * 250 / d below 255,
// or 250 when none below 250 does.
void BuildBrightenTable(int table[256])
{
    for (int v = 0; v < 256; ++v) {
        int d = 75;
        while (v * 250 / d >= 255) {
            if (++d == 250)
                break;
        }
        table[v] = d;
    }
}

int ReportProgress(FXEffectInfo *info, int done, int total, int flag)
{
    if (!info->progress)
        return 0;
    const FXProgressRange *range = info->progressRange;
    if (!range)
        return info->progress(done, total, flag);
    // In 64 bits the product cannot overflow; for 0 <= done < total the value
    // lies between from and to.
    long long from = range->from, to = range->to;
    long long at = total ? from + (to - from) * done / total : from;
    if (at < INT_MIN) at = INT_MIN;
    if (at > INT_MAX) at = INT_MAX;
    return info->progress((int)at, range->total, flag);
}

int EngravePass(FXEffectInfo *info, EngraveParms *parms)
{
    Pass pass;
    pass.info = info;
    pass.kernel = SelectKernel(parms->direction);
    pass.threshold = EngraveThreshold(parms->depth);
    BuildBrightenTable(pass.brighten);
    pass.layout = LayoutOf(info->pixelType);

    RECT rect = {info->left, info->top, info->right, info->bottom};
    pass.reader = ReaderCreate(info->source, info->pixelType, rect, info->outsideColour);
    if (!pass.reader)
        return 0;

    long long width = (long long)info->right - info->left + 1;
    long long height = (long long)info->bottom - info->top + 1;
    int result = 1;
    if (width > 0 && height > 0) {
        if (width > INT_MAX || height > INT_MAX) {
            result = 0;     // a rectangle no frame can hold
        } else {
            pass.left = info->left;
            pass.top = info->top;
            pass.right = info->right;
            pass.bottom = info->bottom;
            pass.width = (int)width;
            pass.height = (int)height;
            result = RunRows(pass);
        }
    }
    ReaderFree(pass.reader);
    return result;
}
