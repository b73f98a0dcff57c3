// Encoded files in memory for the tests.
#include "host/fxhost/testkit/encoded.h"
#include <memory>

IStream *MemoryStream()
{
    IStream *stream = NULL;
    if (FAILED(CreateStreamOnHGlobal(NULL, TRUE, &stream)))
        return NULL;
    return stream;
}

bool StreamBytes(IStream *stream, std::vector<BYTE> *bytes)
{
    HGLOBAL memory;
    STATSTG stat;
    if (FAILED(GetHGlobalFromStream(stream, &memory)) || FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return false;
    const BYTE *p = (const BYTE *)GlobalLock(memory);
    if (!p)
        return false;
    bytes->assign(p, p + (size_t)stat.cbSize.QuadPart);
    GlobalUnlock(memory);
    return true;
}

static bool WriteWhole(RowEncoder *encoder, const RawImage &image)
{
    std::unique_ptr<RowEncoder> owned(encoder);
    return owned && owned->Rows(image.rows, (size_t)image.width * image.channels, image.height) &&
           owned->Finish();
}

bool WritePngFile(IStream *out, const RawImage &image, const Metadata &metadata, int threads)
{
    return WriteWhole(NewPngEncoder(out, image.Shape(), metadata, threads), image);
}

bool WriteTiffFile(IStream *out, const RawImage &image, const Metadata &metadata)
{
    return WriteWhole(NewTiffEncoder(out, image.Shape(), metadata), image);
}
