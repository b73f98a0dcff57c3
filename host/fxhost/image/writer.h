// Image files out: a whole image, or a result written as its rows come,
// through a temporary file so that the file is untouched until it is complete.
#pragma once

#include <windows.h>
#include <memory>
#include "host/fxhost/image/image.h"

enum OutFormat { OUT_PNG, OUT_TIFF, OUT_BMP, OUT_JPEG };

// The output format for a file name's extension; 0 when it is none we write.
int OutFormatFromName(const wchar_t *path, OutFormat *format);

// Writes an image file in the format through a temporary file beside path,
// renamed into place once complete. On failure 0, with what is wrong in why,
// and path untouched.
int SaveImageFile(const wchar_t *path, OutFormat format, const Image &image, wchar_t *why,
                  int whyLength);

// A result on its way to its file: Begin creates the temporary file beside it
// and writes the format's head, Rows the next rows (in the shape's pixel type,
// 'stride' bytes apart, with width bytes of alpha a row or null), Complete
// the rest and checks what was written, Commit renames it into place, and
// Finish does both; Ready, while the caller waits before the first rows, lets
// the encoder start what it will need (its threads). Until then the file is untouched; a writer that never
// commits removes its temporary file. False with why.
class ImageWriter {
public:
    ImageWriter();
    ~ImageWriter();
    bool Begin(const wchar_t *path, OutFormat format, const ImageShape &shape, wchar_t *why,
               int whyLength);
    bool Rows(const BYTE *pixels, size_t stride, const BYTE *alpha, int count, wchar_t *why,
              int whyLength);
    void Ready();
    bool Complete(wchar_t *why, int whyLength);
    bool Commit(wchar_t *why, int whyLength);
    bool Finish(wchar_t *why, int whyLength);
    struct Encoder;   // writer.cpp's

private:
    ImageWriter(const ImageWriter &) = delete;
    ImageWriter &operator=(const ImageWriter &) = delete;
    std::unique_ptr<Encoder> encoder_;
};
