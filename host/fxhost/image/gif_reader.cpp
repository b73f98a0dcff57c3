// GIF in through giflib: the first image, composed onto the logical screen,
// which gives the image its size. The screen outside that image is
// transparent; the graphic control's transparent index becomes alpha 0.
// Interlaced rows go to their place. The local colour table, else the global
// one; a file with neither is refused. Truncated data, and a first image
// that does not lie within the screen, are damage; giflib's want of memory
// is not. An ICC profile (the application extension ICCRGBG1 012) before the
// first image is kept. Read whole (a byte a pixel of its first image) at the
// first read.
#include "host/fxhost/image/checked.h"
#include "host/fxhost/image/decoder.h"
#include <string.h>
#include <vector>
#include <gif_lib.h>

namespace {

// The most profile bytes kept (as libpng's chunk limit here).
const size_t kMaxProfile = 64 << 20;

// The file in order, with the last byte giflib took and whether it ran out.
struct GifStream {
    explicit GifStream(ByteSource *file) : source(file) {}
    FileSource source;
    int last = -1;
    bool ended = false;
};

int GifInput(GifFileType *gif, GifByteType *into, int count)
{
    GifStream *s = (GifStream *)gif->UserData;
    const size_t got = s->source.Next(into, (size_t)count);
    if (got < (size_t)count)
        s->ended = true;
    if (got)
        s->last = into[got - 1];
    return (int)got;
}

struct CloseGif {
    void operator()(GifFileType *gif) const
    {
        int error;
        DGifCloseFile(gif, &error);
    }
};
typedef std::unique_ptr<GifFileType, CloseGif> GifHandle;

// giflib's error in the host's words: memory is not damage.
void GifFailed(Why why, int code)
{
    if (code == D_GIF_ERR_NOT_ENOUGH_MEM) {
        why.Set(L"is too large to load: giflib has no memory for it");
        return;
    }
    const char *text = GifErrorString(code);
    why.Damaged("giflib", text ? text : "cannot decode it");
}

class GifDecoder : public FormatDecoder {
public:
    explicit GifDecoder(ByteSource *file) : stream_(file) {}

    // The screen, the records up to the first image, and that image's place
    // and colours; false with why.
    bool Open(ImageShape *shape, ImageHeader *header, Why why)
    {
        int error = 0;
        gif_.reset(DGifOpen(&stream_, GifInput, &error));
        if (!gif_) {
            GifFailed(why, error);
            return false;
        }
        header->width = (unsigned)gif_->SWidth;
        header->height = (unsigned)gif_->SHeight;
        header->bits = 8;
        header->held = 1;
        if (!RecordsToImage(&shape->metadata, why) || !ImageDesc(why) || !Lies(why) ||
            !Colours(why))
            return false;
        const GifFileType *g = gif_.get();
        const GifImageDesc &d = g->Image;
        covers_ = d.Left == 0 && d.Top == 0 && d.Width == g->SWidth && d.Height == g->SHeight;
        shape->width = g->SWidth;
        shape->height = g->SHeight;
        shape->pixelType = grey_ ? PT_GREY : PT_RGB;
        shape->alpha = transparent_ >= 0 || !covers_;
        shape_ = *shape;
        frame_ = d;
        return true;
    }

    bool Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha, Why why) override
    {
        if (!indices_ && !Decode(why))
            return false;
        const GifImageDesc &d = frame_;
        const int size = PixelSize(shape_.pixelType), w = shape_.width;
        for (int r = 0; r < count; r++) {
            const int y = top + r;
            BYTE *p = pixels + (size_t)r * stride;
            BYTE *a = alpha ? alpha + (size_t)r * w : nullptr;
            // The screen outside the first image: transparent black.
            memset(p, 0, (size_t)w * size);
            if (a)
                memset(a, 0, (size_t)w);
            if (y < d.Top || y >= d.Top + d.Height)
                continue;
            const GifPixelType *line = indices_.get() + (size_t)(y - d.Top) * d.Width;
            p += (size_t)d.Left * size;
            if (a)
                a += d.Left;
            for (int x = 0; x < d.Width; x++) {
                const BYTE *e = palette_ + 4 * line[x];
                if (size == 1)
                    p[x] = e[0];
                else
                    p[3 * x] = e[0], p[3 * x + 1] = e[1], p[3 * x + 2] = e[2];
                if (a)
                    a[x] = e[3];
            }
        }
        return true;
    }

private:
    // The records before the first image: its graphic control (the
    // transparent index) and an ICC profile, when they come.
    bool RecordsToImage(Metadata *m, Why why)
    {
        GifFileType *g = gif_.get();
        transparent_ = -1;
        for (;;) {
            GifRecordType record;
            if (DGifGetRecordType(g, &record) == GIF_ERROR) {
                GifFailed(why, g->Error);
                return false;
            }
            if (record == IMAGE_DESC_RECORD_TYPE)
                return true;
            if (record == TERMINATE_RECORD_TYPE) {
                why.Set(L"is damaged or truncated: it has no image");
                return false;
            }
            if (record == EXTENSION_RECORD_TYPE && !Extension(m, why))
                return false;
        }
    }

