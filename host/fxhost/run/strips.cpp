// The strip runner: one rectangle, several threads, the one call's result.
// strips.h says how the strips meet without writing each other's rows.
#include "host/fxhost/run/strips.h"
#include "host/fxhost/run/frame.h"
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/threads.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/files/stream.h"
#include "tqvfrm40.h"
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <memory>
#include <new>

namespace {

struct Shared;

// One call of the pass: its rectangle's rows, the row its callback stops at,
// the rows it finishes for good, its record and its result.
struct Strip {
    Shared *shared;
    int top, bottom;              // the call's rectangle
    int stopRow;                  // the callback stops the pass here, as planned; or past bottom
    int doneFrom, doneTo;         // rows of the rectangle this call finishes
    host::EffectRecord record;
    int rowsCounted;              // of those, already added to the shared count
    bool stopAtBottom;            // stopped at stopRow
    bool stopAsked;               // stopped for Ctrl+C or another strip's failure
    RunResult result;
    wchar_t why[256];
};

struct Shared {
    const StripRun *run;
    int rows;
    Strip *strips;
    int count;
    volatile LONG next;           // the next strip to take
    volatile LONG rowsDone;
    volatile LONG stop;           // nonzero: every strip stops at its next row
    CRITICAL_SECTION reporting;
};

// The callback has no context argument; each call runs on one thread, which
// finds its strip in this slot.
DWORD StripSlot()
{
    static const DWORD slot = TlsAlloc();
    return slot;
}


// Adds finished rows to the shared count and tells the host, in order.
void AddRows(Shared *shared, int rows)
{
    const StripRun *run = shared->run;
    if (!run->progress) {
        InterlockedExchangeAdd(&shared->rowsDone, rows);
        return;
    }
    EnterCriticalSection(&shared->reporting);
    shared->rowsDone += rows;
    run->progress(run->progressContext, (int)shared->rowsDone, shared->rows);
    LeaveCriticalSection(&shared->reporting);
}

// Adds the strip's finished rows above 'row'.
void CountRowsAbove(Strip *strip, int row)
{
    int last = row - 1 < strip->doneTo ? row - 1 : strip->doneTo;
    int done = last - strip->doneFrom + 1;
    if (done <= strip->rowsCounted)
        return;
    AddRows(strip->shared, done - strip->rowsCounted);
    strip->rowsCounted = done;
}

int __cdecl StripProgress(int done, int total, int flag)
{
    Strip *strip = (Strip *)TlsGetValue(StripSlot());
    const int row = strip->top + done;
    CountRowsAbove(strip, row);
    if (row == strip->stopRow) {
        strip->stopAtBottom = true;
        return 1;
    }
    const StripRun *run = strip->shared->run;
    if (strip->shared->stop || (run->stopAsked && run->stopAsked(run->stopContext))) {
        strip->stopAsked = true;
        InterlockedExchange(&strip->shared->stop, 1);
        return 1;
    }
    return 0;
}

// One call on this thread, over the frames given (the run's, or a row's own).
void RunCall(Strip *strip, CFrame *source, CFrame *destination, int left, int right)
{
    const StripRun *run = strip->shared->run;
    PrepareEffectRecord(&strip->record, run->pixelType, source, destination, left, strip->top,
                        right, strip->bottom, StripProgress);
    TlsSetValue(StripSlot(), strip);
    strip->result = RUN_OK;
    if (!run->entries.begin(&strip->record, run->parmsText)) {
        strip->result = RUN_BEGIN_REFUSED;
        SetWhy(strip->why, 256, L"the plug-in refused the parameters (FXBeginEffect returned 0)");
    } else {
        int applied = run->entries.apply(&strip->record);
        run->entries.end(&strip->record);
        RunResult checked = CheckEndedRecord(&strip->record, strip->why, 256);
        if (checked != RUN_OK) {
            strip->result = checked;
        } else if (!applied && strip->stopAsked) {
            strip->result = RUN_STOPPED;
            SetWhy(strip->why, 256, L"stopped");
        } else if (!applied && !strip->stopAtBottom) {
            strip->result = RUN_APPLY_FAILED;
            SetWhy(strip->why, 256, L"the plug-in failed the run (FXApplyEffect returned 0)");
        } else {
            CountRowsAbove(strip, strip->doneTo + 1);
        }
    }
    TlsSetValue(StripSlot(), NULL);
    if (strip->result != RUN_OK)
        InterlockedExchange(&strip->shared->stop, 1);
}

DWORD WINAPI TakeStrips(void *parameter)
{
    Shared *shared = (Shared *)parameter;
    const StripRun *run = shared->run;
    for (;;) {
        LONG k = InterlockedIncrement(&shared->next) - 1;
        if (k >= shared->count || shared->stop)
            return 0;
        RunCall(&shared->strips[k], run->source, run->destination, run->left, run->right);
    }
}

// Engraves row r of the rectangle alone: the rows around it go to frames of
// three rows (the destination's own pixels in the destination's), the pass
// runs over them and stops before their last row, and row 1 comes back.
RunResult EngraveRow(Shared *shared, int r, wchar_t *why, int whyLength)
{
    const StripRun *run = shared->run;
    CFrame *from = run->source, *to = run->destination;
    const int width = from->Width(), size = from->PixelSize();
    Frame source(CFrame::Create(from->PixelType(), width, 3));
    Frame destination(CFrame::Create(to->PixelType(), width, 3));
    if (!source || !destination) {
        SetWhy(why, whyLength, L"no memory for the strips");
        return RUN_NO_MEMORY;
    }
    for (int k = 0; k < 3; k++) {
        memcpy(source->Row(k), from->Row(r - 1 + k), (size_t)width * size);
        memcpy(destination->Row(k), to->Row(r - 1 + k), (size_t)width * size);
    }
    Strip row;
    row.shared = shared;
    row.top = 0;
    row.bottom = 2;
    row.stopRow = 2;
    row.doneFrom = row.doneTo = 1;
    row.rowsCounted = 0;
    row.stopAtBottom = row.stopAsked = false;
    RunCall(&row, source.get(), destination.get(), run->left, run->right);
    if (row.result != RUN_OK) {
        SetWhy(why, whyLength, L"%ls", row.why);
        return row.result;
    }
    const size_t at = (size_t)run->left * size, bytes = (size_t)(run->right - run->left + 1) * size;
    memcpy(to->Row(r) + at, destination->Row(1) + at, bytes);
    return RUN_OK;
}

} // namespace

