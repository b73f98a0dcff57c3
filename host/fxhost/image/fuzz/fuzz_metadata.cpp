// What the writers carry beyond the pixels, drawn from the input: an ICC
// profile of any size (to 20 MB) and colour space, an orientation, a
// resolution in any unit, on a small image of any type, written by each
// writer in bands and read back. A profile comes back whole or not at all
// (TIFF always whole; a JPEG holds at most 255 segments of 65519 bytes), the
// orientation and the resolution as written.
//
//   input := flags, orientation, unit, x num, x den, y num, y den (4 bytes
//            each), profile size (3 bytes), then bytes for the profile and pixels
//
//   build/native-fuzz/image-fuzz/fuzz_metadata -max_total_time=3600 CORPUS...
#include <math.h>
#include <string.h>
#include <vector>

#include "harness.h"
#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/decoder.h"
#include "host/fxhost/image/writer.h"
#include "host/fxhost/image/tests/pictures.h"

namespace {

const size_t kHead = 3 + 16 + 3;
const size_t kJpegProfileBytes = 255 * 65519;

uint32_t BE32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kHead)
        return 0;
    const uint8_t flags = data[0];
    const int types[] = {PT_GREY, PT_RGB, PT_CMYK, PT_RGB};
    const int type = types[flags & 3];
    const bool alpha = (flags & 4) && type != PT_CMYK;
    const uint8_t *body = data + kHead;
    const size_t bodySize = size - kHead;
    const uint32_t declared = (uint32_t)data[19] << 16 | data[20] << 8 | data[21];
    // Most profiles are small; one in eight lies about a JPEG's most, 255
    // segments of 65519 bytes, or past it to 20 MB.
    const size_t profileSize = (flags & 0x38) != 0x38 ? declared % 65536
                               : (declared & 1) ? kJpegProfileBytes - 65536 + declared % 131072
                                                : declared % (20u << 20);

    Image image;
    const int width = 1 + (bodySize ? body[0] % 9 : 0), height = 1 + (flags >> 4) % 6;
    if (!ImageAllocate(&image, type, width, height, alpha))
        return 0;
    for (size_t i = 0; i < image.RowBytes() * height; i++)
        image.pixels[i] = bodySize ? body[(i * 7) % bodySize] : (BYTE)i;
    if (alpha)
        memset(image.alpha.get(), 0x80, image.Count());
    Metadata &m = image.metadata;
    // The colour space: the image's, another one, or none at all.
    const char *spaces[] = {"GRAY", "RGB ", "CMYK", "Lab "};
    const int space = (flags >> 6) == 0 ? (type == PT_GREY ? 0 : type == PT_RGB ? 1 : 2)
                                        : (flags >> 6);
    if (profileSize)
        m.icc = TestProfile(spaces[space], profileSize, body, bodySize);
    m.orientation = data[1] % 9;
    const ResolutionUnit units[] = {RES_NONE, RES_INCH, RES_CM, RES_METRE};
    SetResolution(&m, units[data[2] % 4], BE32(data + 3), BE32(data + 7), BE32(data + 11),
                  BE32(data + 15));
    image.dpiX = m.hasResolution ? m.dpiX : 96, image.dpiY = m.hasResolution ? m.dpiY : 96;

    Budget budget(size + m.icc.size());
    for (OutFormat format : {OUT_PNG, OUT_TIFF, OUT_BMP, OUT_JPEG}) {
        MemorySink sink;
        ImageEncoder writer;
        wchar_t why[512] = L"";
        Expect(writer.Begin(&sink, format, ShapeOf(image), Why{why, 512}) &&
                   writer.Rows(image.Row(0), image.RowBytes(), image.alpha.get(), 1,
                               Why{why, 512}) &&
                   (height == 1 || writer.Rows(image.Row(1), image.RowBytes(),
                                               alpha ? image.alpha.get() + width : nullptr,
                                               height - 1, Why{why, 512})) &&
                   writer.Complete(Why{why, 512}),
               "a writer refused the metadata");
        budget.Check("writing it");
        const std::vector<BYTE> &file = sink.Data();
        Image back;
        ImageShape shape;
        Expect(ReadInBands(file.data(), file.size(), BandHeights(data, size, format), &budget,
                           &back, &shape),
               "what a writer wrote cannot be read back");
        const Metadata &b = back.metadata;
        const int orientation = format == OUT_BMP || m.orientation <= 1 ? 0 : m.orientation;
        Expect(orientation ? b.orientation == orientation : b.orientation <= 1,
               "read back with another orientation");
        if (m.hasResolution)
            Expect(b.hasResolution && fabs(b.dpiX - m.dpiX) <= 0.01 * m.dpiX + 2.6 &&
                       fabs(b.dpiY - m.dpiY) <= 0.01 * m.dpiY + 2.6,
                   "read back with another resolution");
        const int written = format == OUT_TIFF ? type
                            : type == PT_GREY && format != OUT_BMP ? PT_GREY
                                                                    : PT_RGB;
        const bool kept = format != OUT_BMP && !m.icc.empty() && ProfileColours(m.icc) == written;
        Expect(b.icc.empty() || (kept && b.icc == m.icc), "read back with another profile");
        Expect(!kept || format != OUT_TIFF || b.icc == m.icc, "a TIFF lost its profile");
        Expect(format != OUT_JPEG || m.icc.size() <= kJpegProfileBytes || b.icc.empty(),
               "a JPEG holds a profile past its segments");
    }
    return 0;
}
