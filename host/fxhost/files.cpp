// Files and folders: the temporary file beside a result, renaming it into place.
#include "host/fxhost/fxhost.h"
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

void TempPathBeside(const wchar_t *path, wchar_t *temp, int length)
{
    // Same folder as the result, so the rename stays on one volume.
    _snwprintf(temp, length, L"%ls.%lu.fxhost-tmp", path, (unsigned long)GetCurrentProcessId());
    temp[length - 1] = L'\0';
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

int MoveIntoPlace(const wchar_t *temp, const wchar_t *path, wchar_t *why, int whyLength)
{
    if (MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING))
        return 1;
    wchar_t message[256];
    SystemMessage(GetLastError(), message, 256);
    _snwprintf(why, whyLength, L"cannot be replaced: %ls", message);
    why[whyLength - 1] = L'\0';
    DeleteFileW(temp);
    return 0;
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
