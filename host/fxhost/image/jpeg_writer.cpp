// JPEG out through libjpeg-turbo: 8-bit grey or YCbCr without subsampling
// (4:4:4, as the effect's edges want every chroma sample), baseline with the
// standard tables scaled to the quality and the standard Huffman tables, JFIF's
// density as the metadata gives it (none: unit 0, 1:1), then the orientation
// as an Exif APP1 segment and the ICC profile in APP2 segments (left out when
// more than 255 segments would hold it). A large image is coded in strips on
// several threads (jpeg_out.h); a smaller one as rows come, on this thread.
#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/encoders.h"
#include "host/fxhost/image/jpeg_out.h"
#include "host/fxhost/image/pool.h"
#include <setjmp.h>
#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <memory>
#include <new>
#include <thread>
#include <vector>
#include <jpeglib.h>

namespace {

// Coded bytes go out to the stream this many at a time.
const size_t kOutBytes = 256 << 10;

// From this many pixels a JPEG is coded in strips: below it the threads cost
// more than they save (measured with scripts/bench-e2e.sh's JPEG rows).
const size_t kStripPixels = 4000000;

// The library's error manager with a way back: the message is kept and the
// call that failed returns false.
struct Errors {
    jpeg_error_mgr manager;
    jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr cinfo)
{
    Errors *errors = (Errors *)cinfo->err;
    (*cinfo->err->format_message)(cinfo, errors->message);
    longjmp(errors->back, 1);
}

void NoMessage(j_common_ptr) {}

void SetUpErrors(jpeg_compress_struct *cinfo, Errors *errors)
{
    cinfo->err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = ErrorExit;
    errors->manager.output_message = NoMessage;
}

// A density within the field's 16 bits.
uint16_t Density(unsigned v)
{
    return (uint16_t)(v < 1 ? 1 : v > 65535 ? 65535 : v);
}

// "Exif\0\0" and a TIFF block holding only the orientation.
std::vector<uint8_t> ExifSegment(int orientation)
{
    static const uint8_t head[6] = {'E', 'x', 'i', 'f', 0, 0};
    std::vector<uint8_t> segment(head, head + 6), block = ExifBlock(orientation);
    segment.insert(segment.end(), block.begin(), block.end());
    return segment;
}

// What every JPEG OUT is coded with, and the segments after JFIF's, made
// before the library can jump past them.
struct Head {
    int width, channels, quality;
    bool density;
    Resolution r;
    std::vector<uint8_t> exif;
    const std::vector<uint8_t> *icc;

    Head(const EncoderShape &shape, const Metadata &metadata, int quality)
        : width(shape.width), channels(shape.channels), quality(quality), icc(&metadata.icc)
    {
        if (metadata.orientation)
            exif = ExifSegment(metadata.orientation);
        density = ResolutionInInchesOrCm(metadata, true, &r);
    }

    // The parameters of an image of 'height' rows, before jpeg_start_compress.
    void SetUp(jpeg_compress_struct *cinfo, int height) const
    {
        cinfo->image_width = (JDIMENSION)width;
        cinfo->image_height = (JDIMENSION)height;
        cinfo->input_components = channels;
        cinfo->in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(cinfo);
        jpeg_set_quality(cinfo, quality, TRUE);
        for (int c = 0; c < cinfo->num_components; c++)
            cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
        cinfo->write_JFIF_header = TRUE;
        cinfo->JFIF_major_version = 1;
        cinfo->JFIF_minor_version = 1;
        cinfo->density_unit = !density ? 0 : r.unit == RES_CM ? 2 : 1;
        cinfo->X_density = density ? Density(r.xNum) : 1;
        cinfo->Y_density = density ? Density(r.yNum) : 1;
    }

