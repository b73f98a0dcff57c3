// "-" as IN and OUT: standard input is copied into a file of the temporary
// folder before it is read, and a result written to such a file goes out on
// standard output once complete, byte for byte (the handles are binary).
#include "host/fxhost/core/stdstreams.h"
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/interrupt.h"
#include "host/fxhost/core/stop.h"
#include <stdio.h>

StreamFile::~StreamFile()
{
    if (!path_.empty()) {
        DeleteFileW(path_.c_str());
        ForgetAtStop(path_.c_str());
    }
}

// A new name in the temporary folder, not yet listed for the quick stop.
bool StreamFile::MakeName(const wchar_t *extension, wchar_t *why, int whyLength)
{
    wchar_t folder[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH - 48) {
        SetWhy(why, whyLength, L"no temporary folder to hold the image");
        return false;
    }
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    wchar_t name[MAX_PATH];
    _snwprintf(name, MAX_PATH, L"%lsfxhost-stream-%lu-%llx.%ls", folder, GetCurrentProcessId(),
               (unsigned long long)t.QuadPart, extension);
    name[MAX_PATH - 1] = L'\0';
    path_ = name;
    return true;
}

bool StreamFile::Name(const wchar_t *extension, wchar_t *why, int whyLength)
{
    // Listed before the result is renamed onto it, which the stop waits for.
    if (!MakeName(extension, why, whyLength))
        return false;
    RemoveAtStop(path_.c_str());
    return true;
}

// Copies from one handle to the other until the end; false with the system's
// reason when a read or a write fails.
static bool Copy(HANDLE from, HANDLE to, const wchar_t *what, wchar_t *why, int whyLength)
{
    static BYTE buffer[1 << 16];
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(from, buffer, sizeof buffer, &got, NULL)) {
            DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
                return true;
            wchar_t message[256];
            SystemMessage(error, message, 256);
            SetWhy(why, whyLength, L"%ls: %ls", what, message);
            return false;
        }
        if (got == 0)
            return true;
        if (Interrupted()) {
            SetWhy(why, whyLength, L"stopped");
            return false;
        }
        if (!WriteFile(to, buffer, got, &put, NULL) || put != got) {
            wchar_t message[256];
            SystemMessage(GetLastError(), message, 256);
            SetWhy(why, whyLength, L"%ls: %ls", what, message);
            return false;
        }
    }
}

bool StreamFile::FromStdin(wchar_t *why, int whyLength)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == NULL || in == INVALID_HANDLE_VALUE) {
        SetWhy(why, whyLength, L"no standard input to read the image from");
        return false;
    }
    if (!MakeName(L"in", why, whyLength))
        return false;
    // Made and listed under the stop's lock, so that no stop comes between the two.
    HANDLE opened;
    {
        Unstoppable listed;
        opened = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, NULL, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY, NULL);
        if (opened != INVALID_HANDLE_VALUE)
            RemoveAtStop(path_.c_str());
    }
    if (opened == INVALID_HANDLE_VALUE) {
        wchar_t message[256];
        SystemMessage(GetLastError(), message, 256);
        SetWhy(why, whyLength, L"cannot hold standard input: %ls", message);
        path_.clear();
        return false;
    }
    FileHandle file(opened);
    return Copy(in, file.get(), L"cannot be read", why, whyLength);
}

bool StreamFile::ToStdout(wchar_t *why, int whyLength)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == NULL || out == INVALID_HANDLE_VALUE) {
        SetWhy(why, whyLength, L"no standard output to write the image to");
        return false;
    }
    HANDLE opened = CreateFileW(path_.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
    if (opened == INVALID_HANDLE_VALUE) {
        SetWhy(why, whyLength, L"the result went missing before it was sent");
        return false;
    }
    FileHandle file(opened);
    return Copy(file.get(), out, L"standard output cannot be written", why, whyLength);
}
