// Our own baseline JPEG writer: 8-bit grey or YCbCr without subsampling, the
// standard tables scaled to the quality as the IJG library scales them, the
// format's standard Huffman tables, and JFIF's density as the metadata gives
// it (none: unit 0, aspect 1:1). The platform's encoder takes no quality under
// Wine, nor a density other than whole dots an inch cut down.
#include "host/fxhost/image/stream.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/encoders.h"
#include <math.h>
#include <string.h>
#include <memory>
#include <new>

namespace {

// Where each zigzag position lies in the 8x8 block, row by row.
const unsigned char kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The standard Huffman tables: codes of each length 1 to 16, then the symbols.
struct HuffmanSpec {
    unsigned char counts[16];
    unsigned char symbols[162];
    int symbolCount;
};

const HuffmanSpec kDcLuminance = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12};
const HuffmanSpec kDcChrominance = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12};
const HuffmanSpec kAcLuminance = {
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
const HuffmanSpec kAcChrominance = {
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

    explicit Huffman(const HuffmanSpec &spec)
    {
        memset(length, 0, sizeof length);
        unsigned next = 0;
        int k = 0;
        for (int bits = 1; bits <= 16; bits++, next <<= 1)
            for (int i = 0; i < spec.counts[bits - 1]; i++, k++, next++) {
                code[spec.symbols[k]] = (unsigned short)next;
                length[spec.symbols[k]] = (unsigned char)bits;
            }
    }
};

// The DCT's cosines, C(u) / 2 * cos((2x + 1) u pi / 16), by u and x.
struct Cosines {
    float c[8][8];
    Cosines()
    {
        for (int u = 0; u < 8; u++)
            for (int x = 0; x < 8; x++)
                c[u][x] = (float)((u ? 0.5 : 0.5 / sqrt(2.0)) * cos((2 * x + 1) * u * M_PI / 16));
    }
};

class JpegEncoder : public RowEncoder {
public:
    JpegEncoder(IStream *out, const RawImage &shape, int quality)
        : out_(out), width_(shape.width), height_(shape.height), channels_(shape.channels),
          paddedWidth_((shape.width + 7) & ~7), dcLum_(kDcLuminance), acLum_(kAcLuminance),
          dcChrom_(kDcChrominance), acChrom_(kAcChrominance)
    {
        JpegScaledTables(quality, tables_[0], tables_[1]);
        strip_.reset(new (std::nothrow) float[(size_t)channels_ * paddedWidth_ * 8]);
    }

    bool Begin(const Metadata &metadata)
    {
        if (!strip_)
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
            PutRow(rows + (size_t)r * stride, rowsHeld_++);
            if (rowsHeld_ == 8 && !EncodeStrip())
                return false;
        }
        return true;
    }

    bool Finish() override
    {
        // The last strip is filled with copies of its last row.
        if (rowsHeld_ > 0) {
            const size_t plane = (size_t)paddedWidth_ * 8;
            for (int y = rowsHeld_; y < 8; y++)
                for (int c = 0; c < channels_; c++)
                    memcpy(&strip_[c * plane + (size_t)y * paddedWidth_],
                           &strip_[c * plane + (size_t)(rowsHeld_ - 1) * paddedWidth_],
                           sizeof(float) * paddedWidth_);
            if (!EncodeStrip())
                return false;
        }
        // The last byte filled with one bits, then the end of the image.
        if (bitCount_ > 0)
            PutBits((1u << (8 - bitCount_)) - 1, 8 - bitCount_);
        bytes_.push_back(0xFF);
        bytes_.push_back(0xD9);
        return Drain();
    }

private:
    // A density within the field's 16 bits.
    static unsigned Density(unsigned v) { return v < 1 ? 1 : v > 65535 ? 65535 : v; }

    static void PutHuffman(std::vector<BYTE> *head, BYTE id, const HuffmanSpec &spec)
    {
        const int length = 2 + 1 + 16 + spec.symbolCount;
        head->insert(head->end(), {0xFF, 0xC4, (BYTE)(length >> 8), (BYTE)length, id});
        head->insert(head->end(), spec.counts, spec.counts + 16);
        head->insert(head->end(), spec.symbols, spec.symbols + spec.symbolCount);
    }

    // A row into the strip as Y (or grey), Cb, Cr less 128, its right edge
    // filled with copies of its last pixel.
    void PutRow(const BYTE *row, int y)
    {
        const size_t plane = (size_t)paddedWidth_ * 8, at = (size_t)y * paddedWidth_;
        for (int x = 0; x < paddedWidth_; x++) {
            const BYTE *p = row + (size_t)(x < width_ ? x : width_ - 1) * channels_;
            if (channels_ == 1) {
                strip_[at + x] = p[0] - 128.0f;
                continue;
            }
            const float r = p[0], g = p[1], b = p[2];
            strip_[at + x] = 0.299f * r + 0.587f * g + 0.114f * b - 128.0f;
            strip_[plane + at + x] = -0.168736f * r - 0.331264f * g + 0.5f * b;
            strip_[2 * plane + at + x] = 0.5f * r - 0.418688f * g - 0.081312f * b;
        }
    }

    bool EncodeStrip()
    {
        const size_t plane = (size_t)paddedWidth_ * 8;
        for (int bx = 0; bx < paddedWidth_; bx += 8)
            for (int c = 0; c < channels_; c++)
                EncodeBlock(&strip_[c * plane + bx], c);
        rowsHeld_ = 0;
        return bytes_.size() < (1u << 20) || Drain();
    }

    void EncodeBlock(const float *from, int component)
    {
        static const Cosines cosines;
        const auto &cs = cosines.c;
        float rows[8][8], block[64];
        for (int y = 0; y < 8; y++)
            for (int u = 0; u < 8; u++) {
                float sum = 0;
                for (int x = 0; x < 8; x++)
                    sum += cs[u][x] * from[(size_t)y * paddedWidth_ + x];
                rows[y][u] = sum;
            }
        for (int u = 0; u < 8; u++)
            for (int v = 0; v < 8; v++) {
                float sum = 0;
                for (int y = 0; y < 8; y++)
                    sum += cs[v][y] * rows[y][u];
                block[v * 8 + u] = sum;
            }
        const unsigned *table = tables_[component ? 1 : 0];
        int quantised[64];
        for (int k = 0; k < 64; k++)
            quantised[k] = (int)lrintf(block[kZigzag[k]] / (float)table[k]);
        const Huffman &dc = component ? dcChrom_ : dcLum_, &ac = component ? acChrom_ : acLum_;
        const int difference = quantised[0] - previousDc_[component];
        previousDc_[component] = quantised[0];
        PutValue(dc, 0, difference);
        int run = 0;
        for (int k = 1; k < 64; k++) {
            if (!quantised[k]) {
                run++;
                continue;
            }
            for (; run >= 16; run -= 16)
                PutBits(ac.code[0xF0], ac.length[0xF0]);
            PutValue(ac, run, quantised[k]);
            run = 0;
        }
        if (run)
            PutBits(ac.code[0x00], ac.length[0x00]);
    }

    // A value as its size's symbol (after a run of zeros) and its bits.
    void PutValue(const Huffman &h, int run, int value)
    {
        const unsigned magnitude = (unsigned)(value < 0 ? -value : value);
        int size = 0;
        while (magnitude >> size)
            size++;
        const int symbol = run << 4 | size;
        PutBits(h.code[symbol], h.length[symbol]);
        if (size)
            PutBits((unsigned)(value < 0 ? value - 1 : value) & ((1u << size) - 1), size);
    }

    void PutBits(unsigned bits, int count)
    {
        bitBuffer_ = bitBuffer_ << count | bits;
        bitCount_ += count;
        while (bitCount_ >= 8) {
            const BYTE b = (BYTE)(bitBuffer_ >> (bitCount_ - 8));
            bytes_.push_back(b);
            if (b == 0xFF)
                bytes_.push_back(0);   // a stuffed byte, so that no marker appears
            bitCount_ -= 8;
        }
        bitBuffer_ &= (1u << bitCount_) - 1;
    }

    bool Drain()
    {
        const bool ok = WriteAll(out_, bytes_.data(), bytes_.size());
        bytes_.clear();
        return ok;
    }

    IStream *out_;
    const int width_, height_, channels_, paddedWidth_;
    unsigned tables_[2][64];
    Huffman dcLum_, acLum_, dcChrom_, acChrom_;
    std::unique_ptr<float[]> strip_;
    int rowsHeld_ = 0;
    int previousDc_[3] = {0, 0, 0};
    unsigned bitBuffer_ = 0;
    int bitCount_ = 0;
    std::vector<BYTE> bytes_;
};

}   // namespace

RowEncoder *NewJpegEncoder(IStream *out, const RawImage &shape, const Metadata &metadata,
                           int quality)
{
    std::unique_ptr<JpegEncoder> encoder(new (std::nothrow) JpegEncoder(out, shape, quality));
    if (!encoder || !encoder->Begin(metadata))
        return nullptr;
    return encoder.release();
}
