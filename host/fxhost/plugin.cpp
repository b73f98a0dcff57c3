// The plug-in module as the host sees it: loaded by path, its entries found by
// name, and one effect run over two frames with the host's progress callback.
#include "host/fxhost/fxhost.h"
#include "tqvfrm40.h"
#include <stdio.h>
#include <string.h>
#include <wchar.h>

// Frames come from CFrame::Create, so they are released through its counterpart and not with
// delete.
void DestroyFrame::operator()(CFrame *frame) const
{
    CFrame::Destroy(frame);
}

// Finds an entry by name; false when the module has none.
template <typename Proc> static bool Find(HMODULE module, const char *name, Proc *entry)
{
    *entry = (Proc)GetProcAddress(module, name);
    return *entry != NULL;
}

// Returns 1 with the plugin filled, or 0 with the reason in why and the plugin empty.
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
        // The error code is read straight after the failed load, before another system call can
        // replace it.
        SystemMessage(GetLastError(), message, 256);
        SetWhy(why, whyLength, L"cannot be loaded as a plug-in module: %ls", message);
        return 0;
    }
    HMODULE m = module.get();
    // The chain stops at the first entry that is not found and names it. Without FXApplyEffect,
    // for example, query and beginEffect are already set while endEffect was never looked up.
    const char *missing = !Find(m, "FXQuery", &plugin->query)             ? "FXQuery"
                          : !Find(m, "FXBeginEffect", &plugin->beginEffect) ? "FXBeginEffect"
                          : !Find(m, "FXApplyEffect", &plugin->applyEffect) ? "FXApplyEffect"
                          : !Find(m, "FXEndEffect", &plugin->endEffect)     ? "FXEndEffect"
                                                                            : NULL;
    // Entries found before the missing one point into a module that is not being kept, so the
    // whole plugin is cleared again.
    if (missing) {
        SetWhy(why, whyLength, L"is not an effect plug-in: it has no entry %hs", missing);
        *plugin = Plugin();
        return 0;
    }
    // These three are optional: the results are ignored, and an absent entry leaves a null pointer
    // that must be tested before a call.
    Find(m, "FXBeginParms", &plugin->beginParms);
    Find(m, "FXEndParms", &plugin->endParms);
    Find(m, "FXGetParms", &plugin->getParms);
    GetModuleFileNameW(m, plugin->path, MAX_PATH);
    // Ownership moves to the plugin only after the required entries are found. The entry pointers
    // are valid only while that module stays loaded.
    plugin->module = std::move(module);
    return 1;
}

// ---- frames ----

int MakeFrames(const Image &image, unsigned flags, Frames *frames)
{
    frames->source.reset(CFrame::Create(image.pixelType, image.width, image.height, flags));
    frames->destination.reset(CFrame::Create(image.pixelType, image.width, image.height, flags));
    // If either frame cannot be made, both are dropped, so the caller never holds half a pair.
    if (!frames->source || !frames->destination) {
        *frames = Frames();
        return 0;
    }
    // The destination starts as a copy of the source, so pixels the effect does not write keep
    // their original value. Going row by row assumes nothing about how either side spaces its
    // rows.
    for (int y = 0; y < image.height; y++) {
        memcpy(frames->source->Row(y), image.Row(y), image.RowBytes());
        memcpy(frames->destination->Row(y), image.Row(y), image.RowBytes());
    }
    return 1;
}

// The image must already have the frame's size and pixel type, since its own height and RowBytes()
// decide how much is copied.
void FramesToImage(const CFrame *frame, Image *image)
{
    for (int y = 0; y < image->height; y++)
        memcpy(image->Row(y), const_cast<CFrame *>(frame)->Row(y), image->RowBytes());
}

EffectRun WholeImageRun(const Image &image, const char *parmsText)
{
    EffectRun run;
    run.pixelType = image.pixelType;
    // The right and bottom edges are inclusive: a width of 640 gives right = 639.
    run.right = image.width - 1;
    run.bottom = image.height - 1;
    run.parmsText = parmsText;
    return run;
}

// ---- the progress callback ----

// The callback has no context argument: one run at a time is watched here.
static struct {
    // Borrowed from the run passed to RunEffect, which must outlive the callbacks.
    const ProgressOptions *options;
    int calls;
    // Set by each callback and not reset between runs. RunEffect reads it only once shownPercent
    // shows that this run has drawn a bar.
    int lastTotal;
    // Stays at -1 until a bar is drawn.
    int shownPercent;
    bool stopAsked;
} watch;

static void DrawBar(int done, int total)
{
    if (total <= 0)
        return;
    // The product is taken in 64 bits, because done * 100 would overflow an int from about 21.5
    // million.
    int percent = (int)((long long)done * 100 / total);
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    // Progress may be reported far more often than the percentage changes, so an unchanged value
    // costs no console output.
    if (percent == watch.shownPercent)
        return;
    watch.shownPercent = percent;
    enum { WIDTH = 40 };
    wchar_t bar[WIDTH + 1];
    // Rounds down: 37 percent fills 14 of the 40 cells, and only 100 percent fills them all.
    int filled = percent * WIDTH / 100;
    for (int i = 0; i < WIDTH; i++)
        bar[i] = i < filled ? L'#' : L'.';
    bar[WIDTH] = L'\0';
    // The carriage return draws over the previous bar, and the fixed width of the number leaves no
    // stale characters behind.
    Err(L"\rengraving [%ls] %3d%%", bar, percent);
}

