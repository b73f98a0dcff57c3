// What the image layer's portable tests and its fuzz seeds make: a profile
// whose header libpng and libjpeg take, and a picture whose pixels and alpha
// are a function of place.
#pragma once

#include <string.h>
#include <vector>

#include "host/fxhost/image/image.h"

// 'size' bytes (at least the header's 132) of the colour space ("RGB ",
// "GRAY", "CMYK", ...): a display profile over XYZ, no tags, then 'body'
// repeated (or a pattern).
inline std::vector<BYTE> TestProfile(const char *space, size_t size, const BYTE *body = nullptr,
                                     size_t bodySize = 0)
{
    std::vector<BYTE> p(size < 132 ? 132 : size, 0);
    const uint32_t fields[][2] = {{0, (uint32_t)p.size()}, {8, 0x02100000}, {68, 0x0000F6D6},
                                  {72, 0x00010000}, {76, 0x0000D32D}};
    for (const auto &f : fields)
        for (int i = 0; i < 4; i++)
            p[f[0] + i] = (BYTE)(f[1] >> (24 - 8 * i));
    memcpy(&p[12], "mntr", 4);
    memcpy(&p[16], space, 4);
    memcpy(&p[20], "XYZ ", 4);
    memcpy(&p[36], "acsp", 4);
    for (size_t i = 132; i < p.size(); i++)
        p[i] = bodySize ? body[(i - 132) % bodySize] : (BYTE)(i * 7);
    return p;
}

// A picture of the type, without metadata; empty without memory.
inline Image TestPicture(int type, int width, int height, bool alpha)
{
    Image image;
    if (!ImageAllocate(&image, type, width, height, alpha))
        return image;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            BYTE *p = image.Row(y) + (size_t)x * image.pixelSize;
            for (int c = 0; c < image.pixelSize; c++)
                p[c] = (BYTE)(x * (3 + c) + y * (5 - c) + ((x ^ y) & 7) * 9);
            if (alpha)
                image.alpha[(size_t)y * width + x] = (BYTE)(x * 11 + y * 3);
        }
    return image;
}
