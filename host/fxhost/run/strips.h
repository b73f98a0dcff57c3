// Strips: one effect run over a rectangle split into horizontal strips that
// threads of the host run at once, each with an effect record of its own.
//
// A strip keeps the rows [keepTop, keepBottom] and is run as the rectangle
// from the row above it to its last row, so that every row it writes for
// good is an interior row of its own call, as in the one call over the whole
// rectangle. The pass writes the first and last row of every call as copies:
//   - the call's first row is the strip above's last row: written here as a
//     copy and by no one else until the end;
//   - the strip's own last row is never written by it: its callback stops the
//     pass when that row is announced (the pass leaves it untouched).
// So no two strips write one row and no strip waits for another; any number
// of strips share any number of threads. Last, each strip's last row (when
// not the rectangle's own border) is engraved alone, by a call on three-row
// frames holding the rows around it, and copied into place. The result is bit
// for bit the one call's. Frames in checked mode stage lines per frame and
// are never shared between threads: they run as one strip.
#pragma once

#include <windows.h>
#include "host/fxhost/run/effect_record.h"

class CFrame;

struct StripRun {
    EffectEntries entries;
    int pixelType;
    int left, top, right, bottom;     // the whole rectangle, edges inclusive
    const char *parmsText;            // null: the plug-in's own defaults
    CFrame *source, *destination;
    int strips;                       // 1 or more; at most one a row is used
    int threads;                      // threads that take the strips in turn; 1 or more
    // Polled before each row on every strip, from any thread: true stops the
    // run (Ctrl+C, Cancel).
    bool (*stopAsked)(void *context);
    void *stopContext;
    // Told the rows finished so far over all strips; calls never overlap.
    void (*progress)(void *context, int rowsDone, int rows);
    void *progressContext;
};

// The strips that the run would use for a rectangle of 'rows' rows.
int StripCount(int strips, int rows, CFrame *source, CFrame *destination);

// Runs the effect in strips; RUN_OK when every strip did all its rows. On
// failure the first failing strip's result and reason.
RunResult RunStrips(const StripRun *run, wchar_t *why, int whyLength);
