// fxhost.exe's effect window as a child process of a test: started with
// "panel" and the arguments, its output caught in a file, its window found.
#pragma once

#include <windows.h>
#include <string>

// A host process; one that a failed test leaves open is ended with the test.
struct Child {
    PROCESS_INFORMATION pi = {};
    HANDLE out = INVALID_HANDLE_VALUE;
    bool started = false;

    ~Child();
};

// Starts "fxhost.exe panel ARGUMENTS" from the test's folder.
void Start(Child &c, const std::wstring &arguments);
// Waits for the child to end (at most 30 s); its status and everything it printed.
DWORD Finish(Child &c, std::string *printed);

// Polls until done() holds or the time is up; whether it held.
template <typename F> bool WaitFor(F done, DWORD timeoutMs = 15000)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(20))
        if (done())
            return true;
    return done();
}

// The process's visible effect window, waited for; null when none came.
HWND FindHostWindow(DWORD processId);
