// The render worker: one thread, one pair of frames, the newest job only.
#include "host/fxhost/window/render.h"
#include "host/fxhost/run/engrave.h"
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/wic.h"
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/window/display.h"
#include "tqvfrm40.h"
#include <string.h>
#include <algorithm>

struct RenderShared {
    const Plugin *plugin = nullptr;
    const Image *input = nullptr;
    HWND notify = NULL;
    HANDLE thread = NULL, wake = NULL;
    CRITICAL_SECTION lock;

    // Written under the lock by the window, read by the worker.
    RenderJob job = {};
    volatile LONG wanted = 0;       // the generation asked for last
    volatile LONG quit = 0;
    volatile LONG stopFinal = 0;
    volatile LONG percent = 0;      // the OK run's, written by the worker
    bool final = false;             // the job is the OK run
    RunSettings finalSettings;      // how OK engraves, but for the job's text and rectangle
    wchar_t in[MAX_PATH] = L"", inGiven[MAX_PATH] = L"";
    wchar_t out[MAX_PATH] = L"", outGiven[MAX_PATH] = L"";

    // The worker's own.
    Frames band;                    // the frames of one band or part, kept for the next
    ScreenImage spare;              // the fit picture being made
    Image sparepart;                // the part being made
    Bytes row;                      // one row of the result, for the fit picture
    LONG running = 0;               // the generation being rendered
    bool runningFinal = false;
    int runningHold = -1;           // the OK run's row to wait at

    // Published under the lock.
    ScreenImage fit;
    RenderJob fitJob = {};          // what the fit picture shows
    Image part;
    RenderJob partJob = {};         // what the part shows; its visible[] is the part
    LONG shown = 0;
    double lastSeconds = 0;
};

static int RectWidth(const int *r)
{
    return r[2] - r[0] + 1;
}

static int RectHeight(const int *r)
{
    return r[3] - r[1] + 1;
}

// True once the OK run is to stop: Cancel, closing, or the window going.
static bool FinalStopped(const RenderShared *s)
{
    return s->stopFinal || s->quit;
}

// The window as the OK run's front end: the rows go to its progress bar (which it
// reads on its timer),
// and Cancel, closing or the window going stop the run.
class FinalFrontEnd : public RunFrontEnd {
public:
    explicit FinalFrontEnd(RenderShared *s) : s_(s) {}
    void Progress(int done, int total) override
    {
        InterlockedExchange(&s_->percent,
                            total > 0 ? (LONG)((long long)done * 100 / total) : 0);
        // Waits at the row asked for, as a slow run would, until Cancel comes.
        if (s_->runningHold >= 0 && done >= s_->runningHold)
            for (int i = 0; i < 3000 && !FinalStopped(s_); i++)
                Sleep(10);
    }
    bool StopAsked() override { return FinalStopped(s_); }

private:
    RenderShared *s_;
};

static bool PreviewStopped(const RenderShared *s)
{
    return s->quit || s->wanted != s->running;
}

// Told as a preview's rows finish: stops one nobody wants any more.
static bool Watch(void *context, int, int)
{
    return PreviewStopped((const RenderShared *)context);
}

// One run of the plug-in over a rectangle of frames, in the frames' own
// coordinates, on every core in the strips the command line uses.
static RunResult RunOver(RenderShared *s, const RenderJob &job, const Frames &frames,
                         const int *rect, double *seconds)
{
    EffectRun run;
    run.pixelType = s->input->pixelType;
    run.left = rect[0];
    run.top = rect[1];
    run.right = rect[2];
    run.bottom = rect[3];
    run.parmsText = job.text;
    run.progress.watch = Watch;
    run.progress.watchContext = s;
    wchar_t why[256];
    int threads = EffectThreads(0, *s->input, 1);
    return RunEffectThreaded(*s->plugin, run, frames, threads, seconds, why, 256);
}

// Rows of a band: about kBandBytes a frame, and never fewer than a few.
static const size_t kBandBytes = 16 << 20;

static int BandRows(const RenderShared *s, int width)
{
    size_t rowBytes = (size_t)width * s->input->pixelSize;
    int rows = (int)(kBandBytes / (rowBytes ? rowBytes : 1));
    return std::max(rows, 16);
}

