// The clipped single-pixel reader over the source frame: pixels inside the
// rectangle come from the frame, anything else is the outside colour.
#include "engine/engrave.h"
#include "support/blocks.h"
#include "tqvfrm40.h"

#include <limits.h>
#include <string.h>

FrameReader *ReaderCreate(CFrame *frame, int pixelType, RECT rect, const BYTE *outsideColour)
{
    return ReaderCreateWithRoom(frame, pixelType, rect, outsideColour, 0, nullptr);
}

FrameReader *ReaderCreateWithRoom(CFrame *frame, int pixelType, RECT rect,
                                  const BYTE *outsideColour, int room, void **roomStart)
{
    // The room starts on a 16-byte boundary after the reader.
    const int head = (sizeof(FrameReader) + 15) & ~15;
    if (room < 0 || room > INT_MAX - head)
        return nullptr;
    FrameReader *reader = (FrameReader *)BlockAlloc(room ? head + room : sizeof(FrameReader));
    if (!reader)
        return nullptr;
    if (roomStart)
        *roomStart = room ? (BYTE *)reader + head : nullptr;
    reader->pixelType = pixelType;
    reader->currentRow = rect.top;
    reader->left = rect.left;
    reader->top = rect.top;
    reader->right = rect.right;
    reader->bottom = rect.bottom;
    memcpy(reader->outsideColour, outsideColour, OUTSIDE_COLOUR_SIZE);
    reader->frame = frame;
    int none = 0;
    reader->firstLine = frame->BuildLine(rect.left, rect.top, FRAME_READ, &none);
    return reader;
}

static int WriteOutside(const FrameReader *reader, BYTE *dest, int bytes, int outside)
{
    memcpy(dest, reader->outsideColour + outside, bytes);
    return 0;
}

// Copies the pixel (x, y) of `bytes` bytes to dest: 1 when it came from the
// frame, 0 when the layout's outside colour (at `outside` in the record) was
// written instead.
static int ReadPixel(FrameReader *reader, int x, int y, BYTE *dest, int bytes, int outside)
{
    if (y != reader->currentRow) {
        if (y < reader->top || y > reader->bottom)
            return WriteOutside(reader, dest, bytes, outside);
        reader->currentRow = y;
    }
    if (x < reader->left || x > reader->right)
        return WriteOutside(reader, dest, bytes, outside);
    int one = 1;
    const BYTE *pixel = reader->frame->BuildLine(x, y, FRAME_READ, &one);
    if (!pixel)
        return WriteOutside(reader, dest, bytes, outside);   // a pixel that cannot be had
    memcpy(dest, pixel, bytes);
    return 1;
}

int ReaderReadGrey(FrameReader *reader, int x, int y, BYTE *dest)
{
    return ReadPixel(reader, x, y, dest, 1, OUTSIDE_GREY);
}

int ReaderReadRGB(FrameReader *reader, int x, int y, BYTE *dest)
{
    return ReadPixel(reader, x, y, dest, 3, OUTSIDE_RGB);
}

int ReaderReadCMYK(FrameReader *reader, int x, int y, BYTE *dest)
{
    return ReadPixel(reader, x, y, dest, 4, OUTSIDE_CMYK);
}

int ReaderFree(FrameReader *reader)
{
    BlockFree(reader);
    return 1;
}
