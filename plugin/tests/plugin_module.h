// The plug-in tests' module, loaded as a host loads it, and the host's
// release of a text.
#pragma once

#include "tests/winlib/engrave_module.h"

typedef EngraveModule PluginModule;

// Frees a text the plug-in handed over, as a host does: from its pointer alone.
inline void FreeHostText(char *text)
{
    HGLOBAL handle = GlobalHandle(text);
    GlobalUnlock(handle);
    GlobalFree(handle);
}
