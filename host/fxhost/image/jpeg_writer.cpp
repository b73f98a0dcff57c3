// Our own baseline JPEG writer: 8-bit grey or YCbCr without subsampling, the
// standard tables scaled to the quality as the IJG library scales them, the
// format's standard Huffman tables, and JFIF's density as the metadata gives
// it (none: unit 0, aspect 1:1). The platform's encoder takes no quality under
// Wine, nor a density other than whole dots an inch cut down.
#include "host/fxhost/image/stream.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/encoders.h"
#include "host/fxhost/core/threads.h"
#include <string.h>
#include <memory>
#include <new>
#include <vector>

namespace {

// Where each zigzag position lies in the 8x8 block, row by row.
const unsigned char kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The standard Huffman tables: codes of each length 1 to 16, then the symbols.
struct HuffmanTable {
    unsigned char counts[16];
    unsigned char symbols[162];
    int symbolCount;
};

const HuffmanTable kDcLuminance = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12};
const HuffmanTable kDcChrominance = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12};
const HuffmanTable kAcLuminance = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
     0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
     0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
     0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
     0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
     0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
     0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
     0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
     0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
    162};
const HuffmanTable kAcChrominance = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
     0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
     0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
     0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
     0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
     0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
     0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
     0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
     0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
     0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
    162};

// Each symbol's code and its length, made from a table as the format makes them.
struct Huffman {
    unsigned short code[256];
    unsigned char length[256];

    explicit Huffman(const HuffmanTable &table)
    {
        memset(length, 0, sizeof length);
        unsigned next = 0;
        int k = 0;
        for (int bits = 1; bits <= 16; bits++, next <<= 1)
            for (int i = 0; i < table.counts[bits - 1]; i++, k++, next++) {
                code[table.symbols[k]] = (unsigned short)next;
                length[table.symbols[k]] = (unsigned char)bits;
            }
    }
};

// The accurate integer DCT of the IJG library over one 8x8 block of
// level-shifted samples, in place: rows, then columns, each coefficient eight
// times the orthonormal transform's.
void ForwardDct(int *block)
{
    enum { kBits = 13, kPass = 2 };
    const int c0298 = 2446, c0390 = 3196, c0541 = 4433, c0765 = 6270, c0899 = 7373,
              c1175 = 9633, c1501 = 12299, c1847 = 15137, c1961 = 16069, c2053 = 16819,
              c2562 = 20995, c3072 = 25172;
    for (int pass = 0; pass < 2; pass++) {
        // The rows keep kPass more bits; the columns take them off again.
        const int step = pass ? 8 : 1, next = pass ? 1 : 8;
        const int shift = pass ? kBits + kPass : kBits - kPass;
        const int round = 1 << (shift - 1);
        for (int i = 0; i < 8; i++) {
            int *d = block + i * next;
            const int t0 = d[0] + d[7 * step], t7 = d[0] - d[7 * step];
            const int t1 = d[step] + d[6 * step], t6 = d[step] - d[6 * step];
            const int t2 = d[2 * step] + d[5 * step], t5 = d[2 * step] - d[5 * step];
            const int t3 = d[3 * step] + d[4 * step], t4 = d[3 * step] - d[4 * step];
            const int t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
            if (pass) {
                d[0] = (t10 + t11 + (1 << (kPass - 1))) >> kPass;
                d[4 * step] = (t10 - t11 + (1 << (kPass - 1))) >> kPass;
            } else {
                d[0] = (t10 + t11) << kPass;
                d[4 * step] = (t10 - t11) << kPass;
            }
            const int z1 = (t12 + t13) * c0541;
            d[2 * step] = (z1 + t13 * c0765 + round) >> shift;
            d[6 * step] = (z1 - t12 * c1847 + round) >> shift;
            const int z5 = (t4 + t5 + t6 + t7) * c1175;
            const int a = -(t4 + t7) * c0899, b = -(t5 + t6) * c2562;
            const int c = -(t4 + t6) * c1961 + z5, e = -(t5 + t7) * c0390 + z5;
            d[7 * step] = (t4 * c0298 + a + c + round) >> shift;
            d[5 * step] = (t5 * c2053 + b + e + round) >> shift;
            d[3 * step] = (t6 * c3072 + b + c + round) >> shift;
            d[step] = (t7 * c1501 + a + e + round) >> shift;
        }
    }
}

// Division by a quantiser step, rounded to the nearest, as a multiplication:
// the reciprocal is rounded up, which is exact for the DCT's magnitudes.
struct Quantiser {
    unsigned half[64], reciprocal[64];

