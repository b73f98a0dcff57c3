// fxhost.exe's effect window as a child process of a test: started with
// "panel" and the arguments, its output caught in a file, its window found.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>
#include <string>

#include "host/fxhost/testkit/images.h"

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

// Writes the picture as the folder's in.png and starts the effect window on it
// and out.png with the extra arguments; waits for the host window, brings it
// to the front and finds the panel in it.
::testing::AssertionResult OpenWindow(Child &c, const std::wstring &folder, const Picture &in,
                                      const std::wstring &extra, HWND *host, HWND *panel);
// The same on the files IN and OUT as they are, waiting for the first render
// as long as renderMs.
::testing::AssertionResult OpenWindowOn(Child &c, const std::wstring &in, const std::wstring &out,
                                        const std::wstring &extra, HWND *host, HWND *panel,
                                        DWORD renderMs = 15000);
// The host ends as Cancel ends it: status 1, "cancelled" printed, no out.png.
void ExpectCancelled(Child &c, const std::wstring &folder);

// The moment that the host's process is given to take each piece of real input.
const DWORD kHostPause = 30;
