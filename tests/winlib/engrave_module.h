// The built Engrave.dll loaded the way a host loads it: by name, every entry
// through GetProcAddress; for the tests of the plug-in, its panel and its
// reliability, which each call the entries they need.
#pragma once

#include <windows.h>
#include "base/records.h"

struct EngraveModule {
    typedef int(__cdecl *QueryFn)(int, int, int *);
    typedef int(__cdecl *BeginEffectFn)(FXEffectInfo *, const char *);
    typedef int(__cdecl *EffectFn)(FXEffectInfo *);
    typedef int(__cdecl *BeginParmsFn)(FXParmsInfo *, const char *);
    typedef int(__cdecl *EndParmsFn)(FXParmsInfo *);
    typedef char *(__cdecl *GetParmsFn)(FXParmsInfo *);
    typedef HRESULT(WINAPI *RegisterFn)(void);

    HMODULE module = NULL;
    QueryFn query = NULL;
    BeginEffectFn beginEffect = NULL;
    EffectFn applyEffect = NULL, endEffect = NULL;
    BeginParmsFn beginParms = NULL;
    EndParmsFn endParms = NULL;
    GetParmsFn getParms = NULL;
    DLGPROC dlgProc = NULL;
    RegisterFn registerServer = NULL;

    EngraveModule() {}
    EngraveModule(const EngraveModule &) = delete;
    EngraveModule &operator=(const EngraveModule &) = delete;
    ~EngraveModule() { Unload(); }

    // Whether the module loaded and has every entry.
    bool Load(const char *path = "Engrave.dll")
    {
        module = LoadLibraryA(path);
        if (!module)
            return false;
        query = (QueryFn)GetProcAddress(module, "FXQuery");
        beginEffect = (BeginEffectFn)GetProcAddress(module, "FXBeginEffect");
        applyEffect = (EffectFn)GetProcAddress(module, "FXApplyEffect");
        endEffect = (EffectFn)GetProcAddress(module, "FXEndEffect");
        beginParms = (BeginParmsFn)GetProcAddress(module, "FXBeginParms");
        endParms = (EndParmsFn)GetProcAddress(module, "FXEndParms");
        getParms = (GetParmsFn)GetProcAddress(module, "FXGetParms");
        dlgProc = (DLGPROC)GetProcAddress(module, "DlgProc");
        registerServer = (RegisterFn)GetProcAddress(module, "DllRegisterServer");
        return query && beginEffect && applyEffect && endEffect && beginParms && endParms &&
               getParms && dlgProc && registerServer;
    }
    void Unload()
    {
        if (module)
            FreeLibrary(module);
        module = NULL;
    }
};
