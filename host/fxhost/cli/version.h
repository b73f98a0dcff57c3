// The versions of host and plug-in.
#pragma once

// --version: the host's version and the plug-in's with its path, from their
// version resources; an exit status.
int PrintVersions(const wchar_t *pluginPath);
