// Registration through Wine's own regsvr32 and through the exported entry,
// read back with the registry API.
#include <gtest/gtest.h>
#include <olectl.h>
#include <map>
#include <string>
#include "plugin/tests/plugin_module.h"

namespace {

const char kRoot[] = "Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0";
const char kCategoryKey[] = "Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0\\Effects\\Texture";
const char kEffectParent[] = "Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0\\Effect";
const char kEffectKey[] = "Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0\\Effect\\17";

typedef std::map<std::string, std::string> Values;

// Every value of a key as name -> "type:data", data including its NUL.
Values ReadValues(const char *path)
{
    Values values;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD i = 0;; i++) {
        char name[512];
        BYTE data[1024];
        DWORD nameLen = sizeof name, dataLen = sizeof data, type;
        if (RegEnumValueA(key, i, name, &nameLen, NULL, &type, data, &dataLen) != ERROR_SUCCESS)
            break;
        values[name] = std::to_string(type) + ":" + std::string((const char *)data, dataLen);
    }
    RegCloseKey(key);
    return values;
}

std::string Sz(const std::string &text) { return std::to_string(REG_SZ) + ":" + text + '\0'; }

std::string FullPath(const char *file)
{
    char path[MAX_PATH];
    GetFullPathNameA(file, MAX_PATH, path, NULL);
    return path;
}

// Runs regsvr32 in silent mode and returns its exit code.
DWORD RunRegsvr32(const std::string &dll)
{
    std::string command = "regsvr32.exe /s \"" + dll + "\"";
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return (DWORD)-1;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = (DWORD)-1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

void DeleteTree() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRoot); }

TEST(Registration, Regsvr32WritesTheEntriesAndASecondRunChangesNothing)
{
    DeleteTree();
    const std::string dll = FullPath("Engrave.dll");
    ASSERT_EQ(0u, RunRegsvr32(dll));

    const Values category = ReadValues(kCategoryKey);
    const Values effect = ReadValues(kEffectKey);
    const Values expectCategory = {{"Texture>Engrave", Sz(dll)}};
    const Values expectEffect = {
        {"Catagory", Sz("Texture")}, {"Name", Sz("Engrave")}, {"Path", Sz(dll)}};
    EXPECT_EQ(expectCategory, category);
    EXPECT_EQ(expectEffect, effect);

    ASSERT_EQ(0u, RunRegsvr32(dll));
    EXPECT_EQ(category, ReadValues(kCategoryKey)) << "second registration";
    EXPECT_EQ(effect, ReadValues(kEffectKey)) << "second registration";
    DeleteTree();
}

// A key that cannot be created: the other key is still written, and the
// caller learns that registration failed.
TEST(Registration, AKeyThatCannotBeCreatedIsReportedAsFailure)
{
    DeleteTree();
    // A stable key cannot be created below a volatile one; the keys above it stay stable.
    HKEY parent;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_LOCAL_MACHINE, kRoot, &parent));
    RegCloseKey(parent);
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEffectParent, 0, NULL,
                                             REG_OPTION_VOLATILE, KEY_ALL_ACCESS, NULL, &parent, NULL));
    RegCloseKey(parent);

    PluginModule plugin;
    ASSERT_TRUE(plugin.Load());
    EXPECT_EQ(SELFREG_E_CLASS, plugin.registerServer());
    EXPECT_EQ(1u, ReadValues(kCategoryKey).size()) << "the category key's step still ran";
    EXPECT_TRUE(ReadValues(kEffectKey).empty());
    EXPECT_NE(0u, RunRegsvr32(FullPath("Engrave.dll"))) << "regsvr32 reports the failure too";
    DeleteTree();
}

}  // namespace