// Returns 1 to ask the plug-in to stop and 0 to let it go on.
static int __cdecl HostProgress(int done, int total, int flag)
{
    const ProgressOptions *options = watch.options;
    // Calls are numbered from zero, so an abortAtCall of 0 stops at the first one.
    int call = watch.calls++;
    watch.lastTotal = total;
    if (options->trace)
        Out(L"progress %d %d %d\n", done, total, flag);
    if (options->bar)
        DrawBar(done, total);
    // The wait ends after about 30 seconds (3000 sleeps of 10 ms) if no interrupt comes. An
    // interrupt during it is answered by the test below, in this same call.
    if (call == options->holdAtCall) {
        // Waits here, as a long row would, until Ctrl+C arrives.
        for (int i = 0; i < 3000 && !Interrupted(); i++)
            Sleep(10);
    }
    if (Interrupted() || call == options->abortAtCall) {
        // Remembered so that Outcome can tell a requested stop from a failure of the plug-in's
        // own.
        watch.stopAsked = true;
        return 1;
    }
    return 0;
}

// The record as this host hands it over: host data everywhere, the frames,
// the rectangle and the callback.
static void FillRecord(host::EffectRecord *record, const EffectRun &run, const Frames &frames)
{
    // Comes first, so that the run's own values are laid over what it fills in.
    host::FillEffectRecord(record);
    record->progress = HostProgress;
    record->progressRange = run.range;
    // Pixels outside the rectangle stand for themselves in this host; the
    // record's outside colour is a loud magenta that must never show up.
    static const BYTE rgb[3] = {255, 0, 255}, cmyk[4] = {0, 255, 0, 0};
    record->outside[host::OUTSIDE_AT_GREY] = 0x80;
    memcpy(record->outside + host::OUTSIDE_AT_RGB, rgb, 3);
    memcpy(record->outside + host::OUTSIDE_AT_CMYK, cmyk, 4);
    // The record only borrows the frames, which must live until FXEndEffect has returned.
    record->source = frames.source.get();
    record->destination = frames.destination.get();
    record->pixelType = run.pixelType;
    record->left = run.left;
    record->top = run.top;
    record->right = run.right;
    record->bottom = run.bottom;
}

// What the record and FXApplyEffect's answer say once the run has ended.
static RunResult Outcome(const host::EffectRecord &record, int applied, wchar_t *why,
                         int whyLength)
{
    // Broken rules are checked before the plug-in's own answer, so a run that reports success
    // still fails if it damaged the record. A negative offset means no damage was found.
    int damaged = host::FindDamagedEffectRecord(&record);
    if (damaged >= 0) {
        SetWhy(why, whyLength, L"the plug-in wrote host data of the effect record at offset %d",
               damaged);
        return RUN_BROKE_RULES;
    }
    if (record.parms) {
        SetWhy(why, whyLength, L"the plug-in left its parameters on the record after FXEndEffect");
        return RUN_BROKE_RULES;
    }
    if (!applied) {
        // A stop counts only when FXApplyEffect returned 0. A plug-in that was asked to stop but
        // still finished gives RUN_OK.
        if (watch.stopAsked) {
            SetWhy(why, whyLength, L"stopped");
            return RUN_STOPPED;
        }
        SetWhy(why, whyLength, L"the plug-in failed the run (FXApplyEffect returned 0)");
        return RUN_APPLY_FAILED;
    }
    return RUN_OK;
}

// Calls begin, apply and end in that order on one record. The callback state is shared, so runs
// must not overlap.
RunResult RunEffect(const Plugin &plugin, const EffectRun &run, const Frames &frames,
                    double *seconds, wchar_t *why, int whyLength)
{
    host::EffectRecord record;
    FillRecord(&record, run, frames);
    // The callback state is set before the first plug-in call, so a callback made as early as
    // FXBeginEffect already finds valid options.
    watch.options = &run.progress;
    watch.calls = 0;
    watch.shownPercent = -1;
    watch.stopAsked = false;

    // A refusal returns at once: neither FXApplyEffect nor FXEndEffect is called, and *seconds is
    // not written.
    if (!plugin.beginEffect(&record, run.parmsText)) {
        SetWhy(why, whyLength, L"the plug-in refused the parameters (FXBeginEffect returned 0)");
        return RUN_BEGIN_REFUSED;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    // Only this call lies between the two counter readings, so begin and end are not part of the
    // time.
    int applied = plugin.applyEffect(&record);
    QueryPerformanceCounter(&end);
    *seconds = (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
    // A successful run is drawn up to 100 percent even if the last callback came earlier, while a
    // failed one keeps the point it reached. The newline then leaves the bar's line.
    if (run.progress.bar && watch.shownPercent >= 0) {
        if (applied)
            DrawBar(watch.lastTotal, watch.lastTotal);
        Err(L"\n");
    }
    // Called even when FXApplyEffect failed, and before Outcome, which expects the parameters to
    // be gone from the record.
    plugin.endEffect(&record);
    return Outcome(record, applied, why, whyLength);
}
