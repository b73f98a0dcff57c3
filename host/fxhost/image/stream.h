// Opening an input, the stream that checks every write, and the temporary
// file beside a result. Every path here is in its "\\?\" form.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <string>
#include <vector>

// Opens an existing file for reading; INVALID_HANDLE_VALUE with why when it
// is missing or is a directory, a pipe or a device rather than a file.
HANDLE OpenForReading(const wchar_t *path, wchar_t *why, int whyLength);

// Writes through the handle, counting bytes and keeping the first failure, so
// an encoder that ignores a failed write cannot hide it. Reads and seeks too.
class CheckedStream;
CheckedStream *CheckedStreamOnHandle(HANDLE file);   // the stream owns the handle
IStream *AsIStream(CheckedStream *stream);
// Closes the file under a stream CheckedStreamOnHandle made, whatever references
// to the stream remain (Wine's decoders keep one); later calls on it fail.
void StreamCloseFile(IStream *stream);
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
