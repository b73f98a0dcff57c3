// libFuzzer target over the parameter text and the core's rows. The input is
// a parameter text up to the first newline, then a layout byte, a size byte
// pair and pixel bytes (repeated to fill the picture). Every input and output
// row is an allocation of its own exactly as long as the row, so that under
// AddressSanitizer a read or write outside the rectangle faults. Checks that
// the border and every byte past a pixel's colour are copied, and that every
// interior pixel is black, a copy or a brightened copy.
//
//   build/native-fuzz/core_fuzz -max_total_time=3600 engine/core/fuzz/corpus
#include <stdlib.h>
#include <string.h>

#include "engine/core/core.h"
#include "engine/core/rows.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

bool IsBrightened(const core::Engraving &e, const uint8_t *in, const uint8_t *out)
{
    uint8_t px[4];
    memcpy(px, in, e.bytes);
    if (e.model == core::MODEL_GREY)
        core::GreyPixels::Brighten(px, e.tables);
    else if (e.model == core::MODEL_RGB)
        core::RGBPixels::Brighten(px, e.tables);
    else
        core::CMYKPixels::Brighten(px, e.tables);
    return memcmp(px, out, e.bytes) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The parameter text: at most 40 bytes up to a newline, NUL-terminated.
    size_t textLength = 0;
    while (textLength < size && textLength < 40 && data[textLength] != '\n')
        ++textLength;
    char text[41];
    memcpy(text, data, textLength);
    text[textLength] = 0;
    unsigned direction;
    int32_t depth;
    core::ReadParameters(textLength || size ? text : nullptr, &direction, &depth);
    data += textLength + (textLength < size);
    size -= textLength + (textLength < size);
    if (size < 3)
        return 0;

    const core::Model model = (core::Model)(data[0] % 3);
    const int bytes = core::ModelBytes(model);
    const int step = bytes + (data[0] >> 2) % 3;
    const bool sse2 = (data[0] & 0x80) != 0;
    const int width = 1 + data[1] % 200 + (data[2] & 1) * 1000;
    const int height = 1 + (data[2] >> 1) % 12;
    data += 3;
    size -= 3;

    core::Engraving e;
    core::Prepare(&e, direction, depth, model, step, sse2);
    const size_t rowBytes = (size_t)width * step;
    uint8_t *in[13], *out[13];
    for (int y = 0; y < height; ++y) {
        in[y] = (uint8_t *)malloc(rowBytes);
        out[y] = (uint8_t *)malloc(rowBytes);
        for (size_t i = 0; i < rowBytes; ++i)
            in[y][i] = size ? data[(y * rowBytes + i) % size] : (uint8_t)i;
    }
    uint8_t *scratch = (uint8_t *)malloc(3 * (size_t)width);
    core::EngraveRect(e, in, out, width, height, scratch);

    static const uint8_t black[3][4] = {{0}, {0, 0, 0}, {255, 255, 255, 0}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t *s = in[y] + (size_t)x * step, *d = out[y] + (size_t)x * step;
            Check(memcmp(s + bytes, d + bytes, step - bytes) == 0);
            const bool border = y == 0 || y == height - 1 || x == 0 || x == width - 1;
            const bool copied = memcmp(s, d, bytes) == 0;
            Check(copied || (!border && (memcmp(d, black[model], bytes) == 0 ||
                                         IsBrightened(e, s, d))));
        }
    for (int y = 0; y < height; ++y) {
        free(in[y]);
        free(out[y]);
    }
    free(scratch);
    return 0;
}
