// The quick stop: after Ctrl+C the run has a moment to end by itself; then
// its temporary files are removed and the process ends.
#include "host/fxhost/core/format.h"
#include "host/fxhost/core/stop.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/interrupt.h"
#include "host/fxhost/core/status.h"
#include <stdarg.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace {

volatile DWORD graceMs = 200;
// How long the quick stop waits for a step that holds its lock, and then for
// the stop line: output that nobody reads (a full pipe) must not keep the
// process from ending.
const DWORD kStuckMs = 2000, kLineMs = 1000;

// One lock for the list and the commits; the quick stop takes it and never
// gives it back.
CRITICAL_SECTION stopLock;
INIT_ONCE stopLockOnce = INIT_ONCE_STATIC_INIT;
std::vector<std::wstring> *open;   // the temporary files of the run
void (*volatile tellStop)(int);
volatile LONG started;
int committed;
volatile LONG told, telling;        // the stop line: claimed, and threads writing it

BOOL CALLBACK InitStopLock(INIT_ONCE *, void *, void **)
{
    InitializeCriticalSection(&stopLock);
    open = new std::vector<std::wstring>;
    return TRUE;
}

void Lock()
{
    InitOnceExecuteOnce(&stopLockOnce, InitStopLock, NULL, NULL);
    EnterCriticalSection(&stopLock);
}

// The lock within 'ms', else false.
bool LockWithin(DWORD ms)
{
    InitOnceExecuteOnce(&stopLockOnce, InitStopLock, NULL, NULL);
    for (DWORD waited = 0;; waited += 10) {
        if (TryEnterCriticalSection(&stopLock))
            return true;
        if (waited >= ms)
            return false;
        Sleep(10);
    }
}

struct Locked {
    Locked() { Lock(); }
    ~Locked() { LeaveCriticalSection(&stopLock); }
};

// True on the quick stop's own thread that tells the line.
thread_local bool quickTeller;

DWORD WINAPI TellStopLine(void *)
{
    quickTeller = true;
    tellStop(committed);   // says nothing when the run has told its line
    return 0;
}

// Waits the grace, then ends the run: what a codec call still holds goes
// with the process. Runs once.
DWORD WINAPI QuickStop(void *)
{
    if (InterlockedExchange(&started, 1))
        return 0;
    Sleep(graceMs);
    // A step that holds the lock far longer than a rename is stuck: the
    // stop goes on without it.
    LockWithin(kStuckMs);
    for (const std::wstring &path : *open)
        DeleteFileW(path.c_str());
    // The line is told on a thread of its own, which may wait on output
    // nobody reads; so may a line the run began itself.
    const DWORD until = GetTickCount() + kLineMs;
    if (!told) {
        HANDLE thread = CreateThread(NULL, 0, TellStopLine, NULL, 0, NULL);
        if (thread) {
            WaitForSingleObject(thread, kLineMs);
            CloseHandle(thread);
        }
    }
    while (telling > 0 && (LONG)(until - GetTickCount()) > 0)
        Sleep(5);
    TerminateProcess(GetCurrentProcess(), EXIT_INTERRUPTED);
    return 0;
}

// Called by the Ctrl+C handler, on its own thread: when armed, waits the
// grace there and ends the process.
void QuickStopAsked()
{
    if (tellStop)
        QuickStop(NULL);
}

} // namespace

void ArmQuickStop(void (*tell)(int))
{
    SetInterruptAction(QuickStopAsked);
    tellStop = tell;
    // A Ctrl+C that came before: the watch starts now, on a thread of its own.
    if (Interrupted()) {
        HANDLE thread = CreateThread(NULL, 0, QuickStop, NULL, 0, NULL);
        if (thread)
            CloseHandle(thread);
    }
}

// Once the quick stop runs, the process ends there alone: an exit on another
// thread as well would race its removals and its end.
static void LeaveEndToQuickStop()
{
    if (started && !quickTeller)
        Sleep(INFINITE);
}

void TellStop(const wchar_t *format, ...)
{
    // Counted as telling before the claim, so that the quick stop never ends
    // the process between the two.
    InterlockedIncrement(&telling);
    if (InterlockedExchange(&told, 1)) {
        InterlockedDecrement(&telling);
        LeaveEndToQuickStop();
        return;
    }
    wchar_t line[1024];
    va_list args;
    va_start(args, format);
    FormatInto(line, 1024, format, args);
    va_end(args);
    EndProgressLines();
    Fail(L"%ls", line);
    InterlockedDecrement(&telling);
    LeaveEndToQuickStop();
}

void SetQuickStopGrace(DWORD ms)
{
    graceMs = ms;
}

void RemoveAtStop(const wchar_t *path)
{
    Locked lock;
    open->push_back(path);
}

void ForgetAtStop(const wchar_t *path)
{
    Locked lock;
    for (size_t i = 0; i < open->size(); i++)
        if ((*open)[i] == path) {
            open->erase(open->begin() + i);
            return;
        }
}

Unstoppable::Unstoppable()
{
    Lock();
}

Unstoppable::~Unstoppable()
{
    LeaveCriticalSection(&stopLock);
}

void Unstoppable::Committed()
{
    committed++;
}
