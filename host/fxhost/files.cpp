// Paths as the user writes them and the folders the host finds itself in.
// Every file is then opened, written and renamed through hostio.h.
#include "host/fxhost/fxhost.h"
#include "host/fxhost/hostio.h"
#include <stdio.h>
#include <wchar.h>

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
