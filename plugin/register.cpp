// Self-registration: the effect's entries under the host's effect keys in
// HKEY_LOCAL_MACHINE, so that the host can list it under its category, and
// their removal.
#include "plugin/plugin.h"
#include "resources/resource.h"
#include <olectl.h>
#include <string.h>

static const char kEffectsPrefix[] = "Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0\\Effects\\";
static const char kEffectPrefix[]  = "Software\\Quorvantel\\Vellumcraft\\10.0\\fx\\3.0\\Effect\\";

enum { TEXT_BUFFER = 260, WIDE_PATH = 1024 };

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

// A wide text in the ANSI code page, exactly and whole in TEXT_BUFFER bytes;
// 0, with an empty text, when a character has no ANSI form (it would come out
// as '?' or as a look-alike: 'a' for U+0101, a backslash for U+00A5 in 932) or
// the text does not fit. A UTF-8 code page, where every character has a form,
// takes neither the flag nor the check.
static int ToAnsi(const wchar_t *wide, char *text)
{
    BOOL lossy = FALSE;
    int utf8 = GetACP() == CP_UTF8;
    int n = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, -1, text,
                                TEXT_BUFFER, NULL, utf8 ? NULL : &lossy);
    if (n <= 0 || lossy) {
        text[0] = '\0';
        return 0;
    }
    return 1;
}

// The full path of the module's file as the host reads it, in the ANSI code
// page: the long path when it has an exact ANSI form, else its short (8.3)
// form; 0, with an empty text, when neither can be written exactly.
static int ModulePath(char *path)
{
    wchar_t wide[WIDE_PATH], shortPath[WIDE_PATH];
    path[0] = '\0';
    DWORD n = GetModuleFileNameW(ModuleInstance, wide, WIDE_PATH);
    if (n == 0 || n >= WIDE_PATH)
        return 0;
    if (ToAnsi(wide, path))
        return 1;
    n = GetShortPathNameW(wide, shortPath, WIDE_PATH);
    return n > 0 && n < WIDE_PATH && ToAnsi(shortPath, path);
}

// Writes one REG_SZ value: its text and the terminating NUL.
static int SetText(HKEY key, const char *name, const char *text)
{
    return RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text,
                          (DWORD)strlen(text) + 1) == ERROR_SUCCESS;
}

// Whether a registry call left its entry absent: removed, or never there.
static int Gone(LONG status)
{
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer(void)
{
    char keyPath[TEXT_BUFFER], valueName[TEXT_BUFFER] = "", path[TEXT_BUFFER] = "";
    char category[TEXT_BUFFER] = "", name[TEXT_BUFFER] = "";
    int ok = 1;
    HKEY key;

    // A path the host cannot open is worse than none: write nothing then.
    if (!ModulePath(path))
        return SELFREG_E_CLASS;

    // Category key: one value named "category>name" whose data is the module's path.
    lstrcpynA(keyPath, kEffectsPrefix, TEXT_BUFFER);
    ok &= LoadStringA(ModuleInstance, IDS_EFFECT_CATEGORY, category, TEXT_BUFFER) > 0;
    AppendText(keyPath, category);
    ok &= LoadStringA(ModuleInstance, IDS_EFFECT_NAME, valueName, TEXT_BUFFER) > 0;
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

// Removes exactly what DllRegisterServer writes: the effect's own key and the
// one value under the category key, which itself stays with whatever else it
// holds. Entries that are not there count as removed.
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer(void)
{
    char keyPath[TEXT_BUFFER], category[TEXT_BUFFER] = "", valueName[TEXT_BUFFER] = "";
    int ok = 1;
    HKEY key;

    wsprintfA(keyPath, "%s%d", kEffectPrefix, (int)EngraveEffectNumber);
    ok &= Gone(RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath));

    // Without both names the value cannot be told from others: touch nothing.
    if (LoadStringA(ModuleInstance, IDS_EFFECT_CATEGORY, category, TEXT_BUFFER) <= 0 ||
        LoadStringA(ModuleInstance, IDS_EFFECT_NAME, valueName, TEXT_BUFFER) <= 0)
        return SELFREG_E_CLASS;
    lstrcpynA(keyPath, kEffectsPrefix, TEXT_BUFFER);
    AppendText(keyPath, category);
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_SET_VALUE, &key);
    if (status == ERROR_SUCCESS) {
        ok &= Gone(RegDeleteValueA(key, valueName));
        RegCloseKey(key);
    } else {
        ok &= Gone(status);
    }

    // An installer must learn that an entry is still there.
    return ok ? S_OK : SELFREG_E_CLASS;
}
