// The Ctrl+C handler and what it has seen.
#include "host/fxhost/core/interrupt.h"
#include "host/fxhost/core/paths.h"

static volatile LONG interruptCount;
static void (*volatile interruptAction)();

void SetInterruptAction(void (*action)())
{
    interruptAction = action;
}

BOOL WINAPI OnConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (InterlockedIncrement(&interruptCount) == 1) {
            void (*action)() = interruptAction;
            if (action)
                action();
        }
        return TRUE;
    default:
        return FALSE;
    }
}

// Until the handler is in place Wine's own would end the process with status
// 0; the launcher keeps a Ctrl+C of that time and hands it on once this file
// (ENGRAVE_READY_FILE, a Linux path) exists.
static void TellLauncherReady()
{
    wchar_t given[MAX_PATH], path[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"ENGRAVE_READY_FILE", given, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return;
    WindowsPath(given, path, MAX_PATH);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

void InstallInterruptHandler()
{
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    TellLauncherReady();
}

bool Interrupted()
{
    return interruptCount != 0;
}
