// Self-registration: the effect's entries under the host's effect keys in
// HKEY_LOCAL_MACHINE, so that the host can list it under its category.
#include "plugin/plugin.h"
#include "resources/resource.h"
#include <olectl.h>
#include <string.h>

static const char kEffectsPrefix[] = "Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0\\Effects\\";
static const char kEffectPrefix[]  = "Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0\\Effect\\";

enum { TEXT_BUFFER = 260 };

// Appends a text to a buffer of TEXT_BUFFER bytes, cutting it to fit.
static void AppendText(char *buffer, const char *text)
{
    size_t used = strlen(buffer);
    lstrcpynA(buffer + used, text, (int)(TEXT_BUFFER - used));
}

// The piece of "category>name" after its first '>', up to the next '>' or the
// end, passing over empty pieces.
static void SecondPiece(const char *text, char *piece)
{
    piece[0] = '\0';
    const char *p = strchr(text, '>');
    if (!p)
        return;
    while (*p == '>')
        p++;
    size_t n = strcspn(p, ">");
    if (n >= TEXT_BUFFER)
        n = TEXT_BUFFER - 1;
    memcpy(piece, p, n);
    piece[n] = '\0';
}

// The full path of the module's file; 0 when it cannot be had whole.
static int ModulePath(char *path)
{
    DWORD n = GetModuleFileNameA(ModuleInstance, path, TEXT_BUFFER);
    if (n >= TEXT_BUFFER)
        n = TEXT_BUFFER - 1;
    path[n] = '\0';
    return n > 0 && n < TEXT_BUFFER - 1;
}

// Writes one REG_SZ value: its text and the terminating NUL.
static int SetText(HKEY key, const char *name, const char *text)
{
    return RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text,
                          (DWORD)strlen(text) + 1) == ERROR_SUCCESS;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer(void)
{
    char keyPath[TEXT_BUFFER], valueName[TEXT_BUFFER] = "", path[TEXT_BUFFER] = "";
    char category[TEXT_BUFFER] = "", name[TEXT_BUFFER] = "";
    int ok = 1;
    HKEY key;

    // Category key: one value named "category>name" whose data is the module's path.
    lstrcpynA(keyPath, kEffectsPrefix, TEXT_BUFFER);
    ok &= LoadStringA(ModuleInstance, IDS_EFFECT_CATEGORY, category, TEXT_BUFFER) > 0;
    AppendText(keyPath, category);
    ok &= LoadStringA(ModuleInstance, IDS_EFFECT_NAME, valueName, TEXT_BUFFER) > 0;
    ok &= ModulePath(path);
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, keyPath, &key) == ERROR_SUCCESS) {
        ok &= SetText(key, valueName, path);
        RegCloseKey(key);
    } else {
        ok = 0;
    }

    // Effect key: the category, the display name and the module's path.
    wsprintfA(keyPath, "%s%d", kEffectPrefix, (int)EngraveEffectNumber);
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, keyPath, &key) == ERROR_SUCCESS) {
        ok &= LoadStringA(ModuleInstance, IDS_EFFECT_CATEGORY, category, TEXT_BUFFER) > 0;
        ok &= LoadStringA(ModuleInstance, IDS_EFFECT_NAME, valueName, TEXT_BUFFER) > 0;
        SecondPiece(valueName, name);
        ok &= ModulePath(path);
        ok &= SetText(key, "Catagory", category);
        ok &= SetText(key, "Name", name);
        ok &= SetText(key, "Path", path);
        RegCloseKey(key);
    } else {
        ok = 0;
    }

    // An installer must learn that registration did not complete.
    return ok ? S_OK : SELFREG_E_CLASS;
}
