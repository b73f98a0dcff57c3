// Bytes as a JPEG's two quantization tables (16-bit values, as a DQT of
// precision 1 holds them): the quality estimate stays within 1 to 100.
#include "host/fxhost/image/parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    unsigned tables[2][64];
    if (size < 128)
        return 0;
    for (int t = 0; t < 2; t++)
        for (int i = 0; i < 64; i++)
            tables[t][i] = (unsigned)data[(128 * t + 2 * i) % size] << 8 |
                           data[(128 * t + 2 * i + 1) % size];
    const int q = JpegQualityOf(tables[0], size >= 256 ? tables[1] : nullptr);
    if (q < 1 || q > 100)
        __builtin_trap();
    unsigned l[64], c[64];
    JpegScaledTables(data[0], l, c);
    return 0;
}
