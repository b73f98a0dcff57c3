// Bytes in memory as files to read and to write.
#include "host/fxhost/image/bytes.h"
#include <string.h>

long long MemorySource::ReadAt(uint64_t offset, void *into, size_t count)
{
    if (offset >= size_)
        return 0;
    if (count > size_ - offset)
        count = (size_t)(size_ - offset);
    memcpy(into, bytes_ + offset, count);
    return (long long)count;
}

bool MemorySink::Write(const void *bytes, size_t count)
{
    if (failed_ || count > limit_ || position_ > limit_ - count)
        return !(failed_ = true);
    if (position_ + count > bytes_.size())
        bytes_.resize(position_ + count);
    if (count)
        memcpy(bytes_.data() + position_, bytes, count);
    position_ += count;
    return true;
}

bool MemorySink::Seek(long long offset, int origin, uint64_t *now)
{
    const long long base = origin == SEEK_CUR ? (long long)position_
                           : origin == SEEK_END ? (long long)bytes_.size()
                                                : 0;
    if (failed_ || offset < -base || (uint64_t)(base + offset) > limit_)
        return false;
    position_ = (size_t)(base + offset);
    if (now)
        *now = position_;
    return true;
}

long long MemorySink::Read(void *into, size_t count)
{
    if (failed_)
        return -1;
    if (position_ >= bytes_.size())
        return 0;
    if (count > bytes_.size() - position_)
        count = bytes_.size() - position_;
    memcpy(into, bytes_.data() + position_, count);
    position_ += count;
    return (long long)count;
}

bool MemorySink::Check(Why why)
{
    if (!failed_)
        return true;
    why.Set(L"cannot be written: more than %llu bytes", (unsigned long long)limit_);
    return false;
}
