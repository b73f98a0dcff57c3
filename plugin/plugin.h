// The module's entry points and the common routines they hand the general work to.
#pragma once

#include <windows.h>
#include "base/module.h"
#include "base/records.h"

enum { EngraveEffectNumber = 17 };

extern "C" {
int   __cdecl FXQuery(int code, int arg, int *answer);
int   __cdecl FXBeginEffect(FXEffectInfo *info, const char *text);
int   __cdecl FXApplyEffect(FXEffectInfo *info);
int   __cdecl FXEndEffect(FXEffectInfo *info);
char *__cdecl FXGetParms(FXParmsInfo *info);
HRESULT STDAPICALLTYPE DllRegisterServer(void);
}

int CommonQuery(int code, int arg, int *answer);
int CommonBeginEffect(FXEffectInfo *info, int parmsSize);
int CommonEndEffect(FXEffectInfo *info);
