// Times EngravePass in this process on unchecked frames, next to a plain memcpy of
// the same bytes, so figures from different machines compare by their ratio.
//
//   engine_bench [--verify] [--reps N] [--type T] [--size WxH] [--image photo|noise]
//
// Each run prints: type, size, image, median Mpx/s of the pass, median Mpx/s of the
// copy and their ratio. --verify first checks the pass against a plain per-pixel
// restatement of the effect over many directions, depths and rectangles, and then
// checks the output of every timed run the same way.
#include "engine/engrave.h"
#include "tqvfrm40.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

// ---- images ----

unsigned Hash(unsigned x, unsigned y, unsigned seed)
{
    unsigned h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

BYTE ClampByte(int v)
{
    return (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Writes one pixel of the layout from an RGB colour.
void StoreColour(BYTE *px, int type, int r, int g, int b)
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
void FillPhoto(CFrame *frame, int type)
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

void FillNoise(CFrame *frame, int seed)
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

// ---- a plain restatement of the effect, for --verify ----

void ReferenceBrighten(BYTE *px, int type, const int *table)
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

// The destination rows of the rectangle as the effect defines them; pixels off
// the rectangle are left as they are.
struct Counts {
    long long black, bright, copied;
};

Counts ReferencePass(CFrame *src, CFrame *dest, int type, const RECT &r, const EngraveParms &parms)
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
        for (int x = r.left; x <= r.right; ++x) {
            const BYTE *sp = s + (size_t)x * bytes;
            BYTE *dp = d + (size_t)x * bytes;
            if (y == r.top || y == r.bottom || x == r.left || x == r.right) {
                memcpy(dp, sp, bytes);
                continue;
            }
            const BYTE *lines[3];
            for (int k = 0; k < 3; ++k)
                lines[k] = src->Row(y - 1 + k) + (size_t)r.left * bytes;
            int p[9], o1, o2, o3, o4;
            gather(p, x - r.left, lines[0], lines[1], lines[2]);
            kernel(p, &o1, &o2, &o3, &o4);
            if (o3 > threshold) {
                memcpy(dp, blackPx, bytes);
                ++n.black;
            } else {
                memcpy(dp, sp, bytes);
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

int __cdecl NoProgress(int, int, int)
{
    return 0;
}

void SetUpInfo(FXEffectInfo &info, CFrame *src, CFrame *dest, int type, const RECT &r,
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

void Scribble(CFrame *frame)
{
    const int n = frame->Width() * frame->PixelSize();
    for (int y = 0; y < frame->Height(); ++y)
        memset(frame->Row(y), 0xEE, n);
}

// 1 when the destination rows match, else reports the first differing pixel.
int SameFrames(CFrame *a, CFrame *b, const char *what)
{
    const int bytes = a->PixelSize();
    for (int y = 0; y < a->Height(); ++y) {
        const BYTE *ra = a->Row(y), *rb = b->Row(y);
        if (!memcmp(ra, rb, (size_t)a->Width() * bytes))
            continue;
        for (int x = 0; x < a->Width(); ++x)
            if (memcmp(ra + x * bytes, rb + x * bytes, bytes)) {
                printf("MISMATCH %s at (%d,%d)\n", what, x, y);
                return 0;
            }
    }
    return 1;
}

// One pass over a fresh destination, checked against the restatement.
int VerifyOne(CFrame *src, int type, const RECT &r, UINT32 direction, UINT32 depth,
              const char *image)
{
    const int w = src->Width(), h = src->Height();
    CFrame *got = CFrame::Create(type, w, h);
    CFrame *want = CFrame::Create(type, w, h);
    if (!got || !want) {
        printf("no memory for %dx%d\n", w, h);
        return 0;
    }
    Scribble(got);
    Scribble(want);
    EngraveParms parms = {direction, depth};
    FXEffectInfo info;
    SetUpInfo(info, src, got, type, r, &parms);
    int ok = EngravePass(&info, &parms) == 1;
    ReferencePass(src, want, type, r, parms);
    char what[160];
    snprintf(what, sizeof what, "type %d %dx%d %s rect (%ld,%ld)-(%ld,%ld) direction %u depth %d",
             type, w, h, image, r.left, r.top, r.right, r.bottom, direction, (int)depth);
    if (!ok)
        printf("FAILED %s: pass returned 0\n", what);
    ok = ok && SameFrames(got, want, what);
    CFrame::Destroy(got);
    CFrame::Destroy(want);
    return ok;
}

// Directions, depths, layouts and rectangles, narrow and wide, whole and inside.
int VerifyMatrix()
{
    const int types[] = {PIXEL_GREY, PIXEL_GREY_2, PIXEL_RGB, PIXEL_CMYK};
    const UINT32 directions[] = {210, 211, 212, 213, 214, 215, 216, 217, 209, 0};
    const UINT32 depths[] = {1, 11, 18, 25, 26, 0, 0xFFFFFFFFu};
    const struct {
        int w, h;
    } sizes[] = {{61, 23}, {3, 3}, {4, 5}, {17, 4}, {1030, 5}, {4100, 4}, {8197, 4},
                 {16389, 4}};
    int failures = 0, runs = 0;
    for (const auto &s : sizes)
        for (int type : types)
            for (int image = 0; image < 2; ++image) {
                CFrame *src = CFrame::Create(type, s.w, s.h);
                if (!src)
                    return 0;
                if (image)
                    FillNoise(src, type + s.w);
                else
                    FillPhoto(src, type);
                RECT rects[] = {{0, 0, s.w - 1, s.h - 1}, {1, 1, s.w - 2, s.h - 1},
                                {2, 0, s.w - 1, s.h - 2}};
                int nrects = s.w > 4 && s.h > 3 ? 3 : 1;
                for (int k = 0; k < nrects; ++k)
                    for (UINT32 dir : directions)
                        for (UINT32 depth : depths) {
                            if (s.w > 100 && depth != 11 && depth != 25)
                                continue;     // wide frames: the row machinery, not every depth
                            ++runs;
                            if (!VerifyOne(src, type, rects[k], dir, depth,
                                           image ? "noise" : "photo") && ++failures > 5)
                                return 0;
                        }
                CFrame::Destroy(src);
            }
    printf("verify: %d passes, %d mismatches\n", runs, failures);
    return failures == 0;
}

// ---- timing ----

double Seconds()
{
    static LARGE_INTEGER freq;
    if (!freq.QuadPart)
        QueryPerformanceFrequency(&freq);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart / freq.QuadPart;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Options {
    int verify = 0;
    int reps = 0;         // 0: by size
    int type = -1;
    int width = 0, height = 0;
    int image = -1;       // 0 photo, 1 noise
};

int Run(const Options &o, int type, int w, int h, int image)
{
    CFrame *src = CFrame::Create(type, w, h);
    CFrame *dest = CFrame::Create(type, w, h);
    if (!src || !dest) {
        printf("type %d %dx%d: no memory\n", type, w, h);
        CFrame::Destroy(src);
        CFrame::Destroy(dest);
        return 0;
    }
    if (image)
        FillNoise(src, 99);
    else
        FillPhoto(src, type);
    Scribble(dest);

    EngraveParms parms = {ENGRAVE_DEFAULT_DIRECTION, ENGRAVE_DEFAULT_DEPTH};
    RECT r = {0, 0, w - 1, h - 1};
    FXEffectInfo info;
    SetUpInfo(info, src, dest, type, r, &parms);

    const double mpx = (double)w * h / 1e6;
    const size_t rowBytes = (size_t)w * src->PixelSize();
    int reps = o.reps ? o.reps : mpx < 2 ? 21 : mpx < 20 ? 9 : 5;
    std::vector<double> pass, copy;
    int ok = 1;
    for (int i = -1; i < reps; ++i) {     // the first round warms up
        double t0 = Seconds();
        ok &= EngravePass(&info, &parms);
        double t1 = Seconds();
        for (int y = 0; y < h; ++y)
            memcpy(dest->Row(y), src->Row(y), rowBytes);
        double t2 = Seconds();
        if (i >= 0) {
            pass.push_back(mpx / (t1 - t0));
            copy.push_back(mpx / (t2 - t1));
        }
    }
    double p = Median(pass), c = Median(copy);
    printf("type %d  %5dx%-5d  %-5s  pass %8.1f Mpx/s  memcpy %8.1f Mpx/s  ratio %.3f%s\n", type,
           w, h, image ? "noise" : "photo", p, c, p / c, ok ? "" : "  (pass returned 0)");
    fflush(stdout);
    if (o.verify) {
        CFrame *want = CFrame::Create(type, w, h);
        if (want) {
            EngravePass(&info, &parms);
            Scribble(want);
            Counts n = ReferencePass(src, want, type, r, parms);
            double all = (double)(n.black + n.bright + n.copied);
            if (!SameFrames(dest, want, "timed run"))
                ok = 0;
            else
                printf("    verified; interior: %.1f%% black, %.1f%% brightened, %.1f%% copied\n",
                       100 * n.black / all, 100 * n.bright / all, 100 * n.copied / all);
            CFrame::Destroy(want);
        }
    }
    CFrame::Destroy(src);
    CFrame::Destroy(dest);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : "";
        if (!strcmp(a, "--verify")) {
            o.verify = 1;
        } else if (!strcmp(a, "--reps")) {
            o.reps = atoi(v), ++i;
        } else if (!strcmp(a, "--type")) {
            o.type = atoi(v), ++i;
        } else if (!strcmp(a, "--size")) {
            if (sscanf(v, "%dx%d", &o.width, &o.height) != 2)
                o.width = o.height = 0;
            ++i;
        } else if (!strcmp(a, "--image")) {
            o.image = !strcmp(v, "noise"), ++i;
        } else {
            printf("usage: engine_bench [--verify] [--reps N] [--type T] [--size WxH] "
                   "[--image photo|noise]\n");
            return 2;
        }
    }
    int ok = 1;
    if (o.verify && !VerifyMatrix())
        ok = 0;
    const int types[] = {PIXEL_GREY, PIXEL_RGB, PIXEL_CMYK};
    const struct {
        int w, h;
    } sizes[] = {{1000, 750}, {4000, 3000}, {8000, 6000}};
    for (const auto &s : sizes) {
        if (o.width && (s.w != o.width || s.h != o.height))
            continue;
        for (int type : types) {
            if (o.type >= 0 && type != o.type)
                continue;
            for (int image = 0; image < 2; ++image)
                if (o.image < 0 || o.image == image)
                    ok &= Run(o, type, s.w, s.h, image);
        }
    }
    if (o.width && o.width != 1000 && o.width != 4000 && o.width != 8000) {
        for (int type : types)
            if (o.type < 0 || type == o.type)
                for (int image = 0; image < 2; ++image)
                    if (o.image < 0 || o.image == image)
                        ok &= Run(o, type, o.width, o.height, image);
    }
    return ok ? 0 : 1;
}
