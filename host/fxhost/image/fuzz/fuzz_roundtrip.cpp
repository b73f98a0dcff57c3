// Any file through what a run does with it: read in bands, engraved by the
// core (direction and depth drawn from the file), written by each writer in
// bands, and read back in bands. What comes back is what was written: the
// same size, the same pixels (JPEG aside), the alpha where the format keeps
// it, and the metadata: orientation, resolution, and the profile whole or
// not at all. Memory and time stay within the budget (harness.h).
//
//   build/native-fuzz/image-fuzz/fuzz_roundtrip -max_total_time=3600 CORPUS...
#include <math.h>
#include <string.h>
#include <vector>

#include "engine/core/core.h"
#include "harness.h"
#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/convert.h"
#include "host/fxhost/image/writer.h"

namespace {

const uint64_t kRoundTripPixels = 1u << 18;

void EngraveWhole(Image *image, const uint8_t *data, size_t size)
{
    const uint8_t last = size ? data[size - 1] : 0;
    const core::Model model = image->pixelType == PT_GREY  ? core::MODEL_GREY
                              : image->pixelType == PT_RGB ? core::MODEL_RGB
                                                           : core::MODEL_CMYK;
    core::Engraving e;
    core::Prepare(&e, last % 8, (int32_t)(last >> 3) % 30 - 2, model, image->pixelSize,
                  core::HasSSE2() && (last & 1));
    std::vector<const uint8_t *> in(image->height);
    std::vector<uint8_t *> out(image->height);
    Bytes engraved = AllocateBytes(image->RowBytes() * image->height);
    for (int y = 0; y < image->height; y++) {
        in[y] = image->Row(y);
        out[y] = engraved.get() + image->RowBytes() * y;
    }
    std::vector<uint8_t> scratch(3 * (size_t)image->width);
    core::EngraveRect(e, in.data(), out.data(), image->width, image->height, scratch.data());
    image->pixels = std::move(engraved);
}

std::vector<BYTE> Write(OutFormat format, const Image &image, const uint8_t *data, size_t size)
{
    MemorySink sink;
    ImageEncoder writer;
    wchar_t why[512] = L"";
    Expect(writer.Begin(&sink, format, ShapeOf(image), Why{why, 512}), "a writer refused to begin");
    const std::vector<int> heights = BandHeights(data, size, 10 + format);
    size_t k = 0;
    for (int y = 0; y < image.height; k++) {
        const int n = std::min(heights[k % heights.size()], image.height - y);
        Expect(writer.Rows(image.Row(y), image.RowBytes(),
                           image.alpha ? image.alpha.get() + (size_t)y * image.width : nullptr,
                           n, Why{why, 512}),
               "a writer refused rows");
        y += n;
    }
    Expect(writer.Complete(Why{why, 512}), "a writer refused to complete");
    return sink.Data();
}

bool Near(double a, double b)
{
    // Formats round: pixels a metre, whole dots an inch or a centimetre (at
    // least 1).
    return fabs(a - b) <= 0.01 * fabs(a) + 2.6;
}

const char *Name(OutFormat format)
{
    return format == OUT_PNG ? "PNG" : format == OUT_TIFF ? "TIFF" : format == OUT_BMP ? "BMP" : "JPEG";
}

void Compare(OutFormat format, const Image &in, const Image &out)
{
    if (in.width != out.width || in.height != out.height)
        Finding("%s read back at %dx%d, written at %dx%d", Name(format), out.width, out.height,
                in.width, in.height);
    const bool cmyk = in.pixelType == PT_CMYK;
    if (format != OUT_JPEG)
        for (int y = 0; y < in.height; y++)
            for (int x = 0; x < in.width; x++) {
                const BYTE *a = in.Row(y) + (size_t)x * in.pixelSize;
                const BYTE *b = out.Row(y) + (size_t)x * out.pixelSize;
                BYTE ra[3], rb[3];
                PixelToRGB(in.pixelType, a, ra);
                PixelToRGB(out.pixelType, b, rb);
                if (!(in.pixelType == out.pixelType ? !memcmp(a, b, in.pixelSize)
                                                     : !memcmp(ra, rb, 3)))
                    Finding("%s read back with other pixels at %d,%d (types %d, %d)",
                            Name(format), x, y, in.pixelType, out.pixelType);
            }
    const bool keepsAlpha = format == OUT_PNG || (format == OUT_TIFF && !cmyk);
    if (in.alpha && keepsAlpha && !out.alpha)
        Finding("%s read back without its alpha", Name(format));
    if (out.alpha && !(in.alpha && !memcmp(in.alpha.get(), out.alpha.get(), in.Count())))
        Finding("%s read back with another alpha", Name(format));
    const Metadata &a = in.metadata, &b = out.metadata;
    const int orientation = format == OUT_BMP || a.orientation <= 1 ? 0 : a.orientation;
    if (!(orientation ? b.orientation == orientation : b.orientation <= 1))
        Finding("%s read back with orientation %d, written with %d", Name(format),
                b.orientation, a.orientation);
    if (a.hasResolution && !(b.hasResolution && Near(a.dpiX, b.dpiX) && Near(a.dpiY, b.dpiY)))
        Finding("%s read back at %d %g x %g dpi, written at %g x %g dpi (unit %d, %u/%u, %u/%u)",
                Name(format), b.hasResolution, b.dpiX, b.dpiY, a.dpiX, a.dpiY, a.resolution.unit,
                a.resolution.xNum, a.resolution.xDen, a.resolution.yNum, a.resolution.yDen);
    // The profile goes out when it describes the colours written; libpng and
    // libjpeg may refuse one on reading, but none comes back changed.
    const int written = format == OUT_TIFF ? in.pixelType
                        : in.pixelType == PT_GREY && format != OUT_BMP ? PT_GREY
                                                                       : PT_RGB;
    const bool kept = format != OUT_BMP && ProfileColours(a.icc) == written;
    if (!(b.icc.empty() || (kept && b.icc == a.icc)) || (kept && format == OUT_TIFF && b.icc != a.icc))
        Finding("%s read back with a profile of %zu bytes, written with %zu (kept: %d)",
                Name(format), b.icc.size(), a.icc.size(), kept);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Budget budget(size);
    Image image;
    ImageShape shape;
    if (size < 4 || !ReadInBands(data, size, BandHeights(data, size, 1), &budget, &image, &shape) ||
        (uint64_t)image.width * image.height > kRoundTripPixels)
        return 0;
    EngraveWhole(&image, data, size);
    budget.Check("engraving it");
    for (OutFormat format : {OUT_PNG, OUT_TIFF, OUT_BMP, OUT_JPEG}) {
        wchar_t why[512];
        if (OutTooLarge(format, ShapeOf(image), Why{why, 512}))
            continue;
        const std::vector<BYTE> file = Write(format, image, data, size);
        budget.Pixels((uint64_t)image.width * image.height);
        budget.Check("writing it");
        Image back;
        ImageShape backShape;
        Expect(ReadInBands(file.data(), file.size(), BandHeights(data, size, 20 + format),
                           &budget, &back, &backShape),
               "what a writer wrote cannot be read back");
        Compare(format, image, back);
    }
    return 0;
}
