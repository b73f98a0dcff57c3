// The Engrave pass's own pieces, shared by its files: the state of a pass, and
// the pixel-layout and direction tables it takes every routine from.
#pragma once

#include "engine/core/core.h"
#include "engine/engrave.h"

namespace engine {

using core::BrightenScale;
using core::BrightenTables;
using core::BuildBrightenTables;

struct Pass;

// Writes the pixels of one interior row from its three source lines.
typedef void (*RowProc)(const Pass &pass, int row, const BYTE *const lines[3], BYTE *out,
                        int step);

typedef int (*PixelRead)(FrameReader *reader, int x, int y, BYTE *dest);

typedef void (*PixelBrighten)(BYTE *pixel, const BrightenTables &tables);

// Everything the pass takes from one pixel layout.
struct PixelLayout {
    int bytes;                  // bytes of one pixel
    int step;                   // output step in interior rows; 0: the destination's pixel size
    UINT32 black;               // the black pixel's bytes in memory order
    core::Model model;
    EngraveGather gather;
    PixelRead read;
    PixelBrighten brighten;
    RowProc fastRow;
};

// The layout of a pixel type; null for the types that the effect leaves alone.
const PixelLayout *LayoutOf(int pixelType);

struct Pass {
    FXEffectInfo *info;
    const PixelLayout *layout;  // null for the pixel types that the effect leaves alone
    core::Engraving core;       // kernel, decision, lightness, threshold and tables
    FrameReader *reader;
    int left, top, right, bottom;
    int width, height;

    RowProc rowProc;            // chosen once per pass
    mutable core::LightnessRows lightness;
};

// The host's own lightness of each CMYK pixel, through CMYKtoL.
void LightnessCMYKHost(BYTE *lit, const BYTE *line, int count, int step);

// Which row loops a pass runs: the fast ones with or without SSE2, or the
// pixel-by-pixel one. EngravePass takes the fast ones, with SSE2 where the
// processor has it; a pass in place always goes pixel by pixel.
enum PassRows { ROWS_SSE2, ROWS_PLAIN, ROWS_PIXELS };
bool HasSSE2();
int EngravePassWith(FXEffectInfo *info, EngraveParms *parms, PassRows rows);

} // namespace engine
