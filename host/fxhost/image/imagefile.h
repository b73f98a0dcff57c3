// Image files in and out: whole images through WIC, and a band of rows at a
// time so that an image too large to hold whole goes through in the memory of
// a few bands:
//   ImageReader: the file's size, type and metadata, then rows by rectangle;
//   ImageWriter: a result written as its rows come, through a temporary file.
#pragma once

#include <windows.h>
#include <memory>
#include <string>
#include <vector>
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/metadata.h"

enum OutFormat { OUT_PNG, OUT_TIFF, OUT_BMP, OUT_JPEG };

// WIC on this thread while it lives.
class Imaging {
public:
    Imaging() {}
    Imaging(const Imaging &) = delete;
    Imaging &operator=(const Imaging &) = delete;
    ~Imaging();
    // 1 on success; else 0 with what is wrong in why.
    int Start(wchar_t *why, int whyLength);

private:
    bool comStarted = false;
};

// Reads an image file. On failure 0, with what is wrong in why.
int LoadImageFile(const wchar_t *path, Image *image, wchar_t *why, int whyLength);

// The extensions of every format the platform's decoders read (".png", ".gif",
// ...), as they name them; WIC must be started on this thread.
std::vector<std::wstring> ReadableExtensions();

// The output format for a file name's extension; 0 when it is none we write.
int OutFormatFromName(const wchar_t *path, OutFormat *format);

// Writes an image file in the format through a temporary file beside path,
// renamed into place once complete. On failure 0, with what is wrong in why,
// and path untouched.
int SaveImageFile(const wchar_t *path, OutFormat format, const Image &image, wchar_t *why,
                  int whyLength);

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
