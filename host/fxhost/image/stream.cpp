// Paths, opening inputs, the checking stream and the temporary file beside a
// result. Every file call here takes a "\\?\" path, so Win32 never shortens,
// cuts or renames what the user named.
#define _CRT_RAND_S
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/paths.h"
#include "host/fxhost/core/stop.h"
#include "host/fxhost/core/tempname.h"
#include "host/fxhost/image/stream.h"
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// Opens inputs, and carries a result from an encoder to the disk. Bytes written to a CheckedStream
// gather in its buffer and reach the file when the buffer fills or when another call needs the
// file up to date; the first write failure stays in status_ and stops later writes. TempFile holds
// such a stream over a new file beside the result: Create comes first, then writes through Stream,
// then Commit, which verifies, releases the stream and renames. Discard takes back whatever was
// not renamed. The helpers for streams in memory use none of this state.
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
    // The order of the tests matters: the third one fills info, which the directory test then
    // reads.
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

// ---- the checking stream ----

class CheckedStream : public IStream {
public:
    // end_ starts at 0, so the size check in Flush suits a file that was empty when the stream
    // took it.
    explicit CheckedStream(HANDLE file) : file_(file) {}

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
        // WriteFile may take fewer bytes than asked, so the loop goes on from done. A write of 0
        // bytes counts as a failure, or the loop might not end.
        while (done < used_ && SUCCEEDED(status_)) {
            DWORD chunk = (DWORD)(used_ - done), wrote = 0;
            if (!WriteFile(file_, buffer_ + done, chunk, &wrote, NULL) || wrote == 0)
                Failed(GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
            done += wrote;
        }
        // Emptied after a failure too: the bytes are given up, and status_ carries the error from
        // then on.
        used_ = 0;
        return status_;
    }

    // Drains before FlushFileBuffers, which knows nothing of buffer_. end_ is the furthest byte
    // written or the last size set, so a file shorter or longer than that becomes a failure even
    // when each write reported success.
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

    // Drains while the file and the buffer still exist, then records ERROR_INVALID_HANDLE so that
    // later reads, writes and seeks return early instead of using either. An earlier failure
    // remains the one reported. The cleared members keep the destructor from freeing or closing a
    // second time.
    void CloseFile()
    {
        Drain();
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        free(buffer_);
        buffer_ = nullptr;
        Failed(ERROR_INVALID_HANDLE);
    }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
            *out = static_cast<IStream *>(this);
            AddRef();
            return S_OK;
        }
        *out = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because refs_ is gone once the object deletes itself.
        LONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return left;
    }

    // ISequentialStream
    STDMETHODIMP Read(void *into, ULONG count, ULONG *got) override
    {
        // The file's own pointer lags behind position_ by used_ bytes, so the buffer must go out
        // before ReadFile starts from it.
        if (FAILED(Drain()))
            return status_;
        DWORD n = 0;
        // A failed read is returned to the caller but not kept in status_, which would stop later
        // writes.
        if (!ReadFile(file_, into, count, &n, NULL)) {
            if (got)
                *got = 0;
            return HRESULT_FROM_WIN32(GetLastError());
        }
        position_ += n;
        if (got)
            *got = n;
        return n < count ? S_FALSE : S_OK;
    }

    STDMETHODIMP Write(const void *from, ULONG count, ULONG *wrote) override
    {
        if (wrote)
            *wrote = 0;
        if (FAILED(status_))
            return status_;
        const BYTE *bytes = (const BYTE *)from;
        // Earlier bytes must reach the file before these. With 1,000,000 bytes waiting, 100,000
        // more would pass the 1,048,576 of kBuffer, so the buffer is drained and then holds just
        // the new 100,000.
        if (used_ + count > kBuffer && FAILED(Drain()))
            return status_;
        // A block this large skips the buffer, which is empty by now: had it held even one byte,
        // the sum above would have passed kBuffer and drained it.
        if (count >= kBuffer) {
            DWORD n = 0;
            if (!WriteFile(file_, bytes, count, &n, NULL) || n != count)
                return Failed(GetLastError() ? GetLastError() : ERROR_DISK_FULL);
        } else {
            memcpy(buffer_ + used_, bytes, count);
            used_ += count;
        }
        position_ += count;
        // Going back to rewrite earlier bytes leaves end_ alone; it grows only when a write passes
        // it.
        if (position_ > end_)
            end_ = position_;
        if (wrote)
            *wrote = count;
        return S_OK;
    }

    // IStream
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *now) override
    {
        // Drained before the move, or the waiting bytes would land at the new position.
        if (FAILED(Drain()))
            return status_;
        LARGE_INTEGER to;
        if (!SetFilePointerEx(file_, move, &to, origin))
            return HRESULT_FROM_WIN32(GetLastError());
        position_ = (ULONGLONG)to.QuadPart;
        if (now)
            now->QuadPart = position_;
        return S_OK;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override
    {
        if (FAILED(Drain()))
            return status_;
        LARGE_INTEGER here = {}, to;
        to.QuadPart = (LONGLONG)size.QuadPart;
        if (!SetFilePointerEx(file_, to, NULL, FILE_BEGIN) || !SetEndOfFile(file_))
            return Failed(GetLastError());
        // SetEndOfFile cuts at the file pointer, so the pointer was moved to the new size and now
        // goes back to where the caller was.
        here.QuadPart = (LONGLONG)position_;
        SetFilePointerEx(file_, here, NULL, FILE_BEGIN);
        end_ = size.QuadPart;
        return S_OK;
    }
    STDMETHODIMP CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD) override { return Flush(); }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Stat(STATSTG *stat, DWORD) override
    {
        // Drained so that the size counts the buffered bytes too.
        if (FAILED(Drain()))
            return status_;
        memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        LARGE_INTEGER size;
        if (!GetFileSizeEx(file_, &size))
            return HRESULT_FROM_WIN32(GetLastError());
        stat->cbSize.QuadPart = (ULONGLONG)size.QuadPart;
        return S_OK;
    }
    STDMETHODIMP Clone(IStream **out) override
    {
        *out = NULL;
        return E_NOTIMPL;
    }

