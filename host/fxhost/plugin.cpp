// The plug-in module as the host sees it: loaded by path, its entries found by
// name, and one effect run over two frames with the host's progress callback.
#include "host/fxhost/fxhost.h"
#include "tqvfrm40.h"
#include <stdio.h>
#include <string.h>
#include <wchar.h>

typedef int(__cdecl *QueryProc)(int code, int arg, int *answer);
typedef int(__cdecl *BeginEffectProc)(host::EffectRecord *record, const char *text);
typedef int(__cdecl *EffectProc)(host::EffectRecord *record);

int PluginLoad(const wchar_t *path, Plugin *plugin, wchar_t *why, int whyLength)
{
    memset(plugin, 0, sizeof *plugin);
    if (IsDirectory(path)) {
        SetWhy(why, whyLength, L"is a directory, not a plug-in module");
        return 0;
    }
    if (!FileExists(path)) {
        SetWhy(why, whyLength, L"does not exist");
        return 0;
    }
    // The plug-in's own folder comes first when its dependencies are looked for.
    HMODULE module = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        wchar_t message[256];
        SystemMessage(GetLastError(), message, 256);
        SetWhy(why, whyLength, L"cannot be loaded as a plug-in module: %ls", message);
        return 0;
    }
    plugin->module = module;
    GetModuleFileNameW(module, plugin->path, MAX_PATH);
    static const char *const names[] = {"FXQuery", "FXBeginEffect", "FXApplyEffect",
                                        "FXEndEffect"};
    FARPROC *slots[] = {&plugin->query, &plugin->beginEffect, &plugin->applyEffect,
                        &plugin->endEffect};
    for (int i = 0; i < 4; i++) {
        *slots[i] = GetProcAddress(module, names[i]);
        if (!*slots[i]) {
            SetWhy(why, whyLength, L"is not an effect plug-in: it has no entry %hs", names[i]);
            PluginUnload(plugin);
            return 0;
        }
    }
    return 1;
}

void PluginUnload(Plugin *plugin)
{
    if (plugin->module)
        FreeLibrary(plugin->module);
    plugin->module = NULL;
}

// ---- frames ----

int MakeFrames(const Image *image, unsigned flags, CFrame **source, CFrame **destination)
{
    *source = CFrame::Create(image->pixelType, image->width, image->height, flags);
    *destination = CFrame::Create(image->pixelType, image->width, image->height, flags);
    if (!*source || !*destination) {
        CFrame::Destroy(*source);
        CFrame::Destroy(*destination);
        *source = *destination = NULL;
        return 0;
    }
    const size_t rowBytes = (size_t)image->width * image->pixelSize;
    for (int y = 0; y < image->height; y++) {
        const BYTE *row = image->pixels + (size_t)y * rowBytes;
        memcpy((*source)->Row(y), row, rowBytes);
        memcpy((*destination)->Row(y), row, rowBytes);
    }
    return 1;
}

void FramesToImage(CFrame *frame, Image *image)
{
    const size_t rowBytes = (size_t)image->width * image->pixelSize;
    for (int y = 0; y < image->height; y++)
        memcpy(image->pixels + (size_t)y * rowBytes, frame->Row(y), rowBytes);
}

// ---- the progress callback ----

// The callback has no context argument: one run at a time is watched here.
static struct {
    const ProgressOptions *options;
    int calls;
    int lastTotal;
    int shownPercent;
    bool stopAsked;
} watch;

static void DrawBar(int done, int total)
{
    if (total <= 0)
        return;
    int percent = (int)((long long)done * 100 / total);
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    if (percent == watch.shownPercent)
        return;
    watch.shownPercent = percent;
    enum { WIDTH = 40 };
    wchar_t bar[WIDTH + 1];
    int filled = percent * WIDTH / 100;
    for (int i = 0; i < WIDTH; i++)
        bar[i] = i < filled ? L'#' : L'.';
    bar[WIDTH] = L'\0';
    Err(L"\rengraving [%ls] %3d%%", bar, percent);
}

static int __cdecl HostProgress(int done, int total, int flag)
{
    const ProgressOptions *options = watch.options;
    int call = watch.calls++;
    watch.lastTotal = total;
    if (options->trace)
        Out(L"progress %d %d %d\n", done, total, flag);
    if (options->bar)
        DrawBar(done, total);
    if (call == options->holdAtCall) {
        // Waits here, as a long row would, until Ctrl+C arrives.
        for (int i = 0; i < 3000 && !Interrupted(); i++)
            Sleep(10);
    }
    if (Interrupted() || call == options->abortAtCall) {
        watch.stopAsked = true;
        return 1;
    }
    return 0;
}

RunResult RunEffect(const Plugin *plugin, const EffectRun *run, CFrame *source,
                    CFrame *destination, int applyCount, double *seconds, wchar_t *why,
                    int whyLength)
{
    host::EffectRecord record;
    host::FillEffectRecord(&record);
    record.progress = HostProgress;
    record.progressRange = run->range;
    // Pixels outside the rectangle stand for themselves in this host; the
    // record's outside colour is a loud magenta that must never show up.
    static const BYTE rgb[3] = {255, 0, 255}, cmyk[4] = {0, 255, 0, 0};
    record.outside[host::OUTSIDE_AT_GREY] = 0x80;
    memcpy(record.outside + host::OUTSIDE_AT_RGB, rgb, 3);
    memcpy(record.outside + host::OUTSIDE_AT_CMYK, cmyk, 4);
    record.source = source;
    record.destination = destination;
    record.pixelType = run->pixelType;
    record.left = run->left;
    record.top = run->top;
    record.right = run->right;
    record.bottom = run->bottom;

    watch.options = &run->progress;
    watch.calls = 0;
    watch.shownPercent = -1;
    watch.stopAsked = false;

    if (!((BeginEffectProc)plugin->beginEffect)(&record, run->parmsText)) {
        SetWhy(why, whyLength, L"the plug-in refused the parameters (FXBeginEffect returned 0)");
        return RUN_BEGIN_REFUSED;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    int result = 1;
    *seconds = 0;
    for (int i = 0; i < applyCount && result; i++) {
        watch.calls = 0;
        QueryPerformanceCounter(&start);
        result = ((EffectProc)plugin->applyEffect)(&record);
        QueryPerformanceCounter(&end);
        *seconds += (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
    }
    if (run->progress.bar && watch.shownPercent >= 0) {
        if (result)
            DrawBar(watch.lastTotal, watch.lastTotal);
        Err(L"\n");
    }
    ((EffectProc)plugin->endEffect)(&record);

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
    if (!result) {
        if (watch.stopAsked) {
            SetWhy(why, whyLength, L"stopped");
            return RUN_STOPPED;
        }
        SetWhy(why, whyLength, L"the plug-in failed the run (FXApplyEffect returned 0)");
        return RUN_APPLY_FAILED;
    }
    return RUN_OK;
}