int StripCount(int strips, int rows, CFrame *source, CFrame *destination)
{
    if (source->Checked() || destination->Checked())
        return 1;
    if (strips > rows)
        strips = rows;
    return strips < 1 ? 1 : strips;
}

RunResult RunStrips(const StripRun *run, wchar_t *why, int whyLength)
{
    Shared shared;
    shared.run = run;
    shared.rows = run->bottom - run->top + 1;
    shared.next = 0;
    shared.rowsDone = 0;
    shared.stop = 0;
    if (shared.rows < 0)
        shared.rows = 0;   // no row at all: one call, as the plug-in answers it
    const int count = StripCount(run->strips, shared.rows > 0 ? shared.rows : 1, run->source,
                                 run->destination);
    std::unique_ptr<Strip[]> strips(new (std::nothrow) Strip[count]);
    if (!strips) {
        SetWhy(why, whyLength, L"no memory for the strips");
        return RUN_NO_MEMORY;
    }
    shared.strips = strips.get();
    shared.count = count;
    for (int k = 0; k < count; k++) {
        Strip &s = strips[k];
        const bool last = k + 1 == count;
        s.shared = &shared;
        const int keepTop = run->top + (int)((long long)shared.rows * k / count);
        const int keepBottom = run->top + (int)((long long)shared.rows * (k + 1) / count) - 1;
        s.top = k == 0 ? run->top : keepTop - 1;
        s.bottom = last ? run->bottom : keepBottom;
        s.stopRow = last ? run->bottom + 1 : keepBottom;
        s.doneFrom = keepTop;
        s.doneTo = last ? keepBottom : keepBottom - 1;
        s.rowsCounted = 0;
        s.stopAtBottom = s.stopAsked = false;
        s.result = RUN_OK;
        s.why[0] = L'\0';
    }
    InitializeCriticalSection(&shared.reporting);
    // Threads take the strips in turn; this one too. Fewer threads than asked
    // (none could be made) only take longer.
    RunOnThreads(TakeStrips, &shared, run->threads < count ? run->threads : count);

    // A failure outranks the stops it caused in the other strips.
    const Strip *worst = NULL;
    for (int k = 0; k < count; k++) {
        const Strip &s = strips[k];
        if (s.result != RUN_OK && (!worst || (worst->result == RUN_STOPPED &&
                                              s.result != RUN_STOPPED)))
            worst = &s;
    }
    RunResult result = RUN_OK;
    if (worst) {
        SetWhy(why, whyLength, L"%ls", worst->why);
        result = worst->result;
    }
    // Each strip's last row, which no strip engraved; the rectangle's own
    // border rows are copies, as the strips below them wrote them.
    for (int k = 0; result == RUN_OK && k + 1 < count; k++) {
        const int r = strips[k].stopRow;
        if (r > run->top && r < run->bottom)
            result = EngraveRow(&shared, r, why, whyLength);
        else
            AddRows(&shared, 1);
    }
    DeleteCriticalSection(&shared.reporting);
    return result;
}
