// The fast interior row over the host's frames: the core's chunk loop, with
// each chunk written black and its other pixels copied through the frame; and
// the pixel-layout table with each layout's routines.
#include "engine/core/rows.h"
#include "engine/pass.h"
#include "tqvfrm40.h"

#include <string.h>

namespace engine {
namespace {

using core::Copy;

// What the host's rows add to the core's layouts: the output step (0: the
// destination's pixel size) and where the outside colour lies.
template <class Pixels, int OWN_STEP, int OUTSIDE_AT>
struct HostPixels : Pixels {
    enum { STEP = OWN_STEP, OUTSIDE = OUTSIDE_AT };
};
typedef HostPixels<core::GreyPixels, 0, OUTSIDE_GREY> GreyPixels;
typedef HostPixels<core::RGBPixels, 3, OUTSIDE_RGB> RGBPixels;
typedef HostPixels<core::CMYKPixels, 4, OUTSIDE_CMYK> CMYKPixels;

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

using core::Word;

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

// A chunk's pixels through the frame: all black first, then every one that is
// not black read once through the frame over it, from left to right.
template <class Px, int STEP>
struct FramePlace {
    CFrame *frame;
    int row, left, step;
    const BYTE *outside;
    void Chunk(int c, BYTE *out, int count, const unsigned short *keep, int groups)
    {
        core::FillBlack<Px, STEP>(out, count, step);
        CopyKept<Px, STEP>(frame, row, left + c, out, step, keep, groups, outside);
    }
};

// One interior row: the core decides it a chunk at a time and brightens the
// marked pixels where they lie; the frame gives the first and last pixel and
// every one that is not black.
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
        core::LightnessOf(pass.core, &pass.lightness, row, lines, pass.width, lit);
        FramePlace<Px, STEP> place = {reader->frame, row, pass.left, step,
                                      reader->outsideColour + Px::OUTSIDE};
        core::EngraveChunks<Px, STEP>(pass.core, lit, 1, last, out, step, place);
        out += last * step;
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
constexpr PixelLayout LayoutFrom(core::Model model, EngraveGather gather, PixelRead read)
{
    return {Px::BYTES, Px::STEP, (UINT32)Px::BLACK, model, gather, read, Px::Brighten,
            EngraveRowOf<Px>};
}

// Grey (both grey types), RGB and CMYK.
const PixelLayout kLayouts[] = {
    LayoutFrom<GreyPixels>(core::MODEL_GREY, GatherGrey, ReaderReadGrey),
    LayoutFrom<RGBPixels>(core::MODEL_RGB, GatherRGB, ReaderReadRGB),
    LayoutFrom<CMYKPixels>(core::MODEL_CMYK, GatherCMYK, ReaderReadCMYK),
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
