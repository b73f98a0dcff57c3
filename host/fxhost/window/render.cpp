// The render worker: one thread, the newest job only, its bands on every core.
#include "host/fxhost/window/render.h"
#include "host/fxhost/run/bands.h"
#include "host/fxhost/core/threads.h"
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/progress.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/window/display.h"
#include "tqvfrm40.h"
#include <string.h>
#include <algorithm>
#include <vector>

// A thread's own for a render's bands: its frames and a row of the result,
// kept for the next render.
struct Slot {
    Frames frames;
    Bytes row;
};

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
    std::vector<Slot> slots;        // one a thread
    ScreenImage spare;              // the fit picture being made
    Image sparepart;                // the part being made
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
    // On stderr, as a failure is.
    void Told(const wchar_t *line) override { Fail(L"%ls", line); }

private:
    RenderShared *s_;
};

static bool PreviewStopped(const RenderShared *s)
{
    return s->quit || s->wanted != s->running;
}

// The preview's bands stop when a newer render is wanted or the window goes.
class PreviewFrontEnd : public RunFrontEnd {
public:
    explicit PreviewFrontEnd(const RenderShared *s) : s_(s) {}
    bool StopAsked() override { return PreviewStopped(s_); }

private:
    const RenderShared *s_;
};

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

// Bytes the frames of all threads together hold at the most, a frame.
static const size_t kBandBytes = 16 << 20;

// A render's rows in bands that threads take in turn, each band engraved by
// one call of its own on its thread's frames. The band keeps the rows
// [starts[k], starts[k + 1]); its call covers the engraved area's rows from the
// one above its first engraved row to the one below its last (where the area
// has them), so that every kept row is an interior row of its call, or one of
// the area's own borders, exactly as in one call over the whole area. So the
// bands give that call's pixels, whatever their height, with no strips and
// no row engraved alone.
struct Pass {
    RenderShared *s;
    const RenderJob *job;
    int area[4];                    // what the calls engrave, as one call over it would
    int engraved0, engraved1;       // the kept rows whose pixels are the calls'
    std::vector<int> starts;        // bands.size() + 1 rows
    std::vector<int> pictureRows;   // the fit: the picture's first row of each band
    int frameRows;                  // rows a band's frames need at the most
    ScreenReducer *picture;         // the fit's reducer; null for the part
    const int *shown;               // the part: the area's pixels it shows
    volatile LONG next, slotsTaken, result;
};

// Band k's call into the slot's frames: its rows [c0, c1] of the area.
static RunResult EngraveBand(Pass *p, Slot &slot, int c0, int c1)
{
    const Image &in = *p->s->input;
    const int w = p->area[2] - p->area[0] + 1, h = c1 - c0 + 1;
    Frames &f = slot.frames;
    if (!f.source || f.source->Width() != w || f.source->Height() < h) {
        f = Frames();
        f.source.reset(CFrame::Create(in.pixelType, w, p->frameRows));
        f.destination.reset(CFrame::Create(in.pixelType, w, p->frameRows));
        if (!f.source || !f.destination) {
            f = Frames();
            return RUN_NO_MEMORY;
        }
    }
    // The call writes every pixel of its rectangle, the frames' whole width
    // and its rows: only the source needs the input's pixels.
    const size_t at = (size_t)p->area[0] * in.pixelSize, bytes = (size_t)w * in.pixelSize;
    for (int y = 0; y < h; y++)
        memcpy(f.source->Row(y), in.Row(c0 + y) + at, bytes);
    PreviewFrontEnd front(p->s);
    EffectRun run;
    run.pixelType = in.pixelType;
    run.right = w - 1;
    run.bottom = h - 1;
    run.parmsText = p->job->text;
    run.progress.front = &front;
    double seconds;
    wchar_t why[256];
    return RunEffect(*p->s->plugin, run, f, &seconds, why, 256);
}

// Band k: its call, then its rows to the fit picture or the part.
static RunResult RunBand(Pass *p, Slot &slot, int k)
{
    const Image &in = *p->s->input;
    const int b0 = p->starts[k], b1 = p->starts[k + 1] - 1;
    const int e0 = std::max(b0, p->engraved0), e1 = std::min(b1, p->engraved1);
    const int c0 = std::max(p->area[1], e0 - 1), c1 = std::min(p->area[3], e1 + 1);
    if (e0 <= e1) {
        RunResult result = EngraveBand(p, slot, c0, c1);
        if (result != RUN_OK)
            return result;
    }
    CFrame *done = slot.frames.destination.get();
    if (!p->picture) {
        const int *v = p->job->visible, *shown = p->shown;
        const size_t bytes = (size_t)(shown[2] - shown[0] + 1) * in.pixelSize;
        for (int y = e0; y <= e1; y++)
            memcpy(p->s->sparepart.Row(y - v[1]) + (size_t)(shown[0] - v[0]) * in.pixelSize,
                   done->Row(y - c0) + (size_t)(shown[0] - p->area[0]) * in.pixelSize, bytes);
        return RUN_OK;
    }
    ScreenReducer reducer;
    if (!slot.row)
        slot.row = AllocateBytes(in.RowBytes());
    if (!slot.row || !reducer.BeginAt(*p->picture, p->pictureRows[k]))
        return RUN_NO_MEMORY;
    const size_t at = (size_t)p->area[0] * in.pixelSize,
                 bytes = (size_t)(p->area[2] - p->area[0] + 1) * in.pixelSize;
    for (int y = b0; y <= b1; y++) {
        if (y < e0 || y > e1) {
            reducer.Add(in.Row(y));
            continue;
        }
        memcpy(slot.row.get(), in.Row(y), in.RowBytes());
        memcpy(slot.row.get() + at, done->Row(y - c0), bytes);
        reducer.Add(slot.row.get());
    }
    return RUN_OK;
}

