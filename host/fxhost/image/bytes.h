// The image layer's ground, the same on every system: bytes in memory, a
// file to read (ByteSource) and a file to write (ByteSink). The host gives
// its Win32 files through these (files/stream.h); tests and the fuzz targets
// give bytes in memory.
//
//   source->Size()   source->ReadAt(offset, into, count)
//   sink->Write(bytes, count)   sink->Seek(offset, origin, &now)   sink->Read(into, count)
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <memory>
#include <vector>
#include "host/fxhost/image/why.h"

typedef unsigned char BYTE;   // as <windows.h> has it
typedef unsigned int UINT;

struct FreeMemory {
    void operator()(void *block) const { free(block); }
};
typedef std::unique_ptr<BYTE[], FreeMemory> Bytes;   // malloc'd, null without memory
typedef std::unique_ptr<char[], FreeMemory> Text;

inline Bytes AllocateBytes(size_t count)
{
    return Bytes((BYTE *)malloc(count ? count : 1));
}

// A file to read, at any offset; it stays its owner's.
class ByteSource {
public:
    virtual ~ByteSource() {}
    // The file's size in bytes; 0 when it cannot be told (Failed then says so).
    virtual uint64_t Size() = 0;
    // 'count' bytes at 'offset', fewer at the end; -1 on a read error.
    virtual long long ReadAt(uint64_t offset, void *into, size_t count) = 0;
};

// A file to write: bytes at the position, a seek (SEEK_SET, SEEK_CUR or
// SEEK_END) and reading back what was written (libtiff does). Every call
// returns false, or -1, once anything has failed.
class ByteSink {
public:
    virtual ~ByteSink() {}
    virtual bool Write(const void *bytes, size_t count) = 0;
    virtual bool Seek(long long offset, int origin, uint64_t *now = nullptr) = 0;
    // Up to 'count' bytes from the position; the bytes read, -1 on failure.
    virtual long long Read(void *into, size_t count) = 0;
    virtual uint64_t Size() = 0;
    // True while every write has reached the file; else false, with the
    // reason in why where the sink knows one (a full disk).
    virtual bool Check(Why why) { return true; }
};

// Writes all the bytes; false when any write fails.
inline bool WriteAll(ByteSink *out, const void *bytes, size_t count)
{
    return out->Write(bytes, count);
}

// Bytes in memory as a file to read; the bytes stay the caller's.
class MemorySource : public ByteSource {
public:
    MemorySource(const void *bytes, size_t size) : bytes_((const BYTE *)bytes), size_(size) {}
    uint64_t Size() override { return size_; }
    long long ReadAt(uint64_t offset, void *into, size_t count) override;

private:
    const BYTE *bytes_;
    size_t size_;
};

// A file written into memory, at most 'limit' bytes (then writes fail).
class MemorySink : public ByteSink {
public:
    explicit MemorySink(size_t limit = SIZE_MAX) : limit_(limit) {}
    bool Write(const void *bytes, size_t count) override;
    bool Seek(long long offset, int origin, uint64_t *now = nullptr) override;
    long long Read(void *into, size_t count) override;
    uint64_t Size() override { return bytes_.size(); }
    bool Check(Why why) override;
    const std::vector<BYTE> &Data() const { return bytes_; }
    bool Failed() const { return failed_; }

private:
    std::vector<BYTE> bytes_;
    size_t position_ = 0, limit_;
    bool failed_ = false;
};
