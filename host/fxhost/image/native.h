// Decoded rows in the decoder's own pixel format, converted once to the host's.
#pragma once

#include <windows.h>
#include <guiddef.h>

// What the host makes of a decoder's pixel format: its pixel type (PT_GREY 0,
// PT_RGB 3, PT_CMYK 4) and whether it has alpha; false for formats converted
// by the platform instead (the rarer layouts). Palette indices are native, their
// type and alpha told by the palette.
bool NativeFormat(const GUID &format, int *pixelType, bool *alpha);
// Converts rows of that format, once, to the host's pixels (1, 3 or 4 bytes,
// rows 'pixelStride' apart, 0: packed) and its alpha apart (null: dropped).
void RowsFromNative(const GUID &format, const BYTE *from, UINT stride, UINT width, UINT rows,
                    BYTE *pixels, BYTE *alpha, size_t pixelStride = 0);
// What more the one conversion needs to know of a file: the byte order its
// decoder hands 16-bit samples in, that its colour rows hold grey (R = G = B:
// read as grey), and for palette indices 256 entries of R, G, B, A (null: all black).
struct NativeRead {
    GUID format;
    bool bigEndian16 = false;
    bool grey = false;
    const BYTE *palette = nullptr;
};
void RowsFromNative(const NativeRead &read, const BYTE *from, UINT stride, UINT width,
                    UINT rows, BYTE *pixels, BYTE *alpha, size_t pixelStride = 0);
// Bits a pixel of a native format.
UINT NativeBits(const GUID &format);
