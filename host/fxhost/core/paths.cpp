// Paths as the user writes them and the folders the host finds itself in.
// Every file is then opened, written and renamed through hostio.h.
#include "host/fxhost/core/paths.h"
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include <vector>
#include <stdio.h>
#include <wchar.h>

// ---- paths ----

bool WindowsPath(const wchar_t *given, std::wstring *path, wchar_t *why, int whyLength)
{
    // On failure *path keeps its old value, because LongPathFromGiven assigns it only after its
    // last check.
    return LongPathFromGiven(given, path, why, whyLength);
}

// For callers with a fixed buffer who need no reason. A failure, or a result that leaves no room
// for the NUL, gives false and an empty path. The buffer is emptied before given is read, so the
// two must not be the same.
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

// Returns a pointer into the same string, so it lives no longer than path. "\\?\C:\a" gives
// "C:\a"; the UNC form stays whole, since "UNC\server" alone would read as a relative path.
const wchar_t *WithoutLongPrefix(const wchar_t *path)
{
    return wcsncmp(path, L"\\\\?\\", 4) || !wcsncmp(path + 4, L"UNC\\", 4) ? path : path + 4;
}

void ProgramFolder(wchar_t *folder, int length)
{
    DWORD count = GetModuleFileNameW(NULL, folder, (DWORD)length);
    // A count equal to length means that the name was cut short, so it is treated like a failure
    // and gives an empty folder.
    if (count == 0 || count >= (DWORD)length) {
        folder[0] = L'\0';
        return;
    }
    wchar_t *slash = wcsrchr(folder, L'\\');
    // The cut falls after the backslash, so a file name can be appended directly.
    if (slash)
        slash[1] = L'\0';
    else
        folder[0] = L'\0';
}

static void DropTrailingSeparator(wchar_t *path)
{
    size_t n = wcslen(path);
    // Stops at one character, so that "/" alone remains a root.
    while (n > 1 && (path[n - 1] == L'\\' || path[n - 1] == L'/'))
        path[--n] = L'\0';
}

// Fills two buffers of the same length: given with the folder as it was written, path with its
// Windows form, which is empty if it cannot be converted.
void HomeFolder(wchar_t *path, wchar_t *given, int length)
{
    DWORD n = GetEnvironmentVariableW(L"ENGRAVE_HOME", given, (DWORD)length);
    // 0 means unset or empty, and a value of length or more means that it did not fit; both fall
    // back to the program's folder.
    if (n == 0 || n >= (DWORD)length)
        ProgramFolder(given, length);
    DropTrailingSeparator(given);
    WindowsPath(given, path, length);
    DropTrailingSeparator(path);
}

