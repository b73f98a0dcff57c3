// GIF in through giflib: the first image, composed onto the logical screen,
// which gives the image its size. The screen outside that image is
// transparent; the graphic control's transparent index becomes alpha 0.
// Interlaced rows go to their place. The local colour table, else the global
// one; a file with neither is refused. Truncated data, and a first image
// that does not lie within the screen, are damage. Read whole (a byte a
// pixel of its first image) at the first read.
#include "host/fxhost/image/decoder.h"
#include <string.h>
#include <gif_lib.h>

namespace {

int GifInput(GifFileType *gif, GifByteType *into, int count)
{
    FileSource *s = (FileSource *)gif->UserData;
    return (int)s->Next(into, (size_t)count);
}

struct CloseGif {
    void operator()(GifFileType *gif) const
    {
        int error;
        DGifCloseFile(gif, &error);
    }
};
typedef std::unique_ptr<GifFileType, CloseGif> GifHandle;

void GifDamaged(Why why, int code)
{
    const char *text = GifErrorString(code);
    why.Damaged("giflib", text ? text : "cannot decode it");
}

class GifDecoder : public FormatDecoder {
public:
    explicit GifDecoder(ByteSource *file) : source_(file) {}

    bool Open(ImageShape *shape, ImageHeader *header, Why why)
    {
        int error = 0;
        gif_.reset(DGifOpen(&source_, GifInput, &error));
        if (!gif_) {
            GifDamaged(why, error);
            return false;
        }
        GifFileType *g = gif_.get();
        header->width = (unsigned)g->SWidth;
        header->height = (unsigned)g->SHeight;
        header->bits = 8;
        header->held = 1;
        // Records up to the first image; its graphic control, when it has one, before it.
        transparent_ = -1;
        for (;;) {
            GifRecordType record;
            if (DGifGetRecordType(g, &record) == GIF_ERROR) {
                GifDamaged(why, g->Error);
                return false;
            }
            if (record == IMAGE_DESC_RECORD_TYPE)
                break;
            if (record == TERMINATE_RECORD_TYPE) {
                why.Set(L"is damaged or truncated: it has no image");
                return false;
            }
            if (record != EXTENSION_RECORD_TYPE)
                continue;
            int code;
            GifByteType *block;
            if (DGifGetExtension(g, &code, &block) == GIF_ERROR) {
                GifDamaged(why, g->Error);
                return false;
            }
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && block &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent_ = control.TransparentColor;
            while (block) {
                if (DGifGetExtensionNext(g, &block) == GIF_ERROR) {
                    GifDamaged(why, g->Error);
                    return false;
                }
            }
        }
        if (DGifGetImageDesc(g) == GIF_ERROR) {
            GifDamaged(why, g->Error);
            return false;
        }
        const GifImageDesc &d = g->Image;
        if (g->SWidth <= 0 || g->SHeight <= 0 || d.Width <= 0 || d.Height <= 0 || d.Left < 0 ||
            d.Top < 0 || d.Left + d.Width > g->SWidth || d.Top + d.Height > g->SHeight) {
            why.Set(L"is damaged: its first image (%dx%d at %d,%d) does not lie within its "
                    L"logical screen (%dx%d)", d.Width, d.Height, d.Left, d.Top, g->SWidth,
                    g->SHeight);
            return false;
        }
        const ColorMapObject *map = d.ColorMap ? d.ColorMap : g->SColorMap;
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
        covers_ = d.Left == 0 && d.Top == 0 && d.Width == g->SWidth && d.Height == g->SHeight;
        shape->width = g->SWidth;
        shape->height = g->SHeight;
        shape->pixelType = GreyPalette(palette_, (unsigned)count) ? PT_GREY : PT_RGB;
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
    // The first image's indices, its interlaced rows put in place.
    bool Decode(Why why)
    {
        GifFileType *g = gif_.get();
        const GifImageDesc &d = frame_;
        indices_.reset(new (std::nothrow) GifPixelType[(size_t)d.Width * d.Height]);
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
                    GifDamaged(why, g->Error);
                    return false;
                }
        return true;
    }

    FileSource source_;
    GifHandle gif_;
    ImageShape shape_;
    GifImageDesc frame_;
    std::unique_ptr<GifPixelType[]> indices_;
    int transparent_ = -1;
    bool covers_ = true;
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