static DWORD WINAPI TakeBands(void *context)
{
    Pass *p = (Pass *)context;
    Slot &slot = p->s->slots[InterlockedIncrement(&p->slotsTaken) - 1];
    const LONG bands = (LONG)p->starts.size() - 1;
    for (;;) {
        const LONG k = InterlockedIncrement(&p->next) - 1;
        if (k >= bands || p->result != RUN_OK)
            return 0;
        RunResult result = PreviewStopped(p->s) ? RUN_STOPPED : RunBand(p, slot, k);
        if (result != RUN_OK)
            InterlockedCompareExchange(&p->result, result, RUN_OK);
    }
}

// Bands for 'rows' rows of the area: each thread's frames within its share of
// kBandBytes, and as many bands for every thread, so that none waits long for
// the last; at most 'most'.
static int BandCount(const Pass &p, int rows, int threads, int most)
{
    const size_t rowBytes = (size_t)(p.area[2] - p.area[0] + 1) * p.s->input->pixelSize;
    const int fit = std::max(16, (int)(kBandBytes / threads / std::max<size_t>(rowBytes, 1)));
    int bands = (rows + fit - 1) / fit;
    bands = (bands + threads - 1) / threads * threads;
    return std::max(1, std::min(bands, most));
}

// Runs the pass's bands on every core, in the threads the command line uses.
static RunResult RunPass(Pass *p, int threads, double *seconds)
{
    int most = 0;
    for (size_t k = 0; k + 1 < p->starts.size(); k++)
        most = std::max(most, p->starts[k + 1] - p->starts[k]);
    p->frameRows = std::min(most + 2, p->area[3] - p->area[1] + 1);
    p->next = p->slotsTaken = 0;
    p->result = RUN_OK;
    if (p->s->slots.size() < (size_t)threads)
        p->s->slots.resize(threads);
    const double start = Now();
    RunOnThreads(TakeBands, p, threads);
    *seconds = Now() - start;
    return (RunResult)p->result;
}

static int PreviewThreads(const RenderShared *s)
{
    return EffectThreads(0, *s->input, 1);
}

// The fit picture: the image's rows in bands that end where a row of the
// picture does, so that each band's rows reduce into rows of their own; the
// rectangle's rows engraved, the others the input's.
static RunResult RenderFit(RenderShared *s, const RenderJob &job, double *seconds)
{
    const Image &in = *s->input;
    ScreenReducer picture;
    if (!picture.Begin(in.pixelType, in.width, in.height, job.fitW, job.fitH, &s->spare))
        return RUN_NO_MEMORY;
    Pass p = {};
    p.s = s;
    p.job = &job;
    const int rect[4] = {job.left, job.top, job.right, job.bottom};
    memcpy(p.area, rect, sizeof rect);
    p.engraved0 = job.top;
    p.engraved1 = job.bottom;
    p.picture = &picture;
    const int threads = PreviewThreads(s);
    const int bands = BandCount(p, in.height, threads, job.fitH);
    for (int k = 0; k <= bands; k++) {
        const int row = (int)((long long)job.fitH * k / bands);
        p.pictureRows.push_back(row);
        p.starts.push_back(picture.FirstRow(row));
    }
    return RunPass(&p, threads, seconds);
}

// The part on screen: the input's pixels there, with the rectangle's share
// engraved in bands of an area that takes the pixel around it too.
static RunResult RenderPart(RenderShared *s, const RenderJob &job, double *seconds)
{
    const Image &in = *s->input;
    const int *v = job.visible;
    Image &part = s->sparepart;
    const int w = v[2] - v[0] + 1, h = v[3] - v[1] + 1;
    if (part.width != w || part.height != h || part.pixelType != in.pixelType) {
        part = Image();
        if (!ImageAllocate(&part, in.pixelType, w, h, false))
            return RUN_NO_MEMORY;
    }
    for (int y = 0; y < part.height; y++)
        memcpy(part.Row(y), in.Row(v[1] + y) + (size_t)v[0] * in.pixelSize, part.RowBytes());
    *seconds = 0;
    const int rect[4] = {job.left, job.top, job.right, job.bottom};
    int shown[4];
    Intersect(rect, v, shown);
    if (IsEmpty(shown))
        return RUN_OK;
    Pass p = {};
    p.s = s;
    p.job = &job;
    const int around[4] = {shown[0] - 1, shown[1] - 1, shown[2] + 1, shown[3] + 1};
    Intersect(rect, around, p.area);
    p.engraved0 = shown[1];
    p.engraved1 = shown[3];
    p.shown = shown;
    const int rows = shown[3] - shown[1] + 1, threads = PreviewThreads(s);
    const int bands = BandCount(p, rows, threads, rows);
    for (int k = 0; k <= bands; k++)
        p.starts.push_back(shown[1] + (int)((long long)rows * k / bands));
    return RunPass(&p, threads, seconds);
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
