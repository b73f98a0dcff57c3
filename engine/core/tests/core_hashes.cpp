// Prints the hash of the core's output for every case of hash_cases.h, each
// case run at its model's own step and again with an alpha byte riding along;
// fails when the two differ in a colour byte or the alpha byte changed.
#include <string.h>

#include <vector>

#include "engine/core/core.h"
#include "engine/core/tests/hash_cases.h"

namespace {

const core::Model kCoreModels[] = {core::MODEL_GREY, core::MODEL_RGB, core::MODEL_CMYK};

// The hash of the colour bytes of the result at one step; 0 with *bad set
// when a byte past the colour changed.
uint64_t Run(int model, int width, int direction, int depth, int step, bool *bad)
{
    const int bytes = hashes::kModelBytes[model], h = hashes::kHeight;
    std::vector<std::vector<uint8_t> > in(h), out(h);
    std::vector<const uint8_t *> inRows(h);
    std::vector<uint8_t *> outRows(h);
    for (int y = 0; y < h; ++y) {
        in[y].resize((size_t)width * step);
        out[y].assign((size_t)width * step, 0);
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < bytes; ++k)
                in[y][(size_t)x * step + k] = hashes::Byte(model, width, x, y, k);
            for (int k = bytes; k < step; ++k)
                in[y][(size_t)x * step + k] = (uint8_t)(x * 13 + y);
        }
        inRows[y] = in[y].data();
        outRows[y] = out[y].data();
    }
    core::Engraving e;
    core::Prepare(&e, (unsigned)direction, depth, kCoreModels[model], step, core::HasSSE2());
    std::vector<uint8_t> scratch(3 * (size_t)width);
    core::EngraveRect(e, inRows.data(), outRows.data(), width, h, scratch.data());
    uint64_t hash = pictures::kFnvStart;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t *px = &out[y][(size_t)x * step];
            hash = pictures::Fnv(hash, px, bytes);
            if (memcmp(px + bytes, &in[y][(size_t)x * step + bytes], step - bytes))
                *bad = true;
        }
    return hash;
}

} // namespace

int main()
{
    bool bad = false;
    for (int model = 0; model < 3; ++model)
        for (int width : hashes::kWidths)
            for (int direction = 0; direction < 8; ++direction)
                for (int depth : hashes::kDepths) {
                    const int bytes = hashes::kModelBytes[model];
                    uint64_t own = Run(model, width, direction, depth, bytes, &bad);
                    uint64_t alpha = Run(model, width, direction, depth, bytes + 1, &bad);
                    if (alpha != own) {
                        fprintf(stderr, "%s width %d direction %d depth %d: with alpha %016llx\n",
                                hashes::kModels[model], width, direction, depth,
                                (unsigned long long)alpha);
                        bad = true;
                    }
                    hashes::PrintLine(model, width, direction, depth, own);
                }
    if (bad)
        fprintf(stderr, "core_hashes: an alpha byte changed or changed the result\n");
    return bad ? 1 : 0;
}
