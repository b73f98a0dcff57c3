// A file as a BMP: its headers, then every row as the host reads them, RLE
// rows the same on every decode.
#include "host/fxhost/image/parsers.h"
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    BmpInfo info;
    std::string why;
    const size_t head = size < kBmpHeadBytes ? size : kBmpHeadBytes;
    if (ParseBmp(data, head, size, &info, &why) != BMP_OK)
        return 0;
    if ((uint64_t)info.width * info.height > (1u << 22))
        return 0;
    std::vector<uint8_t> pixels((size_t)info.width * 3), alpha(info.width);
    if (info.compression == 1 || info.compression == 2) {
        // Decoded twice over different memory: the same indices, skipped pixels included.
        std::vector<uint8_t> indices((size_t)info.width * info.height, 0x5A);
        std::vector<uint8_t> again(indices.size(), 0xA5);
        const bool ok = BmpDecodeRle(info, data + info.rowsAt, (size_t)info.dataBytes,
                                     indices.data(), &why);
        if (ok != BmpDecodeRle(info, data + info.rowsAt, (size_t)info.dataBytes, again.data(),
                               &why) || (ok && indices != again))
            __builtin_trap();
        if (ok)
            for (uint32_t y = 0; y < info.height; y++)
                BmpIndexRow(info, indices.data() + (size_t)y * info.width, pixels.data(),
                            alpha.data());
        return 0;
    }
    for (uint32_t y = 0; y < info.height; y++)
        BmpRow(info, data + info.rowsAt + (size_t)y * info.stride, pixels.data(), alpha.data());
    return 0;
}
