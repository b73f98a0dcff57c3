// The host's effect keys in the registry, and the versions of host and plug-in.
#pragma once

#include <windows.h>

int ListEffects();
int RegisterPlugin(const wchar_t *path, bool quiet);
// Removes the plug-in's entries through its DllUnregisterServer.
int UnregisterPlugin(const wchar_t *path, bool quiet);

// --version: the host's version and the plug-in's with its path, from their
// version resources; an exit status.
int PrintVersions(const wchar_t *pluginPath);
