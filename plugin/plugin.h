// The module's entry points and the routines they share with the panel.
#pragma once

#include <windows.h>
#include "plugin/records.h"

extern HINSTANCE ModuleInstance;

enum { EngraveEffectNumber = 17 };

extern "C" {
int   __cdecl FXQuery(int code, int arg, int *answer);
int   __cdecl FXBeginEffect(FXEffectInfo *info, const char *text);
int   __cdecl FXApplyEffect(FXEffectInfo *info);
int   __cdecl FXEndEffect(FXEffectInfo *info);
char *__cdecl FXGetParms(FXParmsInfo *info);
HRESULT STDAPICALLTYPE DllRegisterServer(void);
}

EngraveParms *ParseEngraveParms(const char *text, EngraveParms *parms);
int CommonQuery(int code, int arg, int *answer);
int CommonBeginEffect(FXEffectInfo *info, int parmsSize);
int CommonEndEffect(FXEffectInfo *info);
char *FormatResourceText(int blockSize, int stringId, ...);
int LoadResourceText(int stringId, char *buffer, int bufferSize);
