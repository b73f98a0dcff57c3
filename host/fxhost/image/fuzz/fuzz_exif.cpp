// A block as EXIF: IFD0's orientation and resolution, and the fraction of any value.
#include "host/fxhost/image/parsers.h"
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ExifFields fields;
    ParseExif(data, size, &fields);
    if (fields.hasResolution && (!fields.xDen || !fields.yDen || !fields.xNum || !fields.yNum))
        __builtin_trap();
    if (size >= 9) {
        double value;
        memcpy(&value, data, 8);
        uint32_t num, den;
        if (FractionOf(value, data[8] & 1, &num, &den) && !den)
            __builtin_trap();
    }
    return 0;
}
