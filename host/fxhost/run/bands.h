// A run in bands: the input read a band of rows at a time into each band's
// frames, engraved and written as its rows come (imagefile.h), so that an
// image too large to hold whole goes through in the memory of a few bands.
#pragma once

#include "host/fxhost/image/imagefile.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/run/plugin.h"

struct BandedRun {
    const wchar_t *in, *inGiven;      // the input's Windows path, and as given
    const wchar_t *out, *outGiven;
    OutFormat format;
    int mode;                         // a pixel type to convert to, or -1
    const char *parmsText;
    bool rect;                        // rectEdges (left, top, right, bottom) apply
    int rectEdges[4];
    unsigned frameFlags;
    int threads;                      // as EffectThreads takes it: 0 decides by size
    bool bar;                         // a progress bar on stderr
    int bandRows;                     // rows a band, or 0: about kBandBytes a frame
    int quality;                      // a JPEG OUT's quality, or 0: IN's own, else 92
};

// What a run in bands did, for the success line and --timings.
struct BandedResult {
    ImageShape shape;                 // as engraved (after --mode)
    double readSeconds, effectSeconds, writeSeconds;
};

// Engraves IN into OUT in bands: an exit status, with any failure told on
// stderr under the given names. The result is bit for bit that of one call
// over the whole image.
int EngraveInBands(const Plugin &plugin, const BandedRun &run, BandedResult *result);
