// Engrave(): the one way an image is read, engraved and written. The input is
// read a band of rows at a time into each band's frames, engraved there and
// written as its rows come (image/reader.h, image/writer.h), so that an image
// too large to hold whole goes through in the memory of a few bands. The run prints nothing:
// it tells its progress and asks whether to stop through a front end that
// the command line and the window each fill.
#pragma once

#include <string>
#include "host/fxhost/core/status.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/run/frontend.h"
#include "host/fxhost/run/plugin.h"

// How every image of a run is engraved, whatever the files.
struct RunSettings {
    int mode = -1;                    // a pixel type to convert to, or -1
    bool hasParms = false;            // parms is the text; else the plug-in's defaults
    std::string parms;
    bool rect = false;                // rectEdges (left, top, right, bottom) apply
    int rectEdges[4] = {0, 0, 0, 0};
    unsigned frameFlags = 0;
    int threads = 0;                  // as EffectThreads takes it: 0 decides by size
    int jobs = 1;                     // runs at once, sharing the processors and band memory
    int quality = 0;                  // a JPEG OUT's quality, or 0: IN's own, else 92
    int bandRows = 0;                 // rows a band, or 0: ENGRAVE_BAND_ROWS, else the budget
    // What needs the one call over the whole image, and so one band.
    bool range = false;               // rangeValues (from, to, total) go on the record
    int rangeValues[3] = {0, 0, 0};
    bool trace = false;               // every callback call told to the front end
    int abortAtCall = -1;             // the callback asks to stop at this call, or -1
    int holdAtCall = -1;              // the callback waits for the stop at this call, or -1

    const char *ParmsText() const { return hasParms ? parms.c_str() : nullptr; }
    bool OneCall() const { return range || trace || abortAtCall >= 0 || holdAtCall >= 0; }
};

// The files of one run: Windows paths, and as the user gave them.
struct RunJob {
    const wchar_t *in, *inGiven;
    const wchar_t *out, *outGiven;
};

// What a run did: its exit status, and on failure the reason and the file it
// concerns (as given; null when the reason names what it is about itself).
struct RunReport {
    int status = EXIT_OK;
    const wchar_t *name = nullptr;
    wchar_t why[512] = L"";
    ImageShape shape;                 // as engraved (after --mode), once known
    int bandRows = 0;                 // rows a band kept, once known
    double readSeconds = 0, effectSeconds = 0, writeSeconds = 0;
    double pluginWaitSeconds = 0;     // the read's wait for a plug-in still loading
    // "NAME: why", or the reason alone, for the caller to print.
    void Message(wchar_t *text, int length) const;
};

// Engraves IN into OUT. The result is bit for bit that of one call over the
// whole image, whatever the band height; a stop leaves OUT untouched.
int Engrave(const Plugin &plugin, const RunSettings &settings, const RunJob &job,
            RunFrontEnd &front, RunReport *report);
// The same with the plug-in still loading: IN is opened and its first band
// read meanwhile, and the load joined before the first effect. When the load
// failed the run fails; the caller tells the plug-in's reason.
int Engrave(LoadingPlugin &plugin, const RunSettings &settings, const RunJob &job,
            RunFrontEnd &front, RunReport *report);
