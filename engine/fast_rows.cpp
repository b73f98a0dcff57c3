// The fast interior row: chunk by chunk, the direction's decision, the chunk
// written black, its other pixels copied through the frame and brightened; and
// the pixel-layout table with each layout's routines.
#include "engine/pass.h"
#include "tqvfrm40.h"

#include <string.h>

namespace engine {
namespace {

enum { CHUNK = 1024, GROUPS = CHUNK / 16 };     // interior pixels decided at a time

// What the fast loops take from a layout at compile time: its bytes, its output
// step (0: the destination's pixel size), where its outside colour lies, its
// black pixel in memory order and its brightening.

// Grey: the lines hold the lightness values themselves.
struct GreyPixels {
    enum { BYTES = 1, STEP = 0, OUTSIDE = OUTSIDE_GREY, BLACK = 0 };
    static void Brighten(BYTE *out, const BrightenTables &t) { out[0] = t.grey[out[0]]; }
};

// Every channel is scaled by the divisor of the largest, keeping their proportions.
struct RGBPixels {
    enum { BYTES = 3, STEP = 3, OUTSIDE = OUTSIDE_RGB, BLACK = 0 };
    static void Brighten(BYTE *out, const BrightenTables &t)
    {
        int r = out[0], g = out[1], b = out[2];
        int s = t.scale[Larger(r, Larger(g, b))];
        out[0] = (BYTE)(r * s >> 16);
        out[1] = (BYTE)(g * s >> 16);
        out[2] = (BYTE)(b * s >> 16);
    }
};

// Black is C, M and Y full and no K. Ink amounts are inverted, scaled like RGB
// channels (K included) and inverted back.
struct CMYKPixels {
    enum { BYTES = 4, STEP = 4, OUTSIDE = OUTSIDE_CMYK, BLACK = 0x00FFFFFF };
    static void Brighten(BYTE *out, const BrightenTables &t)
    {
        int a[4];
        for (int i = 0; i < 4; ++i)
            a[i] = 255 - out[i];
        int s = t.scale[Larger(Larger(a[0], a[1]), Larger(a[2], a[3]))];
        for (int i = 0; i < 4; ++i)
            out[i] = (BYTE)(255 - (a[i] * s >> 16));
    }
};

// Three bytes go as two and one, which the compiler addresses from the one
// pointer; as a copy of three it works out a second pointer for every pixel.
template <class Px>
inline void Copy(BYTE *out, const BYTE *px)
{
    if constexpr (Px::BYTES == 3) {
        memcpy(out, px, 2);
        out[2] = px[2];
    } else {
        memcpy(out, px, Px::BYTES);
    }
}

// Writes `count` black pixels `step` bytes apart.
template <class Px, int STEP>
inline void FillBlack(BYTE *out, int count, int step)
{
    if (Px::BLACK == 0 && STEP == Px::BYTES) {
        memset(out, 0, (size_t)count * Px::BYTES);
        return;
    }
    const UINT32 black = Px::BLACK;
    for (int i = 0; i < count; ++i, out += step)
        memcpy(out, &black, Px::BYTES);
}

// A pixel that cannot be had reads as the outside colour. That never happens
// inside the rectangle; out of line, it leaves the common path a plain branch.
template <class Px>
__attribute__((noinline, cold)) void CopyOutside(BYTE *out, const BYTE *outside)
{
    Copy<Px>(out, outside);
}

// One pixel read through the frame's single-pixel request into out; the
// request's count of 1 goes in the caller's slot `one`.
template <class Px>
inline void ReadOne(CFrame *frame, int x, int row, BYTE *out, const BYTE *outside, int *one)
{
    *one = 1;
    const BYTE *px = frame->BuildLine(x, row, FRAME_READ, one);
    if (__builtin_expect(px == nullptr, 0)) {
        CopyOutside<Px>(out, outside);
        return;
    }
    Copy<Px>(out, px);
}

// Thirty-two decisions of a mask at a time, from two of its 16-bit groups.
inline unsigned Word(const unsigned short *groups, int g)
{
    return groups[g] | (unsigned)groups[g + 1] << 16;
}

// Reads every pixel of a chunk that is not black, left to right, from column x
// on into out; words of 32 such pixels, the common case, go without a bit scan.
// STEP is the output step; 0 stands for the `step` passed.
template <class Px, int STEP>
void CopyKept(CFrame *frame, int row, int x, BYTE *out, int step, const unsigned short *keep,
              int groups, const BYTE *outside)
{
    step = STEP ? STEP : step;
    for (int g = 0; g < groups; g += 2, x += 32, out += 32 * step) {
        unsigned bits = Word(keep, g);
        if (bits == 0xFFFFFFFFu) {
            BYTE *o = out;
            // A count slot for each call, found from the stack pointer, leaves
            // a register for the frame.
            int ones[4];
            for (int k = x; k != x + 32; k += 4, o += 4 * step) {
                ReadOne<Px>(frame, k, row, o, outside, &ones[0]);
                ReadOne<Px>(frame, k + 1, row, o + step, outside, &ones[1]);
                ReadOne<Px>(frame, k + 2, row, o + 2 * step, outside, &ones[2]);
                ReadOne<Px>(frame, k + 3, row, o + 3 * step, outside, &ones[3]);
            }
            continue;
        }
        for (; bits; bits &= bits - 1) {
            const int j = __builtin_ctz(bits);
            int one;
            ReadOne<Px>(frame, x + j, row, out + j * step, outside, &one);
        }
    }
}

// Brightens in place every copied pixel of a chunk that its light response marks.
template <class Px, int STEP>
void BrightenMarked(BYTE *out, int step, const unsigned short *keep,
                    const unsigned short *bright, int groups, const BrightenTables &t)
{
    step = STEP ? STEP : step;
    for (int g = 0; g < groups; g += 2, out += 32 * step)
        for (unsigned bits = Word(keep, g) & Word(bright, g); bits; bits &= bits - 1)
            Px::Brighten(out + __builtin_ctz(bits) * step, t);
}

// One interior row, a chunk at a time: the chunk is decided and written black,
// then every pixel that is not black is read once through the frame over it,
// from left to right, and the marked ones are brightened where they lie.
template <class Px, int STEP>
void EngraveRowFast(const Pass &pass, int row, const BYTE *const lines[3], BYTE *out, int step)
{
    FrameReader *reader = pass.reader;
    const PixelRead read = pass.layout->read;
    read(reader, pass.left, row, out);
    if (pass.width == 1)
        return;     // first and last pixel are one and the same
    step = STEP ? STEP : step;
    out += step;
    const int last = pass.width - 2;
    if (last >= 1) {
        const BYTE *lit[3];
        LightnessOf(pass, row, lines, lit);
        CFrame *const frame = reader->frame;
        const BYTE *const outside = reader->outsideColour + Px::OUTSIDE;
        const int left = pass.left, limit = pass.shadowLimit;
        const ClassifyProc classify = pass.classify;
        unsigned short keep[GROUPS], bright[GROUPS];
        for (int c = 1; c <= last; c += CHUNK) {
            const int count = last - c + 1 < CHUNK ? last - c + 1 : CHUNK;
            int groups = (count + 15) >> 4;
            classify(lit, c, count, limit, keep, bright);
            if (groups & 1) {
                keep[groups] = bright[groups] = 0;     // words of two groups
                ++groups;
            }
            FillBlack<Px, STEP>(out, count, step);
            CopyKept<Px, STEP>(frame, row, left + c, out, step, keep, groups, outside);
            BrightenMarked<Px, STEP>(out, step, keep, bright, groups, pass.tables);
            out += count * step;
        }
    }
    read(reader, pass.right, row, out);
}

// The fast row of a layout: its own step, or the destination's pixel size,
// which for grey is nearly always 1.
template <class Px>
void EngraveRowOf(const Pass &pass, int row, const BYTE *const lines[3], BYTE *out, int step)
{
    if constexpr (Px::STEP != 0)
        EngraveRowFast<Px, Px::STEP>(pass, row, lines, out, step);
    else if (step == 1)
        EngraveRowFast<Px, 1>(pass, row, lines, out, step);
    else
        EngraveRowFast<Px, 0>(pass, row, lines, out, step);
}

// A layout's entry: its pieces above, its fast row and the routines named below.
template <class Px>
constexpr PixelLayout LayoutFrom(EngraveGather gather, PixelRead read, LightnessProc plain,
                                 LightnessProc sse2)
{
    return {Px::BYTES, Px::STEP, (UINT32)Px::BLACK, gather, read, Px::Brighten, {plain, sse2},
            EngraveRowOf<Px>};
}

// Grey (both grey types), RGB and CMYK; grey needs no lightness rows of its own.
const PixelLayout kLayouts[] = {
    LayoutFrom<GreyPixels>(GatherGrey, ReaderReadGrey, nullptr, nullptr),
    LayoutFrom<RGBPixels>(GatherRGB, ReaderReadRGB, LightnessRGBPlain, LightnessRGBSSE2),
    LayoutFrom<CMYKPixels>(GatherCMYK, ReaderReadCMYK, LightnessCMYK, LightnessCMYK),
};

} // namespace

const PixelLayout *LayoutOf(int pixelType)
{
    switch (pixelType) {
    case PIXEL_GREY:
    case PIXEL_GREY_2:
        return &kLayouts[0];
    case PIXEL_RGB:
        return &kLayouts[1];
    case PIXEL_CMYK:
        return &kLayouts[2];
    default:
        return nullptr;
    }
}

} // namespace engine
