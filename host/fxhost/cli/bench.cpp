// The benchmark: FXApplyEffect timed in this process over a synthetic
// photograph or random noise held whole, or a file run through Engrave() in
// bands as IN OUT runs it, beside a plain copy of the same bytes.
#include "host/fxhost/cli/bench.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/progress.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/convert.h"
#include "host/fxhost/files/files.h"
#include "host/fxhost/image/writer.h"
#include "host/fxhost/files/stream.h"
#include "host/fxhost/run/bands.h"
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

// The image the bench makes, with the name its line shows; an exit status.
static int BenchImage(const BenchOptions &options, Image *image, const wchar_t **what)
{
    if (options.noise ? MakeNoise(image, options.width, options.height)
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

// The run's figures: the effect beside the plain copy, and the memory above
// the start with what it was for ("frames 69 + image 34").
static void PrintFigures(int pixelType, int width, int height, const wchar_t *what,
                         const Timings &timings, int repeat, SIZE_T memory, const wchar_t *held)
{
    double mpx = (double)width * height / 1e6;
    double effectRate = mpx / Median(timings.effect);
    double copyRate = timings.copy.empty() ? 0 : mpx / Median(timings.copy);
    Out(L"%-4ls %5dx%-5d %-10ls %8.1f Mpx/s   plain copy %8.1f Mpx/s   ratio %.3f   "
        L"median of %d   peak memory +%.0f MiB (%ls)\n",
        PixelTypeWord(pixelType), width, height, what, effectRate, copyRate,
        copyRate > 0 ? effectRate / copyRate : 0.0, repeat, memory / 1048576.0, held);
}

static void PrintThreads(int pixelType, int width, int height, const wchar_t *what, double one,
                         double many, int threads, bool same)
{
    Out(L"%-4ls %5dx%-5d %-10ls %8.1f Mpx/s on %d threads   %.2f times one thread   %ls\n",
        PixelTypeWord(pixelType), width, height, what, many, threads, many / one,
        same ? L"the same bytes" : L"DIFFERENT BYTES");
}

// The bench's files in the temporary folder, gone with it.
struct BenchFiles {
    std::wstring scaled, one, many;
    BenchFiles()
    {
        wchar_t folder[MAX_PATH], base[MAX_PATH + 64];
        GetTempPathW(MAX_PATH, folder);
        _snwprintf(base, MAX_PATH + 64, L"%lsfxhost-bench-%lu-", folder,
                   (unsigned long)GetCurrentProcessId());
        base[MAX_PATH + 63] = L'\0';
        scaled = std::wstring(base) + L"in.tif";
        one = std::wstring(base) + L"one.tif";
        many = std::wstring(base) + L"many.tif";
    }
    ~BenchFiles()
    {
        DeleteFileW(scaled.c_str());
        DeleteFileW(one.c_str());
        DeleteFileW(many.c_str());
    }
};

static FileHandle Opened(const std::wstring &path)
{
    wchar_t why[512];
    HANDLE file = OpenForReading(path.c_str(), why, 512);
    return FileHandle(file == INVALID_HANDLE_VALUE ? NULL : file);
}

// Whether two files hold the same bytes.
static bool SameFile(const std::wstring &a, const std::wstring &b)
{
    FileHandle fa = Opened(a), fb = Opened(b);
    if (!fa || !fb)
        return false;
    std::vector<char> x(1 << 20), y(1 << 20);
    for (;;) {
        DWORD nx = 0, ny = 0;
        if (!ReadFile(fa.get(), x.data(), (DWORD)x.size(), &nx, NULL) ||
            !ReadFile(fb.get(), y.data(), (DWORD)y.size(), &ny, NULL) || nx != ny ||
            memcmp(x.data(), y.data(), nx) != 0)
            return false;
        if (nx == 0)
            return true;
    }
}

// --size scales --input first: the scaled image goes to a TIFF of its own,
// which the runs read as they would any file. The path to run on; null after
// saying why.
static const wchar_t *BenchInput(const BenchOptions &options, const BenchFiles &files)
{
    if (!options.scaleInput)
        return options.input;
    Image image;
    wchar_t why[512];
    if (!LoadImageFile(options.input, &image, why, 512)) {
        Fail(L"%ls: %ls", options.inputGiven, why);
        return nullptr;
    }
    if ((image.width != options.width || image.height != options.height) &&
        !ScaleImage(image, options.width, options.height, &image)) {
        Fail(L"--size %dx%d: no memory for an image of that size", options.width, options.height);
        return nullptr;
    }
    if (!SaveImageFile(files.scaled.c_str(), OUT_TIFF, image, why, 512)) {
        Fail(L"bench: %ls", why);
        return nullptr;
    }
    return files.scaled.c_str();
}

// The console's front end that also notes the memory once the first band's
// frames are held: the runs' peak, apart from what scaling the input took.
class MemoryWatch : public ConsoleFrontEnd {
public:
    MemoryWatch() : ConsoleFrontEnd(false) {}
    void Reached(const wchar_t *phase) override
    {
        peak = std::max(peak, CommittedNow(false));
        ConsoleFrontEnd::Reached(phase);
    }
    SIZE_T peak = 0;
};

// Engrave() from IN into OUT: a warm-up, then each repetition's effect
// seconds, each beside a plain copy of the same rows through one band's
// memory; 0, or the status after saying why.
static int TimeFileRuns(const Plugin &plugin, const RunSettings &settings, const RunJob &job,
                        int repeat, Timings *timings, RunReport *report, SIZE_T *peak)
{
    MemoryWatch front;   // Ctrl+C stops the runs
    Bytes from, to;      // one band's rows, for the plain copy
    for (int i = 0; i <= repeat; i++) {
        int status = Engrave(plugin, settings, job, front, report);
        if (status) {
            TellFailure(*report);
            return status;
        }
        if (i == 0)
            continue;
        timings->effect.push_back(report->effectSeconds);
        const ImageShape &shape = report->shape;
        const size_t rowBytes = (size_t)shape.width * PixelSize(shape.pixelType);
        const size_t bandBytes = rowBytes * (size_t)(report->bandRows + 2);
        if (!from) {
            from = AllocateBytes(bandBytes);
            to = AllocateBytes(bandBytes);
            if (!from || !to)
                return Fail(L"bench: no memory for a band's rows"), EXIT_USAGE;
            memset(from.get(), 0, bandBytes);
            memset(to.get(), 0, bandBytes);
        }
        double start = Now();
        for (int y = 0; y < shape.height; y++) {
            const size_t at = (size_t)(y % report->bandRows) * rowBytes;
            memcpy(to.get() + at, from.get() + at, rowBytes);
        }
        timings->copy.push_back(Now() - start);
    }
    *peak = std::max(front.peak, CommittedNow(false));
    return 0;
}

// --input as IN OUT runs it: read, engraved and written in bands by Engrave(),
// the figure the effect's own seconds, the memory the bands'.
static int BenchFile(const Plugin &plugin, const BenchOptions &options)
{
    BenchFiles files;
    const wchar_t *in = BenchInput(options, files);
    if (!in)
        return EXIT_USAGE;
    const SIZE_T atStart = CommittedNow(false);
    const wchar_t *slash = wcsrchr(options.input, L'\\');
    const wchar_t *what = slash ? slash + 1 : options.input;
    RunSettings s = options.run;
    s.mode = options.pixelType;
    s.threads = 1;
    const RunJob one = {in, options.inputGiven, files.one.c_str(), files.one.c_str()};
    Timings timings;
    RunReport report;
    SIZE_T peak;
    int status = TimeFileRuns(plugin, s, one, options.repeat, &timings, &report, &peak);
    if (status)
        return status;
    const ImageShape shape = report.shape;
    const double frames = 2.0 * shape.width * PixelSize(shape.pixelType) * (report.bandRows + 2);
    wchar_t held[64];
    _snwprintf(held, 64, L"bands of %d rows: frames %.0f", report.bandRows, frames / 1048576.0);
    held[63] = L'\0';
    PrintFigures(shape.pixelType, shape.width, shape.height, what, timings, options.repeat,
                 peak - atStart, held);
    if (options.run.threads <= 1)
        return EXIT_OK;
    // The same runs on the threads, and whether they write the same bytes.
    s.threads = options.run.threads;
    const RunJob many = {in, options.inputGiven, files.many.c_str(), files.many.c_str()};
    Timings threaded;
    if ((status = TimeFileRuns(plugin, s, many, options.repeat, &threaded, &report, &peak)) != 0)
        return status;
    const bool same = SameFile(files.one, files.many);
    PrintThreads(shape.pixelType, shape.width, shape.height, what,
                 shape.width * (double)shape.height / 1e6 / Median(timings.effect),
                 shape.width * (double)shape.height / 1e6 / Median(threaded.effect),
                 options.run.threads, same);
    return same ? EXIT_OK : EXIT_REFUSED;
}

int Bench(const Plugin &plugin, const BenchOptions &options)
{
    if (options.input)
        return BenchFile(plugin, options);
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
    const size_t bytes = image.Count() * image.pixelSize;
    wchar_t held[64];
    _snwprintf(held, 64, L"frames %.0f + image %.0f", 2.0 * bytes / 1048576.0, bytes / 1048576.0);
    held[63] = L'\0';
    PrintFigures(image.pixelType, image.width, image.height, what, timings, options.repeat,
                 CommittedNow(true) - atStart, held);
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
    PrintThreads(image.pixelType, image.width, image.height, what, EffectRate(image, timings),
                 EffectRate(image, threaded), options.run.threads, same);
    return same ? EXIT_OK : EXIT_REFUSED;
}
