// Prints the hash of EngravePass's output, over the host's frames, for every
// case of the core's hash_cases.h: the lines the native core_hashes prints
// when both give the same bytes.
#include <string.h>

#include "engine/core/tests/hash_cases.h"
#include "engine/tests/reference.h"

int main()
{
    const int types[] = {PIXEL_GREY, PIXEL_RGB, PIXEL_CMYK};
    for (int model = 0; model < 3; ++model)
        for (int width : hashes::kWidths) {
            const int h = hashes::kHeight, bytes = hashes::kModelBytes[model];
            CFrame *src = CFrame::Create(types[model], width, h);
            CFrame *dest = CFrame::Create(types[model], width, h);
            if (!src || !dest)
                return 1;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < width; ++x)
                    for (int k = 0; k < bytes; ++k)
                        src->Row(y)[(size_t)x * bytes + k] = hashes::Byte(model, width, x, y, k);
            for (int direction = 0; direction < 8; ++direction)
                for (int depth : hashes::kDepths) {
                    EngraveParms parms = {(UINT32)(IDC_DIR_UPPER_LEFT + direction), (UINT32)depth};
                    FXEffectInfo info;
                    RECT rect = {0, 0, width - 1, h - 1};
                    SetUpInfo(info, src, dest, types[model], rect, &parms);
                    if (EngravePass(&info, &parms) != 1)
                        return 1;
                    uint64_t hash = pictures::kFnvStart;
                    for (int y = 0; y < h; ++y)
                        hash = pictures::Fnv(hash, dest->Row(y), (size_t)width * bytes);
                    hashes::PrintLine(model, width, direction, depth, hash);
                }
            CFrame::Destroy(src);
            CFrame::Destroy(dest);
        }
    return 0;
}
