// BMP in, through our own parser (parsers.h): rows of every depth read by
// rectangle from where they lie, RLE rows decoded whole once into indices.
#include "host/fxhost/image/checked.h"
#include "host/fxhost/image/decoder.h"
#include "host/fxhost/image/parsers.h"
#include <string.h>

namespace {

// Uncompressed rows, a band at a time from the file: bottom up unless the
// header says top down.
class BmpRows : public FormatDecoder {
public:
    BmpRows(ByteSource *file, const BmpInfo &info) : source_(file), info_(info) {}

    bool Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha, Why why) override
    {
        const size_t fileStride = info_.stride;
        int band = (int)((4u << 20) / fileStride);
        band = band < 1 ? 1 : band > count ? count : band;
        if (!rows_ || band > band_) {
            rows_ = AllocateBytes(fileStride * band);
            band_ = band;
            if (!rows_) {
                why.Set(L"cannot be read: no memory for a band of %u rows", (unsigned)band);
                return false;
            }
        }
        for (int y = 0; y < count; y += band) {
            const int n = band < count - y ? band : count - y;
            // The band's rows lie together in the file, in file order.
            const uint64_t first = info_.topDown ? (uint64_t)(top + y)
                                                 : (uint64_t)info_.height - (top + y + n);
            const size_t bytes = fileStride * n;
            if (source_.ReadAt(info_.rowsAt + first * fileStride, rows_.get(), bytes) !=
                (long long)bytes) {
                why.Set(L"is damaged or truncated: its rows cannot be read in full");
                return false;
            }
            for (int r = 0; r < n; r++) {
                const BYTE *from = rows_.get() + (size_t)(info_.topDown ? r : n - 1 - r) * fileStride;
                BmpRow(info_, from, pixels + (size_t)(y + r) * stride,
                       alpha ? alpha + (size_t)(y + r) * info_.width : nullptr);
            }
        }
        return true;
    }

private:
    FileSource source_;
    BmpInfo info_;
    Bytes rows_;
    int band_ = 0;
};

// RLE4 and RLE8 rows: codes run from the bottom row up, so the image's
// indices are decoded whole at the first read, a byte a pixel, and looked up
// as rows are read.
class BmpRle : public FormatDecoder {
public:
    BmpRle(ByteSource *file, const BmpInfo &info) : source_(file), info_(info) {}

    bool Read(int top, int count, BYTE *pixels, size_t stride, BYTE *alpha, Why why) override
    {
        if (!indices_ && !Decode(why))
            return false;
        for (int y = 0; y < count; y++)
            BmpIndexRow(info_, indices_.get() + (size_t)(top + y) * info_.width,
                        pixels + (size_t)y * stride, alpha ? alpha + (size_t)y * info_.width : nullptr);
        return true;
    }

private:
    bool Decode(Why why)
    {
        size_t size = 0, pixels = 0;
        Bytes data;
        if (CheckedFits(info_.dataBytes, &size) &&
            CheckedMul((size_t)info_.width, (size_t)info_.height, &pixels)) {
            data = AllocateBytes(size);
            indices_ = AllocateBytes(pixels);
        }
        if (!data || !indices_) {
            indices_.reset();
            why.Set(L"is too large to load: no memory for %ux%u pixels", info_.width, info_.height);
            return false;
        }
        std::string problem;
        if (source_.ReadAt(info_.rowsAt, data.get(), size) != (long long)size)
            problem = "its rows cannot be read in full";
        else
            BmpDecodeRle(info_, data.get(), size, indices_.get(), &problem);
        if (!problem.empty()) {
            indices_.reset();
            why.Set(L"is damaged or truncated: %hs", problem.c_str());
            return false;
        }
        return true;
    }

    FileSource source_;
    BmpInfo info_;
    Bytes indices_;
};

}   // namespace

std::unique_ptr<FormatDecoder> OpenBmp(ByteSource *file, ImageShape *shape, ImageHeader *header,
                                       Why why)
{
    FileSource source(file);
    std::unique_ptr<BmpInfo> info(new BmpInfo);
    BYTE head[kBmpHeadBytes];
    const long long got = source.ReadAt(0, head, sizeof head);
    std::string problem;
    const BmpStatus status = ParseBmp(head, got > 0 ? (size_t)got : 0, source.Size(), info.get(),
                                      &problem);
    header->kind = ImageHeader::BMP;
    header->width = info->width;
    header->height = info->height;
    header->bits = info->bits;
    if (status == BMP_UNSUPPORTED) {
        why.Set(L"is not supported: %hs is not read here", problem.c_str());
        return nullptr;
    }
    if (status != BMP_OK) {
        why.Set(L"is damaged or truncated: %hs", problem.c_str());
        return nullptr;
    }
    const bool rle = info->compression == 1 || info->compression == 2;
    header->held = rle ? 1 : 0;
    shape->width = (int)info->width;
    shape->height = (int)info->height;
    shape->pixelType = info->bits <= 8 && info->grey ? PT_GREY : PT_RGB;
    shape->alpha = info->alpha;
    Metadata &m = shape->metadata;
    if (info->xPerMetre > 0 && info->yPerMetre > 0)
        SetResolution(&m, RES_METRE, (uint32_t)info->xPerMetre, 1, (uint32_t)info->yPerMetre, 1);
    if (info->iccSize > (64u << 20)) {
        DropProfile(&m, "it is longer than the 64 MiB this host keeps");
    } else if (info->iccSize) {
        std::vector<BYTE> icc(info->iccSize);
        if (source.ReadAt(info->iccAt, icc.data(), icc.size()) == (long long)icc.size())
            KeepProfile(&m, std::move(icc));
        else
            DropProfile(&m, "it cannot be read in full");
    }
    if (rle)
        return std::unique_ptr<FormatDecoder>(new BmpRle(file, *info));
    return std::unique_ptr<FormatDecoder>(new BmpRows(file, *info));
}