    // One extension and its sub-blocks. A profile is the application
    // extension "ICCRGBG1" "012", its data in the sub-blocks after.
    bool Extension(Metadata *m, Why why)
    {
        GifFileType *g = gif_.get();
        int code;
        GifByteType *block;
        if (DGifGetExtension(g, &code, &block) == GIF_ERROR) {
            GifFailed(why, g->Error);
            return false;
        }
        GraphicsControlBlock control;
        if (code == GRAPHICS_EXT_FUNC_CODE && block &&
            DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            transparent_ = control.TransparentColor;
        const bool profile = code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11 &&
                             !memcmp(block + 1, "ICCRGBG1012", 11);
        std::vector<BYTE> icc;
        bool tooLong = false;
        for (;;) {
            if (DGifGetExtensionNext(g, &block) == GIF_ERROR) {
                GifFailed(why, g->Error);
                return false;
            }
            if (!block)
                break;
            size_t size;
            if (profile && !tooLong &&
                (!CheckedAdd(icc.size(), (size_t)block[0], &size) || size > kMaxProfile))
                tooLong = true, icc.clear();
            if (profile && !tooLong)
                icc.insert(icc.end(), block + 1, block + 1 + block[0]);
        }
        if (tooLong)
            DropProfile(m, "it is longer than the 64 MiB this host keeps");
        else if (profile)
            KeepProfile(m, std::move(icc));
        return true;
    }

    // The first image's descriptor and its LZW code size. giflib reads code
    // sizes up to 8; a GIF may state up to 11 (an image's table of 2048
    // codes), and such a file is sound but not read here.
    bool ImageDesc(Why why)
    {
        GifFileType *g = gif_.get();
        if (DGifGetImageDesc(g) != GIF_ERROR)
            return true;
        const int size = stream_.last;
        if (g->Error == D_GIF_ERR_READ_FAILED && !stream_.ended && size > 8 && size <= 11)
            why.Set(L"is not supported: its first image's LZW minimum code size is %d, and "
                    L"giflib reads sizes up to 8 only (a GIF may state up to 11)", size);
        else if (g->Error == D_GIF_ERR_READ_FAILED && !stream_.ended && size > 11)
            why.Set(L"is damaged: its first image's LZW minimum code size is %d, past the 11 "
                    L"a GIF may state", size);
        else
            GifFailed(why, g->Error);
        return false;
    }

    // Whether the first image lies within the logical screen.
    bool Lies(Why why)
    {
        const GifFileType *g = gif_.get();
        const GifImageDesc &d = g->Image;
        if (g->SWidth > 0 && g->SHeight > 0 && d.Width > 0 && d.Height > 0 && d.Left >= 0 &&
            d.Top >= 0 && d.Left + d.Width <= g->SWidth && d.Top + d.Height <= g->SHeight)
            return true;
        why.Set(L"is damaged: its first image (%dx%d at %d,%d) does not lie within its "
                L"logical screen (%dx%d)", d.Width, d.Height, d.Left, d.Top, g->SWidth,
                g->SHeight);
        return false;
    }

    // The palette: the local table, else the global one; the transparent
    // index's alpha 0.
    bool Colours(Why why)
    {
        const GifFileType *g = gif_.get();
        const ColorMapObject *map = g->Image.ColorMap ? g->Image.ColorMap : g->SColorMap;
        if (!map || !map->Colors || map->ColorCount <= 0) {
            why.Set(L"is not supported: a GIF with no colour table, global or local, is not "
                    L"read here");
            return false;
        }
        memset(palette_, 0, sizeof palette_);
        for (int i = 0; i < 256; i++)
            palette_[4 * i + 3] = 255;
        const int count = map->ColorCount < 256 ? map->ColorCount : 256;
        for (int i = 0; i < count; i++) {
            BYTE *e = palette_ + 4 * i;
            e[0] = map->Colors[i].Red, e[1] = map->Colors[i].Green, e[2] = map->Colors[i].Blue;
        }
        if (transparent_ >= 0 && transparent_ < 256)
            palette_[4 * transparent_ + 3] = 0;
        grey_ = GreyPalette(palette_, (unsigned)count);
        return true;
    }

    // The first image's indices, its interlaced rows put in place.
    bool Decode(Why why)
    {
        GifFileType *g = gif_.get();
        const GifImageDesc &d = frame_;
        size_t count;
        if (CheckedMul((size_t)d.Width, (size_t)d.Height, &count))
            indices_.reset(new (std::nothrow) GifPixelType[count]);
        if (!indices_) {
            why.Set(L"is too large to load: no memory for %dx%d pixels", d.Width, d.Height);
            return false;
        }
        // Interlaced rows come in four passes: every 8th from 0, from 4, every
        // 4th from 2, every 2nd from 1.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        const int passes = d.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; pass++)
            for (int y = d.Interlace ? kStart[pass] : 0; y < d.Height;
                 y += d.Interlace ? kStep[pass] : 1)
                if (DGifGetLine(g, indices_.get() + (size_t)y * d.Width, d.Width) == GIF_ERROR) {
                    indices_.reset();
                    GifFailed(why, g->Error);
                    return false;
                }
        return true;
    }

    GifStream stream_;
    GifHandle gif_;
    ImageShape shape_;
    GifImageDesc frame_;
    std::unique_ptr<GifPixelType[]> indices_;
    int transparent_ = -1;
    bool covers_ = true, grey_ = false;
    BYTE palette_[4 * 256];
};

}   // namespace

std::unique_ptr<FormatDecoder> OpenGif(ByteSource *file, ImageShape *shape, ImageHeader *header,
                                       Why why)
{
    header->kind = ImageHeader::GIF;
    std::unique_ptr<GifDecoder> d(new GifDecoder(file));
    if (!d->Open(shape, header, why))
        return nullptr;
    return d;
}
