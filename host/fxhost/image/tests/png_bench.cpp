// Our PNG encoder against libpng's on the same rows, interleaved: the rows of
// an 8-bit RGB (or grey) TIFF, such as an engraved photograph, encoded again
// and again by each, the bytes counted and dropped. Prints the median seconds
// and the size of each. Usage: png_bench FILE.tif [repeats]
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <memory>
#include <vector>
#include <png.h>
#include <tiffio.h>

#include "host/fxhost/core/threads.h"
#include "host/fxhost/image/encoders.h"

namespace {

// A sink that counts what it is given and keeps nothing.
class CountingStream : public ByteSink {
public:
    ULONGLONG bytes = 0;
    bool Write(const void *, size_t count) override
    {
        bytes += count;
        return true;
    }
    bool Seek(long long, int, uint64_t *) override { return false; }
    long long Read(void *, size_t) override { return -1; }
    uint64_t Size() override { return bytes; }
};

struct Rows {
    int width = 0, height = 0, channels = 0;
    std::vector<BYTE> data;
};

bool ReadTiff(const char *path, Rows *rows)
{
    TIFF *tiff = TIFFOpen(path, "r");
    if (!tiff)
        return false;
    uint32_t w = 0, h = 0;
    uint16_t spp = 0, bits = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    bool ok = bits == 8 && (spp == 1 || spp == 3) && TIFFScanlineSize(tiff) == (tmsize_t)w * spp;
    if (ok) {
        rows->width = (int)w, rows->height = (int)h, rows->channels = spp;
        rows->data.resize((size_t)w * h * spp);
        for (uint32_t y = 0; y < h && ok; y++)
            ok = TIFFReadScanline(tiff, &rows->data[(size_t)y * w * spp], y, 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

double Now()
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return (double)t.QuadPart / f.QuadPart;
}

// Ours, on every core, the rows in bands of about 64 MiB as a run gives them.
double Ours(const Rows &rows, ULONGLONG *bytes)
{
    CountingStream out;
    const double t0 = Now();
    std::unique_ptr<RowEncoder> png(NewPngEncoder(
        &out, {rows.width, rows.height, rows.channels, false}, Metadata(), ProcessorCount()));
    const size_t line = (size_t)rows.width * rows.channels;
    const int band = std::max(1, (int)((64 << 20) / line));
    for (int y = 0; png && y < rows.height; y += band)
        png->Rows(&rows.data[y * line], line, std::min(band, rows.height - y));
    if (png)
        png->Finish();
    *bytes = out.bytes;
    return Now() - t0;
}

void CountPng(png_structp png, png_bytep, png_size_t length)
{
    *(ULONGLONG *)png_get_io_ptr(png) += length;
}

void NoFlush(png_structp) {}

// libpng's, with its defaults: deflate level 6 and the adaptive filter choice
// of every row, on one thread.
double Libpng(const Rows &rows, ULONGLONG *bytes)
{
    *bytes = 0;
    const double t0 = Now();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return -1;
    }
    png_set_write_fn(png, bytes, CountPng, NoFlush);
    png_set_IHDR(png, info, (png_uint_32)rows.width, (png_uint_32)rows.height, 8,
                 rows.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t line = (size_t)rows.width * rows.channels;
    for (int y = 0; y < rows.height; y++)
        png_write_row(png, (png_const_bytep)&rows.data[y * line]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return Now() - t0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: png_bench FILE.tif [repeats]\n");
        return 2;
    }
    const int repeats = argc > 2 ? atoi(argv[2]) : 5;
    Rows rows;
    if (!ReadTiff(argv[1], &rows)) {
        fprintf(stderr, "png_bench: %s is not an 8-bit grey or RGB TIFF\n", argv[1]);
        return 2;
    }
    std::vector<double> ours, libpng;
    ULONGLONG oursBytes = 0, libpngBytes = 0;
    for (int i = 0; i < repeats; i++) {
        ours.push_back(Ours(rows, &oursBytes));
        libpng.push_back(Libpng(rows, &libpngBytes));
    }
    printf("PNG encoder alone, %dx%d, %d channels, median of %d, interleaved:\n", rows.width,
           rows.height, rows.channels, repeats);
    printf("  ours (%d threads)  %.3f s  %llu bytes\n", ProcessorCount(), Median(ours),
           (unsigned long long)oursBytes);
    printf("  libpng (1 thread)  %.3f s  %llu bytes\n", Median(libpng),
           (unsigned long long)libpngBytes);
    return 0;
}
