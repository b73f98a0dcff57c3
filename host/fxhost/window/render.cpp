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
    Frames frames;
    int dirty[4] = {0, 0, -1, -1};  // where the destination differs from the source
    ScreenImage spare;              // the fit picture being made
    LONG running = 0;               // the generation being rendered
    bool runningFinal = false;
    int runningHold = -1;           // the OK run's row to wait at

    // Published under the lock.
    Image result;
    ScreenImage fit;
    LONG shown = 0;
    double lastSeconds = 0;
};

static int RectWidth(const int *r)
{
    return r[2] - r[0] + 1;
}

// The destination back to the input over the rectangle the last run touched.
static void RestoreDirty(RenderShared *s)
{
    const int *d = s->dirty, size = s->input->pixelSize;
    for (int y = d[1]; y <= d[3]; y++)
        memcpy(s->frames.destination->Row(y) + (size_t)d[0] * size,
               s->frames.source->Row(y) + (size_t)d[0] * size, (size_t)RectWidth(d) * size);
    s->dirty[2] = s->dirty[3] = -1;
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

// Told as a preview's rows finish: stops one nobody wants any more.
static bool Watch(void *context, int, int)
{
    RenderShared *s = (RenderShared *)context;
    return s->quit || s->wanted != s->running;
}

// One run of the plug-in over a rectangle of the frames, as OK's would be.
static RunResult RunOver(RenderShared *s, const RenderJob &job, const int *rect, double *seconds)
{
    RestoreDirty(s);
    memcpy(s->dirty, rect, sizeof s->dirty);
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
    // Every core, in the strips the command line uses.
    int threads = EffectThreads(0, *s->input, 1);
    return RunEffectThreaded(*s->plugin, run, s->frames, threads, seconds, why, 256);
}

// Hands the destination to the window as the newest result.
static void Publish(RenderShared *s, const RenderJob &job, LONG generation, bool partial)
{
    EnterCriticalSection(&s->lock);
    FramesToImage(s->frames.destination.get(), &s->result);
    LeaveCriticalSection(&s->lock);
    // The fit picture is made from the result outside the lock; only this
    // thread writes the result, so reading it here needs none.
    bool fit = !partial && job.fitW > 0 && job.fitH > 0 &&
               MakeScreenImage(s->result, job.fitW, job.fitH, &s->spare);
    EnterCriticalSection(&s->lock);
    if (fit)
        std::swap(s->fit, s->spare);
    s->shown = generation;
    LeaveCriticalSection(&s->lock);
    PostMessageW(s->notify, RENDER_DONE, (WPARAM)generation, partial);
}

// The rectangle's part that is on screen, with the one pixel around it that
// its border rows and columns need; false when that is most of it anyway.
static bool VisiblePart(const RenderJob &job, int *part)
{
    if (!job.hasVisible)
        return false;
    part[0] = std::max(job.left, job.visible[0] - 1);
    part[1] = std::max(job.top, job.visible[1] - 1);
    part[2] = std::min(job.right, job.visible[2] + 1);
    part[3] = std::min(job.bottom, job.visible[3] + 1);
    if (part[0] > part[2] || part[1] > part[3])
        return false;
    long long whole = (long long)(job.right - job.left + 1) * (job.bottom - job.top + 1);
    return (long long)RectWidth(part) * (part[3] - part[1] + 1) * 2 < whole;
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
    LeaveCriticalSection(&s->lock);
    if (s->runningFinal) {
        RunFinal(s, job);
        return;
    }
    const int whole[4] = {job.left, job.top, job.right, job.bottom};
    double seconds = 0;
    int part[4];
    if (s->lastSeconds * 1000 > VISIBLE_FIRST_MS && VisiblePart(job, part)) {
        if (RunOver(s, job, part, &seconds) != RUN_OK)
            return;
        Publish(s, job, s->running, true);
    }
    if (RunOver(s, job, whole, &seconds) != RUN_OK)
        return;
    s->lastSeconds = seconds;
    Publish(s, job, s->running, false);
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
    if (!ImageAllocate(&s->result, input->pixelType, input->width, input->height, false) ||
        !MakeFrames(*input, 0, &s->frames))
        return 0;
    memcpy(s->result.pixels.get(), input->pixels.get(), input->Count() * input->pixelSize);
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

const Image *Renderer::Result() const
{
    return &s->result;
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
