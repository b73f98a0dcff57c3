// What the reference host's tests need around the real executable: pictures
// written to and read from files with the formats' own libraries, a model of the
// engraving worked out from its rules, and fxhost.exe run as a child process.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

// A picture of 1 (grey), 3 (R, G, B) or 4 (C, M, Y, K) bytes a pixel.
struct Picture {
    int width = 0, height = 0, bytes = 0;
    std::vector<BYTE> data;

    Picture() {}
    Picture(int w, int h, int b) : width(w), height(h), bytes(b), data((size_t)w * h * b) {}
    BYTE *At(int x, int y) { return &data[((size_t)y * width + x) * bytes]; }
    const BYTE *At(int x, int y) const { return &data[((size_t)y * width + x) * bytes]; }
};

// Deterministic varied pixels, with flat patches so every decision occurs.
Picture MakePicture(int width, int height, int bytes, unsigned seed);

// Files made and read by the formats' own libraries: grey and RGB pictures as
// PNG through libpng (with an alpha channel, one byte a pixel, an RGB picture
// goes out as RGBA), CMYK as a baseline TIFF written here; files read back by
// libpng, libtiff, libjpeg-turbo, or (BMP) here.
bool WritePng(const std::wstring &path, const Picture &picture,
              const std::vector<BYTE> *alpha = nullptr);
// The alpha channel of a file, one byte a pixel.
bool ReadAlpha(const std::wstring &path, std::vector<BYTE> *alpha);
bool WriteCmykTiff(const std::wstring &path, const Picture &picture);
// Grey of 1, 2, 4, 8 or 16 bits a sample, given as packed rows rowBytes apart
// (16 bits high byte first), as a PNG by libpng or a TIFF by libtiff.
bool WriteGreyPng(const std::wstring &path, int width, int height, int bits, const BYTE *rows,
                  size_t rowBytes);
bool WriteGreyTiff(const std::wstring &path, int width, int height, int bits, const BYTE *rows,
                   size_t rowBytes);
// Reads a file as grey (bytes 1), RGB (3) or CMYK (4).
bool ReadPicture(const std::wstring &path, int bytes, Picture *picture);

// The engraving of a rectangle, from the rules: direction index 0 to 7 or any
// other number (treated as lower right), and the depth.
Picture ModelEngrave(const Picture &source, int direction, int depth, const RECT &rect);

// A process's working set now and the most it has been.
struct WorkingSet {
    size_t now, peak;
};
WorkingSet ReadWorkingSet(HANDLE process);

struct HostRun {
    DWORD status;
    std::string out, err;
    size_t peakBytes;   // the most of the host's working set seen while it ran
};
// Runs fxhost.exe from the test's folder with the arguments (already quoted
// where needed), waiting at most a minute.
HostRun RunHost(const std::wstring &arguments);

std::wstring TempFolder();   // a fresh folder for one test, with a trailing backslash
bool FileExists(const std::wstring &path);
// The files in a folder (given with a trailing backslash), not counting folders.
int FilesIn(const std::wstring &folder);
std::string ReadFileBytes(const std::wstring &path);
bool WriteFileBytes(const std::wstring &path, const std::string &bytes);

// An uncompressed RGB TIFF of one strip at 300 dpi, written row by row, of a
// varied pattern of flat patches: an image too large to make in memory.
bool WriteLargeTiff(const std::wstring &path, unsigned width, unsigned height);
// Whether two files hold the same bytes, compared a piece at a time; why not.
bool SameBytes(const std::wstring &a, const std::wstring &b, std::string *why);