    // The Exif and ICC segments, after jpeg_start_compress.
    void WriteMarkers(jpeg_compress_struct *cinfo) const
    {
        if (!exif.empty())
            jpeg_write_marker(cinfo, JPEG_APP0 + 1, exif.data(), (unsigned)exif.size());
        if (!icc->empty() && icc->size() <= kJpegMaxProfileBytes)
            jpeg_write_icc_profile(cinfo, icc->data(), (unsigned)icc->size());
    }
};

// ---- one thread, as rows come ----

// The destination: a buffer emptied into the stream. A write that fails is
// kept (the stream keeps the system's reason) and ends the encoding.
struct Destination {
    jpeg_destination_mgr manager;
    ByteSink *out;
    std::vector<JOCTET> buffer;
    bool failed;
};

void InitDestination(j_compress_ptr cinfo)
{
    Destination *d = (Destination *)cinfo->dest;
    d->manager.next_output_byte = d->buffer.data();
    d->manager.free_in_buffer = d->buffer.size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    Destination *d = (Destination *)cinfo->dest;
    if (!d->failed && !WriteAll(d->out, d->buffer.data(), d->buffer.size()))
        d->failed = true;
    InitDestination(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    Destination *d = (Destination *)cinfo->dest;
    const size_t used = d->buffer.size() - d->manager.free_in_buffer;
    if (!d->failed && used && !WriteAll(d->out, d->buffer.data(), used))
        d->failed = true;
}

class JpegRows : public RowEncoder {
public:
    JpegRows(ByteSink *out, const EncoderShape &shape)
        : height_(shape.height)
    {
        memset(&cinfo_, 0, sizeof cinfo_);
        memset(&errors_, 0, sizeof errors_);
        memset(&dest_.manager, 0, sizeof dest_.manager);
        dest_.out = out;
        dest_.failed = false;
        SetUpErrors(&cinfo_, &errors_);
        dest_.manager.init_destination = InitDestination;
        dest_.manager.empty_output_buffer = EmptyOutputBuffer;
        dest_.manager.term_destination = TermDestination;
    }

    ~JpegRows() override
    {
        if (created_)
            jpeg_destroy_compress(&cinfo_);
    }

    bool Begin(const EncoderShape &shape, const Metadata &metadata, int quality)
    {
        dest_.buffer.resize(kOutBytes);
        const Head head(shape, metadata, quality);
        if (setjmp(errors_.back))
            return Failed();
        jpeg_create_compress(&cinfo_);
        created_ = true;
        cinfo_.dest = &dest_.manager;
        head.SetUp(&cinfo_, shape.height);
        jpeg_start_compress(&cinfo_, TRUE);
        head.WriteMarkers(&cinfo_);
        return !dest_.failed;
    }

    bool Rows(const BYTE *rows, size_t stride, int count) override
    {
        if (failed_ || count < 0 || count > height_ - (int)cinfo_.next_scanline)
            return failed_ = true, false;
        if (setjmp(errors_.back))
            return Failed();
        for (int y = 0; y < count && !dest_.failed;) {
            JSAMPROW row[16];
            int n = 0;
            for (; n < 16 && y + n < count; n++)
                row[n] = (JSAMPROW)(rows + (size_t)(y + n) * stride);
            y += (int)jpeg_write_scanlines(&cinfo_, row, (JDIMENSION)n);
        }
        return !dest_.failed;
    }

    bool Finish() override
    {
        if (failed_ || (int)cinfo_.next_scanline != height_)
            return false;
        if (setjmp(errors_.back))
            return Failed();
        jpeg_finish_compress(&cinfo_);
        return !dest_.failed;
    }

private:
    bool Failed()
    {
        failed_ = true;
        reason_.assign(errors_.message, errors_.message + strlen(errors_.message));
        return false;
    }

    jpeg_compress_struct cinfo_;
    Errors errors_;
    Destination dest_;
    const int height_;
    bool created_ = false;
    bool failed_ = false;
};

// ---- in strips, on several threads ----

// Bytes from malloc, freed with their owner; empty when an allocation failed.
struct Buffer {
    uint8_t *data = nullptr;
    size_t size = 0;
    Buffer() {}
    Buffer(Buffer &&other) : data(other.data), size(other.size) { other.data = nullptr, other.size = 0; }
    Buffer &operator=(Buffer &&other)
    {
        std::swap(data, other.data);
        std::swap(size, other.size);
        return *this;
    }
    ~Buffer() { free(data); }
    bool Resize(size_t bytes)
    {
        uint8_t *grown = (uint8_t *)realloc(data, bytes ? bytes : 1);
        if (!grown)
            return false;
        data = grown;
        size = bytes;
        return true;
    }
    void Clear() { free(data), data = nullptr, size = 0; }
};

// A strip's whole file in memory, grown as the library fills it.
struct MemoryOut {
    jpeg_destination_mgr manager;
    Buffer bytes;
    Errors *errors;
};

void InitMemory(j_compress_ptr cinfo)
{
    MemoryOut *m = (MemoryOut *)cinfo->dest;
    m->manager.next_output_byte = m->bytes.data;
    m->manager.free_in_buffer = m->bytes.size;
}

boolean EmptyMemory(j_compress_ptr cinfo)
{
    MemoryOut *m = (MemoryOut *)cinfo->dest;
    const size_t full = m->bytes.size;
    if (!m->bytes.Resize(full * 2)) {
        snprintf(m->errors->message, sizeof m->errors->message, "Insufficient memory");
        longjmp(m->errors->back, 1);
    }
    m->manager.next_output_byte = m->bytes.data + full;
    m->manager.free_in_buffer = m->bytes.size - full;
    return TRUE;
}

void TermMemory(j_compress_ptr cinfo)
{
    MemoryOut *m = (MemoryOut *)cinfo->dest;
    m->bytes.size -= m->manager.free_in_buffer;
}

// One strip: its rows, and once coded its file and where its coded data start.
struct Strip {
    const uint8_t *rows;
    size_t stride;
    int count;
    bool first;               // the image's first strip, whose head the file takes
    Buffer bytes;
    size_t dataAt = 0;
    std::string reason;       // the library's words when it failed
};

// The segments of a strip's file up to its scan's data; in the first strip's
// the frame's height is set to the image's. False when the file is not as
// the library writes one.
bool SplitStrip(Strip *s, int imageHeight)
{
    uint8_t *b = s->bytes.data;
    const size_t size = s->bytes.size;
    if (size < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    for (size_t p = 2; p + 4 <= size;) {
        const unsigned code = b[p + 1], length = (unsigned)b[p + 2] << 8 | b[p + 3];
        if (b[p] != 0xFF || length < 2 || p + 2 + length > size)
            return false;
        if (code == 0xC0 && s->first) {
            if (length < 7)
                return false;
            b[p + 5] = (uint8_t)(imageHeight >> 8);
            b[p + 6] = (uint8_t)imageHeight;
        }
        p += 2 + length;
        if (code == 0xDA) {
            s->dataAt = p;
            return size >= p + 2 && b[size - 2] == 0xFF && b[size - 1] == 0xD9;
        }
    }
    return false;
}

// Codes one strip as a file of its own: the image's head in the first, one
// MCU row a restart interval in all.
void CodeStrip(const Head &head, int imageHeight, Strip *s)
{
    jpeg_compress_struct cinfo;
    Errors errors;
    MemoryOut out;
    memset(&cinfo, 0, sizeof cinfo);
    memset(&errors, 0, sizeof errors);
    memset(&out.manager, 0, sizeof out.manager);
    out.errors = &errors;
    out.manager.init_destination = InitMemory;
    out.manager.empty_output_buffer = EmptyMemory;
    out.manager.term_destination = TermMemory;
    Buffer rowsAt;
    if (!rowsAt.Resize((size_t)s->count * sizeof(JSAMPROW)) ||
        !out.bytes.Resize((size_t)s->count * head.width * head.channels / 4 + 65536)) {
        s->reason = "Insufficient memory";
        return;
    }
    JSAMPROW *rows = (JSAMPROW *)rowsAt.data;
    for (int y = 0; y < s->count; y++)
        rows[y] = (JSAMPROW)(s->rows + (size_t)y * s->stride);
    SetUpErrors(&cinfo, &errors);
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&cinfo);
        s->bytes.Clear();
        s->reason = errors.message;
        return;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &out.manager;
    head.SetUp(&cinfo, s->count);
    cinfo.restart_interval = (unsigned)(head.width + 7) / 8;
    cinfo.write_JFIF_header = s->first;
    jpeg_start_compress(&cinfo, TRUE);
    if (s->first)
        head.WriteMarkers(&cinfo);
    for (JDIMENSION y = 0; y < (JDIMENSION)s->count;)
        y += jpeg_write_scanlines(&cinfo, rows + y, (JDIMENSION)s->count - y);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    s->bytes = std::move(out.bytes);
    if (!SplitStrip(s, imageHeight)) {
        s->bytes.Clear();
        s->reason = "a strip was coded unlike a baseline file";
    }
}

// Takes rows a band at a time and codes whole strips: straight from the
// band where they lie in it whole, else from rows kept here (the rest of a
// band, or the few rows a call of a writer that repacks them), up to a
// strip for each thread before they are coded together. The file is the first
// strip's head and data, then each later strip's data after an RST7 (the
// marker that ends every eighth MCU row), then EOI.
class JpegStrips : public RowEncoder {
public:
    JpegStrips(const JpegSink &out, const EncoderShape &shape, const Metadata &metadata,
               int quality, int threads, int stripRows)
        : out_(out), metadata_(metadata), head_(shape, metadata_, quality), height_(shape.height),
          threads_(threads < 1 ? 1 : threads), stripRows_(stripRows),
          rowBytes_((size_t)shape.width * shape.channels)
    {
    }

    bool Rows(const BYTE *rows, size_t stride, int count) override
    {
        if (failed_ || count < 0 || count > height_ - given_)
            return failed_ = true, false;
        const bool last = given_ + count == height_;
        given_ += count;
        int y = 0;
        // The kept rows' open strip first.
        if (keptRows_ % stripRows_) {
            const int n = std::min(count, stripRows_ - keptRows_ % stripRows_);
            if (!Keep(rows, stride, n))
                return false;
            y = n;
        }
        // Then the strips that lie whole in these rows, the image's last among them.
        std::vector<Strip> whole;
        if (keptRows_ % stripRows_ == 0)
            for (; count - y >= stripRows_ || (last && y < count); y += whole.back().count)
                whole.push_back(StripAt(rows + (size_t)y * stride, stride,
                                        std::min(stripRows_, count - y)));
        const bool keptFull = keptRows_ % stripRows_ == 0 && keptRows_ >= threads_ * stripRows_;
        if (!whole.empty() || keptFull)
            if (!CodeKeptAnd(&whole))
                return false;
        return y >= count || Keep(rows + (size_t)y * stride, stride, count - y);
    }

    bool Finish() override
    {
        if (failed_ || given_ != height_)
            return false;
        std::vector<Strip> none;
        if (keptRows_ && !CodeKeptAnd(&none))
            return false;
        static const uint8_t eoi[2] = {0xFF, 0xD9};
        return Write(eoi, 2);
    }

private:
    Strip StripAt(const uint8_t *rows, size_t stride, int count)
    {
        Strip s;
        s.rows = rows;
        s.stride = stride;
        s.count = count;
        s.first = false;
        return s;
    }

    // Rows kept until their strip is coded.
    bool Keep(const uint8_t *rows, size_t stride, int count)
    {
        const size_t need = (size_t)(keptRows_ + count) * rowBytes_;
        if (kept_.size < need && !kept_.Resize(std::max(need, 2 * kept_.size)))
            return Fail("Insufficient memory");
        for (int y = 0; y < count; y++)
            memcpy(kept_.data + (size_t)(keptRows_ + y) * rowBytes_, rows + (size_t)y * stride,
                   rowBytes_);
        keptRows_ += count;
        return true;
    }

    // The kept strips, then 'whole', coded on the threads and written in order.
    bool CodeKeptAnd(std::vector<Strip> *whole)
    {
        std::vector<Strip> strips;
        for (int y = 0; y < keptRows_; y += stripRows_)
            strips.push_back(StripAt(kept_.data + (size_t)y * rowBytes_, rowBytes_,
                                     std::min(stripRows_, keptRows_ - y)));
        keptRows_ = 0;
        for (Strip &s : *whole)
            strips.push_back(std::move(s));
        strips[0].first = coded_ == 0;
        PoolFor(threads_, (int)strips.size(),
                [&](int i) { CodeStrip(head_, height_, &strips[(size_t)i]); });
        static const uint8_t rst7[2] = {0xFF, 0xD7};
        for (Strip &s : strips) {
            if (!s.bytes.data)
                return Fail(s.reason.c_str());
            const uint8_t *data = s.bytes.data + (s.first ? 0 : s.dataAt);
            const size_t size = s.bytes.size - 2 - (s.first ? 0 : s.dataAt);
            if ((!s.first && !Write(rst7, 2)) || !Write(data, size))
                return false;
            s.bytes.Clear();
            coded_++;
        }
        return true;
    }

    bool Write(const uint8_t *bytes, size_t count)
    {
        return out_(bytes, count) || (failed_ = true, false);
    }

    bool Fail(const char *words)
    {
        failed_ = true;
        reason_.assign(words, words + strlen(words));
        return false;
    }

    JpegSink out_;
    const Metadata metadata_;
    const Head head_;
    const int height_, threads_, stripRows_;
    const size_t rowBytes_;
    Buffer kept_;
    int keptRows_ = 0;
    int given_ = 0;
    int coded_ = 0;
    bool failed_ = false;
};

int Quality(int quality)
{
    return quality < 1 ? 1 : quality > 100 ? 100 : quality;
}

}   // namespace

bool JpegInStrips(const EncoderShape &shape)
{
    const char *forced = getenv("ENGRAVE_JPEG_STRIPS");
    if (forced && (!strcmp(forced, "0") || !strcmp(forced, "1")))
        return forced[0] == '1';
    return (size_t)shape.width * (size_t)shape.height >= kStripPixels;
}

int JpegStripRows(size_t rowBytes)
{
    // About a megabyte of rows a strip, in eights of MCU rows.
    const size_t eights = (1 << 20) / (64 * (rowBytes ? rowBytes : 1));
    return 64 * (int)(eights < 1 ? 1 : eights > 64 ? 64 : eights);
}

RowEncoder *NewJpegStripEncoder(const JpegSink &out, const EncoderShape &shape,
                                const Metadata &metadata, int quality, int threads,
                                int stripRows, std::wstring *reason)
{
    (void)reason;
    if ((shape.channels != 1 && shape.channels != 3) || stripRows < 64 || stripRows % 64)
        return nullptr;
    return new (std::nothrow) JpegStrips(out, shape, metadata, Quality(quality), threads, stripRows);
}

RowEncoder *NewJpegEncoder(ByteSink *out, const EncoderShape &shape, const Metadata &metadata,
                           int quality, std::wstring *reason)
{
    const int threads = (int)std::thread::hardware_concurrency();
    if (JpegInStrips(shape))
        return NewJpegStripEncoder(
            [out](const uint8_t *bytes, size_t count) { return WriteAll(out, bytes, count); },
            shape, metadata, quality, threads, JpegStripRows((size_t)shape.width * shape.channels),
            reason);
    std::unique_ptr<JpegRows> encoder(new (std::nothrow) JpegRows(out, shape));
    if (!encoder)
        return nullptr;
    if (shape.channels != 1 && shape.channels != 3)
        return nullptr;
    if (!encoder->Begin(shape, metadata, Quality(quality))) {
        if (reason)
            *reason = encoder->Reason();
        return nullptr;
    }
    return encoder.release();
}
