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
//
// A large image goes through the bands side by side: while band n is
// engraved, band n + 1 is decoded on a thread of its own and band n - 1 is
// written on another, each stage in band order as the formats need. So at
// most three bands are in flight (four frames: the one read, the two
// engraved, the one written), each of half the budget that one band alone
// takes, and a failure is told as the same run one band at a time tells it.
#include "host/fxhost/run/bands.h"
#include "host/fxhost/core/format.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/progress.h"
#include "host/fxhost/core/threads.h"
#include <algorithm>
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/convert.h"
#include "host/fxhost/image/rect.h"
#include "host/fxhost/files/files.h"
#include "host/fxhost/image/writer.h"
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/files/stream.h"
#include "host/fxhost/image/jpeg_out.h"
#include "host/fxhost/image/metadata.h"
#include "tqvfrm40.h"
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Bytes a band's frame holds at the most.
static const size_t kBandBytes = 64 << 20;

// From a frame of this many bytes a run alone reads, engraves and writes
// side by side, in at least OverlapBands() bands (fewer, larger bands leave
// the decoder waiting at the start and the writer at the end).
static const size_t kOverlapBytes = 8 << 20;

// The PNG writer deflates each band's blocks on every core, and so keeps them
// busy only in large bands; the others take any.
static int OverlapBands(OutFormat format)
{
    return format == OUT_PNG ? 3 : 8;
}

// The rows ENGRAVE_BAND_ROWS gives (for tests), or 0.
static int BandRowsGiven()
{
    wchar_t text[16];
    DWORD n = GetEnvironmentVariableW(L"ENGRAVE_BAND_ROWS", text, 16);
    return n > 0 && n < 16 && _wtoi(text) > 0 ? _wtoi(text) : 0;
}

// Whether the bands go side by side: a run alone in its process, on a large
// image or in the bands a test gives. A batch's workers keep the processors
// busy by themselves.
static bool Overlapped(const RunSettings &settings, int rowBytes, int height)
{
    if (settings.OneCall() || settings.jobs > 1)
        return false;
    return settings.bandRows > 0 || BandRowsGiven() > 0 ||
           (size_t)rowBytes * height >= kOverlapBytes;
}

// Rows a band: the settings', else ENGRAVE_BAND_ROWS when set (for tests),
// else what fits the workers' share of kBandBytes (half of it a band when
// bands overlap, and then 'bands' at least); all the rows for a run that
// needs the one call.
static int BandRows(const RunSettings &settings, int rowBytes, int height, bool overlapped,
                    int bands)
{
    if (settings.OneCall())
        return height;
    if (settings.bandRows > 0)
        return settings.bandRows;
    if (BandRowsGiven() > 0)
        return BandRowsGiven();
    size_t budget = kBandBytes / (size_t)std::max(1, settings.jobs);
    if (overlapped)
        budget /= 2;
    int rows = (int)(budget / (size_t)rowBytes);
    if (overlapped)
        rows = std::min(rows, (height + bands - 1) / bands);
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
    const Plugin *plugin;         // null until 'loading' is joined
    LoadingPlugin *loading = nullptr;
    const RunSettings *settings;
    const RunJob *job;
    RunFrontEnd *front;
    RunReport *report;
    ImageReader reader;
    ImageWriter writer;
    OutFormat format;
    ImageShape shape;             // as engraved: the file's, or --mode's pixel type
    int fileType;                 // the file's pixel type
    int left, top, right, bottom; // the rectangle
    int threads;
    Bytes scratch;                // rows in the file's type, for --mode
    host::ProgressRange range;
};

// A status and the reason under the name it concerns, in a report.
int FailedWith(RunReport *r, int status, const wchar_t *name, const wchar_t *format,
               va_list args)
{
    r->status = status;
    r->name = name;
    FormatInto(r->why, 512, format, args);
    return status;
}

int FailedIn(RunReport *r, int status, const wchar_t *name, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    FailedWith(r, status, name, format, args);
    va_end(args);
    return status;
}

// The run's end with a status and the reason under the name it concerns.
int Failed(Banded *b, int status, const wchar_t *name, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    FailedWith(b->report, status, name, format, args);
    va_end(args);
    return status;
}

// A stage's failure, taken as the run's.
int Take(Banded *b, const RunReport &stage)
{
    return Failed(b, stage.status, stage.name, L"%ls", stage.why);
}

int Stopped(Banded *b)
{
    return Failed(b, EXIT_INTERRUPTED, b->job->outGiven, L"stopped; no output written");
}

