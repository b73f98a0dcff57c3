// The bench: the effect's speed on a synthetic photograph or a file.
#pragma once

#include "host/fxhost/run/bands.h"
#include "host/fxhost/image/image.h"

struct BenchOptions {
    int pixelType = PT_RGB;           // -1: the input's own type
    int width = 0, height = 0;
    const wchar_t *input = nullptr;   // null: the synthetic photograph, or noise
    const wchar_t *inputGiven = nullptr;
    bool noise = false;               // random noise instead of the synthetic photograph
    bool scaleInput = false;          // the input is scaled to width x height first
    int repeat = 0;
    RunSettings run;                  // the text and frames; threads above 1: timed on one and on these
};
int Bench(const Plugin &plugin, const BenchOptions &options);
// The synthetic photograph: smooth shading, texture and hard edges, the same
// every time for a size.
int MakeSyntheticPhoto(Image *image, int width, int height);
