// Our own PNG and TIFF encoders, which take the rows a band at a time.
#pragma once

#include <windows.h>
#include <objidl.h>
#include "host/fxhost/image/metadata.h"

struct RawImage {
    int width, height;
    int channels;             // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA (TIFF: or CMYK)
    bool cmyk;                // TIFF only: 4 channels are C, M, Y, K
    const BYTE *rows;         // top row first, width * channels bytes a row
};

// An encoder that takes the rows a band at a time, top row first: Rows the
// next 'count' rows, each 'stride' bytes after the one before, and Finish
// once every row has been given. The file's bytes do not depend on how the
// rows were cut into bands. Each returns false when a write fails.
class RowEncoder {
public:
    virtual ~RowEncoder() {}
    virtual bool Rows(const BYTE *rows, size_t stride, int count) = 0;
    virtual bool Finish() = 0;
};

// Encoders that have written what comes before the pixels; null when that
// fails. 'shape' gives the size and channels; its rows are not used.
// A PNG of 8-bit samples, compressed on several threads:
RowEncoder *NewPngEncoder(IStream *out, const RawImage &shape, const Metadata &metadata,
                          int threads);
// A baseline uncompressed TIFF:
RowEncoder *NewTiffEncoder(IStream *out, const RawImage &shape, const Metadata &metadata);
// A baseline JPEG of grey (1 channel) or R, G, B (3) at a quality, 1 to 100,
// coded on several threads:
RowEncoder *NewJpegEncoder(IStream *out, const RawImage &shape, const Metadata &metadata,
                           int quality, int threads);

// The whole image through those encoders; false when a write fails.
bool WritePngFile(IStream *out, const RawImage &image, const Metadata &metadata, int threads);
bool WriteTiffFile(IStream *out, const RawImage &image, const Metadata &metadata);