// The plug-in, once its load on another thread has ended. The writer makes
// what it needs meanwhile.
int JoinPlugin(Banded *b)
{
    if (b->plugin)
        return 0;
    const double t = Now();
    b->writer.Ready();
    b->plugin = b->loading->Wait();
    b->report->pluginWaitSeconds = Now() - t;
    return b->plugin ? 0 : Failed(b, EXIT_USAGE, nullptr, L"%ls", b->loading->Why());
}

// The source frame of rows [f0, f1], filled from the file, with its alpha.
// 0, or the status with the reason in 'r'. Runs on the reading thread when
// bands overlap: it touches only the band, the reader and the scratch rows.
int ReadBand(Banded *b, Band *band, RunReport *r)
{
    const int width = b->shape.width, rows = band->f1 - band->f0 + 1;
    const unsigned flags = b->settings->frameFlags;
    band->frames.source.reset(CFrame::Create(b->shape.pixelType, width, rows, flags));
    if (b->shape.alpha)
        band->alpha = AllocateBytes((size_t)width * rows);
    if (!band->frames.source || (b->shape.alpha && !band->alpha))
        return FailedIn(r, EXIT_USAGE, b->job->outGiven,
                        L"no memory for the frames of a band of %dx%d pixels", width, rows);
    CFrame *source = band->frames.source.get();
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
        return FailedIn(r, EXIT_USAGE, b->job->inGiven, L"%ls", why);
    if (convert)
        for (int y = 0; y < rows; y++)
            ConvertPixels(b->fileType, into + (size_t)y * stride, b->shape.pixelType,
                          source->Row(y), (size_t)width);
    return 0;
}

// A first band read while the plug-in still loads goes into memory of the
// host's own: the frames come from the frame library, which loads with the
// plug-in and under the same loader lock. Larger bands wait for the load.
static const size_t kReadAheadBytes = 16 << 20;

// ReadBand's work for the first band of a run whose plug-in still loads: the
// rows in the file's type (the scratch for --mode, else rows of its own)
// read, the load joined, and the rows put into the new source frame.
int ReadBandAhead(Banded *b, Band *band, RunReport *r)
{
    const int width = b->shape.width, rows = band->f1 - band->f0 + 1;
    const bool convert = b->fileType != b->shape.pixelType;
    const size_t stride = (size_t)width * PixelSize(b->fileType);
    Bytes ahead;
    if (!convert && stride * rows <= kReadAheadBytes)
        ahead = AllocateBytes(stride * rows);
    BYTE *held = convert ? b->scratch.get() : ahead.get();
    int status;
    if (!held)
        return (status = JoinPlugin(b)) != 0 ? status : ReadBand(b, band, r);
    if (b->shape.alpha && !(band->alpha = AllocateBytes((size_t)width * rows)))
        return FailedIn(r, EXIT_USAGE, b->job->outGiven,
                        L"no memory for the frames of a band of %dx%d pixels", width, rows);
    wchar_t why[512];
    if (!b->reader.Read(band->f0, rows, held, stride, band->alpha.get(), why, 512))
        return FailedIn(r, EXIT_USAGE, b->job->inGiven, L"%ls", why);
    if ((status = JoinPlugin(b)) != 0)
        return status;
    band->frames.source.reset(
        CFrame::Create(b->shape.pixelType, width, rows, b->settings->frameFlags));
    CFrame *source = band->frames.source.get();
    if (!source)
        return FailedIn(r, EXIT_USAGE, b->job->outGiven,
                        L"no memory for the frames of a band of %dx%d pixels", width, rows);
    for (int y = 0; y < rows; y++) {
        if (convert)
            ConvertPixels(b->fileType, held + (size_t)y * stride, b->shape.pixelType,
                          source->Row(y), (size_t)width);
        else
            memcpy(source->Row(y), held + (size_t)y * stride, (size_t)width * source->PixelSize());
    }
    return 0;
}

// The destination frame, a copy of the source to begin with.
int SeedBand(Banded *b, Band *band)
{
    CFrame *source = band->frames.source.get();
    const int width = b->shape.width, rows = band->f1 - band->f0 + 1;
    band->frames.destination.reset(
        CFrame::Create(b->shape.pixelType, width, rows, b->settings->frameFlags));
    CFrame *destination = band->frames.destination.get();
    if (!destination)
        return Failed(b, EXIT_USAGE, b->job->outGiven,
                      L"no memory for the frames of a band of %dx%d pixels", width, rows);
    for (int y = 0; y < rows; y++)
        memcpy(destination->Row(y), source->Row(y), (size_t)width * source->PixelSize());
    return 0;
}

