// What a photograph carries beyond its pixels, and what a file's header states.
#pragma once

#include <string>
#include <vector>
#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/parsers.h"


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
    // What reading left out that the file carries (a profile its library
    // rejected), one sentence for the run to tell; empty when nothing was.
    std::string dropped;
};

// What a file's header states, for the size limits: its kind and size (0 where
// it does not say), its bits a pixel as stored, and the bytes a pixel its
// decoder holds beyond the band (0 for one that streams).
struct ImageHeader {
    enum Kind { UNKNOWN, PNG, JPEG, TIFF, BMP, GIF } kind = UNKNOWN;
    unsigned width = 0, height = 0;
    unsigned bits = 0;
    unsigned held = 0;
};

// Reads the profile, orientation and resolution of an image file (PNG, JPEG,
// TIFF, BMP, GIF) through its decoder, and when 'header' is given what its
// header states; the source stays the caller's.
void ReadMetadata(ByteSource *file, Metadata *metadata, ImageHeader *header = nullptr);

// The metadata's resolution in the unit a format takes: pixels a metre (PNG,
// BMP), or a fraction an inch or a centimetre (TIFF; JPEG takes whole numbers).
// Within a unit it is kept exactly; across units it is rounded, to whole dots
// an inch where those give back the same pixels a metre. False when there is none.
bool ResolutionInMetres(const Metadata &metadata, unsigned *x, unsigned *y);
bool ResolutionInInchesOrCm(const Metadata &metadata, bool whole, Resolution *r);

// The colours a profile describes, as a pixel type (0 grey, 3 RGB, 4 CMYK);
// -1 for none, another colour space, or a profile whose header states another
// length than it has.
int ProfileColours(const std::vector<BYTE> &icc);
// Whether a profile's header is whole and states its own length; else
// false with what is wrong ('fault', after "it ").
bool ProfileSound(const std::vector<BYTE> &icc, const char **fault);
// Keeps a file's profile when it is sound; else leaves it out and says so in
// 'dropped' ("its ICC profile is left out: " and why).
void KeepProfile(Metadata *m, std::vector<BYTE> icc);
void DropProfile(Metadata *m, const char *why);

// A TIFF (Exif) block holding only the orientation, big-endian, for the PNG
// eXIf chunk and the JPEG APP1 segment.
std::vector<BYTE> ExifBlock(int orientation);
