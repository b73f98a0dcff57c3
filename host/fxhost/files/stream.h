// The image layer's files on Win32: opening an input, an input as a byte
// source, the sink that checks every write, and the temporary file beside a
// result. Every path here is in its "\\?\" form.
#pragma once

#include <windows.h>
#include <string>
#include <vector>
#include "host/fxhost/image/bytes.h"

// Opens an existing file for reading; INVALID_HANDLE_VALUE with why when it
// is missing or is a directory, a pipe or a device rather than a file.
HANDLE OpenForReading(const wchar_t *path, wchar_t *why, int whyLength);

// An open file read at any offset; the handle stays the caller's.
class HandleSource : public ByteSource {
public:
    explicit HandleSource(HANDLE file) : file_(file) {}
    uint64_t Size() override;
    long long ReadAt(uint64_t offset, void *into, size_t count) override;

private:
    HANDLE file_;
};

// Writes through the handle, counting bytes and keeping the first failure, so
// an encoder that ignores a failed write cannot hide it. Reads and seeks too.
class CheckedStream;
CheckedStream *CheckedStreamOnHandle(HANDLE file);   // the stream owns the handle
ByteSink *AsSink(CheckedStream *stream);
void StreamDelete(CheckedStream *stream);
// S_OK while every write so far has succeeded, else the first failure.
HRESULT StreamStatus(CheckedStream *stream, DWORD *win32Error);
// Writes buffered bytes out and asks the system to store them.
HRESULT StreamFlush(CheckedStream *stream);

// Draws the temporary names' random source once. Its first draw loads the
// system's generator (msvcrt loads ADVAPI32 then), which waits for any other
// thread's module load; a run that loads the plug-in on another thread draws
// it first.
void ReadyTempNames();

// A result on its way: a new file with a unique random name beside the
// result, created with CREATE_NEW. Commit renames it onto the result; in any
// other case the destructor removes it.
class TempFile {
public:
    TempFile() {}
    ~TempFile();
    bool Create(const std::wstring &out, wchar_t *why, int whyLength);
    ByteSink *Stream() const { return stream_; }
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
    ByteSink *stream_ = nullptr;
};
