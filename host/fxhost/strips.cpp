// The strip runner: one rectangle, several threads, the one call's result.
// strips.h says how the strips meet without writing each other's rows.
#include "host/fxhost/strips.h"
#include "tqvfrm40.h"
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <memory>
#include <new>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const
    {
        if (handle)
            CloseHandle(handle);
    }
};
typedef std::unique_ptr<void, HandleCloser> Handle;

struct Shared;

// One strip: its call's rows, the rows it keeps, its record and its result.
struct Strip {
    Shared *shared;
    Strip *below;                 // the next strip down, or null
    int top, bottom;              // the call's rectangle
    int keepTop, keepBottom;      // the rows this strip keeps
    Handle topWritten;            // set once the call's first row is written, or the strip is over
    Handle thread;
    host::EffectRecord record;
    int rowsCounted;              // kept rows already added to the shared count
    bool stopAtBottom;            // the callback stopped the pass at the row below, as planned
    bool stopAsked;               // stopped for Ctrl+C or another strip's failure
    RunResult result;
    wchar_t why[256];
};

struct Shared {
    const StripRun *run;
    int rows;
    volatile LONG rowsDone;
    volatile LONG stop;           // nonzero: every strip stops at its next row
    CRITICAL_SECTION reporting;
};

// The callback has no context argument; each strip runs on a thread of its own.
thread_local Strip *currentStrip;

void SetReason(wchar_t *why, int length, const wchar_t *text)
{
    if (length <= 0)
        return;
    wcsncpy(why, text, length - 1);
    why[length - 1] = L'\0';
}

// Adds the strip's kept rows above 'row' to the shared count and tells the host.
void CountRowsAbove(Strip *strip, int row)
{
    int last = row - 1 < strip->keepBottom ? row - 1 : strip->keepBottom;
    int done = last - strip->keepTop + 1;
    if (done <= strip->rowsCounted)
        return;
    Shared *shared = strip->shared;
    LONG total = InterlockedExchangeAdd(&shared->rowsDone, done - strip->rowsCounted) + done -
                 strip->rowsCounted;
    strip->rowsCounted = done;
    const StripRun *run = shared->run;
    if (run->progress) {
        EnterCriticalSection(&shared->reporting);
        run->progress(run->progressContext, (int)total, shared->rows);
        LeaveCriticalSection(&shared->reporting);
    }
}

int __cdecl StripProgress(int done, int total, int flag)
{
    Strip *strip = currentStrip;
    const int row = strip->top + done;
    if (done >= 1)
        SetEvent(strip->topWritten.get());
    CountRowsAbove(strip, row);
    if (row > strip->keepBottom) {
        // The row below is the next strip's: left as it is.
        strip->stopAtBottom = true;
        return 1;
    }
    if (row == strip->keepBottom && strip->below)
        WaitForSingleObject(strip->below->topWritten.get(), INFINITE);
    const StripRun *run = strip->shared->run;
    if (strip->shared->stop || (run->stopAsked && run->stopAsked())) {
        strip->stopAsked = true;
        InterlockedExchange(&strip->shared->stop, 1);
        return 1;
    }
    return 0;
}

void RunStrip(Strip *strip)
{
    const StripRun *run = strip->shared->run;
    PrepareEffectRecord(&strip->record, run->pixelType, run->source, run->destination,
                        run->left, strip->top, run->right, strip->bottom, StripProgress);
    currentStrip = strip;
    strip->result = RUN_OK;
    if (!run->entries.begin(&strip->record, run->parmsText)) {
        strip->result = RUN_BEGIN_REFUSED;
        SetReason(strip->why, 256, L"the plug-in refused the parameters (FXBeginEffect returned 0)");
    } else {
        int applied = run->entries.apply(&strip->record);
        run->entries.end(&strip->record);
        RunResult checked = CheckEndedRecord(&strip->record, strip->why, 256);
        if (checked != RUN_OK) {
            strip->result = checked;
        } else if (!applied && strip->stopAsked) {
            strip->result = RUN_STOPPED;
            SetReason(strip->why, 256, L"stopped");
        } else if (!applied && !strip->stopAtBottom) {
            strip->result = RUN_APPLY_FAILED;
            SetReason(strip->why, 256, L"the plug-in failed the run (FXApplyEffect returned 0)");
        } else {
            CountRowsAbove(strip, strip->keepBottom + 1);
        }
    }
    currentStrip = NULL;
    // Whatever happened, the strip above must not wait for this one any longer.
    SetEvent(strip->topWritten.get());
    if (strip->result != RUN_OK)
        InterlockedExchange(&strip->shared->stop, 1);
}

DWORD WINAPI StripThread(void *parameter)
{
    RunStrip((Strip *)parameter);
    return 0;
}

} // namespace

