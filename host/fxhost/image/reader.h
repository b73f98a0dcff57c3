// Image files in: a whole image, or its rows by rectangle so that an image too
// large to hold whole goes through in the memory of a few bands.
#pragma once

#include <windows.h>
#include <memory>
#include <string>
#include <vector>
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/writer.h"

// Reads an image file. On failure 0, with what is wrong in why.
int LoadImageFile(const wchar_t *path, Image *image, wchar_t *why, int whyLength);

// The extensions of every format read here (".png", ".gif", ...).
std::vector<std::wstring> ReadableExtensions();

// An input file, open for rows: Open reads the header and decides the pixel
// type; Read gives rows [top, top + count) in that type, 'stride' bytes apart,
// and the alpha (width bytes a row) when asked and the image has it. Rows
// stream from the file (PNG, JPEG, TIFF, BMP), in order with the last two
// kept, or by rectangle (TIFF read as RGBA, uncompressed BMP); interlaced PNG,
// a JPEG of several scans, progressive or not (inside libjpeg), GIF and RLE
// BMP hold the whole image.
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
    struct Decoder;   // reader.cpp's

private:
    ImageReader(const ImageReader &) = delete;
    ImageReader &operator=(const ImageReader &) = delete;
    std::unique_ptr<Decoder> decoder_;
    ImageShape shape_;
};

// The largest image a run takes, in pixels. A run on the whole image holds
// it three times (kMaxPixels). A run in bands holds a few bands, and the whole
// image only where a decoder does (ImageHeader::held): those share kHeldBytes; else it takes kBandedMaxPixels. (A JPEG has at most
// 65500 pixels a side.)
long long ImagePixelLimit(const ImageHeader &in, const OutFormat *bandedTo);
extern const long long kHeldBytes, kBandedMaxPixels;