const wchar_t *ProgramName()
{
    static wchar_t name[MAX_PATH];
    // The name is worked out once; a filled buffer marks it as done.
    if (name[0])
        return name;
    DWORD n = GetEnvironmentVariableW(L"ENGRAVE_PROGRAM", name, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        return name;
    // The first word of the command line, as the caller typed it, without its folder.
    const wchar_t *start = GetCommandLineW();
    bool quoted = *start == L'"';
    start += quoted;
    // A quoted word runs to the closing quote, any other to the first blank. From "C:\bin\fx
    // host.exe" in quotes, 18 characters, the loop below drops the first 7 and leaves the 11 of
    // "fx host.exe".
    size_t length = quoted ? wcscspn(start, L"\"") : wcscspn(start, L" \t");
    for (size_t i = length; i > 0; i--)
        if (start[i - 1] == L'\\' || start[i - 1] == L'/') {
            start += i;
            length -= i;
            break;
        }
    // Also taken when the word ends in a separator, which leaves nothing after the folder is
    // dropped.
    if (length == 0 || length >= MAX_PATH)
        wcscpy(name, L"fxhost.exe");
    else
        lstrcpynW(name, start, (int)length + 1);
    return name;
}

bool IsDirectory(const wchar_t *path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder gives false, and so does a path that cannot be looked up, so false does not mean that
// the name is free; IsMissing answers that.
bool FileExists(const wchar_t *path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- identities: which file a path names, whatever its spelling ----

bool FileIdentity::operator<(const FileIdentity &o) const
{
    // A file index is unique only within its volume, so the volume is compared first.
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
    // Checked before the owner takes the handle, as a FileHandle must never hold
    // INVALID_HANDLE_VALUE.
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
    // CompareStringOrdinal returns 1, 2 or 3 for less, equal and greater; taking 2 off gives -1, 0
    // or 1. TRUE ignores case.
    return CompareStringOrdinal(a.c_str(), (int)a.size(), b.c_str(), (int)b.size(), TRUE) - 2;
}

// Names a file that may not exist yet, by the nearest folder above it that opens and the rest of
// the path. If only C:\out exists, C:\out\new\a.png becomes the identity of C:\out and
// "\new\a.png", so different spellings of that folder still give the same place.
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
        // Without its slash, "\\?\C:" would no longer name the root folder. If the root does not
        // open either, the check above ends the loop on the next pass.
        bool root = slash > 0 && at[slash - 1] == L':';   // a drive's root keeps its slash
        at.erase(root ? slash + 1 : slash);
    }
}

bool Place::operator<(const Place &o) const
{
    // The names below count only when neither identity is less than the other, that is, when both
    // hang from the same folder.
    if (identity < o.identity || o.identity < identity)
        return identity < o.identity;
    return CompareNames(below, o.below) < 0;
}

bool IsMissing(const wchar_t *path)
{
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        return false;
    // Only these two errors prove that nothing is there. After any other, such as a refused
    // access, the answer is false. The error must be read before another call replaces it.
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// ---- paths ----

// Characters no Windows file name holds, even in the "\\?\" form (Wine refuses
// them as well, and has no other way to reach a Linux name holding them).
static bool Unnameable(wchar_t c)
{
    return c < 0x20 || wcschr(L"<>\"|?*", c) != NULL;
}

// The given path made absolute, without a "\\?\" of its own, with backslashes:
// "/a" lies on drive Z:, "\\server\share" is "UNC\server\share", a relative
// path is below the current folder.
static std::wstring AbsoluteFromGiven(const wchar_t *given)
{
    std::wstring joined;
    if (!wcsncmp(given, L"\\\\?\\", 4)) {
        joined = given + 4;
    } else if (given[0] == L'/' && given[1] == L'/') {
        joined = L"Z:" + std::wstring(given + 1);    // "//a" is "/a" on Linux
    } else if (given[0] == L'/') {
        joined = L"Z:" + std::wstring(given);
    } else if (given[0] == L'\\' && given[1] == L'\\') {
        joined = L"UNC" + std::wstring(given + 1);
    } else if (given[0] && given[1] == L':' && (given[2] == L'\\' || given[2] == L'/')) {
        joined = given;
    } else {
        DWORD n = GetCurrentDirectoryW(0, NULL);
        std::wstring folder(n, L'\0');
        n = GetCurrentDirectoryW(n, &folder[0]);
        folder.resize(n);
        if (!wcsncmp(folder.c_str(), L"\\\\?\\", 4))
            folder.erase(0, 4);
        joined = folder + L"\\" + given;
    }
    for (wchar_t &c : joined)
        if (c == L'/')
            c = L'\\';
    return joined;
}

// False, with why, when a name holds a character Windows cannot name.
static bool Nameable(const std::wstring &part, wchar_t *why, int whyLength)
{
    for (wchar_t c : part)
        if (Unnameable(c)) {
            if (c < 0x20)
                SetWhy(why, whyLength, L"holds a control character (0x%02x), which Windows "
                    L"programs cannot name; rename the file", (unsigned)c);
            else
                SetWhy(why, whyLength, L"holds '%lc', which Windows programs cannot name; "
                    L"rename the file", c);
            return false;
        }
    return true;
}

// The components of an absolute path, with "." dropped and ".." taking one
// back; the first 'keep' (the drive, or the UNC server and share) stay, and
// every name after them must be one Windows can name.
static bool ResolveParts(const std::wstring &joined, size_t keep,
                         std::vector<std::wstring> *parts, wchar_t *why, int whyLength)
{
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find(L'\\', start);
        if (end == std::wstring::npos)
            end = joined.size();
        std::wstring part = joined.substr(start, end - start);
        start = end + 1;
        if (part.empty() && parts->size() >= keep)
            continue;
        if (part == L".")
            continue;
        if (part == L"..") {
            if (parts->size() > keep)
                parts->pop_back();
            continue;
        }
        if (parts->size() >= keep && !Nameable(part, why, whyLength))
            return false;
        parts->push_back(part);
    }
    return true;
}

// The components joined again in the "\\?\" form (a bare drive keeps its
// backslash); false, with why, past the longest path Win32 takes.
static bool JoinLongForm(const std::vector<std::wstring> &parts, size_t keep,
                         std::wstring *path, wchar_t *why, int whyLength)
{
    std::wstring result = L"\\\\?\\";
    for (size_t i = 0; i < parts.size(); i++) {
        if (i)
            result += L'\\';
        result += parts[i];
    }
    if (parts.size() == keep)
        result += L'\\';
    if (result.size() >= (size_t)kLongPathMax) {
        SetWhy(why, whyLength, L"is too long: %u characters in its Windows form, at most %d",
            (unsigned)result.size(), kLongPathMax - 1);
        return false;
    }
    *path = result;
    return true;
}

bool LongPathFromGiven(const wchar_t *given, std::wstring *path, wchar_t *why, int whyLength)
{
    const std::wstring joined = AbsoluteFromGiven(given);
    const size_t keep = joined.compare(0, 4, L"UNC\\") ? 1 : 3;
    std::vector<std::wstring> parts;
    return ResolveParts(joined, keep, &parts, why, whyLength) &&
           JoinLongForm(parts, keep, path, why, whyLength);
}

// Keeps the last backslash, so a name can be appended. Only backslashes are looked for, so the
// path must already be in its Windows form; without one the result is empty.
std::wstring FolderOf(const std::wstring &path)
{
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}
