// The plug-in module as the host sees it: loaded by path, its entries found by
// name, and one effect run over two frames with the host's progress callback.
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/core/threads.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/progress.h"
#include "host/fxhost/core/paths.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/rect.h"
#include "host/fxhost/files/stream.h"
#include "host/fxhost/run/strips.h"
#include "tqvfrm40.h"
#include <stdio.h>
#include <string.h>
#include <wchar.h>

// Finds an entry by name; false when the module has none.
template <typename Proc> static bool Find(HMODULE module, const char *name, Proc *entry)
{
    *entry = (Proc)GetProcAddress(module, name);
    return *entry != NULL;
}

Module LoadModuleOrSay(const wchar_t *path, DWORD flags, const wchar_t *verb)
{
    Module module(LoadLibraryExW(path, NULL, flags));
    if (!module) {
        wchar_t message[256];
        SystemMessage(GetLastError(), message, 256);
        Fail(L"%ls: cannot be %ls: %ls", path, verb, message);
    }
    return module;
}

int PluginLoad(const wchar_t *path, Plugin *plugin, wchar_t *why, int whyLength)
{
    *plugin = Plugin();
    if (IsDirectory(path)) {
        SetWhy(why, whyLength, L"is a directory, not a plug-in module");
        return 0;
    }
    if (!FileExists(path)) {
        SetWhy(why, whyLength, L"does not exist");
        return 0;
    }
    // The plug-in's own folder comes first when its dependencies are looked for.
    Module module(LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module) {
        wchar_t message[256];
        SystemMessage(GetLastError(), message, 256);
        SetWhy(why, whyLength, L"cannot be loaded as a plug-in module: %ls", message);
        return 0;
    }
    HMODULE m = module.get();
    const char *missing = !Find(m, "FXQuery", &plugin->query)             ? "FXQuery"
                          : !Find(m, "FXBeginEffect", &plugin->beginEffect) ? "FXBeginEffect"
                          : !Find(m, "FXApplyEffect", &plugin->applyEffect) ? "FXApplyEffect"
                          : !Find(m, "FXEndEffect", &plugin->endEffect)     ? "FXEndEffect"
                                                                            : NULL;
    if (missing) {
        SetWhy(why, whyLength, L"is not an effect plug-in: it has no entry %hs", missing);
        *plugin = Plugin();
        return 0;
    }
    Find(m, "FXBeginParms", &plugin->beginParms);
    Find(m, "FXEndParms", &plugin->endParms);
    Find(m, "FXGetParms", &plugin->getParms);
    GetModuleFileNameW(m, plugin->path, MAX_PATH);
    plugin->module = std::move(module);
    return 1;
}

LoadingPlugin::LoadingPlugin(const wchar_t *path)
{
    lstrcpynW(path_, path, MAX_PATH);
    ReadyTempNames();
    thread_ = CreateThread(NULL, 0, Load, this, 0, NULL);
    if (!thread_)
        Load(this);
}

LoadingPlugin::~LoadingPlugin()
{
    Wait();
}

DWORD WINAPI LoadingPlugin::Load(void *self)
{
    LoadingPlugin *l = (LoadingPlugin *)self;
    l->loaded_ = PluginLoad(l->path_, &l->plugin_, l->why_, 512);
    return 0;
}

const Plugin *LoadingPlugin::Wait()
{
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = NULL;
    }
    return loaded_ ? &plugin_ : nullptr;
}

// ---- frames ----

int MakeFrames(const Image &image, unsigned flags, Frames *frames)
{
    frames->source.reset(CFrame::Create(image.pixelType, image.width, image.height, flags));
    frames->destination.reset(CFrame::Create(image.pixelType, image.width, image.height, flags));
    if (!frames->source || !frames->destination) {
        *frames = Frames();
        return 0;
    }
    for (int y = 0; y < image.height; y++) {
        memcpy(frames->source->Row(y), image.Row(y), image.RowBytes());
        memcpy(frames->destination->Row(y), image.Row(y), image.RowBytes());
    }
    return 1;
}

EffectRun WholeImageRun(const Image &image, const char *parmsText)
{
    EffectRun run;
    run.pixelType = image.pixelType;
    run.right = image.width - 1;
    run.bottom = image.height - 1;
    run.parmsText = parmsText;
    return run;
}

// ---- the progress callback ----

// The callback has no context argument: each thread watches its own run.
static thread_local struct {
    const ProgressOptions *options;
    int calls;
    int lastTotal;
    bool stopAsked;
} watch;

