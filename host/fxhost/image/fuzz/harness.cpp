// The fuzz targets' budget and their reading in bands.
#include "harness.h"

#include <sanitizer/allocator_interface.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/reader.h"
#include "host/fxhost/image/writer.h"

namespace {

// A run may hold this much whatever its size, and this many bytes more for
// each pixel and each byte of the file; as much processor time.
const uint64_t kFloorBytes = 96ull << 20;
const uint64_t kBytesPerPixel = 48, kBytesPerByte = 16;
const double kFloorSeconds = 2.0, kSecondsPerUnit = 4e-6;

uint64_t limit = 0;        // the bytes the input may hold; 0 outside an input
size_t base = 0;           // what was held before it
uint64_t inputBytes = 0, inputPixels = 0;
size_t largest = 0, most = 0;   // its largest allocation, and the most it held

double Seconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

void OnMalloc(const volatile void *, size_t size)
{
    if (!limit)
        return;
    const size_t now = __sanitizer_get_current_allocated_bytes();
    largest = size > largest ? size : largest;
    most = now - base > most ? now - base : most;
    if (size > limit || now - base > limit) {
        const uint64_t allowed = limit;
        limit = 0;
        Finding("memory: an allocation of %zu bytes, %zu held, where %llu bytes of file and "
                "%llu pixels allow %llu",
                size, now - base, (unsigned long long)inputBytes,
                (unsigned long long)inputPixels, (unsigned long long)allowed);
    }
}

void OnFree(const volatile void *)
{
}

// Until the header is read the pixels are not known: an opening may take what
// the largest image fuzzed would, and is judged by its pixels once they are.
void SetLimit()
{
    const uint64_t pixels = inputPixels ? inputPixels : kFuzzMaxPixels;
    limit = kFloorBytes + kBytesPerPixel * pixels + kBytesPerByte * inputBytes;
}

}   // namespace

void Finding(const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fprintf(stderr, "==fuzz== finding: %s\n", line);
    __builtin_trap();
}

Budget::Budget(size_t bytes) : start_(Seconds()), bytes_(bytes)
{
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    if (!hooked)
        Finding("the memory budget has no hook into the allocator");
    inputBytes = bytes, inputPixels = 0;
    largest = most = 0;
    base = __sanitizer_get_current_allocated_bytes();
    SetLimit();
}

Budget::~Budget()
{
    limit = 0;
}

void Budget::Pixels(uint64_t pixels)
{
    pixels_ += pixels;
    inputPixels = pixels_;
    SetLimit();
    if (largest > limit || most > limit)
        Finding("memory: an allocation of %zu bytes, %zu held at most, where %llu bytes of file "
                "and %llu pixels allow %llu",
                largest, most, (unsigned long long)bytes_, (unsigned long long)pixels_,
                (unsigned long long)limit);
}

void Budget::Check(const char *what) const
{
    const double spent = Seconds() - start_;
    const double allowed = kFloorSeconds + kSecondsPerUnit * (double)(pixels_ + bytes_);
    if (spent > allowed)
        Finding("time: %s took %.1f s of processor time, where %llu bytes of file and %llu "
                "pixels allow %.1f s",
                what, spent, (unsigned long long)bytes_, (unsigned long long)pixels_, allowed);
}

std::vector<int> BandHeights(const uint8_t *data, size_t size, unsigned salt)
{
    // A few bytes of the file, spread over it, each a height.
    std::vector<int> heights;
    uint32_t h = 2166136261u ^ salt;
    for (size_t i = 0; i < 8; i++) {
        const uint8_t b = size ? data[(i * 131 + salt * 17) % size] : 0;
        h = (h ^ b) * 16777619u;
        heights.push_back(1 + (int)((h >> 8) % 33));
    }
    return heights;
}

bool ReadInBands(const uint8_t *data, size_t size, const std::vector<int> &heights,
                 Budget *budget, Image *image, ImageShape *shape)
{
    MemorySource source(data, size);
    ImageDecoder reader;
    wchar_t why[512];
    wcscpy(why, L"");
    const OutFormat banded = OUT_TIFF;
    const bool opened = reader.Open(&source, &banded, Why{why, 512});
    budget->Check("opening it");
    if (!opened) {
        Expect(why[0] != L'\0', "a file refused without a reason");
        return false;
    }
    *shape = reader.Shape();
    const uint64_t pixels = (uint64_t)shape->width * shape->height;
    if (pixels > kFuzzMaxPixels)
        return false;
    budget->Pixels(pixels);
    if (!ImageAllocate(image, shape->pixelType, shape->width, shape->height, shape->alpha))
        Finding("no memory for an image of %llu pixels", (unsigned long long)pixels);
    const int w = shape->width, h = shape->height;
    const size_t rowBytes = (size_t)w * PixelSize(shape->pixelType);
    size_t k = 0;
    for (int b0 = 0; b0 < h; k++) {
        const int b1 = b0 + heights[k % heights.size()] < h ? b0 + heights[k % heights.size()] : h;
        const int f0 = b0 > 0 ? b0 - 1 : 0, f1 = b1 < h ? b1 + 1 : h;
        Bytes frame = AllocateBytes(rowBytes * (f1 - f0));
        Bytes alpha = AllocateBytes(shape->alpha ? (size_t)w * (f1 - f0) : 0);
        wcscpy(why, L"");
        const bool read = reader.Read(f0, f1 - f0, frame.get(), rowBytes,
                                      shape->alpha ? alpha.get() : nullptr, Why{why, 512});
        budget->Check("reading its rows");
        if (!read) {
            Expect(why[0] != L'\0', "rows refused without a reason");
            return false;
        }
        memcpy(image->Row(b0), frame.get() + rowBytes * (b0 - f0), rowBytes * (b1 - b0));
        if (shape->alpha)
            memcpy(image->alpha.get() + (size_t)w * b0, alpha.get() + (size_t)w * (b0 - f0),
                   (size_t)w * (b1 - b0));
        b0 = b1;
    }
    image->metadata = shape->metadata;
    image->dpiX = shape->dpiX, image->dpiY = shape->dpiY;
    return true;
}
