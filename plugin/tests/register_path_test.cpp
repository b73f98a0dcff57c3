// The module's path as registration writes it, from folders whose names the
// ANSI code page can or cannot hold: the host reads the path as ANSI text, so
// it must be the long path byte for byte where that is exact, else the short
// (8.3) one, and nothing at all where neither is.
#include <gtest/gtest.h>
#include <olectl.h>
#include <string>
#include "plugin/tests/plugin_module.h"

namespace {

const char kRoot[] = "Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0";
const char kCategoryKey[] = "Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0\\Effects\\Texture";
const char kEffectKey[] = "Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0\\Effect\\17";

// A REG_SZ value as the host reads it: ANSI, without its NUL; "<none>" when missing.
std::string ReadAnsi(const char *path, const char *name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<none>";
    char data[1024];
    DWORD type = 0, length = sizeof data;
    LONG status = RegQueryValueExA(key, name, NULL, &type, (BYTE *)data, &length);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ || length == 0)
        return "<none>";
    return std::string(data, length - 1);
}

bool RootExists()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::wstring Here()
{
    wchar_t dir[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, dir);
    return dir;
}

// Engrave.dll copied into a folder of the given name beside the test and
// loaded from there as a host loads it; the frame library it imports is found
// in the test's own folder, the current one.
class CopiedPlugin {
public:
    explicit CopiedPlugin(const std::wstring &folder) : dir_(Here() + L"\\" + folder)
    {
        CreateDirectoryW(dir_.c_str(), NULL);
        dll_ = dir_ + L"\\Engrave.dll";
        if (CopyFileW(L"Engrave.dll", dll_.c_str(), FALSE))
            module_ = LoadLibraryExW(dll_.c_str(), NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    ~CopiedPlugin()
    {
        if (module_)
            FreeLibrary(module_);
        DeleteFileW(dll_.c_str());
        RemoveDirectoryW(dir_.c_str());
    }
    HMODULE module() const { return module_; }
    HRESULT Register() const
    {
        typedef HRESULT(WINAPI * RegisterFn)(void);
        RegisterFn fn = (RegisterFn)GetProcAddress(module_, "DllRegisterServer");
        return fn ? fn() : E_NOTIMPL;
    }
    // The path as the ANSI calls give it, which registration wrote until now.
    std::string AnsiPath() const
    {
        char path[MAX_PATH];
        DWORD n = GetModuleFileNameA(module_, path, MAX_PATH);
        return std::string(path, n);
    }

private:
    std::wstring dir_, dll_;
    HMODULE module_ = NULL;
};

// Points the module's import of one kernel32 routine at a stand-in.
bool PatchImport(HMODULE module, const char *routine, const void *standIn)
{
    BYTE *base = (BYTE *)module;
    const IMAGE_NT_HEADERS *nt =
        (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (const IMAGE_IMPORT_DESCRIPTOR *d =
             (const IMAGE_IMPORT_DESCRIPTOR *)(base + imports.VirtualAddress);
         d->Name; d++) {
        if (lstrcmpiA((const char *)(base + d->Name), "kernel32.dll"))
            continue;
        const IMAGE_THUNK_DATA *names = (const IMAGE_THUNK_DATA *)(base + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA *slots = (IMAGE_THUNK_DATA *)(base + d->FirstThunk);
        for (; names->u1.AddressOfData; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal) ||
                strcmp((const char *)((const IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData))->Name,
                       routine))
                continue;
            DWORD was;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &was);
            slots->u1.Function = (DWORD_PTR)standIn;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
            return true;
        }
    }
    return false;
}

// A volume without 8.3 names: the short form of a path is the path itself.
DWORD WINAPI LongNameOnly(LPCWSTR path, LPWSTR shortPath, DWORD size)
{
    DWORD n = lstrlenW(path);
    if (n >= size)
        return n + 1;
    lstrcpyW(shortPath, path);
    return n;
}

DWORD WINAPI NoShortName(LPCWSTR, LPWSTR, DWORD)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

bool PlainAscii(const std::string &text)
{
    for (unsigned char c : text)
        if (c >= 0x80 || c == '?')
            return false;
    return true;
}

// Each folder with the bytes of its name in code pages 1252 and 932, or NULL
// where that code page cannot hold it exactly (and the short form must serve).
struct Folder {
    const wchar_t *name;
    const char *cp1252, *cp932;
};
const Folder kFolders[] = {
    {L"plain dir", "plain dir", "plain dir"},
    {L"Caf\u00e9", "Caf\xe9", NULL},
    {L"\u65e5\u672c\u8a9e", NULL, "\x93\xfa\x96\x7b\x8c\xea"},
    {L"\U0001F3A8 art", NULL, NULL},
    // Look-alikes without the used-default flag: 'a' in 1252, and in 932 a
    // backslash that would split the folder in two.
    {L"a\u0101b", NULL, NULL},
    {L"y\u00a5n", "y\xa5n", NULL},
};

class RegisterPath : public testing::Test {
protected:
    void SetUp() override
    {
        cp_ = GetACP();
        if (cp_ != 1252 && cp_ != 932)
            GTEST_SKIP() << "the table holds code pages 1252 and 932, not " << cp_;
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRoot);
    }
    void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRoot); }
    UINT cp_ = 0;
};

TEST_F(RegisterPath, LongPathWhereExactElseTheShortOneTheHostCanOpen)
{
    char here[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, here);
    for (const Folder &f : kFolders) {
        const char *bytes = cp_ == 1252 ? f.cp1252 : f.cp932;
        CopiedPlugin plugin(f.name);
        SCOPED_TRACE(plugin.AnsiPath());
        ASSERT_TRUE(plugin.module());
        ASSERT_EQ(S_OK, plugin.Register());
        const std::string path = ReadAnsi(kEffectKey, "Path");
        EXPECT_EQ(path, ReadAnsi(kCategoryKey, "Texture>Engrave"));
        if (bytes) {
            // Byte for byte what the ANSI calls give, and that is the true name.
            EXPECT_EQ(plugin.AnsiPath(), path);
            EXPECT_EQ(std::string(here) + "\\" + bytes + "\\Engrave.dll", path);
        } else {
            // The host finds the very module through the path it reads.
            EXPECT_TRUE(PlainAscii(path)) << path;
            EXPECT_NE(plugin.AnsiPath(), path);
            HMODULE again = LoadLibraryA(path.c_str());
            EXPECT_EQ(plugin.module(), again) << path;
            if (again)
                FreeLibrary(again);
        }
    }
}

TEST_F(RegisterPath, WithoutAShortFormNothingIsWrittenAndRegistrationFails)
{
    const struct {
        const char *what;
        const void *standIn;
    } volumes[] = {
        {"a volume without 8.3 names", (const void *)LongNameOnly},
        {"a short form that cannot be had", (const void *)NoShortName},
    };
    for (const auto &v : volumes) {
        SCOPED_TRACE(v.what);
        CopiedPlugin plugin(L"\U0001F3A8 art");
        ASSERT_TRUE(plugin.module());
        ASSERT_TRUE(PatchImport(plugin.module(), "GetShortPathNameW", v.standIn));
        EXPECT_EQ(SELFREG_E_CLASS, plugin.Register());
        EXPECT_FALSE(RootExists()) << "registration wrote entries";
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRoot);
    }
}

}  // namespace