void PrepareEffectRecord(host::EffectRecord *record, int pixelType, CFrame *source,
                         CFrame *destination, int left, int top, int right, int bottom,
                         host::ProgressProc progress)
{
    host::FillEffectRecord(record);
    record->progress = progress;
    static const BYTE rgb[3] = {255, 0, 255}, cmyk[4] = {0, 255, 0, 0};
    record->outside[host::OUTSIDE_AT_GREY] = 0x80;
    memcpy(record->outside + host::OUTSIDE_AT_RGB, rgb, 3);
    memcpy(record->outside + host::OUTSIDE_AT_CMYK, cmyk, 4);
    record->source = source;
    record->destination = destination;
    record->pixelType = pixelType;
    record->left = left;
    record->top = top;
    record->right = right;
    record->bottom = bottom;
}

RunResult CheckEndedRecord(const host::EffectRecord *record, wchar_t *why, int whyLength)
{
    int damaged = host::FindDamagedEffectRecord(record);
    if (damaged >= 0) {
        _snwprintf(why, whyLength, L"the plug-in wrote host data of the effect record at offset %d",
                   damaged);
        why[whyLength - 1] = L'\0';
        return RUN_BROKE_RULES;
    }
    if (record->parms) {
        SetReason(why, whyLength, L"the plug-in left its parameters on the record after FXEndEffect");
        return RUN_BROKE_RULES;
    }
    return RUN_OK;
}

int StripCount(int strips, int rows, CFrame *source, CFrame *destination)
{
    if (source->Checked() || destination->Checked())
        return 1;
    if (strips > rows)
        strips = rows;
    return strips < 1 ? 1 : strips;
}

int ProcessorCount()
{
    DWORD_PTR process, system;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
        int count = 0;
        for (; process; process &= process - 1)
            count++;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? (int)info.dwNumberOfProcessors : 1;
}

RunResult RunStrips(const StripRun *run, wchar_t *why, int whyLength)
{
    Shared shared;
    shared.run = run;
    shared.rows = run->bottom - run->top + 1;
    shared.rowsDone = 0;
    shared.stop = 0;
    if (shared.rows <= 0) {
        // No row at all: one call, as the plug-in answers it.
        shared.rows = 0;
    }
    const int count = StripCount(run->strips, shared.rows > 0 ? shared.rows : 1, run->source,
                                 run->destination);
    std::unique_ptr<Strip[]> strips(new (std::nothrow) Strip[count]);
    if (!strips) {
        SetReason(why, whyLength, L"no memory for the strips");
        return RUN_NO_MEMORY;
    }
    InitializeCriticalSection(&shared.reporting);
    bool ready = true;
    for (int k = 0; k < count; k++) {
        Strip &s = strips[k];
        s.shared = &shared;
        s.below = k + 1 < count ? &strips[k + 1] : NULL;
        s.keepTop = run->top + (int)((long long)shared.rows * k / count);
        s.keepBottom = run->top + (int)((long long)shared.rows * (k + 1) / count) - 1;
        s.top = k == 0 ? run->top : s.keepTop - 1;
        s.bottom = k + 1 == count ? run->bottom : s.keepBottom + 1;
        s.rowsCounted = 0;
        s.stopAtBottom = s.stopAsked = false;
        s.result = RUN_OK;
        s.why[0] = L'\0';
        s.topWritten.reset(CreateEventW(NULL, TRUE, FALSE, NULL));
        ready = ready && s.topWritten;
    }
    // Every strip but the first gets its thread before any starts: the strips
    // wait for each other, so they run all at once or not at all.
    for (int k = 1; ready && k < count; k++) {
        strips[k].thread.reset(CreateThread(NULL, 0, StripThread, &strips[k], CREATE_SUSPENDED,
                                            NULL));
        ready = strips[k].thread != NULL;
    }
    if (!ready) {
        for (int k = 1; k < count; k++)
            if (strips[k].thread)
                TerminateThread(strips[k].thread.get(), 0);   // never resumed: held nothing
        DeleteCriticalSection(&shared.reporting);
        SetReason(why, whyLength, L"no memory for the threads of the strips");
        return RUN_NO_MEMORY;
    }
    for (int k = 1; k < count; k++)
        ResumeThread(strips[k].thread.get());
    RunStrip(&strips[0]);
    for (int k = 1; k < count; k++)
        WaitForSingleObject(strips[k].thread.get(), INFINITE);
    DeleteCriticalSection(&shared.reporting);

    // A failure outranks the stops it caused in the other strips.
    const Strip *worst = NULL;
    for (int k = 0; k < count; k++) {
        const Strip &s = strips[k];
        if (s.result != RUN_OK && (!worst || (worst->result == RUN_STOPPED &&
                                              s.result != RUN_STOPPED)))
            worst = &s;
    }
    if (!worst)
        return RUN_OK;
    SetReason(why, whyLength, worst->why);
    return worst->result;
}