    void Set(const unsigned *table)
    {
        for (int k = 0; k < 64; k++) {
            const unsigned divisor = 8 * table[k];   // the DCT's own scale of 8
            half[k] = divisor / 2;
            reciprocal[k] = (unsigned)(((1ull << 32) + divisor - 1) / divisor);
        }
    }

    // The coefficients in natural order to their quantised values in zigzag order.
    void Apply(const int *block, int *quantised) const
    {
        for (int k = 0; k < 64; k++) {
            const int v = block[kZigzag[k]];
            const unsigned magnitude = (unsigned)(v < 0 ? -v : v) + half[k];
            const int q = (int)(((unsigned long long)magnitude * reciprocal[k]) >> 32);
            quantised[k] = v < 0 ? -q : q;
        }
    }
};

// One strip's entropy-coded bits, before byte stuffing: whole bytes, then
// 'count' bits left over at the bottom of 'pending'.
struct StripBits {
    std::vector<BYTE> bytes;
    size_t used = 0;
    unsigned pending = 0;
    int count = 0;
    int lastDc[3] = {0, 0, 0};   // each component's DC at the strip's end
};

// Writes codes into a StripBits, first the longest (16 bits), most significant first.
class BitWriter {
public:
    explicit BitWriter(StripBits *to) : to_(to), at_(to->used) {}
    ~BitWriter()
    {
        to_->used = at_;
        to_->pending = bits_ & ((1u << count_) - 1);
        to_->count = count_;
    }

    // Room for 'bytes' more whole bytes.
    void Reserve(size_t bytes)
    {
        if (to_->bytes.size() < at_ + bytes)
            to_->bytes.resize(2 * (at_ + bytes));
    }

    void Put(unsigned bits, int count)
    {
        bits_ = bits_ << count | bits;
        count_ += count;
        while (count_ >= 8) {
            count_ -= 8;
            to_->bytes[at_++] = (BYTE)(bits_ >> count_);
        }
    }

    // A value as its size's symbol (after a run of zeros) and its bits.
    void PutValue(const Huffman &h, int run, int value)
    {
        const unsigned magnitude = (unsigned)(value < 0 ? -value : value);
        const int size = magnitude ? 32 - __builtin_clz(magnitude) : 0;
        const int symbol = run << 4 | size;
        Put(h.code[symbol], h.length[symbol]);
        if (size)
            Put((unsigned)(value < 0 ? value - 1 : value) & ((1u << size) - 1), size);
    }

private:
    StripBits *to_;
    size_t at_;
    unsigned bits_ = 0;
    int count_ = 0;
};

// The rows are held until a batch of 8-row strips is in; the strips are then
// converted, transformed, quantised and entropy coded on the threads, and
// their bits joined in order. No strip's bits depend on the threads or on how
// the rows came in bands: each strip starts from the DC values that end the
// one before, which it works out itself.
class JpegEncoder : public RowEncoder {
public:
    JpegEncoder(IStream *out, const EncoderShape &shape, int quality, int threads)
        : out_(out), width_(shape.width), height_(shape.height), channels_(shape.channels),
          columns_((shape.width + 7) / 8), rowBytes_((size_t)shape.width * shape.channels),
          threads_(threads < 1 ? 1 : threads > 64 ? 64 : threads), dcLum_(kDcLuminance),
          acLum_(kAcLuminance), dcChrom_(kDcChrominance), acChrom_(kAcChrominance)
    {
        JpegScaledTables(quality, tables_[0], tables_[1]);
        quantisers_[0].Set(tables_[0]);
        quantisers_[1].Set(tables_[1]);
        const int strips = (shape.height + 7) / 8;
        batch_ = 4 * threads_ < strips ? 4 * threads_ : strips;
        held_.reset(new (std::nothrow) BYTE[rowBytes_ * 8 * (batch_ > 0 ? batch_ : 1)]);
        strips_.resize(batch_);
    }

