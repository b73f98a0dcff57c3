// JPEG in through libjpeg-turbo, a scanline at a time: baseline, progressive
// (libjpeg holds the coefficients), arithmetic-coded, with restart markers.
// Grey stays grey, YCbCr and RGB become RGB, CMYK and YCCK become CMYK; an
// Adobe file's CMYK is stored inverted (as Photoshop writes it) and is turned
// back. Only 8-bit samples are read: 12-bit and lossless files are refused
// by name. The profile comes from jpeg_read_icc_profile, the density from
// JFIF (else EXIF), the orientation from EXIF, and the quality OUT is written
// at from the tables (JpegQualityOf).
//
// Every warning that the data is corrupt or ends early is damage, and so
// fails the read; a file of more than kMaxScans scans is refused (each scan
// costs a pass over the image). A profile libjpeg rejects is left out, and
// the run says so (Metadata::dropped).
//
// libjpeg reports errors by longjmp from error_exit: every call that may raise
// one runs in a function of plain data only (JpegFile).
#include "host/fxhost/image/decoder.h"
#include "host/fxhost/image/parsers.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <setjmp.h>
#include <jpeglib.h>
#include <jerror.h>

namespace {

// TurboJPEG's own bound (TJFLAG_LIMITSCANS, which its fuzzers set); encoders
// write a few dozen at most.
const int kMaxScans = 500;

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
    bool damaged;               // a warning that the data is corrupt or cut short
    bool badProfile;            // libjpeg found the ICC markers malformed
    bool tooManyScans;
};

// The source manager: our buffered reads of the file.
struct JpegSource {
    jpeg_source_mgr manager;
    FileSource *file;
    JOCTET buffer[16384];
};

struct JpegFile {
    jpeg_decompress_struct info;
    JpegError error;
    JpegSource source;
    jpeg_progress_mgr progress;
    bool created;
};

void ErrorExit(j_common_ptr c)
{
    JpegError *e = (JpegError *)c->err;
    (*c->err->format_message)(c, e->text);
    longjmp(e->jump, 1);
}

// Whether a warning says that pixels are lost: every one of corrupt or missing
// data. An unknown Adobe transform, a JFIF revision, the application's own
// and the ICC markers' are not, nor bytes skipped between a segment's data
// and the next marker: every MCU before them was decoded.
bool LosesPixels(int code)
{
    switch (code) {
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_TOO_MUCH_DATA:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_BOGUS_ICC: return false;
    default: return true;
    }
}

void EmitMessage(j_common_ptr c, int level)
{
    JpegError *e = (JpegError *)c->err;
    if (level >= 0)
        return;   // a trace, not a warning
    if (c->err->msg_code == JWRN_BOGUS_ICC)
        e->badProfile = true;
    else if (!e->damaged && LosesPixels(c->err->msg_code)) {
        e->damaged = true;
        (*c->err->format_message)(c, e->text);
    }
}