// The band's kept rows [b0, b1) to the writer; 0, or the status with the
// reason in 'r'. Runs on the writing thread when bands overlap.
int WriteBand(Banded *b, const Band &band, int b0, int b1, RunReport *r)
{
    CFrame *destination = band.frames.destination.get();
    const int kept = b0 - band.f0;
    wchar_t why[512];
    if (!b->writer.Rows(destination->Row(kept), (size_t)destination->Stride(),
                        band.alpha ? band.alpha.get() + (size_t)kept * b->shape.width : nullptr,
                        b1 - b0, why, 512))
        return FailedIn(r, EXIT_USAGE, b->job->outGiven, L"%ls", why);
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

// A profile that a JPEG OUT would carry but cannot hold is left out, and told.
void LeaveOutWhatJpegCannotHold(Banded *b, OutFormat format)
{
    std::vector<BYTE> &icc = b->shape.metadata.icc;
    const int written = b->shape.pixelType == PT_GREY ? PT_GREY : PT_RGB;
    if (format != OUT_JPEG || icc.size() <= kJpegMaxProfileBytes || ProfileColours(icc) != written)
        return;
    wchar_t line[512];
    SetWhy(line, 512, L"%ls: written without the colour profile of %ls: it has %lu bytes, a "
           L"JPEG holds at most %lu", b->job->outGiven, b->job->inGiven, (unsigned long)icc.size(),
           (unsigned long)kJpegMaxProfileBytes);
    icc.clear();
    b->report->shape.metadata.icc.clear();
    b->front->Told(line);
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
    b->format = format;
    // One band holds the image whole, and takes what a whole image may be.
    if (!b->reader.Open(job.in, s.OneCall() ? nullptr : &format, why, 512))
        return Failed(b, EXIT_USAGE, job.inGiven, L"%ls", why);
    b->shape = b->reader.Shape();
    if (!b->shape.metadata.dropped.empty()) {
        wchar_t line[512];
        SetWhy(line, 512, L"%ls: %hs", job.inGiven, b->shape.metadata.dropped.c_str());
        b->front->Told(line);
    }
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
    LeaveOutWhatJpegCannotHold(b, format);
    if (!b->writer.Begin(job.out, format, b->shape, why, 512))
        return Failed(b, EXIT_USAGE, job.outGiven, L"%ls", why);
    return 0;
}

// The rows [b0, b1) a band keeps, and the frames' rows around them.
Band BandOf(int b0, int b1, int height)
{
    Band band;
    band.f0 = b0 > 0 ? b0 - 1 : 0;
    band.f1 = b1 < height ? b1 : height - 1;
    return band;
}

// Every band in turn: read, engraved, written.
int RunBandsInTurn(Banded *b, int rows)
{
    const int height = b->shape.height;
    RunReport *r = b->report;
    const bool oneBand = rows >= height;
    int status;
    for (int b0 = 0; b0 < height; b0 += rows) {
        const int b1 = b0 + rows < height ? b0 + rows : height;
        Band band = BandOf(b0, b1, height);
        double t = Now(), seconds;
        const double waited = r->pluginWaitSeconds;
        if ((status = b->plugin ? ReadBand(b, &band, r) : ReadBandAhead(b, &band, r)) != 0 ||
            (status = SeedBand(b, &band)) != 0)
            return status;
        r->readSeconds += Now() - t - (r->pluginWaitSeconds - waited);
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
        if ((status = WriteBand(b, band, b0, b1, r)) != 0)
            return status;
        r->writeSeconds += Now() - t;
    }
    return 0;
}

// A thread that runs one task at a time: Start hands it one, Wait returns
// once it is done; the thread ends with its owner, after its last task.
class Stage {
public:
    Stage() : thread_(&Stage::Serve, this) {}
    ~Stage()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void Start(std::function<void()> task)
    {
        Wait();
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = std::move(task);
        busy_ = true;
        changed_.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !busy_; });
    }

private:
    void Serve()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return busy_ || quit_; });
            if (busy_) {
                lock.unlock();
                task_();
                lock.lock();
                busy_ = false;
                changed_.notify_all();
            } else {
                return;
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool busy_ = false, quit_ = false;
    std::thread thread_;
};

