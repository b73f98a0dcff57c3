// Paths, opening inputs, inputs as byte sources, the checking stream and the
// temporary file beside a result. Every file call here takes a "\\?\" path, so Win32 never shortens,
// cuts or renames what the user named.
#define _CRT_RAND_S
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/paths.h"
#include "host/fxhost/core/stop.h"
#include "host/fxhost/core/tempname.h"
#include "host/fxhost/files/stream.h"
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

HANDLE OpenForReading(const wchar_t *path, wchar_t *why, int whyLength)
{
    // Backup semantics let a directory open too, so it can be named as one; a
    // quick stop may remove a temporary input while it is read.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                              FILE_SHARE_DELETE, NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        wchar_t message[256];
        SystemMessage(error, message, 256);
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            SetWhy(why, whyLength, L"does not exist");
        else if (error == ERROR_ACCESS_DENIED)
            SetWhy(why, whyLength, L"cannot be read: access denied");
        else
            SetWhy(why, whyLength, L"cannot be opened: %ls", message);
        return INVALID_HANDLE_VALUE;
    }
    DWORD type = GetFileType(file);
    BY_HANDLE_FILE_INFORMATION info;
    const wchar_t *what = NULL;
    if (type == FILE_TYPE_PIPE)
        what = L"is a pipe (FIFO), not an image file";
    else if (type == FILE_TYPE_CHAR)
        what = L"is a device, not an image file";
    else if (!GetFileInformationByHandle(file, &info))
        what = L"is not a regular file";
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        what = L"is a directory, not an image file";
    if (what) {
        CloseHandle(file);
        SetWhy(why, whyLength, L"%ls", what);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// ---- an input ----

uint64_t HandleSource::Size()
{
    LARGE_INTEGER size;
    return GetFileSizeEx(file_, &size) ? (uint64_t)size.QuadPart : 0;
}

long long HandleSource::ReadAt(uint64_t offset, void *into, size_t count)
{
    size_t done = 0;
    while (done < count) {
        OVERLAPPED at;
        memset(&at, 0, sizeof at);
        at.Offset = (DWORD)(offset + done);
        at.OffsetHigh = (DWORD)((offset + done) >> 32);
        const DWORD want = count - done > (1u << 30) ? (1u << 30) : (DWORD)(count - done);
        DWORD got = 0;
        if (!ReadFile(file_, (BYTE *)into + done, want, &got, &at))
            return -1;
        if (!got)
            break;
        done += got;
    }
    return (long long)done;
}

// ---- the checking stream ----

class CheckedStream : public ByteSink {
public:
    explicit CheckedStream(HANDLE file) : file_(file) {}

    ~CheckedStream() override
    {
        free(buffer_);
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }

    HRESULT Status(DWORD *error) const
    {
        if (error)
            *error = error_;
        return status_;
    }

    // Puts the buffered bytes into the file.
    HRESULT Drain()
    {
        if (!used_)
            return status_;
        size_t done = 0;
        while (done < used_ && SUCCEEDED(status_)) {
            DWORD chunk = (DWORD)(used_ - done), wrote = 0;
            if (!WriteFile(file_, buffer_ + done, chunk, &wrote, NULL) || wrote == 0)
                Failed(GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
            done += wrote;
        }
        used_ = 0;
        return status_;
    }

    HRESULT Flush()
    {
        if (SUCCEEDED(Drain()) && !FlushFileBuffers(file_))
            Failed(GetLastError());
        // What the system says the file holds must be what was written.
        LARGE_INTEGER size;
        if (SUCCEEDED(status_) && (!GetFileSizeEx(file_, &size) || (ULONGLONG)size.QuadPart != end_))
            Failed(ERROR_WRITE_FAULT);
        return status_;
    }

    long long Read(void *into, size_t count) override
    {
        if (FAILED(Drain()))
            return -1;
        DWORD n = 0;
        if (count > 0x7FFFFFFF || !ReadFile(file_, into, (DWORD)count, &n, NULL))
            return -1;
        position_ += n;
        return n;
    }

    bool Write(const void *from, size_t count) override
    {
        const BYTE *bytes = (const BYTE *)from;
        // Pieces a single WriteFile takes.
        while (count > 0x40000000) {
            if (!Write(bytes, 0x40000000))
                return false;
            bytes += 0x40000000;
            count -= 0x40000000;
        }
        if (FAILED(status_))
            return false;
        if (used_ + count > kBuffer && FAILED(Drain()))
            return false;
        if (count >= kBuffer) {
            DWORD n = 0;
            if (!WriteFile(file_, bytes, (DWORD)count, &n, NULL) || n != count) {
                Failed(GetLastError() ? GetLastError() : ERROR_DISK_FULL);
                return false;
            }
        } else {
            memcpy(buffer_ + used_, bytes, count);
            used_ += count;
        }
        position_ += count;
        if (position_ > end_)
            end_ = position_;
        return true;
    }

    bool Seek(long long offset, int origin, uint64_t *now) override
    {
        if (FAILED(Drain()))
            return false;
        LARGE_INTEGER move, to;
        move.QuadPart = offset;
        const DWORD method = origin == SEEK_CUR ? FILE_CURRENT : origin == SEEK_END ? FILE_END
                                                                                   : FILE_BEGIN;
        if (!SetFilePointerEx(file_, move, &to, method))
            return false;
        position_ = (ULONGLONG)to.QuadPart;
        if (now)
            *now = position_;
        return true;
    }

    uint64_t Size() override
    {
        LARGE_INTEGER size;
        if (FAILED(Drain()) || !GetFileSizeEx(file_, &size))
            return 0;
        return (uint64_t)size.QuadPart;
    }

    bool Check(Why why) override
    {
        DWORD error = 0;
        Flush();
        HRESULT hr = Status(&error);
        if (SUCCEEDED(hr))
            return true;
        wchar_t message[256];
        SystemMessage(error ? error : (DWORD)hr, message, 256);
        why.Set(L"cannot be written: %ls", message);
        return false;
    }

private:
    enum { kBuffer = 1 << 20 };

    HRESULT Failed(DWORD error)
    {
        if (SUCCEEDED(status_)) {
            error_ = error;
            status_ = HRESULT_FROM_WIN32(error);
        }
        return status_;
    }

    HANDLE file_;
    BYTE *buffer_ = (BYTE *)malloc(kBuffer);
    size_t used_ = 0;
    ULONGLONG position_ = 0, end_ = 0;
    HRESULT status_ = buffer_ ? S_OK : E_OUTOFMEMORY;
    DWORD error_ = buffer_ ? 0 : ERROR_NOT_ENOUGH_MEMORY;
};

CheckedStream *CheckedStreamOnHandle(HANDLE file)
{
    return new CheckedStream(file);
}

ByteSink *AsSink(CheckedStream *stream)
{
    return stream;
}

void StreamDelete(CheckedStream *stream)
{
    delete stream;
}

HRESULT StreamStatus(CheckedStream *stream, DWORD *win32Error)
{
    return stream->Status(win32Error);
}

HRESULT StreamFlush(CheckedStream *stream)
{
    return stream->Flush();
}

// ---- the temporary file ----

void ReadyTempNames()
{
    unsigned a;
    rand_s(&a);
}

static void RandomName(wchar_t *name, int length)
{
    unsigned a = 0, b = 0;
    if (rand_s(&a) || rand_s(&b)) {
        LARGE_INTEGER t;
        QueryPerformanceCounter(&t);
        a ^= (unsigned)t.QuadPart;
        b ^= (unsigned)(t.QuadPart >> 32) ^ GetCurrentProcessId() * 2654435761u;
    }
    TempFileName(name, length, a, b);
}

bool TempFile::Create(const std::wstring &out, wchar_t *why, int whyLength)
{
    Discard();
    out_ = out;
    std::wstring folder = FolderOf(out);
    for (int attempt = 0; attempt < 64; attempt++) {
        wchar_t name[40];
        RandomName(name, 40);
        std::wstring temp = folder + name;
        // Shared for deletion, so that a quick stop can remove it while it is written;
        // made and listed under the stop's lock, so that no stop comes between the two.
        HANDLE file;
        {
            Unstoppable listed;
            file = CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                               NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
            if (file != INVALID_HANDLE_VALUE)
                RemoveAtStop(temp.c_str());
        }
        if (file != INVALID_HANDLE_VALUE) {
            temp_ = temp;
            checked_ = CheckedStreamOnHandle(file);
            stream_ = checked_;
            return true;
        }
        DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            continue;
        wchar_t message[256];
        SystemMessage(error, message, 256);
        SetWhy(why, whyLength, L"cannot be written: %ls", message);
        return false;
    }
    SetWhy(why, whyLength, L"cannot be written: no free name for a temporary file beside it");
    return false;
}

bool TempFile::Verify(wchar_t *why, int whyLength)
{
    if (!stream_) {
        SetWhy(why, whyLength, L"cannot be written: no file was created");
        return false;
    }
    DWORD error = 0;
    StreamFlush(checked_);
    HRESULT hr = StreamStatus(checked_, &error);
    if (FAILED(hr)) {
        wchar_t message[256];
        SystemMessage(error ? error : (DWORD)hr, message, 256);
        SetWhy(why, whyLength, L"cannot be written: %ls", message);
        return false;
    }
    return true;
}

bool TempFile::Commit(wchar_t *why, int whyLength)
{
    if (!Verify(why, whyLength)) {
        Discard();
        return false;
    }
    delete checked_;
    stream_ = nullptr;
    checked_ = nullptr;
    wchar_t message[256];
    // The result is renamed whole or not at all: a quick stop waits for it.
    Unstoppable step;
    if (!MoveFileExW(temp_.c_str(), out_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        SystemMessage(GetLastError(), message, 256);
        SetWhy(why, whyLength, L"cannot be replaced: %ls", message);
        Discard();
        return false;
    }
    ForgetAtStop(temp_.c_str());
    step.Committed();
    temp_.clear();
    return true;
}

void TempFile::Discard()
{
    delete checked_;
    stream_ = nullptr;
    checked_ = nullptr;
    if (!temp_.empty()) {
        DeleteFileW(temp_.c_str());
        ForgetAtStop(temp_.c_str());
    }
    temp_.clear();
}

TempFile::~TempFile()
{
    Discard();
}
