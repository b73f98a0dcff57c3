// Our own PNG writer over zlib. The rows are cut into blocks that threads
// filter and deflate at once; each block is a run of raw deflate blocks ending
// on a byte boundary (a sync flush) and primed with the 32 KiB before it, so
// the blocks put end to end make one zlib stream nearly as small as one
// thread's.
#include "host/fxhost/hostio.h"
#include <zlib.h>
#include <string.h>
#include <thread>

// Raw bytes a block: large enough that priming costs little, small enough to
// keep every core busy. Blocks do not depend on the number of threads, so
// neither do the file's bytes.
static const size_t kBlockBytes = 512 << 10;
static const int kLevel = 6;

static void PutBE32(BYTE *p, unsigned v)
{
    p[0] = (BYTE)(v >> 24);
    p[1] = (BYTE)(v >> 16);
    p[2] = (BYTE)(v >> 8);
    p[3] = (BYTE)v;
}

static bool WriteChunk(IStream *out, const char *type, const BYTE *data, size_t length)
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

struct Block {
    int firstRow, endRow;
    std::vector<BYTE> deflated;
    uLong adler;
    size_t length;     // filtered bytes
    bool ok;
};

static void FilterRows(const RawImage &image, int from, int to, BYTE *out)
{
    size_t bytes = (size_t)image.width * image.channels;
    for (int y = from; y < to; y++) {
        const BYTE *row = image.rows + (size_t)y * bytes;
        FilterRow(row, y ? row - bytes : NULL, bytes, image.channels, out);
        out += bytes + 1;
    }
}

static void DeflateBlock(const RawImage &image, Block *block, bool last)
{
    size_t line = (size_t)image.width * image.channels + 1;
    block->ok = false;
    // The block's filtered rows, after the rows before it that fill the dictionary.
    int primeRows = block->firstRow ? (int)((32768 + line - 1) / line) : 0;
    if (primeRows > block->firstRow)
        primeRows = block->firstRow;
    int from = block->firstRow - primeRows;
    std::vector<BYTE> filtered((size_t)(block->endRow - from) * line);
    FilterRows(image, from, block->endRow, filtered.data());
    size_t prime = (size_t)primeRows * line;
    const BYTE *data = filtered.data() + prime;
    block->length = filtered.size() - prime;
    block->adler = adler32(adler32(0, NULL, 0), data, (uInt)block->length);

    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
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
    deflateEnd(&z);
}

bool WritePngFile(IStream *out, const RawImage &image, const Metadata &metadata, int threads)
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
        return false;

    if (!metadata.icc.empty()) {
        static const char name[] = "ICC profile";
        uLongf packed = compressBound((uLong)metadata.icc.size());
        std::vector<BYTE> chunk(sizeof name + 1 + packed);
        memcpy(chunk.data(), name, sizeof name);   // the name and its terminating zero
        chunk[sizeof name] = 0;                    // compression method: deflate
        if (compress2(chunk.data() + sizeof name + 1, &packed, metadata.icc.data(),
                      (uLong)metadata.icc.size(), 9) == Z_OK &&
            !WriteChunk(out, "iCCP", chunk.data(), sizeof name + 1 + packed))
            return false;
    }
    if (metadata.hasResolution && metadata.dpiX > 0 && metadata.dpiY > 0) {
        BYTE phys[9];
        PutBE32(phys, (unsigned)(metadata.dpiX / 0.0254 + 0.5));
        PutBE32(phys + 4, (unsigned)(metadata.dpiY / 0.0254 + 0.5));
        phys[8] = 1;   // pixels per metre
        if (!WriteChunk(out, "pHYs", phys, 9))
            return false;
    }
    if (metadata.orientation) {
        std::vector<BYTE> exif = ExifBlock(metadata.orientation);
        if (!WriteChunk(out, "eXIf", exif.data(), exif.size()))
            return false;
    }

    // Blocks of whole rows.
    size_t line = (size_t)image.width * image.channels + 1;
    if (threads < 1)
        threads = 1;
    int rowsPerBlock = (int)(kBlockBytes / line);
    if (rowsPerBlock < 1)
        rowsPerBlock = 1;
    std::vector<Block> blocks;
    for (int y = 0; y < image.height; y += rowsPerBlock) {
        Block b = {};
        b.firstRow = y;
        b.endRow = y + rowsPerBlock < image.height ? y + rowsPerBlock : image.height;
        blocks.push_back(b);
    }
    int workers = threads < (int)blocks.size() ? threads : (int)blocks.size();
    std::vector<std::thread> pool;
    volatile LONG next = 0;
    auto work = [&]() {
        for (;;) {
            LONG i = InterlockedIncrement(&next) - 1;
            if (i >= (LONG)blocks.size())
                break;
            DeflateBlock(image, &blocks[i], i + 1 == (LONG)blocks.size());
        }
    };
    for (int i = 1; i < workers; i++)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();

    // The zlib header, the blocks in order, their combined checksum.
    uLong adler = adler32(0, NULL, 0);
    bool ok = true;
    for (size_t i = 0; i < blocks.size() && ok; i++) {
        ok = blocks[i].ok;
        adler = adler32_combine(adler, blocks[i].adler, (z_off_t)blocks[i].length);
        std::vector<BYTE> &data = blocks[i].deflated;
        if (i == 0)
            data.insert(data.begin(), {0x78, 0x9c});
        if (i + 1 == blocks.size()) {
            BYTE tail[4];
            PutBE32(tail, (unsigned)adler);
            data.insert(data.end(), tail, tail + 4);
        }
        ok = ok && WriteChunk(out, "IDAT", data.data(), data.size());
        std::vector<BYTE>().swap(data);
    }
    return ok && WriteChunk(out, "IEND", NULL, 0);
}
