// The Engrave pass and its rows: a progress report before each row, the first
// and last row copied, each interior row's frame window, and the pixel-by-pixel
// row that a pass in place runs.
#include "engine/pass.h"
#include "tqvfrm40.h"

#include <limits.h>
#include <string.h>

namespace engine {
namespace {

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
    pass.core.kernel(p, &light, &lightH, &shadow, &shadowH);
    if (shadow > pass.core.threshold) {
        memcpy(out, &layout.black, layout.bytes);
    } else if (light > core::LIGHT_LIMIT) {
        BYTE pixel[4];
        layout.read(pass.reader, x, row, pixel);
        layout.brighten(pixel, pass.core.tables);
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

// The layout's fast row loop; the pixel-by-pixel one when source and
// destination are one frame, since then every written pixel counts for the
// neighbourhoods that follow it.
RowProc ChooseRowProc(const Pass &pass, PassRows rows)
{
    if (!pass.layout || pass.info->source == pass.info->destination || rows == ROWS_PIXELS)
        return EngraveRowPixels;
    return pass.layout->fastRow;
}

// Three lightness rows at most this large go into the reader's block.
const long long kMaxLightnessBytes = 64 << 20;

// The reader, with room for three lightness rows after it when the row loop
// keeps its own; when that room cannot be had, the pixel-by-pixel loop runs.
FrameReader *MakeReader(Pass &pass)
{
    FXEffectInfo *info = pass.info;
    RECT rect = {info->left, info->top, info->right, info->bottom};
    long long width = (long long)info->right - info->left + 1;
    bool ownLightness = pass.core.lightness && pass.rowProc != EngraveRowPixels;
    for (int k = 0; k < 3; ++k)
        pass.lightness.rows[k] = nullptr;
    if (ownLightness && width > 0 && 3 * width <= kMaxLightnessBytes) {
        void *room = nullptr;
        FrameReader *reader = ReaderCreateWithRoom(info->source, info->pixelType, rect,
                                                   info->outsideColour, (int)(3 * width), &room);
        if (reader) {
            BYTE *rows = (BYTE *)room;
            for (int k = 0; k < 3; ++k)
                pass.lightness.rows[k] = rows + k * width;
            core::ForgetLightness(&pass.lightness);
            return reader;
        }
    }
    if (ownLightness)
        pass.rowProc = EngraveRowPixels;
    return ReaderCreate(info->source, info->pixelType, rect, info->outsideColour);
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
    pass.rowProc(pass, row, lines, out, step);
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

// SSE2 is used only where the processor says it has it.
bool HasSSE2()
{
    return IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != 0;
}

int EngravePassWith(FXEffectInfo *info, EngraveParms *parms, PassRows rows)
{
    Pass pass;
    pass.info = info;
    pass.layout = LayoutOf(info->pixelType);
    // The layout's model and own pixel size; the effect leaves other types
    // alone, with grey's tables for the rows it still walks.
    const core::Model model = pass.layout ? pass.layout->model : core::MODEL_GREY;
    core::Prepare(&pass.core, parms->direction - IDC_DIR_UPPER_LEFT, (INT32)parms->depth, model,
                  core::ModelBytes(model), rows == ROWS_SSE2, LightnessCMYKHost);
    pass.rowProc = ChooseRowProc(pass, rows);

    pass.reader = MakeReader(pass);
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

} // namespace engine

long long EngraveThreshold(UINT32 depth)
{
    return core::Threshold((INT32)depth);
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
    using namespace engine;
    return EngravePassWith(info, parms, HasSSE2() ? ROWS_SSE2 : ROWS_PLAIN);
}
