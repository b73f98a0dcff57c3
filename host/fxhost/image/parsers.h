// The file structures the host parses itself, as plain C++ over bytes (no
// platform headers), so that they also build natively for fuzzing:
//
//   BMP   file header, info header (12, 16-64 OS/2 2, 40, 52, 56, 108, 124),
//         bit fields, palette; rows of 1, 2, 4, 8, 16, 24, 32 bits; RLE4, RLE8
//   EXIF  a TIFF block's IFD0: orientation, X/Y resolution and their unit
//   JPEG  the quality whose scaled standard tables come nearest a file's
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

// ---- resolution ----

// A resolution counts when both axes lie in 1 to 100 000 dots an inch; zero,
// negative and absurd values count as none.
bool SensibleDpi(double dpiX, double dpiY);
// A positive value as a fraction, numerator and denominator below 2^32: for a
// float (as libtiff gives a rational) its exact binary value n / 2^k where
// that fits, else the convergent with the fewest digits that gives the value
// back (to 1e-12), else the nearest that fits. False for <= 0.
bool FractionOf(double value, bool isFloat, uint32_t *num, uint32_t *den);

// ---- EXIF ----

// What IFD0 of a TIFF block states. Any numeric field type is read as its type
// says, from the entry when count x size fits its 4 bytes, else from the offset
// (from the block's start), in the block's byte order; the first of duplicate
// tags counts. The resolution: unit 2 inch (also when absent), 3 cm; unit 1
// or text states none.
struct ExifFields {
    int orientation = 0;            // 1 to 8, or 0
    bool hasResolution = false;
    int unit = 0;                   // 2 inch, 3 cm
    double x = 0, y = 0;            // in the unit
    uint32_t xNum = 0, xDen = 1, yNum = 0, yDen = 1;
};
void ParseExif(const uint8_t *block, size_t size, ExifFields *fields);

// ---- JPEG quality ----

// The quality, 1 to 100, whose scaled standard tables (as the IJG library
// makes them) come nearest a JPEG's luminance and chrominance tables, given in
// the file's zigzag order; 0 when it has no luminance table.
int JpegQualityOf(const unsigned *luminance, const unsigned *chrominance);
// Those tables scaled to a quality, 1 to 100, in zigzag order.
void JpegScaledTables(int quality, unsigned *luminance, unsigned *chrominance);
// The zigzag position of each coefficient in natural (row by row) order.
extern const unsigned char kJpegZigzagOfNatural[64];

// ---- BMP ----

// What a BMP's headers state, checked against its size.
struct BmpInfo {
    uint32_t width = 0, height = 0;
    bool topDown = false;
    bool os2 = false;
    unsigned headerSize = 0;
    unsigned bits = 0;
    unsigned compression = 0;       // 0 rows, 1 RLE8, 2 RLE4, 3 bit fields
    uint64_t rowsAt = 0;            // where the pixel data starts
    uint64_t dataBytes = 0;         // from there to the file's end
    uint32_t stride = 0;            // bytes a row, uncompressed
    uint32_t masks[4] = {0, 0, 0, 0};   // R, G, B, A (16 and 32 bits)
    uint8_t palette[4 * 256];       // R, G, B, A; past the file's entries opaque black
    unsigned colours = 0;           // palette entries the file gives
    bool grey = false;              // the pixel type the rows become: grey, else RGB
    bool alpha = false;
    int32_t xPerMetre = 0, yPerMetre = 0;
    uint64_t iccAt = 0;             // an embedded V5 profile, or 0
    uint32_t iccSize = 0;
};

enum BmpStatus { BMP_OK, BMP_NOT_BMP, BMP_DAMAGED, BMP_UNSUPPORTED };

// The bytes a parse wants from the file's start: both headers, the masks and a palette.
constexpr size_t kBmpHeadBytes = 14 + 124 + 16 + 1024;
// Parses the first 'got' bytes of a file of 'fileSize' bytes (at most
// kBmpHeadBytes are read); on failure 'why' says what is wrong, in the words
// that follow "is damaged: " or "is not supported: ".
BmpStatus ParseBmp(const uint8_t *head, size_t got, uint64_t fileSize, BmpInfo *info,
                   std::string *why);

// One uncompressed file row into the host's pixels (grey: 1 byte, else R, G, B)
// and the alpha (width bytes, or null).
void BmpRow(const BmpInfo &info, const uint8_t *row, uint8_t *pixels, uint8_t *alpha);

// RLE4/RLE8 data (from rowsAt, 'size' bytes) into palette indices, width a row,
// top row first. Pixels that the codes skip (a delta, an early end of line or
// of the bitmap) are index 0, the palette's first entry. False with why when
// the data ends before the end of the bitmap.
bool BmpDecodeRle(const BmpInfo &info, const uint8_t *data, size_t size, uint8_t *indices,
                  std::string *why);
// A row of indices through the palette into the host's pixels and alpha.
void BmpIndexRow(const BmpInfo &info, const uint8_t *indices, uint8_t *pixels, uint8_t *alpha);
