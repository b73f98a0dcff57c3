// What a photograph carries beyond its pixels, and what a file's header states.
#pragma once

#include <windows.h>
#include <vector>


// A resolution: X and Y as fractions in a unit; none without a unit.
enum ResolutionUnit { RES_NONE, RES_INCH, RES_CM, RES_METRE };
struct Resolution {
    ResolutionUnit unit = RES_NONE;
    unsigned xNum = 0, xDen = 1, yNum = 0, yDen = 1;
};
struct Metadata {
    std::vector<BYTE> icc;    // the embedded colour profile, or empty
    int orientation = 0;      // EXIF orientation 1 to 8, or 0 when none
    bool hasResolution = false;
    double dpiX = 0, dpiY = 0;        // the resolution in dots an inch
    // The resolution as the file states it, X and Y fractions in its unit.
    Resolution resolution;
    // The JPEG quality OUT is written at: IN's, estimated from its tables, or
    // --quality's, 1 to 100; 0 for the default.
    int quality = 0;
};

// The quality, 1 to 100, whose scaled standard tables (as the IJG library
// makes them) come nearest a JPEG's luminance and chrominance tables, given in
// the file's zigzag order; null when it has no such table.
int JpegQualityOf(const unsigned *luminance, const unsigned *chrominance);
// Those tables scaled to a quality, 1 to 100, in zigzag order.
void JpegScaledTables(int quality, unsigned *luminance, unsigned *chrominance);

// What a file's header states: its size (0 where it does not say), and for a
// TIFF its compression.
struct ImageHeader {
    enum Kind { UNKNOWN, PNG, JPEG, TIFF, BMP } kind = UNKNOWN;
    unsigned width = 0, height = 0;
    unsigned bits = 0;                // bits a pixel as stored (PNG, JPEG, TIFF, BMP), or 0
    unsigned compression = 0;         // TIFF, with its strips' rows and whether it has tiles
    unsigned tiffRowsPerStrip = 0xFFFFFFFF;
    bool tiffTiled = false;
    // BMP: where the rows start, their bits a pixel and compression, top row first
    unsigned long long bmpRowsAt = 0;
    unsigned bmpBits = 0, bmpCompression = 0;
    bool bmpTopDown = false;
    // TIFF: its byte order ("MM"), photometric interpretation, samples a pixel and their bits
    bool tiffBigEndian = false;
    unsigned tiffPhotometric = 0xFFFF, tiffSamples = 1, tiffSampleBits = 1;
    // PNG: its colour type (0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA), or 255
    unsigned pngColourType = 255;
    // JPEG: its frame's marker (0xC0 baseline, 0xC1 extended, 0xC2 progressive, ...) and precision
    unsigned jpegFrame = 0, jpegPrecision = 0;
};

// Reads the profile, orientation and resolution of a PNG, JPEG or TIFF file,
// and when 'header' is given what the header of those and of a BMP states.
void ReadMetadata(HANDLE file, Metadata *metadata, ImageHeader *header = nullptr);

// The metadata's resolution in the unit a format takes: pixels a metre (PNG,
// BMP), or a fraction an inch or a centimetre (TIFF; JPEG takes whole numbers).
// Within a unit it is kept exactly; across units it is rounded, to whole dots
// an inch where those give back the same pixels a metre. False when there is none.
bool ResolutionInMetres(const Metadata &metadata, unsigned *x, unsigned *y);
bool ResolutionInInchesOrCm(const Metadata &metadata, bool whole, Resolution *r);

// The colours a profile describes, as a pixel type (0 grey, 3 RGB, 4 CMYK);
// -1 for none or another colour space.
int ProfileColours(const std::vector<BYTE> &icc);

// A TIFF (Exif) block holding only the orientation, big-endian, for the PNG
// eXIf chunk and the JPEG APP1 segment.
std::vector<BYTE> ExifBlock(int orientation);
