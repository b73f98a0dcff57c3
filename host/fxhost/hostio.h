// fxhost's file handling: paths in their long "\\?\" form, opening an input,
// the unique temporary file beside a result written through a stream that
// checks every write, and the metadata a photograph carries.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <string>
#include <vector>

// The longest path Win32 takes in its "\\?\" form.
enum { kLongPathMax = 32767 };

// ---- hostio.cpp: paths, reading, the temporary file ----

// Formats what went wrong into a buffer of the given length, always terminated.
void SetWhy(wchar_t *why, int length, const wchar_t *format, ...);
// The system's text for an error code, without the trailing line break or
// full stop, starting in lower case.
void SystemMessage(DWORD code, wchar_t *text, int length);

// The "\\?\" form of a path as a Linux user writes it ("/a/b", "a/b", "C:\a"),
// made absolute and with "." and ".." resolved, but otherwise untouched:
// trailing dots and blanks and device names such as "aux" reach the file they
// name. False, with why, when Windows cannot name the file at all.
bool LongPathFromGiven(const wchar_t *given, std::wstring *path, wchar_t *why, int whyLength);

// The folder part of a "\\?\" path, with its trailing backslash.
std::wstring FolderOf(const std::wstring &path);

// Opens an existing file for reading; INVALID_HANDLE_VALUE with why when it
// is missing or is a directory, a pipe or a device rather than a file.
HANDLE OpenForReading(const wchar_t *path, wchar_t *why, int whyLength);

// Writes through the handle, counting bytes and keeping the first failure, so
// an encoder that ignores a failed write cannot hide it. Reads and seeks too.
class CheckedStream;
CheckedStream *CheckedStreamOnHandle(HANDLE file);   // the stream owns the handle
IStream *AsIStream(CheckedStream *stream);
// S_OK while every write so far has succeeded, else the first failure.
HRESULT StreamStatus(CheckedStream *stream, DWORD *win32Error);
// Writes buffered bytes out and asks the system to store them.
HRESULT StreamFlush(CheckedStream *stream);
// Closes the file under a stream CheckedStreamOnHandle made, whatever references
// to the stream remain (Wine's decoders keep one); later calls on it fail.
void StreamCloseFile(IStream *stream);

// A result on its way: a new file with a unique random name beside the
// result, created with CREATE_NEW. Commit renames it onto the result; in any
// other case the destructor removes it.
class TempFile {
public:
    TempFile() {}
    ~TempFile();
    bool Create(const std::wstring &out, wchar_t *why, int whyLength);
    IStream *Stream() const { return stream_; }
    const std::wstring &Path() const { return temp_; }
    // Flushes and checks everything written so far; false with the system's reason.
    bool Verify(wchar_t *why, int whyLength);
    // Verifies, then renames onto the result.
    bool Commit(wchar_t *why, int whyLength);
    void Discard();

private:
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    std::wstring temp_, out_;
    CheckedStream *checked_ = nullptr;
    IStream *stream_ = nullptr;
};

// Writes all the bytes, in pieces a stream takes; false when any write fails.
bool WriteAll(IStream *out, const void *bytes, size_t count);

// A stream in memory; its bytes go out later through a checked one.
IStream *MemoryStream();
// The bytes a memory stream holds.
bool StreamBytes(IStream *stream, std::vector<BYTE> *bytes);

// ---- metadata.cpp: what a photograph carries ----

struct Metadata {
    std::vector<BYTE> icc;    // the embedded colour profile, or empty
    int orientation = 0;      // EXIF orientation 1 to 8, or 0 when none
    bool hasResolution = false;
    double dpiX = 0, dpiY = 0;
};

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

// The colours a profile describes, as a pixel type (0 grey, 3 RGB, 4 CMYK);
// -1 for none or another colour space.
int ProfileColours(const std::vector<BYTE> &icc);

// A TIFF (Exif) block holding only the orientation, big-endian, for the PNG
// eXIf chunk and the JPEG APP1 segment.
std::vector<BYTE> ExifBlock(int orientation);

// A JPEG with the metadata's APP1 Exif and APP2 ICC segments put in after
// its SOI and JFIF segments; the encoder's other bytes unchanged.
std::vector<BYTE> JpegWithMetadata(const std::vector<BYTE> &jpeg, const Metadata &metadata);

// ---- png_writer.cpp and tiff_writer.cpp: our own encoders ----

struct RawImage {
    int width, height;
    int channels;             // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA (TIFF: or CMYK)
    bool cmyk;                // TIFF only: 4 channels are C, M, Y, K
    const BYTE *rows;         // top row first, width * channels bytes a row
};

// An encoder that takes the rows a band at a time, top row first: Rows the
// next 'count' rows, each 'stride' bytes after the one before, and Finish
// once every row has been given. The file's bytes do not depend on how the
// rows were cut into bands. Each returns false when a write fails.
class RowEncoder {
public:
    virtual ~RowEncoder() {}
    virtual bool Rows(const BYTE *rows, size_t stride, int count) = 0;
    virtual bool Finish() = 0;
};

// Encoders that have written what comes before the pixels; null when that
// fails. 'shape' gives the size and channels; its rows are not used.
// A PNG of 8-bit samples, compressed on several threads:
RowEncoder *NewPngEncoder(IStream *out, const RawImage &shape, const Metadata &metadata,
                          int threads);
// A baseline uncompressed TIFF:
RowEncoder *NewTiffEncoder(IStream *out, const RawImage &shape, const Metadata &metadata);

// The whole image through those encoders; false when a write fails.
bool WritePngFile(IStream *out, const RawImage &image, const Metadata &metadata, int threads);
bool WriteTiffFile(IStream *out, const RawImage &image, const Metadata &metadata);

// ---- native.cpp: decoded rows in the decoder's own format ----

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
