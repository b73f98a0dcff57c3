// The benchmark: FXApplyEffect timed in this process over a synthetic
// photograph, random noise or a file, beside a plain copy of the same bytes.
#include "host/fxhost/cli/bench.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/progress.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/convert.h"
#include "host/fxhost/image/imagefile.h"
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/cli/settings.h"
#include "tqvfrm40.h"
#include <psapi.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <algorithm>
#include <vector>

// A small deterministic generator, the same on every machine.
static unsigned NextRandom(unsigned *state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

// Smooth light falling across the picture, a few hard-edged shapes, and a
// fine texture on top: the mix of flat, soft and sharp areas a photograph has.
int MakeSyntheticPhoto(Image *image, int width, int height)
{
    if (!ImageAllocate(image, PT_RGB, width, height, false))
        return 0;
    unsigned seed = 12345;
    for (int y = 0; y < height; y++) {
        BYTE *row = image->Row(y);
        for (int x = 0; x < width; x++) {
            int fx = (int)((long long)x * 1024 / width), fy = (int)((long long)y * 1024 / height);
            int r = 40 + fx * 150 / 1024 + fy * 40 / 1024;
            int g = 60 + fy * 120 / 1024;
            int b = 180 - fx * 100 / 1024;
            // A disc and a bar with hard edges.
            int dx = fx - 600, dy = fy - 420;
            if (dx * dx + dy * dy < 160 * 160) {
                r = 230 - dy / 4;
                g = 200 - dy / 4;
                b = 90;
            }
            if (fx > 150 && fx < 260 && fy > 300 && fy < 900) {
                r = 35;
                g = 30;
                b = 28;
            }
            int grain = (int)(NextRandom(&seed) % 17) - 8;
            BYTE *px = row + 3 * x;
            px[0] = (BYTE)std::min(255, std::max(0, r + grain));
            px[1] = (BYTE)std::min(255, std::max(0, g + grain));
            px[2] = (BYTE)std::min(255, std::max(0, b + grain));
        }
    }
    return 1;
}

static int MakeNoise(Image *image, int width, int height)
{
    if (!ImageAllocate(image, PT_RGB, width, height, false))
        return 0;
    unsigned seed = 777;
    size_t n = (size_t)width * height * 3;
    BYTE *pixels = image->pixels.get();
    for (size_t i = 0; i < n; i++)
        pixels[i] = (BYTE)NextRandom(&seed);
    return 1;
}

static double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Committed memory of the process now, or its peak so far.
static SIZE_T CommittedNow(bool peak)
{
    PROCESS_MEMORY_COUNTERS memory;
    memset(&memory, 0, sizeof memory);
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    return peak ? memory.PeakPagefileUsage : memory.PagefileUsage;
}

// The image the bench runs on, with the name its line shows; an exit status.
static int BenchImage(const BenchOptions &options, Image *image, const wchar_t **what)
{
    wchar_t why[512];
    if (options.input) {
        if (!LoadImageFile(options.input, image, why, 512)) {
            Fail(L"%ls: %ls", options.inputGiven, why);
            return EXIT_USAGE;
        }
        const wchar_t *slash = wcsrchr(options.input, L'\\');
        *what = slash ? slash + 1 : options.input;
        if (!options.scaleInput ||
            (image->width == options.width && image->height == options.height) ||
            ScaleImage(*image, options.width, options.height, image))
            return EXIT_OK;
    } else if (options.noise ? MakeNoise(image, options.width, options.height)
                             : MakeSyntheticPhoto(image, options.width, options.height)) {
        *what = options.noise ? L"noise" : L"synthetic";
        return EXIT_OK;
    }
    Fail(L"--size %dx%d: no memory for an image of that size", options.width, options.height);
    return EXIT_USAGE;
}

struct Timings {
    std::vector<double> effect, copy;
};

// A warm-up run, then each repetition timed on its own beside a plain copy of
// the same bytes from frame to frame, row by row, as the effect moves them.
static RunResult TimeRuns(const Plugin &plugin, const EffectRun &run, const Frames &frames,
                          const Image &image, int repeat, int threads, Timings *timings,
                          wchar_t *why)
{
    double seconds;
    RunResult result = RunEffectThreaded(plugin, run, frames, threads, &seconds, why, 512);
    for (int i = 0; result == RUN_OK && i < repeat; i++) {
        result = RunEffectThreaded(plugin, run, frames, threads, &seconds, why, 512);
        timings->effect.push_back(seconds);
        double start = Now();
        for (int y = 0; y < image.height; y++)
            memcpy(frames.destination->Row(y), frames.source->Row(y), image.RowBytes());
        timings->copy.push_back(Now() - start);
    }
    return result;
}

// A checksum of the destination's pixels, to show that threads change no byte.
static unsigned DestinationSum(const Frames &frames, const Image &image)
{
    unsigned sum = 2166136261u;
    for (int y = 0; y < image.height; y++) {
        const BYTE *row = frames.destination->Row(y);
        for (size_t i = 0; i < image.RowBytes(); i++)
            sum = (sum ^ row[i]) * 16777619u;
    }
    return sum;
}

static double EffectRate(const Image &image, const Timings &timings)
{
    return (double)image.width * image.height / 1e6 / Median(timings.effect);
}

static void PrintFigures(const Image &image, const wchar_t *what, const Timings &timings,
                         int repeat, SIZE_T memory)
{
    const size_t bytes = image.Count() * image.pixelSize;
    double mpx = (double)image.width * image.height / 1e6;
    double effectRate = mpx / Median(timings.effect);
    double copyRate = timings.copy.empty() ? 0 : mpx / Median(timings.copy);
    double frameMb = 2.0 * bytes / 1048576.0, imageMb = bytes / 1048576.0;
    Out(L"%-4ls %5dx%-5d %-10ls %8.1f Mpx/s   plain copy %8.1f Mpx/s   ratio %.3f   "
        L"median of %d   peak memory +%.0f MiB (frames %.0f + image %.0f)\n",
        PixelTypeWord(image.pixelType), image.width, image.height, what, effectRate, copyRate,
        copyRate > 0 ? effectRate / copyRate : 0.0, repeat, memory / 1048576.0, frameMb,
        imageMb);
}

int Bench(const Plugin &plugin, const BenchOptions &options)
{
    // What the process held before the image: the peak is shown above it.
    const SIZE_T atStart = CommittedNow(false);
    Image image;
    const wchar_t *what;
    int status = BenchImage(options, &image, &what);
    if (status)
        return status;
    int type = options.pixelType >= 0 ? options.pixelType : image.pixelType;
    if (!ConvertImage(&image, type)) {
        Fail(L"bench: no memory to convert the image");
        return EXIT_USAGE;
    }
    Frames frames;
    if (!MakeFrames(image, options.run.frameFlags, &frames)) {
        Fail(L"bench: no memory for the frames of a %dx%d image", image.width, image.height);
        return EXIT_USAGE;
    }
    EffectRun run = WholeImageRun(image, options.run.ParmsText());
    // Ctrl+C stops the runs.
    ConsoleFrontEnd front(false);
    run.progress.front = &front;
    Timings timings;
    wchar_t why[512];
    if (TimeRuns(plugin, run, frames, image, options.repeat, 1, &timings, why) != RUN_OK) {
        Fail(L"bench: %ls", why);
        return EXIT_REFUSED;
    }
    PrintFigures(image, what, timings, options.repeat, CommittedNow(true) - atStart);
    if (options.run.threads <= 1)
        return EXIT_OK;
    // The same runs on the threads, and whether they leave the same bytes.
    double seconds;
    RunEffectThreaded(plugin, run, frames, 1, &seconds, why, 512);
    const unsigned single = DestinationSum(frames, image);
    Timings threaded;
    if (TimeRuns(plugin, run, frames, image, options.repeat, options.run.threads, &threaded, why) !=
        RUN_OK) {
        Fail(L"bench: %ls", why);
        return EXIT_REFUSED;
    }
    for (int y = 0; y < image.height; y++)
        memcpy(frames.destination->Row(y), frames.source->Row(y), image.RowBytes());
    RunEffectThreaded(plugin, run, frames, options.run.threads, &seconds, why, 512);
    const bool same = DestinationSum(frames, image) == single;
    const double one = EffectRate(image, timings), many = EffectRate(image, threaded);
    Out(L"%-4ls %5dx%-5d %-10ls %8.1f Mpx/s on %d threads   %.2f times one thread   %ls\n",
        PixelTypeWord(image.pixelType), image.width, image.height, what, many, options.run.threads,
        many / one, same ? L"the same bytes" : L"DIFFERENT BYTES");
    return same ? EXIT_OK : EXIT_REFUSED;
}
