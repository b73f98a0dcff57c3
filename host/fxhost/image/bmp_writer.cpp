// Our own BMP writer: a BITMAPINFOHEADER of 40 bytes, 24-bit B, G, R rows
// padded to four bytes, bottom row first, and the resolution in pixels a metre
// (0 for none). The rows come top row first, so each band is written where it
// lies in the file, its bottom row first: the file is the one that a single
// pass from the bottom row up would make, whatever the bands.
#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/encoders.h"
#include <string.h>
#include <new>
#include <vector>

namespace {

void PutLE16(BYTE *p, unsigned v)
{
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
}

void PutLE32(BYTE *p, unsigned v)
{
    PutLE16(p, v & 0xFFFF);
    PutLE16(p + 2, v >> 16);
}

const unsigned kHeadBytes = 14 + 40;
// Rows turned into the file's layout at a time: a few megabytes at most.
const size_t kPieceBytes = 4 << 20;

class BmpRows : public RowEncoder {
public:
    BmpRows(ByteSink *out, int width, int height)
        : out_(out), width_(width), height_(height), stride_(BmpStride(width))
    {
    }

    bool Rows(const BYTE *rows, size_t stride, int count) override
    {
        if (!ok_ || count < 0 || count > height_ - received_)
            return ok_ = false;
        int piece = (int)(kPieceBytes / stride_);
        piece = piece < 1 ? 1 : piece;
        // From the band's bottom up, a piece at a time: each piece's rows lie
        // one after the other in the file, the lowest row first.
        for (int end = count; end > 0 && ok_;) {
            const int n = piece < end ? piece : end, first = end - n;
            buffer_.assign(stride_ * n, 0);
            for (int r = 0; r < n; r++) {
                const BYTE *from = rows + (size_t)(end - 1 - r) * stride;
                BYTE *to = &buffer_[stride_ * r];
                for (int x = 0; x < width_; x++, from += 3, to += 3) {
                    to[0] = from[2];
                    to[1] = from[1];
                    to[2] = from[0];
                }
            }
            // The image's row received_ + end - 1 is the file's row height - 1 - that.
            const int fileRow = height_ - (received_ + end);
            const long long at = (long long)kHeadBytes + (long long)fileRow * (long long)stride_;
            ok_ = out_->Seek(at, SEEK_SET) &&
                  WriteAll(out_, buffer_.data(), buffer_.size());
            end = first;
        }
        received_ += count;
        std::vector<BYTE>().swap(buffer_);
        return ok_;
    }

    bool Finish() override { return ok_ && received_ == height_; }

private:
    ByteSink *out_;
    const int width_, height_;
    const size_t stride_;
    int received_ = 0;
    std::vector<BYTE> buffer_;
    bool ok_ = true;
};

}   // namespace

size_t BmpStride(int width)
{
    return ((size_t)width * 3 + 3) & ~(size_t)3;
}

unsigned long long BmpFileBytes(int width, int height)
{
    return kHeadBytes + (unsigned long long)BmpStride(width) * (unsigned)height;
}

RowEncoder *NewBmpEncoder(ByteSink *out, const EncoderShape &image, const Metadata &metadata)
{
    const unsigned long long size = BmpFileBytes(image.width, image.height);
    if (image.channels != 3 || size > kBmpMaxBytes)
        return nullptr;
    BYTE head[kHeadBytes] = {'B', 'M'};
    PutLE32(head + 2, (unsigned)size);
    PutLE32(head + 10, kHeadBytes);                // where the rows start
    PutLE32(head + 14, 40);                        // BITMAPINFOHEADER
    PutLE32(head + 18, (unsigned)image.width);
    PutLE32(head + 22, (unsigned)image.height);    // positive: bottom row first
    PutLE16(head + 26, 1);                         // planes
    PutLE16(head + 28, 24);                        // bits a pixel
    PutLE32(head + 30, 0);                         // BI_RGB
    PutLE32(head + 34, (unsigned)(size - kHeadBytes));
    unsigned x = 0, y = 0;
    ResolutionInMetres(metadata, &x, &y);
    PutLE32(head + 38, x);
    PutLE32(head + 42, y);
    // No palette: colours used and important stay 0.
    if (!WriteAll(out, head, sizeof head))
        return nullptr;
    return new (std::nothrow) BmpRows(out, image.width, image.height);
}