// Engraves the input's pixels in 'call' (inclusive, image coordinates) on
// frames as wide as the call, from their top row down (a band's frames serve
// the shorter last band too), kept in s->band for the next call.
// Every pixel of the call but its edges is as the one call over the whole
// rectangle makes it; so are its edges where they are the rectangle's own.
static RunResult EngraveCall(RenderShared *s, const RenderJob &job, const int *call,
                             double *seconds)
{
    const Image &in = *s->input;
    const int w = RectWidth(call), h = RectHeight(call);
    Frames &f = s->band;
    if (!f.source || f.source->Width() != w || f.source->Height() < h) {
        const int rows = std::max(h, std::min(BandRows(s, w), in.height));
        f = Frames();
        f.source.reset(CFrame::Create(in.pixelType, w, rows));
        f.destination.reset(CFrame::Create(in.pixelType, w, rows));
        if (!f.source || !f.destination) {
            f = Frames();
            return RUN_NO_MEMORY;
        }
    }
    const size_t at = (size_t)call[0] * in.pixelSize, bytes = (size_t)w * in.pixelSize;
    for (int y = 0; y < h; y++) {
        memcpy(f.source->Row(y), in.Row(call[1] + y) + at, bytes);
        memcpy(f.destination->Row(y), in.Row(call[1] + y) + at, bytes);
    }
    const int rect[4] = {0, 0, w - 1, h - 1};
    return RunOver(s, job, f, rect, seconds);
}

static void Intersect(const int *a, const int *b, int *out)
{
    out[0] = std::max(a[0], b[0]);
    out[1] = std::max(a[1], b[1]);
    out[2] = std::min(a[2], b[2]);
    out[3] = std::min(a[3], b[3]);
}

static bool IsEmpty(const int *r)
{
    return r[0] > r[2] || r[1] > r[3];
}

// The fit picture: the image's rows top to bottom, those of the rectangle
// engraved a band at a time (each band's call takes the row above and below
// it too, so that its kept rows are interior ones), reduced as they come.
static RunResult RenderFit(RenderShared *s, const RenderJob &job, double *seconds)
{
    const Image &in = *s->input;
    ScreenReducer reducer;
    s->row = AllocateBytes(in.RowBytes());
    if (!s->row || !reducer.Begin(in.pixelType, in.width, in.height, job.fitW, job.fitH,
                                  &s->spare))
        return RUN_NO_MEMORY;
    const int rect[4] = {job.left, job.top, job.right, job.bottom};
    const int bandRows = BandRows(s, RectWidth(rect));
    const size_t at = (size_t)job.left * in.pixelSize, bytes = (size_t)RectWidth(rect) * in.pixelSize;
    *seconds = 0;
    for (int y = 0; y < job.top; y++)
        reducer.Add(in.Row(y));
    for (int b0 = job.top; b0 <= job.bottom; b0 += bandRows) {
        if (PreviewStopped(s))
            return RUN_STOPPED;
        const int b1 = std::min(job.bottom, b0 + bandRows - 1);
        const int call[4] = {job.left, std::max(job.top, b0 - 1), job.right,
                             std::min(job.bottom, b1 + 1)};
        double taken = 0;
        RunResult result = EngraveCall(s, job, call, &taken);
        *seconds += taken;
        if (result != RUN_OK)
            return result;
        for (int y = b0; y <= b1; y++) {
            memcpy(s->row.get(), in.Row(y), in.RowBytes());
            memcpy(s->row.get() + at, s->band.destination->Row(y - call[1]), bytes);
            reducer.Add(s->row.get());
        }
    }
    for (int y = job.bottom + 1; y < in.height; y++)
        reducer.Add(in.Row(y));
    return RUN_OK;
}

