// Loads the built Engrave.dll the way a host does: by path, every entry
// through GetProcAddress.
#pragma once

#include <windows.h>
#include "base/records.h"

struct PluginModule {
    typedef int(__cdecl *QueryFn)(int, int, int *);
    typedef int(__cdecl *BeginEffectFn)(FXEffectInfo *, const char *);
    typedef int(__cdecl *EffectFn)(FXEffectInfo *);
    typedef char *(__cdecl *GetParmsFn)(FXParmsInfo *);
    typedef HRESULT(WINAPI *RegisterFn)(void);

    HMODULE module = NULL;
    QueryFn query = NULL;
    BeginEffectFn beginEffect = NULL;
    EffectFn applyEffect = NULL;
    EffectFn endEffect = NULL;
    GetParmsFn getParms = NULL;
    RegisterFn registerServer = NULL;

    bool Load(const char *path = "Engrave.dll")
    {
        module = LoadLibraryA(path);
        if (!module)
            return false;
        query = (QueryFn)GetProcAddress(module, "FXQuery");
        beginEffect = (BeginEffectFn)GetProcAddress(module, "FXBeginEffect");
        applyEffect = (EffectFn)GetProcAddress(module, "FXApplyEffect");
        endEffect = (EffectFn)GetProcAddress(module, "FXEndEffect");
        getParms = (GetParmsFn)GetProcAddress(module, "FXGetParms");
        registerServer = (RegisterFn)GetProcAddress(module, "DllRegisterServer");
        return query && beginEffect && applyEffect && endEffect && getParms && registerServer;
    }
    ~PluginModule()
    {
        if (module)
            FreeLibrary(module);
    }
};

// Frees a text the plug-in handed over, as a host does: from its pointer alone.
inline void FreeHostText(char *text)
{
    HGLOBAL handle = GlobalHandle(text);
    GlobalUnlock(handle);
    GlobalFree(handle);
}
