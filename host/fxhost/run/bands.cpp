// An image engraved a band of rows at a time: each band's rows are read
// straight into a source frame of its own, with one row more above and below,
// engraved there and written out, so that memory follows the band.
//
// A band keeps the rows [b0, b1). Its frames hold the rows from b0 - 1 to b1
// (where the image has them), and its call covers the rectangle's rows among
// them. A kept row inside the rectangle is then an interior row of the call,
// with both its neighbours in the frame, exactly as in one call over the
// whole rectangle; the call's first and last rows are the rectangle's own
// borders or rows another band keeps. So the result is the one call's, bit
// for bit, whatever the band height.
#include "host/fxhost/run/bands.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/progress.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/convert.h"
#include "host/fxhost/image/rect.h"
#include "host/fxhost/image/imagefile.h"
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/image/stream.h"
#include "tqvfrm40.h"
#include <stdlib.h>
#include <wchar.h>

// Bytes a band's frame holds at the most.
static const size_t kBandBytes = 64 << 20;

// Rows a band: ENGRAVE_BAND_ROWS when set (for tests), else what fits kBandBytes.
static int BandRows(const BandedRun &run, int rowBytes)
{
    if (run.bandRows > 0)
        return run.bandRows;
    wchar_t text[16];
    DWORD n = GetEnvironmentVariableW(L"ENGRAVE_BAND_ROWS", text, 16);
    if (n > 0 && n < 16 && _wtoi(text) > 0)
        return _wtoi(text);
    int rows = (int)(kBandBytes / (size_t)rowBytes);
    return rows > 1 ? rows : 1;
}

static int StatusOfRun(RunResult result)
{
    return result == RUN_STOPPED ? EXIT_INTERRUPTED : result == RUN_NO_MEMORY ? EXIT_USAGE
                                                                              : EXIT_REFUSED;
}

namespace {

// One band on its way: its frames, and the alpha of its rows.
struct Band {
    int f0, f1;                   // the frames' rows in the image, inclusive
    Frames frames;
    Bytes alpha;
};

// Everything a run in bands keeps between its bands.
struct Banded {
    const Plugin *plugin;
    const BandedRun *run;
    ImageReader reader;
    ImageWriter writer;
    ImageShape shape;             // as engraved: the file's, or --mode's pixel type
    int fileType;                 // the file's pixel type
    int left, top, right, bottom; // the rectangle
    int threads;
    Bytes scratch;                // rows in the file's type, for --mode
    wchar_t why[512];
};

// The frames of rows [f0, f1], filled from the file; the destination starts
// as a copy of the source. 0 with the reason told.
int ReadBand(Banded *b, Band *band)
{
    const int width = b->shape.width, rows = band->f1 - band->f0 + 1;
    const unsigned flags = b->run->frameFlags;
    band->frames.source.reset(CFrame::Create(b->shape.pixelType, width, rows, flags));
    band->frames.destination.reset(CFrame::Create(b->shape.pixelType, width, rows, flags));
    if (b->shape.alpha)
        band->alpha = AllocateBytes((size_t)width * rows);
    if (!band->frames.source || !band->frames.destination || (b->shape.alpha && !band->alpha)) {
        Fail(L"%ls: no memory for the frames of a band of %dx%d pixels", b->run->outGiven, width,
             rows);
        return EXIT_USAGE;
    }
    CFrame *source = band->frames.source.get(), *destination = band->frames.destination.get();
    // The decoded rows are the source frame's own memory.
    BYTE *into = source->Row(0);
    size_t stride = (size_t)source->Stride();
    const bool convert = b->fileType != b->shape.pixelType;
    if (convert) {
        into = b->scratch.get();
        stride = (size_t)width * PixelSize(b->fileType);
    }
    if (!b->reader.Read(band->f0, rows, into, stride, band->alpha.get(), b->why, 512)) {
        Fail(L"%ls: %ls", b->run->inGiven, b->why);
        return EXIT_USAGE;
    }
    for (int y = 0; y < rows; y++) {
        if (convert)
            ConvertPixels(b->fileType, into + (size_t)y * stride, b->shape.pixelType,
                          source->Row(y), (size_t)width);
        memcpy(destination->Row(y), source->Row(y), (size_t)width * source->PixelSize());
    }
    return 0;
}

// The effect on the band's share of the rectangle, when it has one.
int EngraveBand(Banded *b, const Band &band, int b0, int b1, bool bar, double *seconds)
{
    *seconds = 0;
    if (b1 - 1 < b->top || b0 > b->bottom)
        return 0;   // no kept row lies in the rectangle
    const int top = b->top > b0 - 1 ? b->top : b0 - 1;
    const int bottom = b->bottom < b1 ? b->bottom : b1;
    EffectRun run;
    run.pixelType = b->shape.pixelType;
    run.left = b->left;
    run.right = b->right;
    run.top = top - band.f0;
    run.bottom = bottom - band.f0;
    run.parmsText = b->run->parmsText;
    run.progress.bar = bar;
    run.frameFlags = b->run->frameFlags;
    RunResult result =
        RunEffectThreaded(*b->plugin, run, band.frames, b->threads, seconds, b->why, 512);
    if (result == RUN_OK)
        return 0;
    Fail(result == RUN_STOPPED ? L"%ls: %ls; no output written" : L"%ls: %ls", b->run->outGiven,
         b->why);
    return StatusOfRun(result);
}

// The shape, the rectangle and the writer, before the first band.
int Prepare(Banded *b)
{
    const BandedRun &run = *b->run;
    if (!b->reader.Open(run.in, &run.format, b->why, 512)) {
        Fail(L"%ls: %ls", run.inGiven, b->why);
        return EXIT_USAGE;
    }
    b->shape = b->reader.Shape();
    if (run.quality > 0)
        b->shape.metadata.quality = run.quality;
    b->fileType = b->shape.pixelType;
    if (run.mode >= 0)
        b->shape.pixelType = run.mode;
    Image size;   // the image's size, for the checks that take one
    size.width = b->shape.width;
    size.height = b->shape.height;
    size.pixelType = b->shape.pixelType;
    b->left = b->top = 0;
    b->right = size.width - 1;
    b->bottom = size.height - 1;
    if (run.rect) {
        if (!RectFits(run.rectEdges, size))
            return EXIT_USAGE;
        b->left = run.rectEdges[0];
        b->top = run.rectEdges[1];
        b->right = run.rectEdges[2];
        b->bottom = run.rectEdges[3];
    }
    b->threads = EffectThreads(run.threads, size, 1);
    if (!b->writer.Begin(run.out, run.format, b->shape, b->why, 512)) {
        Fail(L"%ls: %ls", run.outGiven, b->why);
        return EXIT_USAGE;
    }
    return 0;
}

}   // namespace

