// The cases that the native core and the DLL both engrave and hash, one line
// each: every model, every direction and a range of depths, on pictures whose
// widths cross the rows' blocks. Both sides print the same lines when they
// give the same bytes.
#pragma once

#include <stdio.h>

#include "engine/core/tests/pictures.h"

namespace hashes {

const char *const kModels[] = {"grey", "rgb", "cmyk"};
const int kModelBytes[] = {1, 3, 4};
const int kDepths[] = {1, 4, 8, 11, 14, 17, 20, 22, 25, 26};
const int kWidths[] = {3, 35, 1100};
const int kHeight = 21;

inline uint32_t Seed(int model, int width)
{
    return (uint32_t)(model * 1000 + width);
}

// Byte k of pixel (x, y) of a case's picture.
inline uint8_t Byte(int model, int width, int x, int y, int k)
{
    return pictures::Sample(x, y, k, Seed(model, width));
}

inline void PrintLine(int model, int width, int direction, int depth, uint64_t hash)
{
    printf("%s %dx%d direction %d depth %d %016llx\n", kModels[model], width, kHeight, direction,
           depth, (unsigned long long)hash);
}

} // namespace hashes