static int __cdecl HostProgress(int done, int total, int flag)
{
    const ProgressOptions *options = watch.options;
    RunFrontEnd *front = options->front;
    int call = watch.calls++;
    watch.lastTotal = total;
    if (front && options->trace)
        front->Traced(done, total, flag);
    if (front && options->rows)
        front->Progress(done, total);
    if (call == options->holdAtCall) {
        // Waits here, as a long row would, until the stop is asked.
        for (int i = 0; i < 3000 && !(front && front->StopAsked()); i++)
            Sleep(10);
    }
    if ((front && front->StopAsked()) || call == options->abortAtCall) {
        watch.stopAsked = true;
        return 1;
    }
    return 0;
}

// What the record and FXApplyEffect's answer say once the run has ended.
static RunResult Outcome(const host::EffectRecord &record, int applied, wchar_t *why,
                         int whyLength)
{
    RunResult checked = CheckEndedRecord(&record, why, whyLength);
    if (checked != RUN_OK)
        return checked;
    if (!applied) {
        if (watch.stopAsked) {
            SetWhy(why, whyLength, L"stopped");
            return RUN_STOPPED;
        }
        SetWhy(why, whyLength, L"the plug-in failed the run (FXApplyEffect returned 0)");
        return RUN_APPLY_FAILED;
    }
    return RUN_OK;
}

RunResult RunEffect(const Plugin &plugin, const EffectRun &run, const Frames &frames,
                    double *seconds, wchar_t *why, int whyLength)
{
    host::EffectRecord record;
    PrepareEffectRecord(&record, run.pixelType, frames.source.get(), frames.destination.get(),
                        run.left, run.top, run.right, run.bottom, HostProgress);
    record.progressRange = run.range;
    watch.options = &run.progress;
    watch.calls = 0;
    watch.stopAsked = false;

    if (!plugin.beginEffect(&record, run.parmsText)) {
        SetWhy(why, whyLength, L"the plug-in refused the parameters (FXBeginEffect returned 0)");
        return RUN_BEGIN_REFUSED;
    }
    double start = Now();
    int applied = plugin.applyEffect(&record);
    *seconds = Now() - start;
    const ProgressOptions &p = run.progress;
    if (p.front && p.rows && applied && watch.calls > 0)
        p.front->Progress(watch.lastTotal, watch.lastTotal);
    plugin.endEffect(&record);
    return Outcome(record, applied, why, whyLength);
}

// ---- several threads on one image ----

// Images above this many pixels get every processor by default.
static const long long kThreadedPixels = 4000000;

int EffectThreads(int asked, const Image &image, int jobs)
{
    if (asked > 0)
        return asked;
    if ((long long)image.width * image.height <= kThreadedPixels)
        return 1;
    int threads = ProcessorCount() / (jobs > 0 ? jobs : 1);
    return threads > 1 ? threads : 1;
}

// What the strips tell and ask, of the run's progress options: their calls
// never overlap, so the front end hears their rows as one count.
static void StripTold(void *context, int done, int rows)
{
    ((const ProgressOptions *)context)->front->Progress(done, rows);
}

static bool StripStopAsked(void *context)
{
    RunFrontEnd *front = ((const ProgressOptions *)context)->front;
    return front && front->StopAsked();
}

RunResult RunEffectThreaded(const Plugin &plugin, const EffectRun &run, const Frames &frames,
                            int threads, double *seconds, wchar_t *why, int whyLength)
{
    const ProgressOptions &p = run.progress;
    // What the callback is asked to show or do call by call needs the one call.
    if (threads <= 1 || run.range || p.trace || p.abortAtCall >= 0 || p.holdAtCall >= 0)
        return RunEffect(plugin, run, frames, seconds, why, whyLength);
    StripRun strips;
    memset(&strips, 0, sizeof strips);
    strips.entries.begin = plugin.beginEffect;
    strips.entries.apply = plugin.applyEffect;
    strips.entries.end = plugin.endEffect;
    strips.pixelType = run.pixelType;
    strips.left = run.left;
    strips.top = run.top;
    strips.right = run.right;
    strips.bottom = run.bottom;
    strips.parmsText = run.parmsText;
    strips.source = frames.source.get();
    strips.destination = frames.destination.get();
    // A few strips a thread: one that runs late holds the others up less.
    strips.strips = 4 * threads;
    strips.threads = threads;
    strips.stopAsked = StripStopAsked;
    strips.stopContext = (void *)&p;
    if (p.front && p.rows) {
        strips.progress = StripTold;
        strips.progressContext = (void *)&p;
    }
    double start = Now();
    RunResult result = RunStrips(&strips, why, whyLength);
    *seconds = Now() - start;
    return result;
}
