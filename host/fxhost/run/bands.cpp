// Engrave(): an image engraved a band of rows at a time. Each band's rows are
// read straight into a source frame of its own, with one row more above and
// below, engraved there and written out, so that memory follows the band. A
// run that watches the one call's progress is the same run in one band.
//
// A band keeps the rows [b0, b1). Its frames hold the rows from b0 - 1 to b1
// (where the image has them), and its call covers the rectangle's rows among
// them. A kept row inside the rectangle is then an interior row of the call,
// with both its neighbours in the frame, exactly as in one call over the
// whole rectangle; the call's first and last rows are the rectangle's own
// borders or rows another band keeps. So the result is the one call's, bit
// for bit, whatever the band height.
#include "host/fxhost/run/bands.h"
#include "host/fxhost/core/format.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/progress.h"
#include <algorithm>
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/convert.h"
#include "host/fxhost/image/rect.h"
#include "host/fxhost/files/files.h"
#include "host/fxhost/image/writer.h"
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/files/stream.h"
#include "tqvfrm40.h"
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

// Bytes a band's frame holds at the most.
static const size_t kBandBytes = 64 << 20;

// Rows a band: the settings', else ENGRAVE_BAND_ROWS when set (for tests),
// else what fits the workers' share of kBandBytes; all the rows for a run
// that needs the one call.
static int BandRows(const RunSettings &settings, int rowBytes, int height)
{
    if (settings.OneCall())
        return height;
    if (settings.bandRows > 0)
        return settings.bandRows;
    wchar_t text[16];
    DWORD n = GetEnvironmentVariableW(L"ENGRAVE_BAND_ROWS", text, 16);
    if (n > 0 && n < 16 && _wtoi(text) > 0)
        return _wtoi(text);
    const size_t budget = kBandBytes / (size_t)std::max(1, settings.jobs);
    int rows = (int)(budget / (size_t)rowBytes);
    return rows > 1 ? rows : 1;
}

