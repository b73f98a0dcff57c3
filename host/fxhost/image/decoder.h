// The decoders behind ImageDecoder, one a format, and what they share: the
// file read through our own byte source (so that long and non-ANSI paths never
// reach a library), the reasons in the host's words, and rows that come one
// after another from the first.
//
//   OpenXxx(file, shape, header, why) -> a decoder, or null with why
//   decoder->Read(top, count, pixels, stride, alpha, why)
#pragma once

#include <stdint.h>
#include <memory>
#include <string>
#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/why.h"

// The file read at any offset through a source that stays the caller's, with
// a buffer for the libraries that read in order (libpng, libjpeg, giflib).
class FileSource {
public:
    explicit FileSource(ByteSource *file);
    uint64_t Size() const { return size_; }
    // 'count' bytes at 'offset', fewer at the end; -1 on a read error.
    long long ReadAt(uint64_t offset, void *into, size_t count);
    // The next bytes in order from the position, buffered.
    size_t Next(void *into, size_t count);
    void Seek(uint64_t offset);
    uint64_t Position() const { return position_; }
    bool Failed() const { return failed_; }

private:
    ByteSource *file_;
    uint64_t size_ = 0, position_ = 0;
    uint64_t bufferAt_ = 0;
    size_t buffered_ = 0;
    bool failed_ = false;
    Bytes buffer_;
    static const size_t kBuffer = 64 << 10;
};

class FormatDecoder {
public:
    virtual ~FormatDecoder() {}
    // Rows [top, top + count) in the shape's pixel type, 'stride' bytes apart,
    // and their alpha (width a row) when asked and the image has it.
    virtual bool Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha, Why why) = 0;
};

// A decoder whose rows come in order from the first: the last two rows are
// kept (the bands overlap by two), and a row before them starts it over.
class SequentialDecoder : public FormatDecoder {
public:
    bool Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha, Why why) override;

protected:
    // The row size and whether rows have alpha; false with why when a row's
    // bytes cannot be counted. The two kept rows are held from the first Read.
    bool Begin(int width, int pixelSize, bool alpha, Why why);
    // Back to the first row.
    virtual bool Rewind(Why why) = 0;
    // The next row into 'pixels' (width x pixel size) and 'alpha' (width, when it has one).
    virtual bool Next(BYTE *pixels, BYTE *alpha, Why why) = 0;

private:
    int width_ = 0, pixelSize_ = 0;
    size_t rowBytes_ = 0;
    bool alpha_ = false;
    int next_ = 0;                 // the row Next gives
    Bytes kept_[2], keptAlpha_[2];
};

// What an Open function gives: the decoder, and the file's shape, metadata
// (in shape) and what its header states, for the size limits: the header as
// soon as it is read, even when the open then fails. Nothing large is held
// until the first Read.
typedef std::unique_ptr<FormatDecoder> (*OpenDecoder)(ByteSource *file, ImageShape *shape,
                                                     ImageHeader *header, Why why);
std::unique_ptr<FormatDecoder> OpenBmp(ByteSource *file, ImageShape *shape, ImageHeader *header,
                                       Why why);
std::unique_ptr<FormatDecoder> OpenPng(ByteSource *file, ImageShape *shape, ImageHeader *header,
                                       Why why);
std::unique_ptr<FormatDecoder> OpenJpeg(ByteSource *file, ImageShape *shape, ImageHeader *header,
                                        Why why);
std::unique_ptr<FormatDecoder> OpenTiff(ByteSource *file, ImageShape *shape, ImageHeader *header,
                                        Why why);
std::unique_ptr<FormatDecoder> OpenGif(ByteSource *file, ImageShape *shape, ImageHeader *header,
                                       Why why);

// A stated resolution into the metadata when it is sensible (SensibleDpi).
void SetResolution(Metadata *m, ResolutionUnit unit, uint32_t xNum, uint32_t xDen,
                   uint32_t yNum, uint32_t yDen);
// The orientation and, when 'resolution', the resolution of an EXIF block.
void ApplyExif(const BYTE *block, size_t size, bool resolution, Metadata *m);
// Whether 256 R, G, B, A entries, the first 'count' of them used, are all grey.
bool GreyPalette(const BYTE *entries, unsigned count);
