// Our own PNG writer over zlib. The rows are cut into blocks that threads
// filter and deflate at once; each block is a run of raw deflate blocks ending
// on a byte boundary (a sync flush) and primed with the 32 KiB before it, so
// the blocks put end to end make one zlib stream nearly as small as one
// thread's.
#include "host/fxhost/image/bytes.h"
#include "host/fxhost/image/metadata.h"
#include "host/fxhost/image/encoders.h"
#include "host/fxhost/image/pool.h"
#include <zlib.h>
#include <string.h>
#include <memory>
#include <mutex>
#include <new>

// Raw bytes a block: large enough that priming costs little, small enough to
// keep every core busy; a small image is cut into at least kBlocks of at least
// the smallest size, so that it too is deflated on many cores. Blocks depend
// on the image's size only, not on the number of threads, so neither do the
// file's bytes.
static const size_t kBlockBytes = 512 << 10, kSmallestBlockBytes = 64 << 10;
static const size_t kBlocks = 32;
static const int kLevel = 6;

static void PutBE32(BYTE *p, unsigned v)
{
    p[0] = (BYTE)(v >> 24);
    p[1] = (BYTE)(v >> 16);
    p[2] = (BYTE)(v >> 8);
    p[3] = (BYTE)v;
}

static bool WriteChunk(ByteSink *out, const char *type, const BYTE *data, size_t length)
{
    BYTE head[8], tail[4];
    PutBE32(head, (unsigned)length);
    memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (length)
        crc = crc32(crc, data, (uInt)length);
    PutBE32(tail, (unsigned)crc);
    return WriteAll(out, head, 8) && (!length || WriteAll(out, data, length)) &&
           WriteAll(out, tail, 4);
}

