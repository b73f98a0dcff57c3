// Files and folders: paths as the user writes them, the folders the host
// finds itself in, and the one way a result reaches its file (a temporary
// file beside it, renamed into place when complete).
#include "host/fxhost/fxhost.h"
#include "host/fxhost/hostio.h"
#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

void SetWhy(wchar_t *why, int length, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    _vsnwprintf(why, length, format, args);
    va_end(args);
    why[length - 1] = L'\0';
}

void SystemMessage(DWORD code, wchar_t *text, int length)
{
    text[0] = L'\0';
    DWORD count = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                                 code, 0, text, (DWORD)length, NULL);
    while (count > 0 && (text[count - 1] == L'\n' || text[count - 1] == L'\r' ||
                         text[count - 1] == L' ' || text[count - 1] == L'.'))
        text[--count] = L'\0';
    if (count == 0)
        _snwprintf(text, length, L"system error %lu", (unsigned long)code);
    text[length - 1] = L'\0';
    // Messages start in lower case after the file name.
    if (text[0] >= L'A' && text[0] <= L'Z' && !(text[1] >= L'A' && text[1] <= L'Z'))
        text[0] = (wchar_t)(text[0] - L'A' + L'a');
}

// "cannot be written: " or the like, and the system's text for the last error.
static void SystemWhy(const wchar_t *what, wchar_t *why, int whyLength)
{
    wchar_t message[256];
    SystemMessage(GetLastError(), message, 256);
    SetWhy(why, whyLength, L"%ls: %ls", what, message);
}

// ---- paths ----

bool WindowsPath(const wchar_t *given, std::wstring *path, wchar_t *why, int whyLength)
{
    return LongPathFromGiven(given, path, why, whyLength);
}

bool WindowsPath(const wchar_t *given, wchar_t *path, int length)
{
    std::wstring full;
    wchar_t why[256];
    path[0] = L'\0';
    if (!LongPathFromGiven(given, &full, why, 256) || full.size() >= (size_t)length)
        return false;
    wcscpy(path, full.c_str());
    return true;
}

const wchar_t *WithoutLongPrefix(const wchar_t *path)
{
    return wcsncmp(path, L"\\\\?\\", 4) || !wcsncmp(path + 4, L"UNC\\", 4) ? path : path + 4;
}

void ProgramFolder(wchar_t *folder, int length)
{
    DWORD count = GetModuleFileNameW(NULL, folder, (DWORD)length);
    if (count == 0 || count >= (DWORD)length) {
        folder[0] = L'\0';
        return;
    }
    wchar_t *slash = wcsrchr(folder, L'\\');
    if (slash)
        slash[1] = L'\0';
    else
        folder[0] = L'\0';
}

static void DropTrailingSeparator(wchar_t *path)
{
    size_t n = wcslen(path);
    while (n > 1 && (path[n - 1] == L'\\' || path[n - 1] == L'/'))
        path[--n] = L'\0';
}

void HomeFolder(wchar_t *path, wchar_t *given, int length)
{
    DWORD n = GetEnvironmentVariableW(L"ENGRAVE_HOME", given, (DWORD)length);
    if (n == 0 || n >= (DWORD)length) {
        ProgramFolder(given, length);
        DropTrailingSeparator(given);
        wchar_t *slash = wcsrchr(given, L'\\');
        if (slash)
            *slash = L'\0';
    }
    DropTrailingSeparator(given);
    WindowsPath(given, path, length);
    DropTrailingSeparator(path);
}

bool IsDirectory(const wchar_t *path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const wchar_t *path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- the primitives ----

static FileHandle Own(HANDLE file)
{
    return FileHandle(file == INVALID_HANDLE_VALUE ? NULL : file);
}

FileHandle OpenForReading(const wchar_t *path)
{
    return Own(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL));
}

OutputFile::~OutputFile()
{
    file.reset();
    if (created)
        DeleteFileW(temp);
}

int OutputFile::Create(const wchar_t *to, wchar_t *why, int whyLength)
{
    lstrcpynW(target, to, MAX_PATH);
    // Same folder as the result, so the rename stays on one volume.
    _snwprintf(temp, MAX_PATH + 32, L"%ls.%lu.fxhost-tmp", target,
               (unsigned long)GetCurrentProcessId());
    temp[MAX_PATH + 31] = L'\0';
    file = Own(CreateFileW(temp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           NULL));
    if (!file) {
        SystemWhy(L"cannot be written", why, whyLength);
        return 0;
    }
    created = true;
    return 1;
}

int OutputFile::Write(const void *bytes, size_t count, wchar_t *why, int whyLength)
{
    const BYTE *from = (const BYTE *)bytes;
    while (count > 0) {
        DWORD chunk = count > 0x40000000 ? 0x40000000 : (DWORD)count, written = 0;
        if (!file || !WriteFile(file.get(), from, chunk, &written, NULL) || written != chunk) {
            SystemWhy(L"cannot be written", why, whyLength);
            return 0;
        }
        from += chunk;
        count -= chunk;
    }
    return 1;
}

int OutputFile::Commit(wchar_t *why, int whyLength)
{
    file.reset();
    if (!MoveFileExW(temp, target, MOVEFILE_REPLACE_EXISTING)) {
        SystemWhy(L"cannot be replaced", why, whyLength);
        return 0;
    }
    created = false;
    return 1;
}
