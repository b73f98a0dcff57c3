// Encoded files in memory for the tests: a stream in memory, a whole image
// through the host's PNG and TIFF encoders, and files decoded again by the
// formats' own libraries.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <vector>
#include "host/fxhost/image/encoders.h"
#include "host/fxhost/image/metadata.h"

// A stream in memory, and the bytes it holds.
IStream *MemoryStream();
bool StreamBytes(IStream *stream, std::vector<BYTE> *bytes);

// A whole image of 8-bit samples, top row first, width * channels bytes a row.
struct RawImage {
    int width, height;
    int channels;             // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA (TIFF: or CMYK)
    bool cmyk;                // TIFF only: 4 channels are C, M, Y, K
    const BYTE *rows;
    EncoderShape Shape() const { return {width, height, channels, cmyk}; }
};

// The whole image through those encoders in one band; false when that fails.
bool WritePngFile(IStream *out, const RawImage &image, const Metadata &metadata, int threads);
bool WriteTiffFile(IStream *out, const RawImage &image, const Metadata &metadata);
