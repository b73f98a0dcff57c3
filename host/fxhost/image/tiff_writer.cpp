// Our own baseline TIFF writer: little-endian, uncompressed, chunky samples in
// strips of about 256 KiB, with the orientation, the resolution and the ICC
// profile as tags. Grey, RGB, either with unassociated alpha, and CMYK.
#include "host/fxhost/image/stream.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/encoders.h"
#include <string.h>
#include <memory>
#include <new>

namespace {

struct Entry {
    unsigned tag, type, count, value;   // value: the datum, or its offset
};

enum { T_SHORT = 3, T_LONG = 4, T_RATIONAL = 5, T_UNDEFINED = 7 };

void Put16(std::vector<BYTE> *b, unsigned v)
{
    b->push_back((BYTE)v);
    b->push_back((BYTE)(v >> 8));
}

void Put32(std::vector<BYTE> *b, unsigned v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// The pixels after the head, as they come.
class TiffRows : public RowEncoder {
public:
    TiffRows(IStream *out, size_t line, int height) : out_(out), line_(line), left_(height) {}

    bool Rows(const BYTE *rows, size_t stride, int count) override
    {
        if (!ok_ || count > left_)
            return ok_ = false;
        left_ -= count;
        if (stride == line_)
            return ok_ = WriteAll(out_, rows, line_ * count);
        for (int y = 0; y < count && ok_; y++)
            ok_ = WriteAll(out_, rows + (size_t)y * stride, line_);
        return ok_;
    }

    bool Finish() override { return ok_ && left_ == 0; }

private:
    IStream *out_;
    size_t line_;
    int left_;
    bool ok_ = true;
};

}   // namespace

RowEncoder *NewTiffEncoder(IStream *out, const EncoderShape &image, const Metadata &metadata,
                           std::wstring *)
{
    const unsigned channels = (unsigned)image.channels;
    const size_t line = (size_t)image.width * channels;
    const unsigned long long pixelBytes = (unsigned long long)line * image.height;
    if (pixelBytes > 0xFFFFFFFFu - (1u << 24))
        return nullptr;   // past what 32-bit offsets reach
    unsigned rowsPerStrip = (unsigned)((256 * 1024) / line);
    if (rowsPerStrip < 1)
        rowsPerStrip = 1;
    if (rowsPerStrip > (unsigned)image.height)
        rowsPerStrip = (unsigned)image.height;
    const unsigned strips = ((unsigned)image.height + rowsPerStrip - 1) / rowsPerStrip;

    // The IFD's entries in tag order; what does not fit in four bytes goes after it.
    std::vector<Entry> entries;
    entries.push_back({256, T_LONG, 1, (unsigned)image.width});
    entries.push_back({257, T_LONG, 1, (unsigned)image.height});
    entries.push_back({258, T_SHORT, channels, 8});
    entries.push_back({259, T_SHORT, 1, 1});   // no compression
    unsigned photometric = channels <= 2 ? 1 : image.cmyk ? 5 : 2;
    entries.push_back({262, T_SHORT, 1, photometric});
    entries.push_back({273, T_LONG, strips, 0});
    if (metadata.orientation)
        entries.push_back({274, T_SHORT, 1, (unsigned)metadata.orientation});
    entries.push_back({277, T_SHORT, 1, channels});
    entries.push_back({278, T_LONG, 1, rowsPerStrip});
    entries.push_back({279, T_LONG, strips, 0});
    Resolution r;
    const bool resolution = ResolutionInInchesOrCm(metadata, false, &r);
    if (resolution) {
        entries.push_back({282, T_RATIONAL, 1, 0});
        entries.push_back({283, T_RATIONAL, 1, 0});
    }
    entries.push_back({284, T_SHORT, 1, 1});   // chunky
    if (resolution)
        entries.push_back({296, T_SHORT, 1, r.unit == RES_CM ? 3u : 2u});
    if (image.cmyk)
        entries.push_back({332, T_SHORT, 1, 1});   // InkSet: CMYK
    if (channels == 2 || (channels == 4 && !image.cmyk))
        entries.push_back({338, T_SHORT, 1, 2});   // ExtraSamples: unassociated alpha
    if (!metadata.icc.empty())
        entries.push_back({34675, T_UNDEFINED, (unsigned)metadata.icc.size(), 0});

    const unsigned ifd = 8;
    unsigned extra = ifd + 2 + 12 * (unsigned)entries.size() + 4;
    std::vector<BYTE> tail;   // the values after the IFD
    unsigned bitsAt = 0, xAt, yAt, offsetsAt = 0, countsAt = 0, iccAt = 0;
    if (channels > 2) {
        bitsAt = extra;
        for (unsigned i = 0; i < channels; i++)
            Put16(&tail, 8);
    }
    xAt = extra + (unsigned)tail.size();
    yAt = xAt + 8;
    if (resolution) {
        Put32(&tail, r.xNum);
        Put32(&tail, r.xDen);
        Put32(&tail, r.yNum);
        Put32(&tail, r.yDen);
    }
    if (!metadata.icc.empty()) {
        iccAt = extra + (unsigned)tail.size();
        tail.insert(tail.end(), metadata.icc.begin(), metadata.icc.end());
        if (tail.size() & 1)
            tail.push_back(0);
    }
    if (strips > 1) {
        offsetsAt = extra + (unsigned)tail.size();
        tail.resize(tail.size() + 4 * strips);
        countsAt = extra + (unsigned)tail.size();
        tail.resize(tail.size() + 4 * strips);
    }
    const unsigned data = extra + (unsigned)tail.size();
    for (unsigned s = 0; s < strips && strips > 1; s++) {
        unsigned rows = s + 1 < strips ? rowsPerStrip : (unsigned)image.height - s * rowsPerStrip;
        unsigned offset = data + (unsigned)(s * rowsPerStrip * line), count = (unsigned)(rows * line);
        for (int i = 0; i < 4; i++) {
            tail[offsetsAt - extra + 4 * s + i] = (BYTE)(offset >> (8 * i));
            tail[countsAt - extra + 4 * s + i] = (BYTE)(count >> (8 * i));
        }
    }

    std::vector<BYTE> head;
    head.push_back('I');
    head.push_back('I');
    Put16(&head, 42);
    Put32(&head, ifd);
    Put16(&head, (unsigned)entries.size());
    for (Entry &e : entries) {
        switch (e.tag) {
        case 258: e.value = channels > 2 ? bitsAt : channels == 2 ? 8 | 8 << 16 : 8; break;
        case 273: e.value = strips > 1 ? offsetsAt : data; break;
        case 279: e.value = strips > 1 ? countsAt : (unsigned)pixelBytes; break;
        case 282: e.value = xAt; break;
        case 283: e.value = yAt; break;
        case 34675: e.value = iccAt; break;
        }
        Put16(&head, e.tag);
        Put16(&head, e.type);
        Put32(&head, e.count);
        if (e.type == T_SHORT && e.count == 1) {
            Put16(&head, e.value);
            Put16(&head, 0);
        } else {
            Put32(&head, e.value);
        }
    }
    Put32(&head, 0);   // no further image
    head.insert(head.end(), tail.begin(), tail.end());

    if (!WriteAll(out, head.data(), head.size()))
        return nullptr;
    return new (std::nothrow) TiffRows(out, line, image.height);
}
