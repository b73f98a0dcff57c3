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

// On failure the buffer holds an empty string and the reason is dropped. A result as long as the
// buffer is refused too, since the terminator needs a place: 260 characters of room take a path of
// at most 259.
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
    // Points into the given string, so it lives only as long as that does. "\\?\C:\a" gives
    // "C:\a", while "\\?\UNC\server\share" comes back whole: without its first four characters it
    // would read as a relative path.
    return wcsncmp(path, L"\\\\?\\", 4) || !wcsncmp(path + 4, L"UNC\\", 4) ? path : path + 4;
}

void ProgramFolder(wchar_t *folder, int length)
{
    DWORD count = GetModuleFileNameW(NULL, folder, (DWORD)length);
    // A path that does not fit is cut and the count equals the buffer's size, so that counts as
    // failure as well.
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
    // For a value that does not fit, the call returns the size needed and leaves the buffer
    // undefined; the program's folder then replaces it.
    if (n == 0 || n >= (DWORD)length)
        ProgramFolder(given, length);
    DropTrailingSeparator(given);
    WindowsPath(given, path, length);
    DropTrailingSeparator(path);
}

const wchar_t *ProgramName()
{
    static wchar_t name[MAX_PATH];
    // A filled name is the mark that the work is done, so later calls return the same static
    // buffer.
    if (name[0])
        return name;
    DWORD n = GetEnvironmentVariableW(L"ENGRAVE_PROGRAM", name, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        return name;
    // The first word of the command line, as the caller typed it, without its folder.
    const wchar_t *start = GetCommandLineW();
    bool quoted = *start == L'"';
    start += quoted;
    // A quoted word runs to its closing quote, so blanks in the folder stay inside it: "C:\My
    // Tools\fx.exe" in quotes gives fx.exe.
    size_t length = quoted ? wcscspn(start, L"\"") : wcscspn(start, L" \t");
    for (size_t i = length; i > 0; i--)
        if (start[i - 1] == L'\\' || start[i - 1] == L'/') {
            start += i;
            length -= i;
            break;
        }
    if (length == 0 || length >= MAX_PATH)
        wcscpy(name, L"fxhost.exe");
    else
        lstrcpynW(name, start, (int)length + 1);
    return name;
}

bool IsDirectory(const wchar_t *path)
{
    DWORD attributes = GetFileAttributesW(path);
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it has to be ruled out
    // first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const wchar_t *path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- identities: which file a path names, whatever its spelling ----

bool FileIdentity::operator<(const FileIdentity &o) const
{
    // A file index is unique only within its volume, so the volume decides first.
    if (volume != o.volume)
        return volume < o.volume;
    return index < o.index;
}

bool IdentityOf(const std::wstring &path, FileIdentity *identity)
{
    // No access asked and every sharing allowed: a file others hold open is
    // named all the same; backup semantics open a folder too.
    HANDLE opened = CreateFileW(path.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (opened == INVALID_HANDLE_VALUE)
        return false;
    FileHandle file(opened);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info))
        return false;
    identity->volume = info.dwVolumeSerialNumber;
    identity->index = ((unsigned long long)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    return true;
}

int CompareNames(const std::wstring &a, const std::wstring &b)
{
    // The call returns 1, 2 or 3 for less, equal or greater; taking 2 off gives the usual sign.
    // TRUE ignores case.
    return CompareStringOrdinal(a.c_str(), (int)a.size(), b.c_str(), (int)b.size(), TRUE) - 2;
}

// Climbs to the nearest ancestor that opens and gathers the rest in 'below', so a file not yet
// made can be compared too. With only C:\a present, C:\a\new\x.png gives the identity of C:\a and
// "\new\x.png".
bool PlaceOf(const std::wstring &path, Place *place)
{
    place->below.clear();
    std::wstring at = path;
    for (;;) {
        if (IdentityOf(at, &place->identity))
            return true;
        size_t slash = at.find_last_of(L'\\');
        if (slash == std::wstring::npos || slash + 1 == at.size())
            return false;   // a root that does not open
        place->below = at.substr(slash) + place->below;
        // C:\new.png must go on as "C:\", since "C:" alone means the current folder of that drive.
        bool root = slash > 0 && at[slash - 1] == L':';   // a drive's root keeps its slash
        at.erase(root ? slash + 1 : slash);
    }
}

bool Place::operator<(const Place &o) const
{
    // Neither identity being less means the same ancestor; then only the names below it decide,
    // whatever their case.
    if (identity < o.identity || o.identity < identity)
        return identity < o.identity;
    return CompareNames(below, o.below) < 0;
}

bool IsMissing(const wchar_t *path)
{
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        return false;
    DWORD error = GetLastError();
    // Other errors, such as access denied, do not prove that nothing is there, so they answer
    // false.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
