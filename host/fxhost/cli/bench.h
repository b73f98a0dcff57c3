// The bench: the effect's speed on a synthetic photograph or a file.
#pragma once

#include "host/fxhost/run/plugin.h"
#include "host/fxhost/image/image.h"

struct BenchOptions {
    int pixelType;        // -1: the input's own type
    int width, height;
    const wchar_t *input; // null: the synthetic photograph, or noise
    const wchar_t *inputGiven;
    bool noise;           // random noise instead of the synthetic photograph
    bool scaleInput;      // the input is scaled to width x height first
    int repeat;
    const char *parmsText;
    unsigned frameFlags;
    int threads;          // above 1: timed on one thread and on these
};
int Bench(const Plugin &plugin, const BenchOptions &options);
// The synthetic photograph: smooth shading, texture and hard edges, the same
// every time for a size.
int MakeSyntheticPhoto(Image *image, int width, int height);
