// Many files in one run.
#pragma once

#include "host/fxhost/run/bands.h"

struct BatchOptions {
    const wchar_t *const *inputs;   // files and folders, as given
    int inputCount;
    const wchar_t *outDir;          // as given
    const wchar_t *suffix;          // added to each name, or null
    const wchar_t *format;          // an extension without the dot, or null: the input's
    bool recursive;                 // folders give their subfolders' files too
    int jobs;                       // workers; 0: the processors
    RunSettings run;                // how each file is engraved
    bool quiet;
    bool noClobber;                 // a result that exists is left as it is
    bool verbose;                   // each file's line as it finishes
    bool dryRun;                    // tell what would be written, write nothing
    bool timings;                   // the phases summed over the files, and the wall time
};
// Engraves every input into outDir: 0 when all were written, 1 when any failed
// (each told in its one line), 2 when nothing could start, 130 on Ctrl+C.
int RunBatch(const Plugin &plugin, const BatchOptions &options);
