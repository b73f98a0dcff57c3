// Encoded files in memory for the tests: a stream in memory, a whole image
// through the host's PNG and TIFF encoders, and files decoded again by the
// formats' own libraries.
#pragma once

#include <windows.h>
#include <vector>
#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/encoders.h"
#include "host/fxhost/image/metadata.h"

// A file in memory, released by the test that made it, and the bytes it holds.
class TestStream : public MemorySink {
public:
    void Release() { delete this; }
};
TestStream *MemoryStream();
bool StreamBytes(TestStream *stream, std::vector<BYTE> *bytes);

// A whole image of 8-bit samples, top row first, width * channels bytes a row.
struct RawImage {
    int width, height;
    int channels;             // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA (TIFF: or CMYK)
    bool cmyk;                // TIFF only: 4 channels are C, M, Y, K
    const BYTE *rows;
    EncoderShape Shape() const { return {width, height, channels, cmyk}; }
};

// The whole image through those encoders in one band; false when that fails.
bool WritePngFile(ByteSink *out, const RawImage &image, const Metadata &metadata, int threads);
bool WriteTiffFile(ByteSink *out, const RawImage &image, const Metadata &metadata);

// A file decoded by its format's own library (libpng, libtiff, libjpeg-turbo),
// its samples as the file stores them, 8 bits each, top row first.
struct Decoded {
    int width = 0, height = 0, channels = 0;
    std::vector<BYTE> samples;
    // PNG: pHYs (unit 1 the metre); TIFF: the resolution tags' fractions as
    // stored and the unit; JPEG: JFIF's density and unit. 0 where none.
    unsigned xNum = 0, xDen = 0, yNum = 0, yDen = 0;
    int unit = -1;
    int photometric = -1, extraSample = -1, inkSet = -1;   // TIFF's tags, -1 where none
};
// PNG: 8-bit files as stored, other depths and palettes expanded to 8 bits
// (a tRNS key to alpha), 16 bits cut to their high byte.
bool DecodePng(const std::vector<BYTE> &file, Decoded *decoded);
// TIFF: 8-bit chunky samples, as stored.
bool DecodeTiff(const std::vector<BYTE> &file, Decoded *decoded);
bool DecodeJpeg(const std::vector<BYTE> &file, Decoded *decoded);
// BMP, read here: uncompressed 24 or 32 bits, as R, G, B.
bool DecodeBmp(const std::vector<BYTE> &file, Decoded *decoded);
// Any of those, told by the file's first bytes.
bool DecodeFile(const std::vector<BYTE> &file, Decoded *decoded);
