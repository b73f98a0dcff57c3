// The effect record of one run: filled as this host hands it over, checked
// after FXEndEffect.
#include "host/fxhost/run/effect_record.h"
#include "host/fxhost/core/status.h"
#include <string.h>

void PrepareEffectRecord(host::EffectRecord *record, int pixelType, CFrame *source,
                         CFrame *destination, int left, int top, int right, int bottom,
                         host::ProgressProc progress)
{
    host::FillEffectRecord(record);
    record->progress = progress;
    static const BYTE rgb[3] = {255, 0, 255}, cmyk[4] = {0, 255, 0, 0};
    record->outside[host::OUTSIDE_AT_GREY] = 0x80;
    memcpy(record->outside + host::OUTSIDE_AT_RGB, rgb, 3);
    memcpy(record->outside + host::OUTSIDE_AT_CMYK, cmyk, 4);
    record->source = source;
    record->destination = destination;
    record->pixelType = pixelType;
    record->left = left;
    record->top = top;
    record->right = right;
    record->bottom = bottom;
}

RunResult CheckEndedRecord(const host::EffectRecord *record, wchar_t *why, int whyLength)
{
    int damaged = host::FindDamagedEffectRecord(record);
    if (damaged >= 0) {
        SetWhy(why, whyLength, L"the plug-in wrote host data of the effect record at offset %d",
               damaged);
        return RUN_BROKE_RULES;
    }
    if (record->parms) {
        SetWhy(why, whyLength, L"the plug-in left its parameters on the record after FXEndEffect");
        return RUN_BROKE_RULES;
    }
    return RUN_OK;
}

int StatusOf(RunResult result)
{
    switch (result) {
    case RUN_OK: return EXIT_OK;
    case RUN_STOPPED: return EXIT_INTERRUPTED;
    case RUN_NO_MEMORY: return EXIT_USAGE;
    default: return EXIT_REFUSED;
    }
}