// The part on screen: the input's pixels there, with the rectangle's share
// engraved by one call that takes the pixel around it too.
static RunResult RenderPart(RenderShared *s, const RenderJob &job, double *seconds)
{
    const Image &in = *s->input;
    const int *v = job.visible;
    Image &part = s->sparepart;
    if (part.width != RectWidth(v) || part.height != RectHeight(v) || part.pixelType != in.pixelType) {
        part = Image();
        if (!ImageAllocate(&part, in.pixelType, RectWidth(v), RectHeight(v), false))
            return RUN_NO_MEMORY;
    }
    for (int y = 0; y < part.height; y++)
        memcpy(part.Row(y), in.Row(v[1] + y) + (size_t)v[0] * in.pixelSize, part.RowBytes());
    *seconds = 0;
    const int rect[4] = {job.left, job.top, job.right, job.bottom};
    int shown[4], call[4];
    Intersect(rect, v, shown);
    if (IsEmpty(shown))
        return RUN_OK;
    const int around[4] = {shown[0] - 1, shown[1] - 1, shown[2] + 1, shown[3] + 1};
    Intersect(rect, around, call);
    RunResult result = EngraveCall(s, job, call, seconds);
    if (result != RUN_OK)
        return result;
    const size_t bytes = (size_t)RectWidth(shown) * in.pixelSize;
    for (int y = shown[1]; y <= shown[3]; y++)
        memcpy(part.Row(y - v[1]) + (size_t)(shown[0] - v[0]) * in.pixelSize,
               s->band.destination->Row(y - call[1]) + (size_t)(shown[0] - call[0]) * in.pixelSize,
               bytes);
    return RUN_OK;
}

// Hands the picture or the part just made to the window.
static void Publish(RenderShared *s, const RenderJob &job, LONG generation, double seconds)
{
    EnterCriticalSection(&s->lock);
    if (job.hasVisible) {
        std::swap(s->part, s->sparepart);
        s->partJob = job;
    } else {
        std::swap(s->fit, s->spare);
        s->fitJob = job;
    }
    s->shown = generation;
    s->lastSeconds = seconds;
    LeaveCriticalSection(&s->lock);
    PostMessageW(s->notify, RENDER_DONE, (WPARAM)generation, 0);
}

static bool SameRender(const RenderJob &a, const RenderJob &b)
{
    return !strcmp(a.text, b.text) && a.left == b.left && a.top == b.top && a.right == b.right &&
           a.bottom == b.bottom;
}

// Under the lock: whether the published picture or part already shows the job.
static bool HoldsJob(const RenderShared *s, const RenderJob &job)
{
    if (job.hasVisible) {
        const int *have = s->partJob.visible, *want = job.visible;
        return s->shown && s->partJob.hasVisible && SameRender(s->partJob, job) &&
               have[0] <= want[0] && have[1] <= want[1] && have[2] >= want[2] &&
               have[3] >= want[3];
    }
    return s->shown && s->fit.bgr && SameRender(s->fitJob, job) && s->fitJob.fitW == job.fitW &&
           s->fitJob.fitH == job.fitH;
}

// The OK run: one Engrave() from IN to OUT with the job's text and rectangle
// and the window as its front end; a stop writes nothing. The window learns
// how it went.
static void RunFinal(RenderShared *s, const RenderJob &job)
{
    RunSettings settings = s->finalSettings;
    settings.hasParms = true;
    settings.parms = job.text;
    settings.rect = true;
    const int edges[4] = {job.left, job.top, job.right, job.bottom};
    memcpy(settings.rectEdges, edges, sizeof edges);
    settings.holdAtCall = -1;   // the window holds at a row, in its front end
    const RunJob files = {s->in, s->inGiven, s->out, s->outGiven};
    FinalFrontEnd front(s);
    RunReport report;
    int status = Engrave(*s->plugin, settings, files, front, &report);
    const bool stopped = status == EXIT_INTERRUPTED;
    if (status && !stopped) {
        wchar_t message[1024];
        report.Message(message, 1024);
        Fail(L"%ls", message);
    }
    PostMessageW(s->notify, RENDER_FINISHED, (WPARAM)(stopped ? EXIT_OK : status), stopped);
}

