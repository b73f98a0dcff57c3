// The host's effect keys: listing the registered effects as the host does, and
// registering a plug-in through its DllRegisterServer or removing its entries
// through its DllUnregisterServer.
#include "host/fxhost/cli/registry.h"
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/paths.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/run/plugin.h"
#include <wchar.h>

static const wchar_t kEffectKeys[] = L"Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0\\Effect";
static const wchar_t kCategoryKeys[] =
    L"Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0\\Effects";

// A REG_SZ value as text; empty when missing or of another type.
static void ReadText(HKEY key, const wchar_t *name, wchar_t *text, DWORD length)
{
    DWORD type = 0, bytes = (length - 1) * sizeof(wchar_t);
    text[0] = L'\0';
    if (RegQueryValueExW(key, name, NULL, &type, (BYTE *)text, &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        text[0] = L'\0';
        return;
    }
    text[bytes / sizeof(wchar_t)] = L'\0';
}

// A key opened for reading; null when it is not there.
static RegistryKey OpenKey(HKEY parent, const wchar_t *path)
{
    HKEY key;
    if (RegOpenKeyExW(parent, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return RegistryKey();
    return RegistryKey(key);
}

// Whether the category key lists "category>name" for the effect.
static bool ListedInCategory(const wchar_t *category, const wchar_t *name)
{
    wchar_t path[512], value[512];
    _snwprintf(path, 512, L"%ls\\%ls", kCategoryKeys, category);
    path[511] = L'\0';
    _snwprintf(value, 512, L"%ls>%ls", category, name);
    value[511] = L'\0';
    RegistryKey key = OpenKey(HKEY_LOCAL_MACHINE, path);
    return key && RegQueryValueExW(key.get(), value, NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
}

// Prints the effect under its number's key, with the heading before the
// first; false when the key cannot be read.
static bool PrintEffect(HKEY effects, const wchar_t *number, bool first)
{
    RegistryKey key = OpenKey(effects, number);
    if (!key)
        return false;
    wchar_t category[260], name[260], path[MAX_PATH];
    // The host spells this value name so.
    ReadText(key.get(), L"Catagory", category, 260);
    ReadText(key.get(), L"Name", name, 260);
    ReadText(key.get(), L"Path", path, MAX_PATH);
    if (first)
        Out(L"%-12ls %-16ls %-6ls %ls\n", L"CATEGORY", L"NAME", L"NUMBER", L"PATH");
    Out(L"%-12ls %-16ls %-6ls %ls%ls\n", category, name, number, path,
        ListedInCategory(category, name) ? L"" : L"  (missing from its category)");
    return true;
}

int ListEffects()
{
    RegistryKey effects = OpenKey(HKEY_LOCAL_MACHINE, kEffectKeys);
    int count = 0;
    for (DWORD i = 0; effects; i++) {
        wchar_t number[64];
        DWORD length = 64;
        if (RegEnumKeyExW(effects.get(), i, number, &length, NULL, NULL, NULL, NULL) !=
            ERROR_SUCCESS)
            break;
        if (PrintEffect(effects.get(), number, count == 0))
            count++;
    }
    if (!count)
        Out(L"no effects are registered\n");
    return EXIT_OK;
}

// How many entries the host's keys hold: effects and the values of their categories.
static DWORD CountEntries()
{
    DWORD count = 0, categories = 0;
    RegistryKey effects = OpenKey(HKEY_LOCAL_MACHINE, kEffectKeys);
    if (effects)
        RegQueryInfoKeyW(effects.get(), NULL, NULL, NULL, &count, NULL, NULL, NULL, NULL, NULL,
                         NULL, NULL);
    RegistryKey parent = OpenKey(HKEY_LOCAL_MACHINE, kCategoryKeys);
    if (parent)
        RegQueryInfoKeyW(parent.get(), NULL, NULL, NULL, &categories, NULL, NULL, NULL, NULL,
                         NULL, NULL, NULL);
    for (DWORD i = 0; i < categories; i++) {
        wchar_t name[260];
        DWORD length = 260, values = 0;
        if (RegEnumKeyExW(parent.get(), i, name, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        RegistryKey category = OpenKey(parent.get(), name);
        if (category &&
            RegQueryInfoKeyW(category.get(), NULL, NULL, NULL, NULL, NULL, NULL, &values, NULL,
                             NULL, NULL, NULL) == ERROR_SUCCESS)
            count += values;
    }
    return count;
}

// Loads the plug-in as a host does and calls one of its self-registration
// entries; 'what' names the step in the failure line.
static int CallRegistrationEntry(const wchar_t *path, const char *entry, const wchar_t *what)
{
    if (!FileExists(path)) {
        Fail(L"%ls: does not exist", path);
        return EXIT_USAGE;
    }
    Module module = LoadModuleOrSay(path, LOAD_WITH_ALTERED_SEARCH_PATH, L"loaded");
    if (!module)
        return EXIT_USAGE;
    typedef HRESULT(STDAPICALLTYPE * EntryProc)(void);
    EntryProc call = (EntryProc)GetProcAddress(module.get(), entry);
    if (!call) {
        Fail(L"%ls: has no entry %hs", path, entry);
        return EXIT_USAGE;
    }
    HRESULT hr = call();
    module.reset();
    if (hr != S_OK) {
        Fail(L"%ls: %ls failed (%hs returned 0x%08lx)", path, what, entry, (unsigned long)hr);
        return EXIT_REFUSED;
    }
    return EXIT_OK;
}

int RegisterPlugin(const wchar_t *path, bool quiet)
{
    int status = CallRegistrationEntry(path, "DllRegisterServer", L"registration");
    if (status == EXIT_OK && !quiet)
        Out(L"registered %ls\n", path);
    return status;
}

// The plug-in removes its entries itself; when it removed none it was not registered.
int UnregisterPlugin(const wchar_t *path, bool quiet)
{
    const DWORD before = CountEntries();
    int status = CallRegistrationEntry(path, "DllUnregisterServer", L"removing the registration");
    if (status == EXIT_OK && !quiet) {
        if (CountEntries() < before)
            Out(L"unregistered %ls\n", path);
        else
            Out(L"%ls: not registered\n", path);
    }
    return status;
}
