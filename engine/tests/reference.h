// Test pictures, an effect record over two frames and a plain restatement of
// the effect, pixel by pixel over a frame's rows, against which the engine's
// tests and engine_bench --verify check the pass bit for bit.
#pragma once

#include "engine/engrave.h"
#include "engine/core/tests/pictures.h"
#include "tqvfrm40.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

// ---- images ----

// The test pictures' hash, the one the native core's tests draw with.
inline unsigned Hash(unsigned x, unsigned y, unsigned seed)
{
    return pictures::Mix(x, y, seed);
}

inline BYTE ClampByte(int v)
{
    return (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Writes one pixel of the layout from an RGB colour.
inline void StoreColour(BYTE *px, int type, int r, int g, int b)
{
    if (type == PIXEL_RGB) {
        px[0] = ClampByte(r);
        px[1] = ClampByte(g);
        px[2] = ClampByte(b);
    } else if (type == PIXEL_CMYK) {
        int c = 255 - ClampByte(r), m = 255 - ClampByte(g), y = 255 - ClampByte(b);
        int k = std::min(c, std::min(m, y)) / 2;     // some of the common ink goes to K
        px[0] = (BYTE)(c - k);
        px[1] = (BYTE)(m - k);
        px[2] = (BYTE)(y - k);
        px[3] = (BYTE)k;
    } else {
        px[0] = ClampByte((r * 77 + g * 150 + b * 29) >> 8);
    }
}

// Smooth gradients, fine texture and a few shapes with hard edges, all scaled to
// the frame so that every size shows the same picture.
inline void FillPhoto(CFrame *frame, int type)
{
    const int w = frame->Width(), h = frame->Height(), bytes = frame->PixelSize();
    const double pi = 3.14159265358979;
    std::vector<int> sx(w), sy(h);
    for (int x = 0; x < w; ++x)
        sx[x] = (int)(55 * sin(2 * pi * x / w * 1.7) + 20 * sin(2 * pi * x / w * 5.3));
    for (int y = 0; y < h; ++y)
        sy[y] = (int)(50 * cos(2 * pi * y / h * 1.3) + 15 * sin(2 * pi * y / h * 4.1));
    struct Shape {
        double cx, cy, r;     // circle centre and radius, in frame widths
        int dr, dg, db;       // colour shift inside
    } const shapes[] = {
        {0.30, 0.40, 0.12, 70, 40, -30}, {0.70, 0.55, 0.18, -80, -60, -20},
        {0.55, 0.20, 0.06, 90, 90, 90},  {0.15, 0.80, 0.09, -40, 60, 80},
    };
    for (int y = 0; y < h; ++y) {
        BYTE *row = frame->Row(y);
        for (int x = 0; x < w; ++x) {
            int base = 128 + sx[x] + sy[y];
            int r = base + 20, g = base, b = base - 25;
            for (const Shape &s : shapes) {
                double dx = (double)x / w - s.cx, dy = (double)y / w - s.cy * h / w;
                if (dx * dx + dy * dy < s.r * s.r) {
                    r += s.dr;
                    g += s.dg;
                    b += s.db;
                }
            }
            // Bars of a window frame: long straight edges.
            if ((x * 9 / w) % 3 == 1 && (y * 7 / h) % 2 == 0 && (x * 90 / w) % 10 < 2) {
                r -= 90;
                g -= 90;
                b -= 90;
            }
            unsigned n = Hash(x, y, 7);
            int t = (int)(n & 15) - 8;     // fine grain
            if (y > h * 13 / 20)           // foliage: coarse, strong texture in the lower part
                t += (int)(Hash(x / 2, y / 2, 3) % 97) - 48;
            StoreColour(row + (size_t)x * bytes, type, r + t, g + t + ((int)(n >> 8 & 3) - 1),
                        b + t);
        }
    }
}

inline void FillNoise(CFrame *frame, int seed)
{
    const int w = frame->Width(), h = frame->Height(), bytes = frame->PixelSize();
    for (int y = 0; y < h; ++y) {
        BYTE *row = frame->Row(y);
        for (int i = 0; i < w * bytes; i += 4) {
            unsigned v = Hash(i, y, seed);
            for (int k = 0; k < 4 && i + k < w * bytes; ++k)
                row[i + k] = (BYTE)(v >> (8 * k));
        }
    }
}

// ---- a plain restatement of the effect ----

inline void ReferenceBrighten(BYTE *px, int type, const int *table)
{
    if (type == PIXEL_RGB) {
        int d = table[std::max(px[0], std::max(px[1], px[2]))];
        for (int i = 0; i < 3; ++i)
            px[i] = (BYTE)(px[i] * 250 / d);
    } else if (type == PIXEL_CMYK) {
        int m = 0;
        for (int i = 0; i < 4; ++i)
            m = std::max(m, 255 - px[i]);
        int d = table[m];
        for (int i = 0; i < 4; ++i)
            px[i] = (BYTE)(255 - (255 - px[i]) * 250 / d);
    } else {
        px[0] = (BYTE)(px[0] * 250 / table[px[0]]);
    }
}

// How many interior pixels turned black, were brightened and were copied.
struct Counts {
    long long black, bright, copied;
};

// The destination rows of the rectangle as the effect defines them; pixels off
// the rectangle are left as they are. A destination that is the source is
// written in place, each pixel before the neighbourhoods that follow it.
inline Counts ReferencePass(CFrame *src, CFrame *dest, int type, const RECT &r,
                            const EngraveParms &parms)
{
    Counts n = {0, 0, 0};
    const int bytes = src->PixelSize();
    EngraveKernel kernel = SelectKernel(parms.direction);
    long long threshold = EngraveThreshold(parms.depth);
    int table[256];
    BuildBrightenTable(table);
    EngraveGather gather = type == PIXEL_RGB ? GatherRGB : type == PIXEL_CMYK ? GatherCMYK
                                                                              : GatherGrey;
    static const BYTE black[3][4] = {{0}, {0, 0, 0}, {255, 255, 255, 0}};
    const BYTE *blackPx = black[type == PIXEL_RGB ? 1 : type == PIXEL_CMYK ? 2 : 0];
    for (int y = r.top; y <= r.bottom; ++y) {
        const BYTE *s = src->Row(y);
        BYTE *d = dest->Row(y);
        const BYTE *lines[3] = {nullptr, nullptr, nullptr};
        if (y != r.top && y != r.bottom)
            for (int k = 0; k < 3; ++k)
                lines[k] = src->Row(y - 1 + k) + (size_t)r.left * bytes;
        for (int x = r.left; x <= r.right; ++x) {
            const BYTE *sp = s + (size_t)x * bytes;
            BYTE *dp = d + (size_t)x * bytes;
            if (y == r.top || y == r.bottom || x == r.left || x == r.right) {
                memmove(dp, sp, bytes);
                continue;
            }
            int p[9], o1, o2, o3, o4;
            gather(p, x - r.left, lines[0], lines[1], lines[2]);
            kernel(p, &o1, &o2, &o3, &o4);
            if (o3 > threshold) {
                memcpy(dp, blackPx, bytes);
                ++n.black;
            } else {
                memmove(dp, sp, bytes);
                if (o1 > 50) {
                    ReferenceBrighten(dp, type, table);
                    ++n.bright;
                } else {
                    ++n.copied;
                }
            }
        }
    }
    return n;
}

// ---- running and comparing ----

inline int __cdecl NoProgress(int, int, int)
{
    return 0;
}

// A record for a pass over the rectangle r from src into dest, without
// progress reports, with an outside colour that no pass may show.
inline void SetUpInfo(FXEffectInfo &info, CFrame *src, CFrame *dest, int type, const RECT &r,
                      EngraveParms *parms)
{
    memset(&info, 0, sizeof info);
    info.progress = NoProgress;
    info.source = src;
    info.destination = dest;
    info.pixelType = type;
    info.left = r.left;
    info.top = r.top;
    info.right = r.right;
    info.bottom = r.bottom;
    info.parms = parms;
    memset(info.outsideColour, 0x77, sizeof info.outsideColour);
}

// What a destination holds before a pass, so that pixels it does not write show.
inline void Scribble(CFrame *frame)
{
    const int n = frame->Width() * frame->PixelSize();
    for (int y = 0; y < frame->Height(); ++y)
        memset(frame->Row(y), 0xEE, n);
}

// 1 when the two frames hold the same pixels; otherwise 0, with the first pixel
// that differs in *x and *y.
inline int SameFrames(CFrame *a, CFrame *b, int *x, int *y)
{
    const int bytes = a->PixelSize();
    for (*y = 0; *y < a->Height(); ++*y) {
        const BYTE *ra = a->Row(*y), *rb = b->Row(*y);
        if (memcmp(ra, rb, (size_t)a->Width() * bytes))
            for (*x = 0; *x < a->Width(); ++*x)
                if (memcmp(ra + (size_t)*x * bytes, rb + (size_t)*x * bytes, bytes))
                    return 0;
    }
    return 1;
}