    bool Begin(const Metadata &metadata)
    {
        if (!held_)
            return false;
        std::vector<BYTE> head = {0xFF, 0xD8};
        // JFIF 1.01 with the density (none: unit 0, 1:1), then the metadata's Exif
        // and ICC segments.
        Resolution r;
        const bool density = ResolutionInInchesOrCm(metadata, true, &r);
        const unsigned x = density ? Density(r.xNum) : 1, y = density ? Density(r.yNum) : 1;
        const BYTE unit = !density ? 0 : r.unit == RES_CM ? 2 : 1;
        const BYTE app0[] = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, unit,
                             (BYTE)(x >> 8), (BYTE)x, (BYTE)(y >> 8), (BYTE)y, 0, 0};
        head.insert(head.end(), app0, app0 + sizeof app0);
        head = JpegWithMetadata(head, metadata);
        const int tables = channels_ == 1 ? 1 : 2;
        head.insert(head.end(), {0xFF, 0xDB, 0, (BYTE)(2 + 65 * tables)});
        for (int t = 0; t < tables; t++) {
            head.push_back((BYTE)t);
            for (int k = 0; k < 64; k++)
                head.push_back((BYTE)tables_[t][k]);
        }
        const int n = channels_;
        head.insert(head.end(), {0xFF, 0xC0, 0, (BYTE)(8 + 3 * n), 8, (BYTE)(height_ >> 8),
                                 (BYTE)height_, (BYTE)(width_ >> 8), (BYTE)width_, (BYTE)n});
        for (int c = 0; c < n; c++)
            head.insert(head.end(), {(BYTE)(c + 1), 0x11, (BYTE)(c ? 1 : 0)});
        PutHuffman(&head, 0x00, kDcLuminance);
        PutHuffman(&head, 0x10, kAcLuminance);
        if (n > 1) {
            PutHuffman(&head, 0x01, kDcChrominance);
            PutHuffman(&head, 0x11, kAcChrominance);
        }
        head.insert(head.end(), {0xFF, 0xDA, 0, (BYTE)(6 + 2 * n), (BYTE)n});
        for (int c = 0; c < n; c++)
            head.insert(head.end(), {(BYTE)(c + 1), (BYTE)(c ? 0x11 : 0x00)});
        head.insert(head.end(), {0, 63, 0});
        return WriteAll(out_, head.data(), head.size());
    }

    bool Rows(const BYTE *rows, size_t stride, int count) override
    {
        for (int r = 0; r < count; r++) {
            memcpy(HeldRow(rowsHeld_++), rows + (size_t)r * stride, rowBytes_);
            if (rowsHeld_ == 8 * batch_ && !EncodeHeld())
                return false;
        }
        return true;
    }

    bool Finish() override
    {
        // The last strip is filled with copies of its last row.
        for (; rowsHeld_ % 8; rowsHeld_++)
            memcpy(HeldRow(rowsHeld_), HeldRow(rowsHeld_ - 1), rowBytes_);
        if (rowsHeld_ > 0 && !EncodeHeld())
            return false;
        // The last byte filled with one bits, then the end of the image.
        if (bitCount_ > 0)
            PutByte((bitBuffer_ << (8 - bitCount_) | ((1u << (8 - bitCount_)) - 1)) & 0xFF);
        bytes_.push_back(0xFF);
        bytes_.push_back(0xD9);
        return Drain();
    }

