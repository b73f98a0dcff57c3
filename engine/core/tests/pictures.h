// Test pictures for the core's native tests, its fuzz corpus and the hashes
// that compare it with the DLL: deterministic bytes from a hash of the pixel's
// place, smooth enough in part that every decision occurs.
#pragma once

#include <stdint.h>
#include <stddef.h>

namespace pictures {

inline uint32_t Mix(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Byte k of pixel (x, y): a gradient with coarse blocks of contrast and fine
// grain, so that flat, black, brightened and copied pixels all occur.
inline uint8_t Sample(int x, int y, int k, uint32_t seed)
{
    int v = (x * 7 + y * 5) % 256;
    if (((x / 6) + (y / 5)) % 3 == 0)
        v = 255 - v;
    if (Mix((uint32_t)x / 4, (uint32_t)y / 4, seed + 1) % 5 == 0)
        v = (int)(Mix((uint32_t)x, (uint32_t)y, seed) & 255);
    v += (int)(Mix((uint32_t)x, (uint32_t)y, seed + 7 * (uint32_t)k) % 31) - 15;
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// FNV-1a over bytes, continued from h.
inline uint64_t Fnv(uint64_t h, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

const uint64_t kFnvStart = 0xCBF29CE484222325ull;

} // namespace pictures