static void RenderOnce(RenderShared *s)
{
    EnterCriticalSection(&s->lock);
    RenderJob job = s->job;
    s->running = s->wanted;
    s->runningFinal = s->final;
    s->runningHold = s->final ? job.holdAtRow : -1;
    s->final = false;
    bool held = !s->runningFinal && HoldsJob(s, job);
    if (held)
        s->shown = s->running;
    LeaveCriticalSection(&s->lock);
    if (s->runningFinal) {
        RunFinal(s, job);
        return;
    }
    if (held) {
        PostMessageW(s->notify, RENDER_DONE, (WPARAM)s->running, 0);
        return;
    }
    double seconds = 0;
    RunResult result = job.hasVisible ? RenderPart(s, job, &seconds) : RenderFit(s, job, &seconds);
    if (result == RUN_OK)
        Publish(s, job, s->running, seconds);
}

static DWORD WINAPI WorkerMain(void *context)
{
    RenderShared *s = (RenderShared *)context;
    wchar_t why[256];
    // Files are written from here, through the imaging components.
    Imaging imaging;
    imaging.Start(why, 256);
    for (;;) {
        WaitForSingleObject(s->wake, INFINITE);
        if (s->quit)
            break;
        EnterCriticalSection(&s->lock);
        bool pending = s->final || s->wanted != s->shown;
        LeaveCriticalSection(&s->lock);
        if (pending)
            RenderOnce(s);
    }
    return 0;
}

Renderer::Renderer() {}

Renderer::~Renderer()
{
    if (!s)
        return;
    if (s->thread) {
        InterlockedExchange(&s->quit, 1);
        SetEvent(s->wake);
        WaitForSingleObject(s->thread, INFINITE);
        CloseHandle(s->thread);
    }
    if (s->wake)
        CloseHandle(s->wake);
    DeleteCriticalSection(&s->lock);
}

int Renderer::Start(const Plugin *plugin, const Image *input, HWND notify)
{
    s.reset(new RenderShared);
    InitializeCriticalSection(&s->lock);
    s->plugin = plugin;
    s->input = input;
    s->notify = notify;
    s->wake = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (!s->wake)
        return 0;
    s->thread = CreateThread(NULL, 0, WorkerMain, s.get(), 0, NULL);
    return s->thread != NULL;
}

LONG Renderer::Request(const RenderJob &job)
{
    EnterCriticalSection(&s->lock);
    s->job = job;
    LONG generation = InterlockedIncrement(&s->wanted);
    LeaveCriticalSection(&s->lock);
    SetEvent(s->wake);
    return generation;
}

void Renderer::Final(const RenderJob &job, const RunSettings &settings, const RunJob &files)
{
    EnterCriticalSection(&s->lock);
    s->job = job;
    s->final = true;
    s->finalSettings = settings;
    lstrcpynW(s->in, files.in, MAX_PATH);
    lstrcpynW(s->inGiven, files.inGiven, MAX_PATH);
    lstrcpynW(s->out, files.out, MAX_PATH);
    lstrcpynW(s->outGiven, files.outGiven, MAX_PATH);
    InterlockedExchange(&s->stopFinal, 0);
    InterlockedExchange(&s->percent, 0);
    // A preview under way stops: the OK run comes next.
    InterlockedIncrement(&s->wanted);
    LeaveCriticalSection(&s->lock);
    SetEvent(s->wake);
}

void Renderer::StopFinal()
{
    InterlockedExchange(&s->stopFinal, 1);
}

int Renderer::Progress() const
{
    return s->percent;
}

void Renderer::Lock()
{
    EnterCriticalSection(&s->lock);
}

void Renderer::Unlock()
{
    LeaveCriticalSection(&s->lock);
}

const Image *Renderer::Part(int *x, int *y) const
{
    *x = s->partJob.visible[0];
    *y = s->partJob.visible[1];
    return &s->part;
}

bool Renderer::Holds(const RenderJob &job)
{
    EnterCriticalSection(&s->lock);
    bool held = HoldsJob(s.get(), job);
    LeaveCriticalSection(&s->lock);
    return held;
}

const ScreenImage *Renderer::Fit() const
{
    return &s->fit;
}

LONG Renderer::Shown() const
{
    return s->shown;
}

double Renderer::LastSeconds() const
{
    return s->lastSeconds;
}
