// JPEG out through libjpeg-turbo: 8-bit grey or YCbCr without subsampling
// (4:4:4, as the effect's edges want every chroma sample), baseline with the
// standard tables scaled to the quality and the standard Huffman tables, JFIF's
// density as the metadata gives it (none: unit 0, 1:1), then the orientation
// as an Exif APP1 segment and the ICC profile in APP2 segments.
#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/encoders.h"
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <memory>
#include <new>
#include <vector>
#include <jpeglib.h>

namespace {

// Coded bytes go out to the stream this many at a time.
const size_t kOutBytes = 256 << 10;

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

// A density within the field's 16 bits.
UINT16 Density(unsigned v)
{
    return (UINT16)(v < 1 ? 1 : v > 65535 ? 65535 : v);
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
        cinfo_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = ErrorExit;
        errors_.manager.output_message = NoMessage;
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
        // The segments after JFIF's, made before the library can jump past them.
        const std::vector<BYTE> exif = metadata.orientation ? ExifSegment(metadata.orientation)
                                                            : std::vector<BYTE>();
        Resolution r;
        const bool density = ResolutionInInchesOrCm(metadata, true, &r);
        if (setjmp(errors_.back))
            return Failed();
        jpeg_create_compress(&cinfo_);
        created_ = true;
        cinfo_.dest = &dest_.manager;
        cinfo_.image_width = (JDIMENSION)shape.width;
        cinfo_.image_height = (JDIMENSION)shape.height;
        cinfo_.input_components = shape.channels;
        cinfo_.in_color_space = shape.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&cinfo_);
        jpeg_set_quality(&cinfo_, quality, TRUE);
        for (int c = 0; c < cinfo_.num_components; c++)
            cinfo_.comp_info[c].h_samp_factor = cinfo_.comp_info[c].v_samp_factor = 1;
        cinfo_.write_JFIF_header = TRUE;
        cinfo_.JFIF_major_version = 1;
        cinfo_.JFIF_minor_version = 1;
        cinfo_.density_unit = !density ? 0 : r.unit == RES_CM ? 2 : 1;
        cinfo_.X_density = density ? Density(r.xNum) : 1;
        cinfo_.Y_density = density ? Density(r.yNum) : 1;
        jpeg_start_compress(&cinfo_, TRUE);
        if (!exif.empty())
            jpeg_write_marker(&cinfo_, JPEG_APP0 + 1, exif.data(), (unsigned)exif.size());
        if (!metadata.icc.empty())
            jpeg_write_icc_profile(&cinfo_, metadata.icc.data(), (unsigned)metadata.icc.size());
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
    // "Exif\0\0" and a TIFF block holding only the orientation.
    static std::vector<BYTE> ExifSegment(int orientation)
    {
        static const BYTE head[6] = {'E', 'x', 'i', 'f', 0, 0};
        std::vector<BYTE> segment(head, head + 6), block = ExifBlock(orientation);
        segment.insert(segment.end(), block.begin(), block.end());
        return segment;
    }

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

}   // namespace

RowEncoder *NewJpegEncoder(ByteSink *out, const EncoderShape &shape, const Metadata &metadata,
                           int quality, std::wstring *reason)
{
    std::unique_ptr<JpegRows> encoder(new (std::nothrow) JpegRows(out, shape));
    if (!encoder)
        return nullptr;
    if (shape.channels != 1 && shape.channels != 3)
        return nullptr;
    if (!encoder->Begin(shape, metadata, quality < 1 ? 1 : quality > 100 ? 100 : quality)) {
        if (reason)
            *reason = encoder->Reason();
        return nullptr;
    }
    return encoder.release();
}