int EngraveInBands(const Plugin &plugin, const BandedRun &run, BandedResult *result)
{
    Banded b;
    b.plugin = &plugin;
    b.run = &run;
    *result = BandedResult();
    double started = Now();
    int status = Prepare(&b);
    result->readSeconds = Now() - started;
    if (status)
        return status;
    result->shape = b.shape;
    const int height = b.shape.height, width = b.shape.width;
    const int rows = BandRows(run, width * PixelSize(b.shape.pixelType));
    if (b.fileType != b.shape.pixelType) {
        b.scratch = AllocateBytes((size_t)width * PixelSize(b.fileType) * ((size_t)rows + 2));
        if (!b.scratch) {
            Fail(L"%ls: no memory to convert a band of %dx%d pixels", run.inGiven, width, rows);
            return EXIT_USAGE;
        }
    }
    const bool oneBand = rows >= height;
    int shown = -1;
    for (int b0 = 0; b0 < height; b0 += rows) {
        const int b1 = b0 + rows < height ? b0 + rows : height;
        Band band;
        band.f0 = b0 > 0 ? b0 - 1 : 0;
        band.f1 = b1 < height ? b1 : height - 1;
        double t = Now(), seconds;
        if ((status = ReadBand(&b, &band)) != 0)
            return status;
        result->readSeconds += Now() - t;
        if (b0 == 0)
            HoldIn(L"read");
        if (Interrupted()) {
            Fail(L"%ls: stopped; no output written", run.outGiven);
            return EXIT_INTERRUPTED;
        }
        // One band shows the call's own bar; several, one bar over the bands.
        if ((status = EngraveBand(&b, band, b0, b1, run.bar && oneBand, &seconds)) != 0)
            return status;
        result->effectSeconds += seconds;
        if (run.bar && !oneBand)
            DrawBar(b1, height, &shown);
        band.frames.source.reset();
        t = Now();
        CFrame *destination = band.frames.destination.get();
        const int kept = b0 - band.f0;
        if (!b.writer.Rows(destination->Row(kept),
                           (size_t)destination->Stride(),
                           band.alpha ? band.alpha.get() + (size_t)kept * width : nullptr,
                           b1 - b0, b.why, 512)) {
            Fail(L"%ls: %ls", run.outGiven, b.why);
            return EXIT_USAGE;
        }
        result->writeSeconds += Now() - t;
    }
    if (run.bar && !oneBand)
        ClearProgressLine();
    // Every row is read: IN is closed before OUT is renamed, which may be onto IN.
    b.reader.Close();
    double t = Now();
    if (!b.writer.Finish(b.why, 512)) {
        if (Interrupted()) {
            Fail(L"%ls: stopped; no output written", run.outGiven);
            return EXIT_INTERRUPTED;
        }
        Fail(L"%ls: %ls", run.outGiven, b.why);
        return EXIT_USAGE;
    }
    result->writeSeconds += Now() - t;
    return EXIT_OK;
}
