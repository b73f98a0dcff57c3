// Image files a band of rows at a time, so that an image too large to hold
// whole goes through in the memory of a few bands:
//   ImageReader: the file's size, type and metadata, then rows by rectangle;
//   ImageWriter: a result written as its rows come, through a temporary file;
//   EngraveInBands: both around the effect, run on frames of one band each.
#pragma once

#include <memory>
#include "host/fxhost/fxhost.h"
#include "host/fxhost/hostio.h"

// What an image is, without its pixels.
struct ImageShape {
    int width = 0, height = 0;
    int pixelType = PT_RGB;
    bool alpha = false;
    double dpiX = 96.0, dpiY = 96.0;
    Metadata metadata;
};

// ---- image.cpp ----

// The size, type, alpha, resolution and metadata of an image in memory.
ImageShape ShapeOf(const Image &image);

// An input file, open for rows: Open reads the header and decides the pixel
// type; Read gives rows [top, top + count) in that type, 'stride' bytes apart,
// and the alpha (width bytes a row) when asked and the image has it. Rows
// come from the file by rectangle where the decoder reads that way (TIFF, and
// uncompressed BMP read here); PNG and JPEG decoders hold the whole image.
class ImageReader {
public:
    ImageReader();
    ~ImageReader();
    // For a run in bands to 'bandedTo', or (null) for the whole image in
    // memory; each takes images up to its own limit (ImagePixelLimit). False with why.
    bool Open(const wchar_t *path, const OutFormat *bandedTo, wchar_t *why, int whyLength);
    bool Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha, wchar_t *why,
              int whyLength);
    const ImageShape &Shape() const { return shape_; }
    // Lets the file go (and the decoder's memory), so that OUT may replace IN.
    void Close();
    struct Decoder;   // image.cpp's

private:
    ImageReader(const ImageReader &) = delete;
    ImageReader &operator=(const ImageReader &) = delete;
    std::unique_ptr<Decoder> decoder_;
    ImageShape shape_;
};

// A result on its way to its file: Begin creates the temporary file beside it
// and writes the format's head, Rows the next rows (in the shape's pixel type,
// 'stride' bytes apart, with width bytes of alpha a row or null), Finish the
// rest and renames it into place. Until then the file is untouched; a writer
// that never finishes removes its temporary file. False with why.
class ImageWriter {
public:
    ImageWriter();
    ~ImageWriter();
    bool Begin(const wchar_t *path, OutFormat format, const ImageShape &shape, wchar_t *why,
               int whyLength);
    bool Rows(const BYTE *pixels, size_t stride, const BYTE *alpha, int count, wchar_t *why,
              int whyLength);
    bool Finish(wchar_t *why, int whyLength);
    struct Encoder;   // image.cpp's

private:
    ImageWriter(const ImageWriter &) = delete;
    ImageWriter &operator=(const ImageWriter &) = delete;
    std::unique_ptr<Encoder> encoder_;
};

// The largest image a run takes, in pixels. A run on the whole image holds
// it three times (kMaxPixels). A run in bands holds a few bands, and the whole
// image only where a decoder or an encoder does: PNG and JPEG in and BMP out
// share kHeldBytes; else it takes kBandedMaxPixels. (A TIFF holds at most
// 4 GiB of pixels, a JPEG 65500 pixels a side.)
long long ImagePixelLimit(const ImageHeader &in, const OutFormat *bandedTo);
extern const long long kHeldBytes, kBandedMaxPixels;

// ---- bands.cpp ----

struct BandedRun {
    const wchar_t *in, *inGiven;      // the input's Windows path, and as given
    const wchar_t *out, *outGiven;
    OutFormat format;
    int mode;                         // a pixel type to convert to, or -1
    const char *parmsText;
    bool rect;                        // rectEdges (left, top, right, bottom) apply
    int rectEdges[4];
    unsigned frameFlags;
    int threads;                      // as EffectThreads takes it: 0 decides by size
    bool bar;                         // a progress bar on stderr
    int bandRows;                     // rows a band, or 0: about kBandBytes a frame
};

// What a run in bands did, for the success line and --timings.
struct BandedResult {
    ImageShape shape;                 // as engraved (after --mode)
    double readSeconds, effectSeconds, writeSeconds;
};

// Engraves IN into OUT in bands: an exit status, with any failure told on
// stderr under the given names. The result is bit for bit that of one call
// over the whole image.
int EngraveInBands(const Plugin &plugin, const BandedRun &run, BandedResult *result);
