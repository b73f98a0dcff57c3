// What the image layer's fuzz targets share: a budget of memory and time in
// proportion to an input's pixels and bytes, the bands a run reads in (their
// heights drawn from the input), and the image read through them.
//
//   Budget budget(size);           memory and time for the bytes alone
//   budget.Opening();              what an opening takes, judged by ...
//   budget.Pixels(pixels);         ... the pixels its header states
//   budget.Check("what");          a finding when the time is spent
//   ReadInBands(data, size, heights, &image, &shape)   the rows as a run reads them
//
// A finding stops the run (__builtin_trap) with one line on stderr saying
// what was spent against what was allowed.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <vector>

#include "host/fxhost/image/image.h"
#include "host/fxhost/image/metadata.h"

// Images past this many pixels are not fuzzed (the host takes them; a fuzz
// run wants many small inputs a second).
constexpr uint64_t kFuzzMaxPixels = 1u << 22;

// The memory and the processor time one input may take: a floor, and a fixed
// multiple of its bytes and (once known) its pixels. Memory is checked at
// every allocation, the processor time of the input's thread at each Check.
class Budget {
public:
    explicit Budget(size_t bytes);
    ~Budget();
    // Until Pixels, allocations are only counted: a header may state an
    // image of any size, and what its opening takes is judged by that.
    void Opening();
    void Pixels(uint64_t pixels);
    void Check(const char *what) const;

private:
    double start_;
    uint64_t bytes_, pixels_ = 0;
};

// Band heights drawn from the input: 1 to 33 rows, a different run of them
// for each 'salt'.
std::vector<int> BandHeights(const uint8_t *data, size_t size, unsigned salt);

// The file read as a run in bands reads it: each band [b0, b1) into frames of
// its own holding one row more above and below, every frame an allocation of
// exactly its size, the kept rows gathered into 'image'. False when the file
// is refused or a read fails (the reason must then be set), or the image is
// past kFuzzMaxPixels.
bool ReadInBands(const uint8_t *data, size_t size, const std::vector<int> &heights,
                 Budget *budget, Image *image, ImageShape *shape);

// A finding, told on stderr.
[[noreturn]] void Finding(const char *format, ...);
inline void Expect(bool ok, const char *what)
{
    if (!ok)
        Finding("%s", what);
}
