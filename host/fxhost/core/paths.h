// Paths as the user gives them, in their long "\\?\" Windows form, and the
// host's own folders.
#pragma once

#include <windows.h>
#include <string>

// The longest path Win32 takes in its "\\?\" form.
enum { kLongPathMax = 32767 };

// The "\\?\" form of a path as a Linux user writes it ("/a/b", "a/b", "C:\a"),
// made absolute and with "." and ".." resolved, but otherwise untouched:
// trailing dots and blanks and device names such as "aux" reach the file they
// name. False, with why, when Windows cannot name the file at all.
bool LongPathFromGiven(const wchar_t *given, std::wstring *path, wchar_t *why, int whyLength);

// The folder part of a "\\?\" path, with its trailing backslash.
std::wstring FolderOf(const std::wstring &path);

// A path as a Linux user writes it, in its "\\?\" Windows form: "/home/x/a.png"
// lies on drive Z:, it is made absolute, and nothing is cut or renamed (see
// LongPathFromGiven). False, with why, when Windows cannot name the file.
bool WindowsPath(const wchar_t *given, std::wstring *path, wchar_t *why, int whyLength);
// The same into a buffer; false, with the path empty, when it does not fit.
bool WindowsPath(const wchar_t *given, wchar_t *path, int length);
// The path without its "\\?\", as a module is shown and a folder compared.
const wchar_t *WithoutLongPrefix(const wchar_t *path);
// The folder of fxhost.exe, with a trailing backslash.
void ProgramFolder(wchar_t *folder, int length);
// The folder that holds samples/: ENGRAVE_HOME as the launchers set it, else
// fxhost.exe's own, as installed. 'path' gets its Windows form, 'given' the
// form to print, each without a trailing separator.
void HomeFolder(wchar_t *path, wchar_t *given, int length);
// The host's name in its help: ENGRAVE_PROGRAM as the launchers set it
// ("engrave"), else the program as it was started ("fxhost.exe").
const wchar_t *ProgramName();
bool IsDirectory(const wchar_t *path);
bool FileExists(const wchar_t *path);

// Which file or folder a path names: its volume's serial number and its index
// there, the same through any spelling (case, "." and "..", links).
struct FileIdentity {
    DWORD volume;
    unsigned long long index;
    bool operator<(const FileIdentity &other) const;
    bool operator==(const FileIdentity &other) const
    {
        return volume == other.volume && index == other.index;
    }
};
// The identity of an existing file or folder; false when it cannot be opened.
bool IdentityOf(const std::wstring &path, FileIdentity *identity);
// Names compared as Windows compares them (ordinal, case ignored): <0, 0 or >0.
int CompareNames(const std::wstring &a, const std::wstring &b);
// Where a path leads, existing or not: the identity of the file, or of its
// nearest existing folder with the rest of the path below it ("\\x\\y.png").
struct Place {
    FileIdentity identity;
    std::wstring below;   // empty when the file itself exists
    bool operator<(const Place &other) const;
};
bool PlaceOf(const std::wstring &path, Place *place);
// Nothing at all is there (not a file, a folder or a device).
bool IsMissing(const wchar_t *path);
