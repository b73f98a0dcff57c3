// Image files out, into a byte sink: a whole image, or a result written as its
// rows come. (The host's files by path, through a temporary file so that a
// file is untouched until it is complete: files/files.h.)
#pragma once

#include <memory>
#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/why.h"

enum OutFormat { OUT_PNG, OUT_TIFF, OUT_BMP, OUT_JPEG };

// The output format for a file name's extension; 0 when it is none we write.
int OutFormatFromName(const wchar_t *path, OutFormat *format);

// Writes a whole image in the format into the sink. False with why.
bool SaveImage(ByteSink *out, OutFormat format, const Image &image, Why why);

// Whether the format cannot hold an image of the shape, with why.
bool OutTooLarge(OutFormat format, const ImageShape &shape, Why why);

// A result on its way into a sink: Begin writes the format's head, Rows the
// next rows (in the shape's pixel type, 'stride' bytes apart, with width
// bytes of alpha a row or null), Complete the rest; a failed write shows in
// the sink's Check, which every failure here consults. False
// with why. The sink stays the caller's. Ready, while the caller waits before
// the first rows, lets the encoder make what it will need (its threads).
class ImageEncoder {
public:
    ImageEncoder();
    ~ImageEncoder();
    bool Begin(ByteSink *out, OutFormat format, const ImageShape &shape, Why why);
    bool Rows(const BYTE *pixels, size_t stride, const BYTE *alpha, int count, Why why);
    void Ready();
    bool Complete(Why why);
    bool Failed() const;
    struct Encoder;   // writer.cpp's

private:
    ImageEncoder(const ImageEncoder &) = delete;
    ImageEncoder &operator=(const ImageEncoder &) = delete;
    std::unique_ptr<Encoder> encoder_;
};

// The size, type, alpha, resolution and metadata of an image in memory.
ImageShape ShapeOf(const Image &image);
