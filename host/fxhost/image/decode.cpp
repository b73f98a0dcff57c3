// What the decoders share: the file through our handle, reasons, rows in
// order, and the metadata rules (a resolution counts only when
// sensible; EXIF through our own parser).
#include "host/fxhost/image/decoder.h"
#include "host/fxhost/image/checked.h"
#include "host/fxhost/image/parsers.h"
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

void Why::Set(const wchar_t *format, ...)
{
    if (!text || length <= 0)
        return;
    va_list args;
    va_start(args, format);
#ifdef _WIN32
    _vsnwprintf(text, (size_t)length, format, args);
#else
    // The C library's wide printf takes %hs and %ls as msvcrt's does.
    if (vswprintf(text, (size_t)length, format, args) < 0)
        text[length - 1] = L'\0';
#endif
    va_end(args);
    text[length - 1] = L'\0';
}

void Why::Damaged(const char *library, const char *words)
{
    // A library's message on one line, one space between words, no full stop.
    char clean[400];
    size_t n = 0;
    for (const char *p = words ? words : ""; *p && n + 1 < sizeof clean; p++) {
        const char c = (*p == '\n' || *p == '\r' || *p == '\t') ? ' ' : *p;
        if (c == ' ' && (n == 0 || clean[n - 1] == ' '))
            continue;
        clean[n++] = c;
    }
    while (n && (clean[n - 1] == ' ' || clean[n - 1] == '.'))
        n--;
    clean[n] = '\0';
    Set(L"is damaged or truncated: %hs says \"%hs\"", library, n ? clean : "cannot decode it");
}

// ---- the file ----

FileSource::FileSource(ByteSource *file) : file_(file), size_(file->Size())
{
}

long long FileSource::ReadAt(uint64_t offset, void *into, size_t count)
{
    if (offset >= size_)
        return 0;
    if (count > size_ - offset)
        count = (size_t)(size_ - offset);
    const long long got = file_->ReadAt(offset, into, count);
    if (got < 0)
        failed_ = true;
    return got;
}

size_t FileSource::Next(void *into, size_t count)
{
    size_t done = 0;
    while (done < count) {
        if (position_ >= bufferAt_ && position_ < bufferAt_ + buffered_) {
            size_t n = (size_t)(bufferAt_ + buffered_ - position_);
            if (n > count - done)
                n = count - done;
            memcpy((BYTE *)into + done, buffer_.get() + (position_ - bufferAt_), n);
            done += n;
            position_ += n;
            continue;
        }
        if (count - done >= kBuffer) {   // large reads go straight through
            const long long got = ReadAt(position_, (BYTE *)into + done, count - done);
            if (got <= 0)
                break;
            done += (size_t)got;
            position_ += (uint64_t)got;
            continue;
        }
        if (!buffer_ && !(buffer_ = AllocateBytes(kBuffer)))
            break;
        const long long got = ReadAt(position_, buffer_.get(), kBuffer);
        if (got <= 0)
            break;
        bufferAt_ = position_;
        buffered_ = (size_t)got;
    }
    return done;
}

void FileSource::Seek(uint64_t offset)
{
    position_ = offset;
}

// ---- rows in order ----

bool SequentialDecoder::Begin(int width, int pixelSize, bool alpha, Why why)
{
    width_ = width, pixelSize_ = pixelSize, alpha_ = alpha;
    // A width the file states, times the pixel's bytes, may pass a 32-bit size.
    if (width < 0 || !CheckedMul((size_t)width, (size_t)pixelSize, &rowBytes_)) {
        why.Set(L"is too large: a row of %d pixels takes more bytes than this host can count",
                width);
        return false;
    }
    return true;
}

bool SequentialDecoder::Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha,
                             Why why)
{
    // The kept rows are held from the first read, once the image's size has
    // passed the run's limit.
    for (int k = 0; k < 2 && !kept_[1]; k++) {
        kept_[k] = AllocateBytes(rowBytes_);
        keptAlpha_[k] = AllocateBytes(alpha_ ? (size_t)width_ : 1);
        if (!kept_[k] || !keptAlpha_[k]) {
            kept_[0].reset(), kept_[1].reset();
            why.Set(L"cannot be read: no memory for two rows of %d pixels", width_);
            return false;
        }
    }
    const size_t rowBytes = rowBytes_;
    for (int y = top; y < top + count; y++) {
        if (y < next_ - 2) {
            if (!Rewind(why))
                return false;
            next_ = 0;
        }
        while (next_ <= y) {
            const int k = next_ % 2;
            if (!Next(kept_[k].get(), alpha_ ? keptAlpha_[k].get() : nullptr, why))
                return false;
            next_++;
        }
        const int k = y % 2;
        memcpy(pixels + (size_t)(y - top) * stride, kept_[k].get(), rowBytes);
        if (alpha && alpha_)
            memcpy(alpha + (size_t)(y - top) * width_, keptAlpha_[k].get(), (size_t)width_);
    }
    return true;
}

// ---- metadata ----

void SetResolution(Metadata *m, ResolutionUnit unit, uint32_t xNum, uint32_t xDen,
                   uint32_t yNum, uint32_t yDen)
{
    if (!xNum || !yNum || !xDen || !yDen || unit == RES_NONE)
        return;
    const double scale = unit == RES_INCH ? 1 : unit == RES_CM ? 2.54 : 0.0254;
    const double x = (double)xNum / xDen * scale, y = (double)yNum / yDen * scale;
    if (!SensibleDpi(x, y))
        return;
    m->hasResolution = true;
    m->resolution.unit = unit;
    m->resolution.xNum = xNum, m->resolution.xDen = xDen;
    m->resolution.yNum = yNum, m->resolution.yDen = yDen;
    m->dpiX = x;
    m->dpiY = y;
}

void ApplyExif(const BYTE *block, size_t size, bool resolution, Metadata *m)
{
    ExifFields f;
    ParseExif(block, size, &f);
    if (f.orientation)
        m->orientation = f.orientation;
    if (resolution && f.hasResolution)
        SetResolution(m, f.unit == 3 ? RES_CM : RES_INCH, f.xNum, f.xDen, f.yNum, f.yDen);
}

bool GreyPalette(const BYTE *entries, unsigned count)
{
    for (unsigned i = 0; i < count; i++) {
        const BYTE *e = entries + 4 * i;
        if (e[0] != e[1] || e[1] != e[2])
            return false;
    }
    return true;
}