// The bands side by side: band n + 1 read and band n - 1 written while band
// n is engraved here. Each stage's failure is taken in the order the bands
// one at a time meet them: band n's write before band n + 1's read.
int RunBandsOverlapped(Banded *b, int rows)
{
    const int height = b->shape.height;
    RunReport *r = b->report;
    Band slots[3];                  // band n in slots[n % 3]
    RunReport readOut, writeOut;    // the stages' own failures and seconds
    bool writing = false;
    Stage reader, writer;
    auto startRead = [&](int b0) {
        Band *band = &slots[(b0 / rows) % 3];
        *band = BandOf(b0, std::min(b0 + rows, height), height);
        readOut = RunReport();
        reader.Start([b, band, &readOut] {
            const double t = Now();
            ReadBand(b, band, &readOut);
            readOut.readSeconds = Now() - t;
        });
    };
    // The write before, waited for; its failure taken as the run's.
    auto waitWrite = [&]() -> int {
        if (!writing)
            return 0;
        writer.Wait();
        writing = false;
        r->writeSeconds += writeOut.writeSeconds;
        return writeOut.status ? Take(b, writeOut) : 0;
    };
    int status;
    startRead(0);
    for (int b0 = 0; b0 < height; b0 += rows) {
        const int b1 = std::min(b0 + rows, height);
        Band &band = slots[(b0 / rows) % 3];
        reader.Wait();
        r->readSeconds += readOut.readSeconds;
        if (readOut.status)
            return (status = waitWrite()) ? status : Take(b, readOut);
        if (b0 == 0)
            b->front->Reached(L"read");
        if (b->front->StopAsked())
            return (status = waitWrite()) ? status : Stopped(b);
        if (b1 < height)
            startRead(b1);
        double seconds;
        if ((status = SeedBand(b, &band)) != 0 ||
            (status = EngraveBand(b, band, b0, b1, false, &seconds)) != 0) {
            reader.Wait();
            const int before = waitWrite();
            return before ? before : status;
        }
        r->effectSeconds += seconds;
        b->front->Progress(b1, height);
        band.frames.source.reset();
        if ((status = waitWrite()) != 0) {
            reader.Wait();
            return status;
        }
        writeOut = RunReport();
        writing = true;
        writer.Start([b, &band, b0, b1, &writeOut] {
            const double t = Now();
            WriteBand(b, band, b0, b1, &writeOut);
            writeOut.writeSeconds = Now() - t;
        });
    }
    return waitWrite();
}

// Every band, one at a time or side by side.
int RunBands(Banded *b)
{
    const int height = b->shape.height, width = b->shape.width;
    const int rowBytes = width * PixelSize(b->shape.pixelType);
    const bool overlapped = Overlapped(*b->settings, rowBytes, height);
    const int rows =
        BandRows(*b->settings, rowBytes, height, overlapped, OverlapBands(b->format));
    RunReport *r = b->report;
    r->bandRows = rows < height ? rows : height;
    if (b->fileType != b->shape.pixelType) {
        b->scratch = AllocateBytes((size_t)width * PixelSize(b->fileType) * ((size_t)rows + 2));
        if (!b->scratch)
            return Failed(b, EXIT_USAGE, b->job->inGiven,
                          L"no memory to convert a band of %dx%d pixels", width, rows);
    }
    if (overlapped && rows < height) {
        // The reading thread makes frames from the first band on.
        int status = JoinPlugin(b);
        if (status)
            return status;
        // The effect need only keep up with the decoder; the threads it leaves
        // read and write, and fewer threads wait less for each other at every band.
        if (b->settings->threads <= 0)
            b->threads = std::max(1, std::min(b->threads, (ProcessorCount() + 2) / 3));
        return RunBandsOverlapped(b, rows);
    }
    return RunBandsInTurn(b, rows);
}

}   // namespace

void RunReport::Message(wchar_t *text, int length) const
{
    if (name)
        SetWhy(text, length, L"%ls: %ls", name, why);
    else
        SetWhy(text, length, L"%ls", why);
}

static int EngraveBanded(Banded &b, const RunSettings &settings, const RunJob &job,
                         RunFrontEnd &front, RunReport *report)
{
    *report = RunReport();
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

int Engrave(const Plugin &plugin, const RunSettings &settings, const RunJob &job,
            RunFrontEnd &front, RunReport *report)
{
    Banded b;
    b.plugin = &plugin;
    return EngraveBanded(b, settings, job, front, report);
}

int Engrave(LoadingPlugin &plugin, const RunSettings &settings, const RunJob &job,
            RunFrontEnd &front, RunReport *report)
{
    Banded b;
    b.plugin = nullptr;
    b.loading = &plugin;
    int status = EngraveBanded(b, settings, job, front, report);
    // A load that failed is the run's failure, whatever else stopped it.
    return plugin.Wait() || status == EXIT_INTERRUPTED ? status : EXIT_USAGE;
}