namespace {

// One band on its way: its frames, and the alpha of its rows.
struct Band {
    int f0, f1;                   // the frames' rows in the image, inclusive
    Frames frames;
    Bytes alpha;
};

// Everything a run keeps between its bands.
struct Banded {
    const Plugin *plugin;
    const RunSettings *settings;
    const RunJob *job;
    RunFrontEnd *front;
    RunReport *report;
    ImageReader reader;
    ImageWriter writer;
    ImageShape shape;             // as engraved: the file's, or --mode's pixel type
    int fileType;                 // the file's pixel type
    int left, top, right, bottom; // the rectangle
    int threads;
    Bytes scratch;                // rows in the file's type, for --mode
    host::ProgressRange range;
};

// The run's end with a status and the reason under the name it concerns.
int Failed(Banded *b, int status, const wchar_t *name, const wchar_t *format, ...)
{
    RunReport *r = b->report;
    r->status = status;
    r->name = name;
    va_list args;
    va_start(args, format);
    FormatInto(r->why, 512, format, args);
    va_end(args);
    return status;
}

int Stopped(Banded *b)
{
    return Failed(b, EXIT_INTERRUPTED, b->job->outGiven, L"stopped; no output written");
}

// The frames of rows [f0, f1], filled from the file; the destination starts
// as a copy of the source. 0, or the status with the reason.
int ReadBand(Banded *b, Band *band)
{
    const int width = b->shape.width, rows = band->f1 - band->f0 + 1;
    const unsigned flags = b->settings->frameFlags;
    band->frames.source.reset(CFrame::Create(b->shape.pixelType, width, rows, flags));
    band->frames.destination.reset(CFrame::Create(b->shape.pixelType, width, rows, flags));
    if (b->shape.alpha)
        band->alpha = AllocateBytes((size_t)width * rows);
    if (!band->frames.source || !band->frames.destination || (b->shape.alpha && !band->alpha))
        return Failed(b, EXIT_USAGE, b->job->outGiven,
                      L"no memory for the frames of a band of %dx%d pixels", width, rows);
    CFrame *source = band->frames.source.get(), *destination = band->frames.destination.get();
    // The decoded rows are the source frame's own memory.
    BYTE *into = source->Row(0);
    size_t stride = (size_t)source->Stride();
    const bool convert = b->fileType != b->shape.pixelType;
    if (convert) {
        into = b->scratch.get();
        stride = (size_t)width * PixelSize(b->fileType);
    }
    wchar_t why[512];
    if (!b->reader.Read(band->f0, rows, into, stride, band->alpha.get(), why, 512))
        return Failed(b, EXIT_USAGE, b->job->inGiven, L"%ls", why);
    for (int y = 0; y < rows; y++) {
        if (convert)
            ConvertPixels(b->fileType, into + (size_t)y * stride, b->shape.pixelType,
                          source->Row(y), (size_t)width);
        memcpy(destination->Row(y), source->Row(y), (size_t)width * source->PixelSize());
    }
    return 0;
}

// The effect on the band's share of the rectangle, when it has one. In one
// band the front end hears the call's own rows.
int EngraveBand(Banded *b, const Band &band, int b0, int b1, bool oneBand, double *seconds)
{
    *seconds = 0;
    if (b1 - 1 < b->top || b0 > b->bottom)
        return 0;   // no kept row lies in the rectangle
    const RunSettings &s = *b->settings;
    const int top = b->top > b0 - 1 ? b->top : b0 - 1;
    const int bottom = b->bottom < b1 ? b->bottom : b1;
    EffectRun run;
    run.pixelType = b->shape.pixelType;
    run.left = b->left;
    run.right = b->right;
    run.top = top - band.f0;
    run.bottom = bottom - band.f0;
    run.parmsText = s.ParmsText();
    run.progress.front = b->front;
    run.progress.rows = oneBand;
    run.progress.trace = s.trace;
    run.progress.abortAtCall = s.abortAtCall;
    run.progress.holdAtCall = s.holdAtCall;
    if (s.range) {
        b->range.from = s.rangeValues[0];
        b->range.to = s.rangeValues[1];
        b->range.total = s.rangeValues[2];
        run.range = &b->range;
    }
    wchar_t why[512];
    RunResult result =
        RunEffectThreaded(*b->plugin, run, band.frames, b->threads, seconds, why, 512);
    if (result == RUN_OK)
        return 0;
    if (result == RUN_STOPPED)
        return Stopped(b);
    return Failed(b, StatusOf(result), b->job->outGiven, L"%ls", why);
}

// The shape, the rectangle and the writer, before the first band.
int Prepare(Banded *b)
{
    const RunSettings &s = *b->settings;
    const RunJob &job = *b->job;
    OutFormat format;
    wchar_t why[512];
    if (!OutFormatFromName(job.out, &format))
        return Failed(b, EXIT_USAGE, job.outGiven,
                      L"unknown output type; use .png, .tif, .tiff, .bmp, .jpg or .jpeg");
    // One band holds the image whole, and takes what a whole image may be.
    if (!b->reader.Open(job.in, s.OneCall() ? nullptr : &format, why, 512))
        return Failed(b, EXIT_USAGE, job.inGiven, L"%ls", why);
    b->shape = b->reader.Shape();
    if (!b->shape.metadata.dropped.empty())
        b->front->Told(job.inGiven, b->shape.metadata.dropped.c_str());
    b->fileType = b->shape.pixelType;
    if (s.mode >= 0)
        b->shape.pixelType = s.mode;
    if (s.quality > 0)
        b->shape.metadata.quality = s.quality;
    b->report->shape = b->shape;
    Image size;   // the image's size, for the checks that take one
    size.width = b->shape.width;
    size.height = b->shape.height;
    size.pixelType = b->shape.pixelType;
    b->left = b->top = 0;
    b->right = size.width - 1;
    b->bottom = size.height - 1;
    if (s.rect) {
        if (!RectFits(s.rectEdges, &size, why, 512))
            return Failed(b, EXIT_USAGE, nullptr, L"%ls", why);
        b->left = s.rectEdges[0];
        b->top = s.rectEdges[1];
        b->right = s.rectEdges[2];
        b->bottom = s.rectEdges[3];
    }
    b->threads = EffectThreads(s.threads, size, s.jobs);
    if (!b->writer.Begin(job.out, format, b->shape, why, 512))
        return Failed(b, EXIT_USAGE, job.outGiven, L"%ls", why);
    return 0;
}

// Every band in turn: read, engraved, written.
int RunBands(Banded *b)
{
    const int height = b->shape.height, width = b->shape.width;
    const int rows = BandRows(*b->settings, width * PixelSize(b->shape.pixelType), height);
    RunReport *r = b->report;
    r->bandRows = rows < height ? rows : height;
    if (b->fileType != b->shape.pixelType) {
        b->scratch = AllocateBytes((size_t)width * PixelSize(b->fileType) * ((size_t)rows + 2));
        if (!b->scratch)
            return Failed(b, EXIT_USAGE, b->job->inGiven,
                          L"no memory to convert a band of %dx%d pixels", width, rows);
    }
    const bool oneBand = rows >= height;
    int status;
    for (int b0 = 0; b0 < height; b0 += rows) {
        const int b1 = b0 + rows < height ? b0 + rows : height;
        Band band;
        band.f0 = b0 > 0 ? b0 - 1 : 0;
        band.f1 = b1 < height ? b1 : height - 1;
        double t = Now(), seconds;
        if ((status = ReadBand(b, &band)) != 0)
            return status;
        r->readSeconds += Now() - t;
        if (b0 == 0)
            b->front->Reached(L"read");
        if (b->front->StopAsked())
            return Stopped(b);
        if ((status = EngraveBand(b, band, b0, b1, oneBand, &seconds)) != 0)
            return status;
        r->effectSeconds += seconds;
        if (!oneBand)
            b->front->Progress(b1, height);
        band.frames.source.reset();
        t = Now();
        CFrame *destination = band.frames.destination.get();
        const int kept = b0 - band.f0;
        wchar_t why[512];
        if (!b->writer.Rows(destination->Row(kept), (size_t)destination->Stride(),
                            band.alpha ? band.alpha.get() + (size_t)kept * width : nullptr,
                            b1 - b0, why, 512))
            return Failed(b, EXIT_USAGE, b->job->outGiven, L"%ls", why);
        r->writeSeconds += Now() - t;
    }
    return 0;
}

}   // namespace