// Called between libjpeg's steps of input: stops a file of too many scans.
void Progress(j_common_ptr c)
{
    j_decompress_ptr d = (j_decompress_ptr)c;
    JpegError *e = (JpegError *)c->err;
    if (d->input_scan_number > kMaxScans) {
        e->tooManyScans = true;
        snprintf(e->text, sizeof e->text, "more than %d scans", kMaxScans);
        longjmp(e->jump, 1);
    }
}

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr d)
{
    JpegSource *s = (JpegSource *)d->src;
    const size_t got = s->file->Next(s->buffer, sizeof s->buffer);
    if (!got) {
        // The end of the data: an EOI marker, as libjpeg's own sources do, and a warning.
        WARNMS(d, JWRN_JPEG_EOF);
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        s->manager.next_input_byte = s->buffer;
        s->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    s->manager.next_input_byte = s->buffer;
    s->manager.bytes_in_buffer = got;
    return TRUE;
}

void SkipInput(j_decompress_ptr d, long count)
{
    JpegSource *s = (JpegSource *)d->src;
    if (count <= 0)
        return;
    if ((size_t)count <= s->manager.bytes_in_buffer) {
        s->manager.next_input_byte += count;
        s->manager.bytes_in_buffer -= (size_t)count;
        return;
    }
    count -= (long)s->manager.bytes_in_buffer;
    s->file->Seek(s->file->Position() + (uint64_t)count);
    s->manager.bytes_in_buffer = 0;
}

void TermSource(j_decompress_ptr) {}

void JpegFree(JpegFile *f)
{
    if (f->created)
        jpeg_destroy_decompress(&f->info);
    f->created = false;
}

// Creates the decompressor and reads the header and the markers kept.
bool JpegStart(JpegFile *f)
{
    f->info.err = jpeg_std_error(&f->error.manager);
    f->error.manager.error_exit = ErrorExit;
    f->error.manager.emit_message = EmitMessage;
    f->error.damaged = f->error.badProfile = f->error.tooManyScans = false;
    f->error.text[0] = '\0';
    if (setjmp(f->error.jump))
        return false;
    jpeg_create_decompress(&f->info);
    f->created = true;
    f->source.manager.init_source = InitSource;
    f->source.manager.fill_input_buffer = FillInput;
    f->source.manager.skip_input_data = SkipInput;
    f->source.manager.resync_to_restart = jpeg_resync_to_restart;
    f->source.manager.term_source = TermSource;
    f->source.manager.bytes_in_buffer = 0;
    f->source.manager.next_input_byte = nullptr;
    f->info.src = &f->source.manager;
    f->progress.progress_monitor = Progress;
    f->info.progress = &f->progress;
    jpeg_save_markers(&f->info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&f->info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&f->info, TRUE);
    return true;
}

// Starts decompressing into the colour space asked.
bool JpegDecompress(JpegFile *f, J_COLOR_SPACE out)
{
    if (setjmp(f->error.jump))
        return false;
    f->info.out_color_space = out;
    jpeg_start_decompress(&f->info);
    return true;
}

bool JpegScanline(JpegFile *f, JSAMPROW row)
{
    if (setjmp(f->error.jump))
        return false;
    if (jpeg_read_scanlines(&f->info, &row, 1) != 1) {
        snprintf(f->error.text, sizeof f->error.text, "a scanline is missing");
        f->error.damaged = true;
        return false;
    }
    return !f->error.damaged;
}

bool JpegProfile(JpegFile *f, JOCTET **data, unsigned *length)
{
    if (setjmp(f->error.jump))
        return false;
    return jpeg_read_icc_profile(&f->info, data, length) != 0;
}

class JpegRows : public SequentialDecoder {
public:
    explicit JpegRows(ByteSource *file) : source_(file)
    {
        memset(&f_, 0, sizeof f_);
        f_.source.file = &source_;
    }
    ~JpegRows() { JpegFree(&f_); }

    // The header; false with why (and the size in header when it was read).
    bool Open(ImageShape *shape, ImageHeader *header, Why why)
    {
        const bool read = Start(why, false);
        header->width = f_.info.image_width;
        header->height = f_.info.image_height;
        header->bits = 8 * (unsigned)f_.info.num_components;
        if (!read)
            return false;
        // A file of several scans (progressive, or sequential by component)
        // is held in libjpeg as coefficients, two bytes each.
        header->held = jpeg_has_multiple_scans(&f_.info) ? 2 * (unsigned)f_.info.num_components
                                                         : 0;
        if (!KnownColours(why))
            return false;
        Describe(shape);
        return Begin(shape->width, PixelSize(shape->pixelType), false, why);
    }

private:
    // From the file's start: the header, then (when 'decode') decompression.
    bool Start(Why why, bool decode)
    {
        JpegFree(&f_);
        source_.Seek(0);
        if (!JpegStart(&f_)) {
            Refuse(why);
            return false;
        }
        if (!decode)
            return true;
        if (!JpegDecompress(&f_, out_)) {
            Refuse(why);
            return false;
        }
        return true;
    }

    // Grey, YCbCr, RGB, CMYK or YCCK: what libjpeg converts from. It gives
    // any other number of components no colour space.
    bool KnownColours(Why why)
    {
        const jpeg_decompress_struct &d = f_.info;
        const int n = d.num_components;
        if ((n == 1 || n == 3 || n == 4) && d.jpeg_color_space != JCS_UNKNOWN)
            return true;
        why.Set(L"is not supported: a JPEG of %d components (no colour space libjpeg knows) is "
                L"not read here", n);
        return false;
    }

    // What libjpeg could not read, in the host's words.
    void Refuse(Why why)
    {
        const int code = f_.error.manager.msg_code;
        if (f_.error.tooManyScans)
            why.Set(L"is not supported: a JPEG of more than %d scans is not read here (encoders "
                    L"write a few dozen)", kMaxScans);
        else if (code == JERR_BAD_PRECISION)
            why.Set(L"is not supported: a JPEG of %d-bit samples is not read here, only 8-bit ones",
                    f_.error.manager.msg_parm.i[0]);
        else if (code == JERR_SOF_UNSUPPORTED)
            why.Set(L"is not supported: a lossless or hierarchical JPEG (frame 0x%02X) is not "
                    L"read here", f_.error.manager.msg_parm.i[0]);
        else if (code == JERR_OUT_OF_MEMORY)
            why.Set(L"is too large to load: libjpeg has no memory for it");
        else if (code == JERR_ARITH_NOTIMPL || code == JERR_CCIR601_NOTIMPL ||
                 code == JERR_NOTIMPL || code == JERR_NOT_COMPILED)
            why.Set(L"is not supported: libjpeg says \"%hs\"", f_.error.text);
        else if (code == JERR_IMAGE_TOO_BIG || code == JERR_WIDTH_OVERFLOW)
            why.Set(L"is too large: libjpeg says \"%hs\"", f_.error.text);
        else
            why.Damaged("libjpeg", f_.error.text);
    }

    void Describe(ImageShape *shape)
    {
        jpeg_decompress_struct &d = f_.info;
        int type = PT_RGB;
        out_ = JCS_RGB;
        if (d.jpeg_color_space == JCS_GRAYSCALE)
            type = PT_GREY, out_ = JCS_GRAYSCALE;
        else if (d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK)
            type = PT_CMYK, out_ = JCS_CMYK;
        inverted_ = type == PT_CMYK && d.saw_Adobe_marker;
        shape->width = (int)d.image_width;
        shape->height = (int)d.image_height;
        shape->pixelType = type;
        shape->alpha = false;
        Metadata &m = shape->metadata;
        if (d.saw_JFIF_marker && (d.density_unit == 1 || d.density_unit == 2))
            SetResolution(&m, d.density_unit == 2 ? RES_CM : RES_INCH, d.X_density, 1,
                          d.Y_density, 1);
        for (jpeg_saved_marker_ptr k = d.marker_list; k; k = k->next)
            if (k->marker == JPEG_APP0 + 1 && k->data_length > 6 && !memcmp(k->data, "Exif\0\0", 6))
                ApplyExif(k->data + 6, k->data_length - 6, !m.hasResolution, &m);
        JOCTET *profile = nullptr;
        unsigned length = 0;
        if (JpegProfile(&f_, &profile, &length) && profile)
            KeepProfile(&m, std::vector<BYTE>(profile, profile + length));
        else if (f_.error.badProfile)
            DropProfile(&m, "libjpeg says \"Corrupt JPEG data: bad ICC marker\"");
        free(profile);
        // The quality of tables 0 and 1 (luminance and chrominance, as encoders number them).
        unsigned tables[2][64];
        for (int t = 0; t < 2; t++)
            if (d.quant_tbl_ptrs[t])
                for (int n = 0; n < 64; n++)
                    tables[t][kJpegZigzagOfNatural[n]] = d.quant_tbl_ptrs[t]->quantval[n];
        m.quality = JpegQualityOf(d.quant_tbl_ptrs[0] ? tables[0] : nullptr,
                                  d.quant_tbl_ptrs[1] ? tables[1] : nullptr);
    }

    bool Rewind(Why why) override { return Start(why, true); }

    bool Next(BYTE *pixels, BYTE *, Why why) override
    {
        if (!started_) {
            if (!Start(why, true))
                return false;
            started_ = true;
        }
        if (!JpegScanline(&f_, pixels)) {
            if (f_.error.damaged)
                why.Damaged("libjpeg", f_.error.text);
            else
                Refuse(why);
            return false;
        }
        if (inverted_)
            for (JDIMENSION x = 0; x < 4 * f_.info.output_width; x++)
                pixels[x] = (BYTE)(255 - pixels[x]);
        return true;
    }

    FileSource source_;
    JpegFile f_;
    J_COLOR_SPACE out_ = JCS_RGB;
    bool inverted_ = false;
    bool started_ = false;
};

}   // namespace

std::unique_ptr<FormatDecoder> OpenJpeg(ByteSource *file, ImageShape *shape, ImageHeader *header,
                                        Why why)
{
    header->kind = ImageHeader::JPEG;
    std::unique_ptr<JpegRows> d(new JpegRows(file));
    if (!d->Open(shape, header, why))
        return nullptr;
    return d;
}
