// The fuzz targets' budget and their reading in bands.
#include "harness.h"

#include <sanitizer/allocator_interface.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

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
    // The thread's own: the decoders run on it, and the encoders' threads
    // would count each other's waits under the sanitizers.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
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

void SetLimit()
{
    limit = kFloorBytes + kBytesPerPixel * inputPixels + kBytesPerByte * inputBytes;
}

uint32_t Get(const uint8_t *p, int bytes, bool big)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v |= (uint32_t)p[i] << (big ? 8 * (bytes - 1 - i) : 8 * i);
    return v;
}

// The pixels a file's header states, read here without its library, so that
// an image too large to fuzz is passed over before a library holds its rows;
// 0 where it is not found.
uint64_t StatedPixels(const uint8_t *d, size_t size)
{
    if (size >= 24 && !memcmp(d, "\x89PNG", 4))
        return (uint64_t)Get(d + 16, 4, true) * Get(d + 20, 4, true);
    if (size >= 10 && !memcmp(d, "GIF8", 4))
        return (uint64_t)Get(d + 6, 2, false) * Get(d + 8, 2, false);
    if (size >= 26 && d[0] == 'B' && d[1] == 'M')
        return (uint64_t)Get(d + 18, 4, false) * (Get(d + 22, 4, false) & 0x7FFFFFFF);
    if (size >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
        // The first frame header among the markers.
        for (size_t at = 2; at + 9 <= size;) {
            if (d[at] != 0xFF) {
                at++;
                continue;
            }
            const uint8_t m = d[at + 1];
            if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
                return (uint64_t)Get(d + at + 5, 2, true) * Get(d + at + 7, 2, true);
            at += m == 0xFF || m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)
                      ? (m == 0xFF ? 1 : 2)
                      : 2 + Get(d + at + 2, 2, true);
        }
        return 0;
    }
    if (size >= 8 && (!memcmp(d, "II*", 4) || !memcmp(d, "MM\0*", 4))) {
        // The first directory's width and length, classic TIFF only.
        const bool big = d[0] == 'M';
        const uint32_t ifd = Get(d + 4, 4, big);
        if (ifd > size || size - ifd < 2)
            return 0;
        const uint32_t count = Get(d + ifd, 2, big);
        uint64_t width = 0, length = 0;
        for (uint32_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= size; i++) {
            const uint8_t *e = d + ifd + 2 + 12 * i;
            const uint32_t tag = Get(e, 2, big), type = Get(e + 2, 2, big);
            const uint32_t value = type == 3 ? Get(e + 8, 2, big) : Get(e + 8, 4, big);
            if (tag == 256)
                width = value;
            if (tag == 257)
                length = value;
        }
        return width * length;
    }
    return 0;
}

}   // namespace

void Finding(const char *format, ...)
{
    // Disarmed first: libFuzzer allocates while it writes the input out.
    limit = 0;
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

void Budget::Opening()
{
    limit = UINT64_MAX;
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
    if (StatedPixels(data, size) > kFuzzMaxPixels)
        return false;
    MemorySource source(data, size);
    ImageDecoder reader;
    wchar_t why[512];
    wcscpy(why, L"");
    const OutFormat banded = OUT_TIFF;
    budget->Opening();
    const bool opened = reader.Open(&source, &banded, Why{why, 512});
    const uint64_t pixels = (uint64_t)reader.Header().width * reader.Header().height;
    budget->Pixels(pixels);
    budget->Check("opening it");
    if (!opened) {
        // "cannot be read" alone is what the reader says when a decoder gave no reason.
        Expect(why[0] != L'\0' && wcscmp(why, L"cannot be read") != 0,
               "a file refused without a reason");
        return false;
    }
    *shape = reader.Shape();
    if ((uint64_t)shape->width * shape->height > kFuzzMaxPixels)
        return false;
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
        // Each read's frames start filled with a byte of their own, so that
        // a row a decoder leaves unwritten gives other pixels every time.
        memset(frame.get(), heights[0] * 37, rowBytes * (f1 - f0));
        memset(alpha.get(), heights[0] * 37, shape->alpha ? (size_t)w * (f1 - f0) : 1);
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
