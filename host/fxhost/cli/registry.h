// The host's effect keys in the registry: list, register, unregister.
#pragma once

#include <windows.h>

int ListEffects();
int RegisterPlugin(const wchar_t *path, bool quiet);
// Removes the plug-in's entries through its DllUnregisterServer.
int UnregisterPlugin(const wchar_t *path, bool quiet);
