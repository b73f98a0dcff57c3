// TIFF out through libtiff, on the host's own stream: little-endian,
// uncompressed, 8-bit chunky samples in strips of about 256 KiB, with the
// orientation, the ICC profile and always a resolution (none: 1/1 with no
// absolute unit, as baseline TIFF requires the tags). Grey, RGB and CMYK,
// each with or without unassociated alpha.
#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/encoders.h"
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <memory>
#include <vector>
#include <new>
#include <tiffio.h>

namespace {

// libtiff's calls on the stream, whose handle it is given.
ByteSink *StreamOf(thandle_t handle)
{
    return (ByteSink *)handle;
}

tmsize_t ReadProc(thandle_t handle, void *into, tmsize_t size)
{
    const long long got =
        size < 0 || size > 0x7FFFFFFF ? -1 : StreamOf(handle)->Read(into, (size_t)size);
    return got < 0 ? -1 : (tmsize_t)got;
}

tmsize_t WriteProc(thandle_t handle, void *from, tmsize_t size)
{
    return size >= 0 && WriteAll(StreamOf(handle), from, (size_t)size) ? size : -1;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    uint64_t now = 0;
    const int origin = whence == SEEK_CUR ? SEEK_CUR : whence == SEEK_END ? SEEK_END : SEEK_SET;
    if (!StreamOf(handle)->Seek((long long)offset, origin, &now))
        return (toff_t)-1;
    return (toff_t)now;
}

int CloseProc(thandle_t)
{
    return 0;   // the stream is the writer's
}

toff_t SizeProc(thandle_t handle)
{
    return (toff_t)StreamOf(handle)->Size();
}

int MapProc(thandle_t, void **, toff_t *)
{
    return 0;
}

void UnmapProc(thandle_t, void *, toff_t) {}

// libtiff's errors kept as the encoder's reason, its warnings dropped: the
// first error is the one that says what went wrong.
int OnError(TIFF *, void *user, const char *, const char *format, va_list args)
{
    std::wstring *reason = (std::wstring *)user;
    if (reason->empty()) {
        char message[512];
        vsnprintf(message, sizeof message, format, args);
        message[sizeof message - 1] = 0;
        reason->assign(message, message + strlen(message));
    }
    return 1;
}

int OnWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

void PutLE32(BYTE *p, unsigned v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (BYTE)(v >> (8 * i));
}

unsigned LE32(const BYTE *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24;
}

class TiffRows : public RowEncoder {
public:
    TiffRows(ByteSink *out, const EncoderShape &shape, uint32_t rowsPerStrip,
             const Resolution &resolution)
        : out_(out), height_(shape.height), line_((size_t)shape.width * shape.channels),
          rowsPerStrip_((int)rowsPerStrip), resolution_(resolution)
    {
    }

    ~TiffRows() override
    {
        if (tiff_)
            TIFFClose(tiff_);
        if (options_)
            TIFFOpenOptionsFree(options_);
    }

    bool Open()
    {
        options_ = TIFFOpenOptionsAlloc();
        if (!options_)
            return false;
        TIFFOpenOptionsSetErrorHandlerExtR(options_, OnError, &reason_);
        TIFFOpenOptionsSetWarningHandlerExtR(options_, OnWarning, nullptr);
        // Little-endian, classic TIFF, never mapped.
        tiff_ = TIFFClientOpenExt("OUT", "wlm", (thandle_t)out_, ReadProc, WriteProc, SeekProc,
                                  CloseProc, SizeProc, MapProc, UnmapProc, options_);
        return tiff_ != nullptr;
    }

    TIFF *Tiff() const { return tiff_; }

    // The rows go out a strip at a time: straight from the band where a
    // whole strip lies in it row after row, else through a strip's buffer.
    bool Rows(const BYTE *rows, size_t stride, int count) override
    {
        if (!ok_ || count < 0 || count > height_ - row_)
            return ok_ = false;
        for (int y = 0; y < count && ok_;) {
            const int first = row_ - held_;   // the strip's first row
            const int inStrip = std::min(rowsPerStrip_, height_ - first);
            const uint32_t strip = (uint32_t)(first / rowsPerStrip_);
            const BYTE *from = rows + (size_t)y * stride;
            if (held_ == 0 && stride == line_ && count - y >= inStrip) {
                ok_ = WriteStrip(strip, from, inStrip);
                y += inStrip;
                row_ += inStrip;
                continue;
            }
            if (strip_.empty())
                strip_.resize(line_ * rowsPerStrip_);
            memcpy(&strip_[line_ * held_], from, line_);
            y++, row_++, held_++;
            if (held_ == inStrip) {
                ok_ = WriteStrip(strip, strip_.data(), inStrip);
                held_ = 0;
            }
        }
        return ok_;
    }

    bool Finish() override
    {
        if (!ok_ || row_ != height_ || held_ || !TIFFFlush(tiff_))
            return ok_ = false;
        TIFFClose(tiff_);
        tiff_ = nullptr;
        return ok_ = ExactResolution();
    }

private:
    bool WriteStrip(uint32_t strip, const BYTE *rows, int count)
    {
        const tmsize_t bytes = (tmsize_t)(line_ * count);
        return TIFFWriteRawStrip(tiff_, strip, (void *)rows, bytes) == bytes;
    }