static inline int Paeth(int a, int b, int c)
{
    int p = a + b - c;
    int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// One row filtered: Sub for the top row, where Up and Paeth have nothing above,
// Paeth below it. On a 4000x3000 photograph Paeth alone made a file 3 % larger
// than the per-row adaptive choice (8 % above ImageMagick's) in 60 % of its time.
static void FilterRow(const BYTE *row, const BYTE *above, size_t bytes, int bpp, BYTE *out)
{
    if (!above) {
        out[0] = 1;
        for (size_t i = 0; i < bytes; i++)
            out[1 + i] = (BYTE)(row[i] - (i >= (size_t)bpp ? row[i - bpp] : 0));
        return;
    }
    out[0] = 4;
    for (int i = 0; i < bpp; i++)
        out[1 + i] = (BYTE)(row[i] - above[i]);
    for (size_t i = bpp; i < bytes; i++)
        out[1 + i] = (BYTE)(row[i] - Paeth(row[i - bpp], above[i], above[i - bpp]));
}

namespace {

// What a thread deflates a block with: zlib's state, made once and reset for
// each block (as good as a new one, without its five allocations), and room
// for the filtered rows.
struct Deflater {
    z_stream z;
    bool made = false;
    std::vector<BYTE> filtered;
    Deflater() { memset(&z, 0, sizeof z); }
    ~Deflater()
    {
        if (made)
            deflateEnd(&z);
    }
    bool Make()
    {
        made = made || deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        return made;
    }
};

// The deflaters not in use, for the next block. Under Wine the threads of a
// batch that each made their own state and buffers waited milliseconds on the
// heap's lock; Ready() makes the first batch's while the caller waits.
class Deflaters {
public:
    // One ready to use, or null without memory.
    std::unique_ptr<Deflater> Take()
    {
        std::unique_ptr<Deflater> d;
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (!spare_.empty()) {
                d = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (!d)
            d.reset(new (std::nothrow) Deflater);
        return d && d->Make() ? std::move(d) : nullptr;
    }
    void Give(std::unique_ptr<Deflater> d)
    {
        std::lock_guard<std::mutex> lock(lock_);
        spare_.push_back(std::move(d));
    }
    // Makes deflaters until 'count' are spare.
    void Have(size_t count)
    {
        while (spare_.size() < count) {
            std::unique_ptr<Deflater> d(new (std::nothrow) Deflater);
            if (!d || !d->Make())
                return;
            Give(std::move(d));
        }
    }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<Deflater>> spare_;
};

struct Block {
    int firstRow, endRow;
    std::vector<BYTE> deflated;
    uLong adler;
    size_t length;     // filtered bytes
    bool ok;
};

// The PNG after its header chunks: the rows come in bands; each block is
// deflated once all its rows are in, a few blocks at a time on the threads,
// and written in order. Rows a later block still needs (the one above it
// and those that fill its dictionary) are kept from one band to the next.
class PngRows : public RowEncoder {
public:
    PngRows(ByteSink *out, const EncoderShape &shape, int threads)
        : out_(out), width_(shape.width), height_(shape.height), channels_(shape.channels),
          threads_(threads < 1 ? 1 : threads)
    {
        bytes_ = (size_t)width_ * channels_;
        line_ = bytes_ + 1;
        size_t block = line_ * height_ / kBlocks;
        block = block < kSmallestBlockBytes ? kSmallestBlockBytes
                : block > kBlockBytes       ? kBlockBytes
                                            : block;
        rowsPerBlock_ = (int)(block / line_);
        if (rowsPerBlock_ < 1)
            rowsPerBlock_ = 1;
        blocks_ = (height_ + rowsPerBlock_ - 1) / rowsPerBlock_;
        adler_ = adler32(0, NULL, 0);
    }

    bool Rows(const BYTE *rows, size_t stride, int count) override
    {
        if (!ok_ || count <= 0 || count > height_ - received_)
            return ok_ = ok_ && count == 0;
        chunk_ = rows;
        chunkStride_ = stride;
        chunkFirst_ = received_;
        received_ += count;
        // Every block whose rows are all in, a batch at a time.
        int complete = received_ == height_ ? blocks_ : received_ / rowsPerBlock_;
        while (ok_ && nextBlock_ < complete) {
            int batch = complete - nextBlock_;
            if (batch > 4 * threads_)
                batch = 4 * threads_;
            ok_ = WriteBlocks(nextBlock_, nextBlock_ + batch);
            nextBlock_ += batch;
        }
        KeepTail();
        chunk_ = nullptr;
        return ok_;
    }

    // The first batch's threads and deflaters, made before its rows come.
    void Ready() override
    {
        const int threads = blocks_ < threads_ ? blocks_ : threads_;
        PoolReady(threads);
        deflaters_.Have((size_t)threads);
    }

    bool Finish() override
    {
        return ok_ && received_ == height_ && nextBlock_ == blocks_ &&
               WriteChunk(out_, "IEND", NULL, 0);
    }

    // Rows the block's filtering reads: the block's own, the ones that fill
    // its dictionary, and the row above those.
    int FirstRowNeeded(int block) const
    {
        int first = block * rowsPerBlock_ - PrimeRows(block * rowsPerBlock_);
        return first > 0 ? first - 1 : 0;
    }

    const BYTE *Row(int y) const
    {
        return y >= chunkFirst_ && chunk_ ? chunk_ + (size_t)(y - chunkFirst_) * chunkStride_
                                          : &tail_[(size_t)(y - tailFirst_) * bytes_];
    }

private:
    int PrimeRows(int firstRow) const
    {
        int rows = firstRow ? (int)((32768 + line_ - 1) / line_) : 0;
        return rows > firstRow ? firstRow : rows;
    }

    void FilterRows(int from, int to, BYTE *out) const
    {
        for (int y = from; y < to; y++, out += line_)
            FilterRow(Row(y), y ? Row(y - 1) : NULL, bytes_, channels_, out);
    }

    void DeflateBlock(Block *block, bool last) const
    {
        block->ok = false;
        std::unique_ptr<Deflater> d = deflaters_.Take();
        if (!d)
            return;
        // The block's filtered rows, after the rows before it that fill the dictionary.
        int primeRows = PrimeRows(block->firstRow);
        int from = block->firstRow - primeRows;
        std::vector<BYTE> &filtered = d->filtered;
        filtered.resize((size_t)(block->endRow - from) * line_);
        FilterRows(from, block->endRow, filtered.data());
        size_t prime = (size_t)primeRows * line_;
        const BYTE *data = filtered.data() + prime;
        block->length = filtered.size() - prime;
        block->adler = adler32(adler32(0, NULL, 0), data, (uInt)block->length);

        z_stream &z = d->z;
        if (deflateReset(&z) != Z_OK)
            return;
        if (prime) {
            size_t dictionary = prime < 32768 ? prime : 32768;
            deflateSetDictionary(&z, data - dictionary, (uInt)dictionary);
        }
        block->deflated.resize(deflateBound(&z, (uLong)block->length) + 16);
        z.next_in = (Bytef *)data;
        z.avail_in = (uInt)block->length;
        z.next_out = block->deflated.data();
        z.avail_out = (uInt)block->deflated.size();
        int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        block->ok = last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
        block->deflated.resize(z.total_out);
        deflaters_.Give(std::move(d));
    }

    // Deflates blocks [first, end) on the threads, then writes them in order
    // with the zlib header before the first and the checksum after the last.
    bool WriteBlocks(int first, int end)
    {
        std::vector<Block> blocks(end - first);
        for (int i = first; i < end; i++) {
            Block &b = blocks[i - first];
            b.firstRow = i * rowsPerBlock_;
            b.endRow = b.firstRow + rowsPerBlock_ < height_ ? b.firstRow + rowsPerBlock_ : height_;
        }
        PoolFor(threads_, (int)blocks.size(),
                  [&](int i) { DeflateBlock(&blocks[i], first + i + 1 == blocks_); });
        for (int i = first; i < end; i++) {
            Block &b = blocks[i - first];
            if (!b.ok)
                return false;
            adler_ = adler32_combine(adler_, b.adler, (z_off_t)b.length);
            std::vector<BYTE> &data = b.deflated;
            if (i == 0)
                data.insert(data.begin(), {0x78, 0x9c});
            if (i + 1 == blocks_) {
                BYTE tail[4];
                PutBE32(tail, (unsigned)adler_);
                data.insert(data.end(), tail, tail + 4);
            }
            if (!WriteChunk(out_, "IDAT", data.data(), data.size()))
                return false;
            std::vector<BYTE>().swap(data);
        }
        return true;
    }

    // Copies the rows the blocks to come still need out of this band.
    void KeepTail()
    {
        int from = nextBlock_ < blocks_ ? FirstRowNeeded(nextBlock_) : received_;
        if (from < tailFirst_)
            from = tailFirst_;
        std::vector<BYTE> kept((size_t)(received_ - from) * bytes_);
        for (int y = from; y < received_; y++)
            memcpy(&kept[(size_t)(y - from) * bytes_], Row(y), bytes_);
        tail_.swap(kept);
        tailFirst_ = from;
    }

    ByteSink *out_;
    int width_, height_, channels_, threads_;
    size_t bytes_, line_;              // raw and filtered bytes a row
    int rowsPerBlock_, blocks_;
    int received_ = 0, nextBlock_ = 0;
    std::vector<BYTE> tail_;           // raw rows from tailFirst_ on
    int tailFirst_ = 0;
    const BYTE *chunk_ = nullptr;      // the band being given, from chunkFirst_ on
    size_t chunkStride_ = 0;
    int chunkFirst_ = 0;
    uLong adler_;
    bool ok_ = true;
    mutable Deflaters deflaters_;
};

}   // namespace

RowEncoder *NewPngEncoder(ByteSink *out, const EncoderShape &image, const Metadata &metadata,
                          int threads, std::wstring *)
{
    static const BYTE signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static const BYTE colourTypes[5] = {0, 0, 4, 2, 6};
    BYTE ihdr[13];
    PutBE32(ihdr, (unsigned)image.width);
    PutBE32(ihdr + 4, (unsigned)image.height);
    ihdr[8] = 8;
    ihdr[9] = colourTypes[image.channels];
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    if (!WriteAll(out, signature, 8) || !WriteChunk(out, "IHDR", ihdr, 13))
        return nullptr;

    if (!metadata.icc.empty()) {
        static const char name[] = "ICC profile";
        uLongf packed = compressBound((uLong)metadata.icc.size());
        std::vector<BYTE> chunk(sizeof name + 1 + packed);
        memcpy(chunk.data(), name, sizeof name);   // the name and its terminating zero
        chunk[sizeof name] = 0;                    // compression method: deflate
        if (compress2(chunk.data() + sizeof name + 1, &packed, metadata.icc.data(),
                      (uLong)metadata.icc.size(), 9) == Z_OK &&
            !WriteChunk(out, "iCCP", chunk.data(), sizeof name + 1 + packed))
            return nullptr;
    }
    unsigned x, y;
    if (ResolutionInMetres(metadata, &x, &y)) {
        BYTE phys[9];
        PutBE32(phys, x);
        PutBE32(phys + 4, y);
        phys[8] = 1;   // pixels per metre
        if (!WriteChunk(out, "pHYs", phys, 9))
            return nullptr;
    }
    if (metadata.orientation) {
        std::vector<BYTE> exif = ExifBlock(metadata.orientation);
        if (!WriteChunk(out, "eXIf", exif.data(), exif.size()))
            return nullptr;
    }
    return new (std::nothrow) PngRows(out, image, threads);
}
