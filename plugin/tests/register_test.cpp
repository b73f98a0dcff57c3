// Registration and its removal through Wine's own regsvr32 and through the
// exported entries, read back with the registry API.
#include <gtest/gtest.h>
#include <olectl.h>
#include <sddl.h>
#include <stdio.h>
#include <string.h>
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

// Every key below a path, with its values, by path relative to it; an export.
typedef std::map<std::string, Values> Tree;

void ExportInto(Tree *tree, const std::string &path, const std::string &name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    (*tree)[name] = ReadValues(path.c_str());
    for (DWORD i = 0;; i++) {
        char sub[256];
        DWORD length = sizeof sub;
        if (RegEnumKeyExA(key, i, sub, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        ExportInto(tree, path + "\\" + sub, name + "\\" + sub);
    }
    RegCloseKey(key);
}

Tree Export()
{
    Tree tree;
    ExportInto(&tree, kRoot, "");
    return tree;
}

// Runs regsvr32 in silent mode (with "/u": removing) and returns its exit code.
DWORD RunRegsvr32(const std::string &dll, const char *mode = "")
{
    std::string command = std::string("regsvr32.exe /s ") + mode + " \"" + dll + "\"";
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

void SetText(const char *path, const char *name, const char *text)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_LOCAL_MACHINE, path, &key));
    RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text) + 1);
    RegCloseKey(key);
}

// Other plug-ins' entries: one of the same category, one whose number starts
// with ours, one of another category.
void PlantOtherEffects()
{
    struct Entry { const char *key, *name, *text; };
    static const Entry entries[] = {
        {"Effects\\Texture", "Texture>Canvas", "C:\\Effects\\Canvas.dll"},
        {"Effect\\5", "Catagory", "Texture"},
        {"Effect\\5", "Name", "Canvas"},
        {"Effect\\5", "Path", "C:\\Effects\\Canvas.dll"},
        {"Effect\\170", "Name", "Soft"},
        {"Effects\\Blur", "Blur>Soft", "C:\\Effects\\Soft.dll"},
    };
    for (const Entry &e : entries)
        SetText((std::string(kRoot) + "\\" + e.key).c_str(), e.name, e.text);
}

// Replaces a key's access list with one given as an SDDL text.
bool SetKeyAccess(const char *path, const char *sddl)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, WRITE_DAC, &key) != ERROR_SUCCESS)
        return false;
    PSECURITY_DESCRIPTOR sd = NULL;
    bool ok = ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, NULL) &&
              RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
    LocalFree(sd);
    RegCloseKey(key);
    return ok;
}

const char kOpenToAll[] = "D:(A;;KA;;;WD)";

HRESULT Unregister(const PluginModule &plugin)
{
    typedef HRESULT(WINAPI * UnregisterFn)(void);
    UnregisterFn unregister = (UnregisterFn)GetProcAddress(plugin.module, "DllUnregisterServer");
    return unregister ? unregister() : E_NOTIMPL;
}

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

TEST(Unregistration, RemovesExactlyWhatRegistrationWrote)
{
    DeleteTree();
    PlantOtherEffects();
    const Tree before = Export();
    const std::string dll = FullPath("Engrave.dll");

    ASSERT_EQ(0u, RunRegsvr32(dll));
    ASSERT_NE(before, Export()) << "registration wrote nothing";
    EXPECT_EQ(0u, RunRegsvr32(dll, "/u"));
    EXPECT_EQ(before, Export()) << "removal after regsvr32";

    // Through the entry, and again when nothing is left to remove.
    PluginModule plugin;
    ASSERT_TRUE(plugin.Load());
    ASSERT_EQ(S_OK, plugin.registerServer());
    EXPECT_EQ(S_OK, Unregister(plugin));
    EXPECT_EQ(before, Export()) << "removal through the entry";
    EXPECT_EQ(S_OK, Unregister(plugin)) << "entries already gone";
    EXPECT_EQ(0u, RunRegsvr32(dll, "/u")) << "entries already gone";
    EXPECT_EQ(before, Export());

    // With none of the host's keys there, removal creates none.
    DeleteTree();
    EXPECT_EQ(S_OK, Unregister(plugin));
    EXPECT_TRUE(Export().empty());
}

// An entry that exists and cannot be removed: the other is still removed,
// and the caller learns that removal failed.
TEST(Unregistration, AnEntryThatCannotBeRemovedIsReportedAsFailure)
{
    struct Case {
        const char *what;
        const char *key;   // the key whose access list is replaced
        const char *sddl;  // the access it gets
        const char *leftKey;  // the key that must still be there afterwards
        bool effectKeyGone, categoryValueGone;
    };
    // A key below the effect's own one is not the module's, so it keeps the key.
    static const std::string kForeignSubkey = std::string(kEffectKey) + "\\Notes";
    const Case cases[] = {
        {"category key refusing value changes", kCategoryKey, "D:(D;;0x2;;;WD)(A;;KA;;;WD)",
         kCategoryKey, true, false},
        {"effect key refusing deletion", kEffectKey, "D:(D;;SD;;;WD)(A;;KA;;;WD)", kEffectKey,
         false, true},
        {"effect key holding a key of someone else", NULL, NULL, kForeignSubkey.c_str(), false,
         true},
    };
    const std::string dll = FullPath("Engrave.dll");
    PluginModule plugin;
    ASSERT_TRUE(plugin.Load());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteTree();
        ASSERT_EQ(S_OK, plugin.registerServer());
        if (c.sddl) {
            ASSERT_TRUE(SetKeyAccess(c.key, c.sddl));
        } else {
            HKEY key;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_LOCAL_MACHINE, c.leftKey, &key));
            RegCloseKey(key);
        }
        HKEY probe;
        if (c.sddl && !strcmp(c.key, kEffectKey) &&
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEffectKey, 0, DELETE, &probe) == ERROR_SUCCESS) {
            // Wine grants DELETE on a registry key whatever its access list says.
            RegCloseKey(probe);
            SetKeyAccess(c.key, kOpenToAll);
            printf("skipped \"%s\": this system ignores a key's refusal of deletion\n", c.what);
            continue;
        }

        EXPECT_TRUE(FAILED(Unregister(plugin)));
        EXPECT_EQ(!c.effectKeyGone, !ReadValues(kEffectKey).empty());
        EXPECT_EQ(!c.categoryValueGone, ReadValues(kCategoryKey).count("Texture>Engrave") == 1);
        HKEY left;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.leftKey, 0, KEY_READ, &left));
        RegCloseKey(left);
        EXPECT_NE(0u, RunRegsvr32(dll, "/u")) << "regsvr32 reports the failure too";
        if (c.sddl) {
            ASSERT_TRUE(SetKeyAccess(c.key, kOpenToAll));
        }
    }
    DeleteTree();
}

}  // namespace
