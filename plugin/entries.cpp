// The effect's exported entry points and the common routines they hand the
// general work to.
#include "plugin/plugin.h"
#include "engine/engrave.h"
#include "resources/resource.h"
#include "support/blocks.h"

enum { QUERY_VERSION = 0, QUERY_ENGRAVE = 2, PARMS_TEXT_BLOCK = 128 };

int CommonQuery(int code, int arg, int *answer)
{
    // Any other code returns 0 and leaves *answer as the caller set it, so a caller must check the
    // result before reading the answer.
    if (code != QUERY_VERSION)
        return 0;
    *answer = 1;
    return 1;
}

int CommonBeginEffect(FXEffectInfo *info, int parmsSize)
{
    // A second begin without an end in between frees the earlier block here instead of leaking it.
    // The field must therefore hold NULL or a live block on entry, not leftover bytes.
    if (info->parms) {
        BlockFree(info->parms);
        info->parms = NULL;
    }
    info->parms = static_cast<EngraveParms *>(BlockAlloc(parmsSize));
    return info->parms != NULL;
}

int CommonEndEffect(FXEffectInfo *info)
{
    if (info->parms) {
        BlockFree(info->parms);
        info->parms = NULL;
    }
    return 1;
}

extern "C" int __cdecl FXQuery(int code, int arg, int *answer)
{
    if (code == QUERY_ENGRAVE) {
        *answer = 1;
        return 1;
    }
    return CommonQuery(code, arg, answer);
}

extern "C" int __cdecl FXBeginEffect(FXEffectInfo *info, const char *text)
{
    if (!CommonBeginEffect(info, sizeof(EngraveParms)))
        return 0;
    ParseEngraveParms(text, info->parms);
    return 1;
}

extern "C" int __cdecl FXApplyEffect(FXEffectInfo *info)
{
    if (!info->parms)
        return 0;
    return EngravePass(info, info->parms);
}

extern "C" int __cdecl FXEndEffect(FXEffectInfo *info)
{
    return CommonEndEffect(info);
}

extern "C" char *__cdecl FXGetParms(FXParmsInfo *info)
{
    const EngraveParms *parms = info->parms;
    if (!parms)
        return NULL;
    // The direction is held as a control ID and written as its offset from the first one: with
    // that ID at 210, 212 becomes 2 and 208 becomes -2.
    return FormatResourceText(PARMS_TEXT_BLOCK, IDS_PARMS_FORMAT,
                              (int)(parms->direction - IDC_DIR_UPPER_LEFT), (int)parms->depth);
}