    // libtiff holds a resolution as a float and writes back a fraction near
    // it; the fractions IN stated are put back in its place, bit for bit.
    bool ExactResolution()
    {
        BYTE head[8], count[2];
        if (!ReadAt(0, head, 8) || !ReadAt(LE32(head + 4), count, 2))
            return false;
        const unsigned ifd = LE32(head + 4), entries = count[0] | count[1] << 8;
        for (unsigned i = 0; i < entries; i++) {
            BYTE entry[12];
            if (!ReadAt(ifd + 2 + 12 * i, entry, 12))
                return false;
            const unsigned tag = entry[0] | entry[1] << 8, type = entry[2] | entry[3] << 8;
            if ((tag != TIFFTAG_XRESOLUTION && tag != TIFFTAG_YRESOLUTION) ||
                type != TIFF_RATIONAL || LE32(entry + 4) != 1)
                continue;
            const bool x = tag == TIFFTAG_XRESOLUTION;
            BYTE fraction[8];
            PutLE32(fraction, x ? resolution_.xNum : resolution_.yNum);
            PutLE32(fraction + 4, x ? resolution_.xDen : resolution_.yDen);
            if (!Seek(LE32(entry + 8)) || !WriteAll(out_, fraction, 8))
                return false;
        }
        return out_->Seek(0, SEEK_END);
    }

    bool Seek(unsigned at)
    {
        return out_->Seek(at, SEEK_SET);
    }

    bool ReadAt(unsigned at, BYTE *into, size_t count)
    {
        return Seek(at) && out_->Read(into, count) == (long long)count;
    }

    ByteSink *out_;
    const int height_;
    const size_t line_;
    const int rowsPerStrip_;
    const Resolution resolution_;
    std::vector<BYTE> strip_;   // the rows of a strip that no band held whole
    int held_ = 0;
    TIFFOpenOptions *options_ = nullptr;
    TIFF *tiff_ = nullptr;
    int row_ = 0;
    bool ok_ = true;
};

// The resolution OUT states: IN's in inches or centimetres, else (or for a
// fraction of nothing) 1/1 with no unit.
Resolution ResolutionFor(const Metadata &metadata)
{
    Resolution r;
    if (!ResolutionInInchesOrCm(metadata, false, &r) || !r.xNum || !r.xDen || !r.yNum || !r.yDen)
        r = {RES_NONE, 1, 1, 1, 1};
    return r;
}

// Rows a strip of about 256 KiB holds.
uint32_t RowsPerStrip(const EncoderShape &shape)
{
    const size_t line = (size_t)shape.width * shape.channels;
    const uint32_t rows = (uint32_t)((256 * 1024) / line);
    return rows < 1 ? 1 : rows > (uint32_t)shape.height ? (uint32_t)shape.height : rows;
}

bool SetTags(TIFF *tiff, const EncoderShape &shape, const Metadata &metadata,
             const Resolution &r)
{
    const uint16_t photometric = shape.cmyk ? PHOTOMETRIC_SEPARATED
                                 : shape.channels <= 2 ? PHOTOMETRIC_MINISBLACK
                                                       : PHOTOMETRIC_RGB;
    const uint16_t unit = r.unit == RES_CM ? RESUNIT_CENTIMETER
                          : r.unit == RES_INCH ? RESUNIT_INCH
                                               : RESUNIT_NONE;
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, (uint32_t)shape.width) &&
              TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, (uint32_t)shape.height) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, shape.channels) &&
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, RowsPerStrip(shape)) &&
              TIFFSetField(tiff, TIFFTAG_XRESOLUTION, (double)r.xNum / r.xDen) &&
              TIFFSetField(tiff, TIFFTAG_YRESOLUTION, (double)r.yNum / r.yDen) &&
              TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, unit);
    if (ok && metadata.orientation)
        ok = TIFFSetField(tiff, TIFFTAG_ORIENTATION, (uint16_t)metadata.orientation);
    if (ok && shape.cmyk)
        ok = TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    if (ok && (shape.cmyk ? shape.channels == 5 : shape.channels == 2 || shape.channels == 4)) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (ok && !metadata.icc.empty())
        ok = TIFFSetField(tiff, TIFFTAG_ICCPROFILE, (uint32_t)metadata.icc.size(),
                          metadata.icc.data());
    return ok;
}

}   // namespace

RowEncoder *NewTiffEncoder(ByteSink *out, const EncoderShape &shape, const Metadata &metadata,
                           std::wstring *reason)
{
    const unsigned long long pixelBytes =
        (unsigned long long)shape.width * shape.channels * shape.height;
    if (pixelBytes > kTiffMaxBytes)
        return nullptr;   // past what 32-bit offsets reach
    const Resolution r = ResolutionFor(metadata);
    std::unique_ptr<TiffRows> encoder(new (std::nothrow) TiffRows(out, shape, RowsPerStrip(shape), r));
    if (!encoder)
        return nullptr;
    if (!encoder->Open() || !SetTags(encoder->Tiff(), shape, metadata, r)) {
        if (reason)
            *reason = encoder->Reason();
        return nullptr;
    }
    return encoder.release();
}
