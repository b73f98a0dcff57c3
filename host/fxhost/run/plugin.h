// The plug-in module as the host sees it, and one effect run over two frames.
#pragma once

#include <windows.h>
#include "host/fxhost/image/image.h"
#include "host/fxhost/core/owners.h"
#include "host/fxhost/run/frontend.h"
#include "host/fxhost/run/effect_record.h"
#include "host/fxhost/run/frame.h"
#include "host/fxhost/run/records.h"


typedef int(__cdecl *QueryProc)(int code, int arg, int *answer);
typedef int(__cdecl *BeginParmsProc)(host::ParmsRecord *record, const char *text);
typedef int(__cdecl *EndParmsProc)(host::ParmsRecord *record);
typedef char *(__cdecl *GetParmsProc)(host::ParmsRecord *record);

struct Plugin {
    Module module;
    wchar_t path[MAX_PATH];
    QueryProc query;
    BeginEffectProc beginEffect;
    EffectProc applyEffect, endEffect;
    // The panel's entries; null when the module has none.
    BeginParmsProc beginParms;
    EndParmsProc endParms;
    GetParmsProc getParms;
};

// Loads the module by its path and finds every entry. On failure 0, with
// what is wrong in why.
int PluginLoad(const wchar_t *path, Plugin *plugin, wchar_t *why, int whyLength);
// A plug-in loaded on a thread of its own, so that IN can be opened and read
// meanwhile (the load's USER32, GDI32 and DllMain are most of a small run's
// start); Wait() joins it, and so does the destructor.
class LoadingPlugin {
public:
    explicit LoadingPlugin(const wchar_t *path);
    ~LoadingPlugin();
    LoadingPlugin(const LoadingPlugin &) = delete;
    LoadingPlugin &operator=(const LoadingPlugin &) = delete;
    // The plug-in once loaded; null when it failed, with the reason in Why().
    const Plugin *Wait();
    const wchar_t *Why() const { return why_; }

private:
    static DWORD WINAPI Load(void *self);
    wchar_t path_[MAX_PATH];
    wchar_t why_[512] = L"";
    Plugin plugin_;
    int loaded_ = 0;
    HANDLE thread_ = NULL;
};
// Loads a module with LoadLibraryExW's flags; on failure null, with
// "PATH: cannot be VERB: the system's reason" on stderr.
Module LoadModuleOrSay(const wchar_t *path, DWORD flags, const wchar_t *verb);

// What the host watches and does while the effect runs.
struct ProgressOptions {
    RunFrontEnd *front = nullptr;   // asked whether to stop at every call
    bool rows = false;      // the front end is told the call's rows
    bool trace = false;     // the front end is told every callback call
    int abortAtCall = -1;   // the callback asks to stop at this call (0-based), or -1
    int holdAtCall = -1;    // the callback waits for the stop at this call, or -1
};

struct EffectRun {
    int pixelType = PT_RGB;
    int left = 0, top = 0, right = 0, bottom = 0;
    const char *parmsText = nullptr;          // null: the plug-in's own defaults
    host::ProgressRange *range = nullptr;     // null: none on the record
    ProgressOptions progress;
};

// A run over the whole image with the text.
EffectRun WholeImageRun(const Image &image, const char *parmsText);

// The two frames of an image: the destination starts as a copy of the source.
struct Frames {
    Frame source, destination;
};
int MakeFrames(const Image &image, unsigned flags, Frames *frames);

// One run on frames that already hold the pixels: begin, apply, end. 'seconds'
// receives the time FXApplyEffect took. 'why' tells what went wrong.
RunResult RunEffect(const Plugin &plugin, const EffectRun &run, const Frames &frames,
                    double *seconds, wchar_t *why, int whyLength);
// The same run on 'threads' threads, in horizontal strips (strips.h); one call
// when threads is 1 or the run traces, holds or maps its progress.
RunResult RunEffectThreaded(const Plugin &plugin, const EffectRun &run, const Frames &frames,
                            int threads, double *seconds, wchar_t *why, int whyLength);
// The threads for one image: 'asked' when given (above 0), else every
// processor left over by 'jobs' workers for an image above a few megapixels.
int EffectThreads(int asked, const Image &image, int jobs);
