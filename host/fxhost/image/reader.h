// Image files in, from a byte source: a whole image, or its rows by rectangle
// so that an image too large to hold whole goes through in the memory of a
// few bands. (The host's files by path: files/files.h.)
#pragma once

#include <memory>
#include <string>
#include <vector>
#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/why.h"
#include "host/fxhost/image/writer.h"

// Reads a whole image. On failure false, with what is wrong in why.
bool ReadImage(ByteSource *file, Image *image, Why why);

// The extensions of every format read here (".png", ".gif", ...).
std::vector<std::wstring> ReadableExtensions();

// An input file, open for rows: Open reads the header and decides the pixel
// type; Read gives rows [top, top + count) in that type, 'stride' bytes apart,
// and the alpha (width bytes a row) when asked and the image has it. Rows
// stream from the file (PNG, JPEG, TIFF, BMP), in order with the last two
// kept, or by rectangle (TIFF read as RGBA, uncompressed BMP); interlaced PNG,
// a JPEG of several scans, progressive or not (inside libjpeg), GIF and RLE
// BMP hold the whole image.
class ImageDecoder {
public:
    ImageDecoder();
    ~ImageDecoder();
    // For a run in bands to 'bandedTo', or (null) for the whole image in
    // memory; each takes images up to its own limit (ImagePixelLimit). False
    // with why. The source stays the caller's, and open until Close.
    bool Open(ByteSource *file, const OutFormat *bandedTo, Why why);
    bool Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha, Why why);
    const ImageShape &Shape() const { return shape_; }
    // What the file's header states, also after an Open that failed.
    const ImageHeader &Header() const { return header_; }
    // Lets the decoder's memory go.
    void Close();
    struct Decoder;   // reader.cpp's

private:
    ImageDecoder(const ImageDecoder &) = delete;
    ImageDecoder &operator=(const ImageDecoder &) = delete;
    std::unique_ptr<Decoder> decoder_;
    ImageShape shape_;
    ImageHeader header_;
};

// The largest image a run takes, in pixels. A run on the whole image holds
// it three times (kMaxPixels). A run in bands holds a few bands, and the whole
// image only where a decoder does (ImageHeader::held): those share kHeldBytes; else it takes kBandedMaxPixels. (A JPEG has at most
// 65500 pixels a side.)
long long ImagePixelLimit(const ImageHeader &in, const OutFormat *bandedTo);
extern const long long kHeldBytes, kBandedMaxPixels;
