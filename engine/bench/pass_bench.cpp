// Times EngravePass in this process on unchecked frames, next to a plain memcpy of
// the same bytes, so figures from different machines compare by their ratio.
//
//   engine_bench [--verify] [--reps N] [--type T] [--size WxH] [--image photo|noise]
//
// Each run prints: type, size, image, median Mpx/s of the pass, median Mpx/s of the
// copy and their ratio. --verify checks the output of every timed run against the
// plain per-pixel restatement of the effect that the engine's tests check it
// against over every direction, many depths and rectangles.
#include "engine/tests/reference.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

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
            int x, y;
            if (!SameFrames(dest, want, &x, &y)) {
                printf("MISMATCH at (%d,%d)\n", x, y);
                ok = 0;
            } else {
                printf("    verified; interior: %.1f%% black, %.1f%% brightened, %.1f%% copied\n",
                       100 * n.black / all, 100 * n.bright / all, 100 * n.copied / all);
            }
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
