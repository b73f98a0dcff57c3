// One reader through its library (FUZZ_READS names it: png, jpeg, tiff, gif,
// bmp), as a run in bands reads a file: twice, in bands of heights drawn from
// the file, each band in frames of its own exactly as large as they must be.
// Both reads give the same pixels, alpha and metadata; neither takes more
// memory or time than the budget allows (harness.h).
//
//   build/native-fuzz/image-fuzz/fuzz_read_tiff -max_total_time=3600 CORPUS...
#include <string.h>

#include "harness.h"

namespace {

// The file's first bytes name the format this target reads.
bool Named(const uint8_t *data, size_t size)
{
    static const struct {
        const char *reads, *bytes;
        size_t length;
    } kSignatures[] = {
        {"png", "\x89PNG\r\n\x1a\n", 8}, {"jpeg", "\xff\xd8\xff", 3}, {"bmp", "BM", 2},
        {"tiff", "II*\0", 4},            {"tiff", "MM\0*", 4},        {"tiff", "II+\0", 4},
        {"tiff", "MM\0+", 4},            {"gif", "GIF87a", 6},        {"gif", "GIF89a", 6},
    };
    for (const auto &s : kSignatures)
        if (!strcmp(s.reads, FUZZ_READS) && size >= s.length && !memcmp(data, s.bytes, s.length))
            return true;
    return false;
}

bool SameImage(const Image &a, const Image &b)
{
    const size_t bytes = a.RowBytes() * a.height;
    return a.width == b.width && a.height == b.height && a.pixelType == b.pixelType &&
           !memcmp(a.pixels.get(), b.pixels.get(), bytes) && !a.alpha == !b.alpha &&
           (!a.alpha || !memcmp(a.alpha.get(), b.alpha.get(), a.Count())) &&
           a.metadata.icc == b.metadata.icc && a.metadata.orientation == b.metadata.orientation &&
           a.metadata.hasResolution == b.metadata.hasResolution &&
           a.metadata.dpiX == b.metadata.dpiX && a.metadata.dpiY == b.metadata.dpiY;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!Named(data, size))
        return 0;
    Budget budget(size);
    Image first, second;
    ImageShape shape;
    if (!ReadInBands(data, size, BandHeights(data, size, 1), &budget, &first, &shape))
        return 0;
    Expect(ReadInBands(data, size, BandHeights(data, size, 2), &budget, &second, &shape),
           "read in other bands, the file fails");
    Expect(SameImage(first, second), "read in other bands, the file gives other pixels");
    return 0;
}
