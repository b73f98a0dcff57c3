// The image layer's readers and writers on the host's files: an input by its
// path, read through our own handle so that long and non-ANSI paths never
// reach a library; a result through a temporary file beside it, renamed into
// place once complete, so that OUT is whole or untouched. Every path here is
// in its "\\?\" form; the reasons are the image layer's (why.h).
#pragma once

#include <windows.h>
#include <memory>
#include "host/fxhost/core/owners.h"
#include "host/fxhost/files/stream.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/reader.h"
#include "host/fxhost/image/writer.h"

// Reads an image file. On failure 0, with what is wrong in why.
int LoadImageFile(const wchar_t *path, Image *image, wchar_t *why, int whyLength);

// Writes an image file in the format through a temporary file beside path,
// renamed into place once complete. On failure 0, with what is wrong in why,
// and path untouched.
int SaveImageFile(const wchar_t *path, OutFormat format, const Image &image, wchar_t *why,
                  int whyLength);

// The metadata and header of an open file (metadata.h); the handle stays the caller's.
void ReadMetadata(HANDLE file, Metadata *metadata, ImageHeader *header = nullptr);

// Whether --rect's edges lie in the image; says why on stderr when not.
bool RectFits(const int *edges, const Image &image);

// An input file, open for rows (ImageDecoder, reader.h) through a handle of its own.
class ImageReader {
public:
    // For a run in bands to 'bandedTo', or (null) for the whole image in
    // memory. False with why.
    bool Open(const wchar_t *path, const OutFormat *bandedTo, wchar_t *why, int whyLength);
    bool Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha, wchar_t *why,
              int whyLength);
    const ImageShape &Shape() const { return decoder_.Shape(); }
    // Lets the file go (and the decoder's memory), so that OUT may replace IN.
    void Close();

private:
    FileHandle file_;
    std::unique_ptr<HandleSource> source_;
    ImageDecoder decoder_;
};

// A result on its way to its file: Begin creates the temporary file beside it
// and writes the format's head, Rows the next rows (in the shape's pixel type,
// 'stride' bytes apart, with width bytes of alpha a row or null), Complete
// the rest and checks what was written, Commit renames it into place, and
// Finish does both; Ready, while the caller waits before the first rows, lets
// the encoder make what it will need. Until then the file is untouched; a
// writer that never commits removes its temporary file. False with why.
class ImageWriter {
public:
    bool Begin(const wchar_t *path, OutFormat format, const ImageShape &shape, wchar_t *why,
               int whyLength);
    bool Rows(const BYTE *pixels, size_t stride, const BYTE *alpha, int count, wchar_t *why,
              int whyLength);
    void Ready() { encoder_.Ready(); }
    bool Complete(wchar_t *why, int whyLength);
    bool Commit(wchar_t *why, int whyLength);
    bool Finish(wchar_t *why, int whyLength);

private:
    TempFile file_;
    ImageEncoder encoder_;
};
