// The Engrave engine: the pass over a rectangle of the host's frames, and the
// relief kernels and lightness gathers it is made of.
#pragma once

#include "base/records.h"
#include "engine/core/core.h"

// Runs the effect over the record's rectangle: 1 when every row was handled,
// 0 when no reader could be had or the progress callback asked to stop.
int EngravePass(FXEffectInfo *info, EngraveParms *parms);

// A relief kernel: nine lightness values in, four responses out (out1 light,
// out3 shadow; out2 and out4 the horizontal measure alone).
typedef void (*EngraveKernel)(const int *p, int *out1, int *out2, int *out3, int *out4);

// The kernel of a direction control ID; anything outside 210 to 216 gives 217's.
EngraveKernel SelectKernel(UINT32 direction);

// A gather fills the nine lightness values around column offset c (from the
// rectangle's left edge) from the rows above, at and below the pixel.
typedef void (*EngraveGather)(int *p, int c, const BYTE *above, const BYTE *here,
                              const BYTE *below);
using core::GatherGrey;
using core::GatherRGB;
void GatherCMYK(int *p, int c, const BYTE *above, const BYTE *here, const BYTE *below);

// (largest + smallest) / 2 of an RGB pixel's three bytes.
using core::RGBLightness;

// The 256 divisors that brighten a pixel whose largest channel is v.
using core::BuildBrightenTable;

// The threshold for a depth: (25 - depth) * 10, taken over the signed depth.
long long EngraveThreshold(UINT32 depth);

// The clipped single-pixel reader over the source frame.
struct FrameReader {
    int pixelType;
    int currentRow;
    int left, top, right, bottom;
    BYTE outsideColour[OUTSIDE_COLOUR_SIZE];
    BYTE *firstLine;
    CFrame *frame;
};

FrameReader *ReaderCreate(CFrame *frame, int pixelType, RECT rect, const BYTE *outsideColour);
// The same reader in a block with `room` more bytes after it for the pass's own
// use; *roomStart receives where they begin.
FrameReader *ReaderCreateWithRoom(CFrame *frame, int pixelType, RECT rect,
                                  const BYTE *outsideColour, int room, void **roomStart);
int ReaderReadGrey(FrameReader *reader, int x, int y, BYTE *dest);
int ReaderReadRGB(FrameReader *reader, int x, int y, BYTE *dest);
int ReaderReadCMYK(FrameReader *reader, int x, int y, BYTE *dest);
int ReaderFree(FrameReader *reader);

// The callback's report for done of total rows, through the record's progress range.
int ReportProgress(FXEffectInfo *info, int done, int total, int flag);
