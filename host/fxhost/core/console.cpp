// Console output and terminal detection.
#include "host/fxhost/core/format.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/interrupt.h"
#include "host/fxhost/core/owners.h"
#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

enum { LINE_LENGTH = 4096 };

// The progress line on stderr: its length, 0 when none stands there. Every
// other line clears it first, so no message starts after a bar.
static int progressLength;
static CRITICAL_SECTION progressLock;
static INIT_ONCE progressLockOnce = INIT_ONCE_STATIC_INIT;
static bool infoToStderr;

static BOOL CALLBACK InitProgressLock(INIT_ONCE *, void *, void **)
{
    InitializeCriticalSection(&progressLock);
    return TRUE;
}

struct ProgressLock {
    ProgressLock()
    {
        InitOnceExecuteOnce(&progressLockOnce, InitProgressLock, NULL, NULL);
        EnterCriticalSection(&progressLock);
    }
    ~ProgressLock() { LeaveCriticalSection(&progressLock); }
};

// A console handle takes wide characters; pipes and files get UTF-8.
static void WriteText(DWORD which, const wchar_t *text, int length)
{
    HANDLE handle = GetStdHandle(which);
    if (handle == NULL || handle == INVALID_HANDLE_VALUE || length <= 0)
        return;
    DWORD mode, written;
    if (GetConsoleMode(handle, &mode)) {
        WriteConsoleW(handle, text, (DWORD)length, &written, NULL);
        return;
    }
    char bytes[LINE_LENGTH * 3];
    int count = WideCharToMultiByte(CP_UTF8, 0, text, length, bytes, sizeof bytes, NULL, NULL);
    if (count > 0)
        WriteFile(handle, bytes, (DWORD)count, &written, NULL);
}

static void WriteFormatted(DWORD which, const wchar_t *prefix, const wchar_t *format,
                           va_list args, bool newline)
{
    wchar_t line[LINE_LENGTH];
    int used = 0;
    if (prefix) {
        wcsncpy(line, prefix, LINE_LENGTH - 1);
        line[LINE_LENGTH - 1] = L'\0';
        used = (int)wcslen(line);
    }
    int room = LINE_LENGTH - used - 2;
    used += FormatInto(line + used, room, format, args);
    if (newline)
        line[used++] = L'\n';
    WriteText(which, line, used);
}

// Blanks out the progress line; under the lock.
static void ClearProgressLocked()
{
    if (progressLength <= 0)
        return;
    wchar_t blank[LINE_LENGTH];
    int n = progressLength < LINE_LENGTH - 2 ? progressLength : LINE_LENGTH - 2;
    blank[0] = L'\r';
    for (int i = 1; i <= n; i++)
        blank[i] = L' ';
    blank[n + 1] = L'\r';
    WriteText(STD_ERROR_HANDLE, blank, n + 2);
    progressLength = 0;
}

void Out(const wchar_t *format, ...)
{
    ProgressLock lock;
    ClearProgressLocked();
    va_list args;
    va_start(args, format);
    WriteFormatted(STD_OUTPUT_HANDLE, NULL, format, args, false);
    va_end(args);
}

void Err(const wchar_t *format, ...)
{
    ProgressLock lock;
    ClearProgressLocked();
    va_list args;
    va_start(args, format);
    WriteFormatted(STD_ERROR_HANDLE, NULL, format, args, false);
    va_end(args);
}

void Fail(const wchar_t *format, ...)
{
    ProgressLock lock;
    ClearProgressLocked();
    va_list args;
    va_start(args, format);
    WriteFormatted(STD_ERROR_HANDLE, L"engrave: ", format, args, true);
    va_end(args);
}

void Info(const wchar_t *format, ...)
{
    ProgressLock lock;
    ClearProgressLocked();
    va_list args;
    va_start(args, format);
    WriteFormatted(infoToStderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, NULL, format, args,
                   false);
    va_end(args);
}

void SendInfoToStderr(bool toStderr)
{
    infoToStderr = toStderr;
}

// Once the stop line is told no bar is drawn below it.
static bool progressEnded;

void EndProgressLines()
{
    ProgressLock lock;
    ClearProgressLocked();
    // The terminal echoed "^C" where the cursor stood, unseen by the console:
    // the last line goes below it.
    if (Interrupted() && StderrIsTerminal())
        WriteText(STD_ERROR_HANDLE, L"\n", 1);
    progressEnded = true;
}

void ProgressLine(const wchar_t *format, ...)
{
    ProgressLock lock;
    if (progressEnded)
        return;
    wchar_t line[LINE_LENGTH];
    line[0] = L'\r';
    va_list args;
    va_start(args, format);
    int count = FormatInto(line + 1, LINE_LENGTH / 2, format, args);
    va_end(args);
    // Blanks over what a longer line before left standing.
    int length = count;
    while (length < progressLength)
        line[1 + length++] = L' ';
    WriteText(STD_ERROR_HANDLE, line, 1 + length);
    progressLength = count;
}

void ClearProgressLine()
{
    ProgressLock lock;
    ClearProgressLocked();
}

bool StderrIsTerminal()
{
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == NULL || handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode;
    // A character device alone is not enough: NUL is one too, and has no console mode.
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

static const wchar_t *holdPhase;

void SetHoldPhase(const wchar_t *phase)
{
    holdPhase = phase;
}

void HoldIn(const wchar_t *phase)
{
    if (!holdPhase || wcscmp(holdPhase, phase))
        return;
    Out(L"holding in %ls\n", phase);
    for (int i = 0; i < 3000 && !Interrupted(); i++)
        Sleep(10);
}
