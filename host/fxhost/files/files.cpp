// The image layer's readers and writers on the host's files, and the host's
// threads for its encoders.
#include "host/fxhost/files/files.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/image/rect.h"
#include <new>

bool ImageReader::Open(const wchar_t *path, const OutFormat *bandedTo, wchar_t *why,
                       int whyLength)
{
    Close();
    // A pipe, a device or a folder says what it is; a pipe is never waited on.
    HANDLE opened = OpenForReading(path, why, whyLength);
    if (opened == INVALID_HANDLE_VALUE)
        return false;
    file_.reset(opened);
    source_.reset(new (std::nothrow) HandleSource(opened));
    if (!source_) {
        SetWhy(why, whyLength, L"cannot be read: out of memory");
        Close();
        return false;
    }
    if (!decoder_.Open(source_.get(), bandedTo, Why{why, whyLength})) {
        Close();
        return false;
    }
    return true;
}

bool ImageReader::Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha,
                       wchar_t *why, int whyLength)
{
    return decoder_.Read(top, count, pixels, stride, alpha, Why{why, whyLength});
}

void ImageReader::Close()
{
    decoder_.Close();
    source_.reset();
    file_.reset();
}

bool ImageWriter::Begin(const wchar_t *path, OutFormat format, const ImageShape &shape,
                        wchar_t *why, int whyLength)
{
    if (OutTooLarge(format, shape, Why{why, whyLength}))
        return false;
    // A new file with a unique name beside the result; removed unless renamed onto it.
    if (!file_.Create(path, why, whyLength))
        return false;
    return encoder_.Begin(file_.Stream(), format, shape, Why{why, whyLength});
}

bool ImageWriter::Rows(const BYTE *pixels, size_t stride, const BYTE *alpha, int count,
                       wchar_t *why, int whyLength)
{
    return !encoder_.Failed() && encoder_.Rows(pixels, stride, alpha, count, Why{why, whyLength});
}

bool ImageWriter::Complete(wchar_t *why, int whyLength)
{
    return !encoder_.Failed() && encoder_.Complete(Why{why, whyLength});
}

bool ImageWriter::Commit(wchar_t *why, int whyLength)
{
    return !encoder_.Failed() && file_.Commit(why, whyLength);
}

bool ImageWriter::Finish(wchar_t *why, int whyLength)
{
    return Complete(why, whyLength) && Commit(why, whyLength);
}

int LoadImageFile(const wchar_t *path, Image *image, wchar_t *why, int whyLength)
{
    *image = Image();
    HANDLE opened = OpenForReading(path, why, whyLength);
    if (opened == INVALID_HANDLE_VALUE)
        return 0;
    FileHandle file(opened);
    HandleSource source(opened);
    return ReadImage(&source, image, Why{why, whyLength});
}

int SaveImageFile(const wchar_t *path, OutFormat format, const Image &image, wchar_t *why,
                  int whyLength)
{
    ImageWriter writer;
    return writer.Begin(path, format, ShapeOf(image), why, whyLength) &&
           writer.Rows(image.pixels.get(), image.RowBytes(), image.alpha.get(), image.height, why,
                       whyLength) &&
           writer.Finish(why, whyLength);
}

void ReadMetadata(HANDLE file, Metadata *metadata, ImageHeader *header)
{
    HandleSource source(file);
    ReadMetadata(&source, metadata, header);
}

bool RectFits(const int *e, const Image &image)
{
    wchar_t why[256];
    if (RectFits(e, &image, why, 256))
        return true;
    Fail(L"%ls", why);
    return false;
}
