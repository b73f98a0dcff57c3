// --version: the host's version and the plug-in's, each read from the version
// resource of its file, so that what is told is what is installed.
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/cli/version.h"
#include <wchar.h>

// "major.minor.patch" of a module's version resource; false when it has none.
static bool ModuleVersion(HMODULE module, wchar_t *text, int length)
{
    // The fixed part follows the block's three words and its key
    // "VS_VERSION_INFO" with the NUL, aligned to four bytes.
    const DWORD fixedAt = 40;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), (LPCWSTR)RT_VERSION);
    HGLOBAL loaded = found ? LoadResource(module, found) : NULL;
    const BYTE *block = loaded ? (const BYTE *)LockResource(loaded) : NULL;
    if (!block || SizeofResource(module, found) < fixedAt + sizeof(VS_FIXEDFILEINFO))
        return false;
    const VS_FIXEDFILEINFO *fixed = (const VS_FIXEDFILEINFO *)(block + fixedAt);
    if (fixed->dwSignature != VS_FFI_SIGNATURE)
        return false;
    _snwprintf(text, length, L"%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
               LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS));
    text[length - 1] = L'\0';
    return true;
}

int PrintVersions(const wchar_t *pluginPath)
{
    wchar_t host[32] = L"(no version resource)", plugin[32] = L"(no version resource)";
    ModuleVersion(GetModuleHandleW(NULL), host, 32);
    Out(L"fxhost %ls\n", host);
    // Read as data: the plug-in's own code does not run for this.
    Module module = LoadModuleOrSay(pluginPath, LOAD_LIBRARY_AS_DATAFILE, L"read");
    if (!module)
        return EXIT_USAGE;
    ModuleVersion(module.get(), plugin, 32);
    Out(L"plug-in %ls %ls\n", plugin, pluginPath);
    return EXIT_OK;
}
