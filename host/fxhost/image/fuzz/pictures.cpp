// The pictures the fuzz targets' seeds start from, as the image layer's tests
// make them: pixels a function of place, of each type, with and without
// alpha, with a profile, an orientation and a resolution, written by each of
// the layer's writers; and each as a PPM or PGM for other programs to convert.
// Usage: image_fuzz_pictures FOLDER
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/writer.h"
#include "host/fxhost/image/tests/pictures.h"

namespace {

Image Picture(int type, int width, int height, bool alpha, bool metadata)
{
    Image image = TestPicture(type, width, height, alpha);
    if (metadata) {
        Metadata &m = image.metadata;
        m.orientation = 6;
        m.hasResolution = true;
        m.resolution = {RES_CM, 118, 1, 59, 1};
        m.dpiX = 118 * 2.54, m.dpiY = 59 * 2.54;
        image.dpiX = m.dpiX, image.dpiY = m.dpiY;
        if (type != PT_CMYK)
            m.icc = TestProfile(type == PT_GREY ? "GRAY" : "RGB ", 600);
    }
    return image;
}

bool Save(const std::string &path, const std::vector<BYTE> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: image_fuzz_pictures FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const struct {
        int width, height;
    } sizes[] = {{37, 23}, {1, 9}, {64, 2}, {5, 5}};
    const struct {
        int type;
        bool alpha;
        const char *name;
    } types[] = {{PT_GREY, false, "grey"}, {PT_GREY, true, "greya"}, {PT_RGB, false, "rgb"},
                 {PT_RGB, true, "rgba"}, {PT_CMYK, false, "cmyk"}};
    const struct {
        OutFormat format;
        const char *name;
    } formats[] = {{OUT_PNG, "png"}, {OUT_TIFF, "tiff"}, {OUT_BMP, "bmp"}, {OUT_JPEG, "jpeg"}};
    int made = 0;
    for (const auto &s : sizes)
        for (const auto &t : types)
            for (bool metadata : {false, true}) {
                const Image image = Picture(t.type, s.width, s.height, t.alpha, metadata);
                const std::string stem = std::string(t.name) + "-" + std::to_string(s.width) +
                                         "x" + std::to_string(s.height) +
                                         (metadata ? "-metadata" : "");
                for (const auto &f : formats) {
                    MemorySink sink;
                    wchar_t why[256];
                    if (SaveImage(&sink, f.format, image, Why{why, 256}) &&
                        Save(folder + "/" + f.name + "-" + stem, sink.Data()))
                        made++;
                }
                if (metadata || t.type == PT_CMYK)
                    continue;
                // The same pixels for other programs: binary PGM or PPM.
                const bool grey = t.type == PT_GREY;
                std::string head = std::string(grey ? "P5" : "P6") + "\n" +
                                   std::to_string(s.width) + " " + std::to_string(s.height) +
                                   "\n255\n";
                std::vector<BYTE> pnm(head.begin(), head.end());
                pnm.insert(pnm.end(), image.pixels.get(),
                           image.pixels.get() + image.RowBytes() * s.height);
                Save(folder + "/" + stem + (grey ? ".pgm" : ".ppm"), pnm);
            }
    printf("%d pictures\n", made);
    return made ? 0 : 1;
}
