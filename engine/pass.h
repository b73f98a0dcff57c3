// The Engrave pass's own pieces, shared by its files: the state of a pass, and
// the pixel-layout and direction tables it takes every routine from.
#pragma once

#include "engine/engrave.h"

namespace engine {

enum { LIGHT_LIMIT = 50 };

inline int Larger(int a, int b)
{
    return a > b ? a : b;
}

inline int Smaller(int a, int b)
{
    return a < b ? a : b;
}

struct Pass;

// Writes the pixels of one interior row from its three source lines.
typedef void (*RowProc)(const Pass &pass, int row, const BYTE *const lines[3], BYTE *out,
                        int step);

// Decides `count` interior pixels from column c on, from the three lightness
// rows, sixteen to a group: bit j of keep[g] is set when pixel 16 g + j is not
// black, the same bit of bright[g] when it is brightened. Bits past count stay clear.
typedef void (*ClassifyProc)(const BYTE *const lit[3], int c, int count, int limit,
                             unsigned short *keep, unsigned short *bright);

// Works out the lightness of `count` pixels of a source line.
typedef void (*LightnessProc)(BYTE *lit, const BYTE *line, int count);

typedef int (*PixelRead)(FrameReader *reader, int x, int y, BYTE *dest);

// What brightening takes: grey[v] is v * 250 / d and b * scale[m] >> 16 is
// b * 250 / d for every byte b, where d is the divisor of v or m.
struct BrightenTables {
    BYTE grey[256];
    int scale[256];
};

typedef void (*PixelBrighten)(BYTE *pixel, const BrightenTables &tables);

// Everything the pass takes from one pixel layout; [0] without SSE2, [1] with.
struct PixelLayout {
    int bytes;                  // bytes of one pixel
    int step;                   // output step in interior rows; 0: the destination's pixel size
    UINT32 black;               // the black pixel's bytes in memory order
    EngraveGather gather;
    PixelRead read;
    PixelBrighten brighten;
    LightnessProc lightness[2]; // null where the lines hold the lightness themselves
    RowProc fastRow;
};

// The layout of a pixel type; null for the types that the effect leaves alone.
const PixelLayout *LayoutOf(int pixelType);

// Everything the pass takes from one lighting direction; [0] without SSE2, [1] with.
struct Direction {
    EngraveKernel kernel;
    ClassifyProc classify[2];
};

// The direction of a control ID; anything outside 210 to 216 gives 217's.
const Direction &DirectionOf(UINT32 direction);

// Lightness rows kept from one row to the next, each tagged with its source row,
// so that every source pixel's lightness is worked out once per pass.
struct LightnessRows {
    BYTE *rows[3];
    int source[3];
    bool held[3];
};

struct Pass {
    FXEffectInfo *info;
    const PixelLayout *layout;  // null for the pixel types that the effect leaves alone
    EngraveKernel kernel;
    long long threshold;
    BrightenTables tables;
    FrameReader *reader;
    int left, top, right, bottom;
    int width, height;

    RowProc rowProc;            // chosen once per pass, as are the two below
    ClassifyProc classify;
    LightnessProc lightnessRow; // null when the row loop reads its lines' own values
    int shadowLimit;            // a measure above it gives a clamped shadow above the threshold
    mutable LightnessRows lightness;
};

// The lightness rows of the source rows above, at and below `row`.
void LightnessOf(const Pass &pass, int row, const BYTE *const lines[3], const BYTE *lit[3]);
void LightnessRGBPlain(BYTE *lit, const BYTE *line, int count);
void LightnessRGBSSE2(BYTE *lit, const BYTE *line, int count);
void LightnessCMYK(BYTE *lit, const BYTE *line, int count);

// The multiplier that stands for dividing by d, and the tables made from the
// brighten divisors.
int BrightenScale(int d);
void BuildBrightenTables(BrightenTables *tables);

// Which row loops a pass runs: the fast ones with or without SSE2, or the
// pixel-by-pixel one. EngravePass takes the fast ones, with SSE2 where the
// processor has it; a pass in place always goes pixel by pixel.
enum PassRows { ROWS_SSE2, ROWS_PLAIN, ROWS_PIXELS };
bool HasSSE2();
int EngravePassWith(FXEffectInfo *info, EngraveParms *parms, PassRows rows);

} // namespace engine