void RunReport::Message(wchar_t *text, int length) const
{
    if (name)
        SetWhy(text, length, L"%ls: %ls", name, why);
    else
        SetWhy(text, length, L"%ls", why);
}

int Engrave(const Plugin &plugin, const RunSettings &settings, const RunJob &job,
            RunFrontEnd &front, RunReport *report)
{
    *report = RunReport();
    Banded b;
    b.plugin = &plugin;
    b.settings = &settings;
    b.job = &job;
    b.front = &front;
    b.report = report;
    double started = Now();
    int status = Prepare(&b);
    report->readSeconds = Now() - started;
    if (status || (status = RunBands(&b)) != 0)
        return status;
    // Every row is read: IN is closed before OUT is renamed, which may be onto IN.
    b.reader.Close();
    double t = Now();
    wchar_t why[512];
    if (!b.writer.Complete(why, 512)) {
        if (front.StopAsked())
            return Stopped(&b);
        return Failed(&b, EXIT_USAGE, job.outGiven, L"%ls", why);
    }
    // A stop asked while writing: the temporary file goes, OUT stays as it was.
    front.Reached(L"write");
    if (front.StopAsked())
        return Stopped(&b);
    if (!b.writer.Commit(why, 512))
        return Failed(&b, EXIT_USAGE, job.outGiven, L"%ls", why);
    report->writeSeconds += Now() - t;
    return EXIT_OK;
}
