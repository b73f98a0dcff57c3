// The encoders behind ImageWriter, each taking the rows a band at a time:
// PNG (ours, compressed on several threads), TIFF (libtiff), JPEG
// (libjpeg-turbo) and BMP (ours).
#pragma once

#include <string>
#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/metadata.h"

// What an encoder is given: the size and the samples of a pixel.
struct EncoderShape {
    int width, height;
    int channels;             // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA (TIFF: or CMYK, 5 CMYKA)
    bool cmyk;                // TIFF only: the first 4 channels are C, M, Y, K
};

// An encoder that takes the rows a band at a time, top row first: Rows the
// next 'count' rows, each 'stride' bytes after the one before, and Finish
// once every row has been given. The file's bytes do not depend on how the
// rows were cut into bands. Each returns false when it fails, with the
// library's own words in Reason() where it gave any (a failed write shows in
// the stream's status instead).
class RowEncoder {
public:
    virtual ~RowEncoder() {}
    virtual bool Rows(const BYTE *rows, size_t stride, int count) = 0;
    virtual bool Finish() = 0;
    // Told while the caller waits for something else, before the first rows.
    virtual void Ready() {}
    const std::wstring &Reason() const { return reason_; }

protected:
    std::wstring reason_;
};

// Encoders that have written what comes before the pixels; null when that
// fails, with the library's words in 'reason' where it gave any.
// A PNG of 8-bit samples, compressed on several threads:
RowEncoder *NewPngEncoder(ByteSink *out, const EncoderShape &shape, const Metadata &metadata,
                          int threads, std::wstring *reason = nullptr);
// An uncompressed TIFF of 8-bit samples in strips, always with a resolution:
RowEncoder *NewTiffEncoder(ByteSink *out, const EncoderShape &shape, const Metadata &metadata,
                           std::wstring *reason = nullptr);
// A baseline JPEG of grey (1 channel) or R, G, B (3) without subsampling, at a
// quality, 1 to 100:
RowEncoder *NewJpegEncoder(ByteSink *out, const EncoderShape &shape, const Metadata &metadata,
                           int quality, std::wstring *reason = nullptr);
// A 24-bit BMP of R, G, B rows (3 channels), written B, G, R:
RowEncoder *NewBmpEncoder(ByteSink *out, const EncoderShape &shape, const Metadata &metadata);

// The bytes a BMP's row takes, and its whole file; a BMP states its size in 32 bits.
size_t BmpStride(int width);
unsigned long long BmpFileBytes(int width, int height);
constexpr unsigned long long kBmpMaxBytes = 0xFFFFFFFFull;
// The most pixel bytes a TIFF's 32-bit offsets reach, with room for its tags.
constexpr unsigned long long kTiffMaxBytes = 0xFEFFFFFFull;
// The largest side a JPEG takes.
constexpr int kJpegMaxSide = 65500;