private:
    enum { kBuffer = 1 << 20 };

    // Private, so the object ends through Release. It does not drain: bytes still in the buffer
    // are dropped unless Flush or another draining call came first.
    virtual ~CheckedStream()
    {
        free(buffer_);
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }

    // Keeps the first error and ignores later ones. HRESULT_FROM_WIN32(0) is S_OK and would record
    // nothing, which is why the write paths put a code of their own in place of a 0 from
    // GetLastError.
    HRESULT Failed(DWORD error)
    {
        if (SUCCEEDED(status_)) {
            error_ = error;
            status_ = HRESULT_FROM_WIN32(error);
        }
        return status_;
    }

    HANDLE file_;
    LONG refs_ = 1;
    // Declared before status_ and error_, whose initial values test it: without a buffer the
    // stream starts out failed and Write never copies into null.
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

// Other files see CheckedStream only declared, so the conversion to its base has to be made here.
// It adds no reference.
IStream *AsIStream(CheckedStream *stream)
{
    return stream;
}

HRESULT StreamStatus(CheckedStream *stream, DWORD *win32Error)
{
    return stream->Status(win32Error);
}

HRESULT StreamFlush(CheckedStream *stream)
{
    return stream->Flush();
}

// The cast is unchecked: the stream must be one that CheckedStreamOnHandle made.
void StreamCloseFile(IStream *stream)
{
    static_cast<CheckedStream *>(stream)->CloseFile();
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

// Drops any earlier temporary file, then tries up to 64 names. CREATE_NEW refuses a name in use,
// so no existing file is overwritten; only that refusal leads to another try, and other errors end
// the search with their reason.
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
            // The same object under both types, with one reference between them, so it is released
            // once.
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
    // The result can go unread, since StreamStatus returns the same kept failure together with its
    // Win32 code.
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
    // Released after Verify has drained the buffer and before the rename; if this was the last
    // reference, the handle closes here.
    stream_->Release();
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
    // An empty temp_ tells Discard that there is nothing left to delete.
    temp_.clear();
    return true;
}

// May be called repeatedly and before Create, since each part is skipped when already empty. The
// stream is released before its file is deleted.
void TempFile::Discard()
{
    if (stream_)
        stream_->Release();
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

// ---- writing ----

bool WriteAll(IStream *out, const void *bytes, size_t count)
{
    const BYTE *p = (const BYTE *)bytes;
    while (count) {
        // Write counts in a ULONG, so large data goes in pieces of at most 1 GiB: 2.5 GiB takes
        // three calls. A count of 0 succeeds without a call.
        ULONG chunk = count > 0x40000000 ? 0x40000000 : (ULONG)count, wrote = 0;
        if (FAILED(out->Write(p, chunk, &wrote)) || wrote != chunk)
            return false;
        p += chunk;
        count -= chunk;
    }
    return true;
}
