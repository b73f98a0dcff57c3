// The quick stop: after Ctrl+C the run has a moment to end by itself; then
// its temporary files are removed and the process ends.
#include "host/fxhost/core/stop.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/status.h"
#include <stdarg.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace {

const DWORD kGraceMs = 200;

// One lock for the list, the commits and the stop line; the quick stop
// takes it and never gives it back.
CRITICAL_SECTION stopLock;
INIT_ONCE stopLockOnce = INIT_ONCE_STATIC_INIT;
std::vector<std::wstring> *open;   // the temporary files of the run
void (*volatile tellStop)(int);
volatile LONG started;
int committed;
bool told;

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

struct Locked {
    Locked() { Lock(); }
    ~Locked() { LeaveCriticalSection(&stopLock); }
};

// Waits the grace, then ends the run: what a codec call still holds goes
// with the process. Runs once.
DWORD WINAPI QuickStop(void *)
{
    if (InterlockedExchange(&started, 1))
        return 0;
    Sleep(kGraceMs);
    Lock();
    for (const std::wstring &path : *open)
        DeleteFileW(path.c_str());
    tellStop(committed);   // says nothing when the run has told its line
    TerminateProcess(GetCurrentProcess(), EXIT_INTERRUPTED);
    return 0;
}

} // namespace

void ArmQuickStop(void (*tell)(int))
{
    tellStop = tell;
    // A Ctrl+C that came before: the watch starts now, on a thread of its own.
    if (Interrupted()) {
        HANDLE thread = CreateThread(NULL, 0, QuickStop, NULL, 0, NULL);
        if (thread)
            CloseHandle(thread);
    }
}

void QuickStopAsked()
{
    if (tellStop)
        QuickStop(NULL);
}

void TellStop(const wchar_t *format, ...)
{
    Locked lock;
    if (told)
        return;
    told = true;
    wchar_t line[1024];
    va_list args;
    va_start(args, format);
    _vsnwprintf(line, 1024, format, args);
    va_end(args);
    line[1023] = L'\0';
    EndProgressLines();
    Fail(L"%ls", line);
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