private:
    // A density within the field's 16 bits.
    static unsigned Density(unsigned v) { return v < 1 ? 1 : v > 65535 ? 65535 : v; }

    static void PutHuffman(std::vector<BYTE> *head, BYTE id, const HuffmanTable &table)
    {
        const int length = 2 + 1 + 16 + table.symbolCount;
        head->insert(head->end(), {0xFF, 0xC4, (BYTE)(length >> 8), (BYTE)length, id});
        head->insert(head->end(), table.counts, table.counts + 16);
        head->insert(head->end(), table.symbols, table.symbols + table.symbolCount);
    }

    BYTE *HeldRow(int y) { return held_.get() + (size_t)y * rowBytes_; }

    // The held strips coded on the threads, then their bits joined in order.
    bool EncodeHeld()
    {
        const int strips = rowsHeld_ / 8;
        OnThreads(threads_, strips, [this](int s) { EncodeStrip(s); });
        for (int s = 0; s < strips; s++)
            Append(strips_[s]);
        memcpy(previousDc_, strips_[strips - 1].lastDc, sizeof previousDc_);
        rowsHeld_ = 0;
        return bytes_.size() < (1u << 20) || Drain();
    }

    // Held strip s, block by block: its components' blocks in turn.
    void EncodeStrip(int s)
    {
        StripBits &bits = strips_[s];
        bits.used = 0;
        int dc[3], quantised[3][64];
        if (s == 0) {
            memcpy(dc, previousDc_, sizeof dc);
        } else {
            QuantiseBlocks(s - 1, columns_ - 1, quantised);
            for (int c = 0; c < channels_; c++)
                dc[c] = quantised[c][0];
        }
        BitWriter writer(&bits);
        for (int bx = 0; bx < columns_; bx++) {
            writer.Reserve(256 * channels_);   // more than a block's longest codes
            QuantiseBlocks(s, bx, quantised);
            for (int c = 0; c < channels_; c++)
                EncodeBlock(&writer, quantised[c], c, &dc[c]);
        }
        memcpy(bits.lastDc, dc, sizeof dc);
    }

    // Held strip s's blocks at column bx as Y (or grey), Cb, Cr less 128, their
    // right edge filled with copies of the last pixel, transformed and quantised.
    void QuantiseBlocks(int s, int bx, int (*quantised)[64]) const
    {
        int blocks[3][64];
        const int last = width_ - 1;
        for (int y = 0; y < 8; y++) {
            const BYTE *row = held_.get() + (size_t)(8 * s + y) * rowBytes_;
            for (int i = 0; i < 8; i++) {
                const int x = 8 * bx + i;
                const BYTE *p = row + (size_t)(x < last ? x : last) * channels_;
                if (channels_ == 1) {
                    blocks[0][8 * y + i] = p[0] - 128;
                    continue;
                }
                const int r = p[0], g = p[1], b = p[2];
                blocks[0][8 * y + i] = ((19595 * r + 38470 * g + 7471 * b + 32768) >> 16) - 128;
                blocks[1][8 * y + i] = (-11059 * r - 21709 * g + 32768 * b + 32767) >> 16;
                blocks[2][8 * y + i] = (32768 * r - 27439 * g - 5329 * b + 32767) >> 16;
            }
        }
        for (int c = 0; c < channels_; c++) {
            ForwardDct(blocks[c]);
            quantisers_[c ? 1 : 0].Apply(blocks[c], quantised[c]);
        }
    }

    void EncodeBlock(BitWriter *writer, const int *quantised, int component, int *previousDc) const
    {
        const Huffman &dc = component ? dcChrom_ : dcLum_, &ac = component ? acChrom_ : acLum_;
        writer->PutValue(dc, 0, quantised[0] - *previousDc);
        *previousDc = quantised[0];
        int run = 0;
        for (int k = 1; k < 64; k++) {
            if (!quantised[k]) {
                run++;
                continue;
            }
            for (; run >= 16; run -= 16)
                writer->Put(ac.code[0xF0], ac.length[0xF0]);
            writer->PutValue(ac, run, quantised[k]);
            run = 0;
        }
        if (run)
            writer->Put(ac.code[0x00], ac.length[0x00]);
    }

    // A strip's bits after those before, with a zero after each 0xFF byte so
    // that no marker appears.
    void Append(const StripBits &bits)
    {
        for (size_t i = 0; i < bits.used; i++) {
            bitBuffer_ = bitBuffer_ << 8 | bits.bytes[i];
            PutByte((bitBuffer_ >> bitCount_) & 0xFF);
        }
        bitBuffer_ = bitBuffer_ << bits.count | bits.pending;
        bitCount_ += bits.count;
        if (bitCount_ >= 8) {
            bitCount_ -= 8;
            PutByte((bitBuffer_ >> bitCount_) & 0xFF);
        }
        bitBuffer_ &= (1u << bitCount_) - 1;
    }

    void PutByte(unsigned b)
    {
        bytes_.push_back((BYTE)b);
        if (b == 0xFF)
            bytes_.push_back(0);
    }

    bool Drain()
    {
        const bool ok = WriteAll(out_, bytes_.data(), bytes_.size());
        bytes_.clear();
        return ok;
    }

    IStream *out_;
    const int width_, height_, channels_, columns_;
    const size_t rowBytes_;
    const int threads_;
    unsigned tables_[2][64];
    Quantiser quantisers_[2];
    Huffman dcLum_, acLum_, dcChrom_, acChrom_;
    int batch_;                      // strips held before they are coded
    std::unique_ptr<BYTE[]> held_;   // the rows of those strips
    std::vector<StripBits> strips_;
    int rowsHeld_ = 0;
    int previousDc_[3] = {0, 0, 0};
    unsigned bitBuffer_ = 0;   // the bits after the last whole byte, 'bitCount_' of them
    int bitCount_ = 0;
    std::vector<BYTE> bytes_;
};

}   // namespace

RowEncoder *NewJpegEncoder(IStream *out, const EncoderShape &shape, const Metadata &metadata,
                           int quality, std::wstring *)
{
    const int threads = ProcessorCount();
    std::unique_ptr<JpegEncoder> encoder(
        new (std::nothrow) JpegEncoder(out, shape, quality, threads));
    if (!encoder || !encoder->Begin(metadata))
        return nullptr;
    return encoder.release();
}
