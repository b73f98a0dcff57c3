// One effect run's record as this host fills it and checks it after, the
// three entries that take it, and what a run comes to. The one call
// (plugin.h) and the strips (strips.h) both stand on it.
#pragma once

#include <windows.h>
#include "host/fxhost/run/records.h"

class CFrame;

typedef int(__cdecl *BeginEffectProc)(host::EffectRecord *record, const char *text);
typedef int(__cdecl *EffectProc)(host::EffectRecord *record);

// The three entries of an effect run.
struct EffectEntries {
    BeginEffectProc begin;
    EffectProc apply;
    EffectProc end;
};

enum RunResult {
    RUN_OK,
    RUN_BEGIN_REFUSED,   // FXBeginEffect returned 0
    RUN_APPLY_FAILED,    // FXApplyEffect returned 0 without a stop request
    RUN_STOPPED,         // the callback asked to stop (Ctrl+C or --abort-at-row)
    RUN_BROKE_RULES,     // the plug-in wrote host data or removed its arguments
    RUN_NO_MEMORY,
};
// The exit status of a run's result.
int StatusOf(RunResult result);

// Fills an effect record as this host hands it over: host data everywhere,
// the frames, the rectangle, the callback and a loud magenta outside colour
// (pixels outside the rectangle stand for themselves here, so it must never
// show up).
void PrepareEffectRecord(host::EffectRecord *record, int pixelType, CFrame *source,
                         CFrame *destination, int left, int top, int right, int bottom,
                         host::ProgressProc progress);

// What a record says after FXEndEffect: RUN_BROKE_RULES, with the reason,
// when the plug-in wrote host data or left its parameters; else RUN_OK.
RunResult CheckEndedRecord(const host::EffectRecord *record, wchar_t *why, int whyLength);
