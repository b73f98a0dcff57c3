// The Engrave effect's arithmetic with no host types: the relief kernels, the
// lightness of each pixel layout, the threshold, the brighten tables and the
// rows. It works on a rectangle given as rows: the rows above, at and below a
// row in, one row out, each pointing at the rectangle's left column.
//
//   pixels  := 1 (grey), 3 (R, G, B) or 4 (C, M, Y, K) bytes, `step` bytes apart;
//              any bytes after them within the step (an alpha byte) ride along
//   row     := width pixels; the first and last are copied, the others decided
//   decided := black | brightened copy | plain copy, from the pixel's 3 by 3
//              lightness and the direction's kernel
//   rect    := its first and last row copied, every other row engraved from
//              the rows above, at and below it; nothing outside it is read
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "engine/core/engrave_c.h"

namespace core {

enum { LIGHT_LIMIT = 50 };

enum Model { MODEL_GREY, MODEL_RGB, MODEL_CMYK };

// The direction indexes 0 to 7 in the command line's order, and the defaults.
enum { DIRECTION_UPPER_LEFT, DIRECTION_UP, DIRECTION_UPPER_RIGHT, DIRECTION_LEFT,
       DIRECTION_RIGHT, DIRECTION_LOWER_LEFT, DIRECTION_DOWN, DIRECTION_LOWER_RIGHT };
enum { DEFAULT_DIRECTION = DIRECTION_UPPER_RIGHT, DEFAULT_DEPTH = 11 };

// The parameter text, two decimal numbers "direction-index depth", as the
// plug-in reads it in a single-byte code page; a null text gives the defaults,
// a missing number 0.
void ReadParameters(const char *text, unsigned *direction, int32_t *depth);

// The colour bytes of one pixel of a model: 1, 3 or 4.
int ModelBytes(Model model);

// A relief kernel: nine lightness values in, four responses out (out1 light,
// out3 shadow; out2 and out4 the horizontal measure alone).
typedef void (*Kernel)(const int *p, int *out1, int *out2, int *out3, int *out4);

// Decides `count` interior pixels from column c on, from the three lightness
// rows, sixteen to a group: bit j of keep[g] is set when pixel 16 g + j is not
// black, the same bit of bright[g] when it is brightened. Bits past count stay clear.
typedef void (*ClassifyProc)(const uint8_t *const lit[3], int c, int count, int limit,
                             uint16_t *keep, uint16_t *bright);

// Works out the lightness of `count` pixels of a line whose pixels lie `step` bytes apart.
typedef void (*LightnessProc)(uint8_t *lit, const uint8_t *line, int count, int step);

// The kernel and the two decisions of the eight directions, 0 upper left to 7
// lower right in the command line's order; any index past 7 gives 7's.
Kernel KernelOf(unsigned index);
ClassifyProc ClassifyOf(unsigned index, bool sse2);

// The threshold of a depth: (25 - depth) * 10, over the signed depth.
long long Threshold(int32_t depth);

// The measure that stands for "clamped shadow above the threshold".
int ShadowLimit(long long threshold);

// The 256 divisors that brighten a pixel whose largest channel is v.
void BuildBrightenTable(int table[256]);

// What brightening takes: grey[v] is v * 250 / d and b * scale[m] >> 16 is
// b * 250 / d for every byte b, where d is the divisor of v or m.
struct BrightenTables {
    uint8_t grey[256];
    int scale[256];
};
int BrightenScale(int d);
void BuildBrightenTables(BrightenTables *tables);

// Lightness: (largest + smallest) >> 1 for RGB; CMYK as our frame library
// weighs it (the ink that leaves most and least light, each under K).
int RGBLightness(const uint8_t *rgb);
uint8_t CMYKLightness(const uint8_t *cmyk);
void LightnessGrey(uint8_t *lit, const uint8_t *line, int count, int step);
void LightnessRGBPlain(uint8_t *lit, const uint8_t *line, int count, int step);
void LightnessRGBSSE2(uint8_t *lit, const uint8_t *line, int count, int step);   // any step; SSE2 at 3
void LightnessCMYK(uint8_t *lit, const uint8_t *line, int count, int step);

// The gathers of the nine lightness values around column offset c; grey and RGB
// lines at their own pixel size.
void GatherGrey(int *p, int c, const uint8_t *above, const uint8_t *here, const uint8_t *below);
void GatherRGB(int *p, int c, const uint8_t *above, const uint8_t *here, const uint8_t *below);

// Whether this processor runs SSE2 (always on x86-64).
bool HasSSE2();

// Everything a pass decides once: built by Prepare from the direction index,
// the depth and the layout.
struct Engraving {
    Model model;
    int bytes;                  // colour bytes of a pixel
    int step;                   // bytes from one pixel to the next, in and out
    Kernel kernel;
    ClassifyProc classify;
    LightnessProc lightness;    // null for grey at step 1: its lines are their own lightness
    long long threshold;
    int shadowLimit;
    BrightenTables tables;
};

// direction: 0 to 7 (past 7 counts as 7); depth as given, not clamped; step at
// least the model's bytes. cmykLightness, when not null, stands in for the
// core's own CMYK lightness row. The brighten tables are built anew, or copied
// from `tables` when given (SharedTables: built once).
void Prepare(Engraving *e, unsigned direction, int32_t depth, Model model, int step, bool sse2,
             LightnessProc cmykLightness = nullptr, const BrightenTables *tables = nullptr);
const BrightenTables &SharedTables();

// Lightness rows kept from one row to the next, each tagged with its source row,
// so that every source pixel's lightness is worked out once. rows[] point at
// the caller's storage of `width` bytes each.
struct LightnessRows {
    uint8_t *rows[3];
    int source[3];
    bool held[3];
};
void ForgetLightness(LightnessRows *kept);

// The lightness rows of the source rows row - 1, row and row + 1, from their
// lines (grey lines at step 1 are their own lightness).
void LightnessOf(const Engraving &e, LightnessRows *kept, int row, const uint8_t *const lines[3],
                 int width, const uint8_t *lit[3]);

// One interior row of `width` pixels: out gets the row `lines[1]` with its
// first and last pixel and every byte past a pixel's colour copied, and each
// other pixel decided. `lit` are the lightness rows of lines (LightnessOf).
void EngraveRow(const Engraving &e, const uint8_t *const lines[3], const uint8_t *const lit[3],
                uint8_t *out, int width);

// Pixels from to from + count - 1 of that row (within 0 to width - 1), as
// EngraveRow writes them, at out.
void EngraveRowPart(const Engraving &e, const uint8_t *const lines[3],
                    const uint8_t *const lit[3], int width, int from, int count, uint8_t *out);

// A first or last row: copied.
void CopyRow(const Engraving &e, const uint8_t *line, uint8_t *out, int width);

// A whole rectangle of width x height pixels whose rows lie at in[y] and
// out[y]: the first and last row copied, every other one engraved. scratch
// holds 3 * width bytes (not needed for grey at step 1).
void EngraveRect(const Engraving &e, const uint8_t *const *in, uint8_t *const *out, int width,
                 int height, uint8_t *scratch);

// The region (outX, outY, outWidth x outHeight) of the rectangle `rect` as
// engraving the whole rectangle writes it, from a plane holding the pixel
// (inX, inY) at `in` that covers the region grown by one and cut to the
// rectangle; see engrave_region in engrave_c.h. 0 when no memory could be had.
int EngraveRegion(const Engraving &e, const EngraveBounds &rect, const uint8_t *in,
                  ptrdiff_t inStride, int inX, int inY, uint8_t *out, ptrdiff_t outStride,
                  int outX, int outY, int outWidth, int outHeight);

} // namespace core
