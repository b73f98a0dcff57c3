// The Engrave pass: the rectangle's border is copied, every pixel inside it
// becomes black, brightened or copied as the relief kernel decides, one row at
// a time from top to bottom, with a progress report before each row.
#include "engine/engrave.h"
#include "tqvfrm40.h"

#include <emmintrin.h>
#include <limits.h>
#include <string.h>

namespace {

enum { LIGHT_LIMIT = 50 };

// SSE2 is used only where the processor says it has it.
bool HasSSE2()
{
    return IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != 0;
}

inline int Larger(int a, int b)
{
    return a > b ? a : b;
}

inline int Smaller(int a, int b)
{
    return a < b ? a : b;
}

inline int Clamp(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

struct Pass;

// Writes the pixels of one interior row from its three source lines.
typedef void (*RowProc)(const Pass &pass, int row, const BYTE *const lines[3], BYTE *out,
                        int step);

enum { CHUNK = 1024, GROUPS = CHUNK / 16 };     // interior pixels decided at a time

// Decides `count` interior pixels from column c on, from the three lightness
// rows, sixteen to a group: bit j of keep[g] is set when pixel 16 g + j is not
// black, the same bit of bright[g] when it is brightened. Bits past count stay clear.
typedef void (*ClassifyProc)(const BYTE *const lit[3], int c, int count, int limit,
                             unsigned short *keep, unsigned short *bright);

// Works out the lightness of `count` pixels of a source line.
typedef void (*LightnessProc)(BYTE *lit, const BYTE *line, int count);

typedef int (*PixelRead)(FrameReader *reader, int x, int y, BYTE *dest);

// What brightening takes: grey[v] is v * 250 / d and b * scale[m] >> 16 is
// b * 250 / d for every byte b, where d is the divisor of v or m.
struct BrightenTables {
    BYTE grey[256];
    int scale[256];
};

typedef void (*PixelBrighten)(BYTE *pixel, const BrightenTables &tables);

// Everything the pass takes from one pixel layout; [0] without SSE2, [1] with.
struct PixelLayout {
    int bytes;                  // bytes of one pixel
    int step;                   // output step in interior rows; 0: the destination's pixel size
    UINT32 black;               // the black pixel's bytes in memory order
    EngraveGather gather;
    PixelRead read;
    PixelBrighten brighten;
    LightnessProc lightness[2]; // null where the lines hold the lightness themselves
    RowProc fastRow;
};

// Everything the pass takes from one lighting direction; [0] without SSE2, [1] with.
struct Direction {
    EngraveKernel kernel;
    ClassifyProc classify[2];
};

// Lightness rows kept from one row to the next, each tagged with its source row,
// so that every source pixel's lightness is worked out once per pass.
struct LightnessRows {
    BYTE *rows[3];
    int source[3];
    bool held[3];
};

struct Pass {
    FXEffectInfo *info;
    const PixelLayout *layout;  // null for the pixel types that the effect leaves alone
    EngraveKernel kernel;
    long long threshold;
    BrightenTables tables;
    FrameReader *reader;
    int left, top, right, bottom;
    int width, height;

    RowProc rowProc;            // chosen once per pass, as are the two below
    ClassifyProc classify;
    LightnessProc lightnessRow; // null when the row loop reads its lines' own values
    int shadowLimit;            // a measure above it gives a clamped shadow above the threshold
    mutable LightnessRows lightness;
};

// ---- The pixel-by-pixel rows ----

// Copies from the front, four bytes at a time and then the last 0 to 3 bytes.
void RowCopy(const BYTE *src, BYTE *dest, UINT32 count)
{
    for (; count >= 4; count -= 4, src += 4, dest += 4)
        memcpy(dest, src, 4);
    while (count--)
        *dest++ = *src++;
}

// First and last row: the source line is copied whole.
void CopyEdgeRow(const Pass &pass, int row, BYTE *out)
{
    int count = pass.width;
    const BYTE *src = pass.info->source->BuildLine(pass.left, row, FRAME_READ, &count);
    if (!src || !out || !pass.layout)
        return;
    unsigned long long bytes = (unsigned long long)pass.width * pass.layout->bytes;
    if (bytes > 0xFFFFFFFFull)
        return;     // no line of that length exists in this address space
    RowCopy(src, out, (UINT32)bytes);
}

// One interior pixel: black when the shadow passes the threshold, else
// brightened when the light passes its limit, else a plain copy.
void EngravePixel(const Pass &pass, int x, int row, const BYTE *const lines[3], BYTE *out)
{
    const PixelLayout &layout = *pass.layout;
    int p[9];
    int light, lightH, shadow, shadowH;
    layout.gather(p, x - pass.left, lines[0], lines[1], lines[2]);
    pass.kernel(p, &light, &lightH, &shadow, &shadowH);
    if (shadow > pass.threshold) {
        memcpy(out, &layout.black, layout.bytes);
    } else if (light > LIGHT_LIMIT) {
        BYTE pixel[4];
        layout.read(pass.reader, x, row, pixel);
        layout.brighten(pixel, pass.tables);
        memcpy(out, pixel, layout.bytes);
    } else {
        layout.read(pass.reader, x, row, out);
    }
}

// The first and last pixel are copied, everything between them engraved.
void EngraveRowPixels(const Pass &pass, int row, const BYTE *const lines[3], BYTE *out,
                      int step)
{
    const PixelLayout &layout = *pass.layout;
    layout.read(pass.reader, pass.left, row, out);
    if (pass.width == 1)
        return;     // first and last pixel are one and the same
    out += step;
    for (int x = pass.left + 1; x < pass.right; ++x, out += step)
        EngravePixel(pass, x, row, lines, out);
    layout.read(pass.reader, pass.right, row, out);
}

// ---- The lighting directions ----
//
// With V = T - B and H = L - R, a direction is two signed measures a and b,
// each one of V, -V, H, -H (a straight direction has a = b): its shadow
// response is the larger of clamp(a) and clamp(b), its light response the
// larger of clamp(-a) and clamp(-b), out4 and out2 are clamp(b) and clamp(-b).
template <int AV, int AH, int BV, int BH>
struct Measures {
    enum { A_V = AV, A_H = AH, B_V = BV, B_H = BH };
    static int A(int v, int h) { return AV * v + AH * h; }
    static int B(int v, int h) { return BV * v + BH * h; }
};

template <class Dir>
void Kernel(const int *p, int *out1, int *out2, int *out3, int *out4)
{
    int top = p[0] + p[1] + p[2], bottom = p[6] + p[7] + p[8];
    int left = p[0] + p[3] + p[6], right = p[2] + p[5] + p[8];
    int a = Dir::A(top - bottom, left - right), b = Dir::B(top - bottom, left - right);
    *out1 = Larger(Clamp(-a), Clamp(-b));
    *out2 = Clamp(-b);
    *out3 = Larger(Clamp(a), Clamp(b));
    *out4 = Clamp(b);
}

// The fast loops decide from the measures themselves: a pixel is black when
// max(a, b) > shadowLimit and brightened when min(a, b) < -50, exactly where
// the clamped responses pass their limits. Column c's side sums come from
// running column sums S (all three rows) and differences D (row above minus row
// below) of the columns c - 1, c and c + 1. Pixels from `from` on within the
// groups are decided here.
template <class Dir>
void ClassifyPlain(const BYTE *const lit[3], int c, int count, int limit, unsigned short *keep,
                   unsigned short *bright, int from)
{
    const BYTE *l0 = lit[0], *l1 = lit[1], *l2 = lit[2];
    int k = c + from;
    int sPrev = l0[k - 1] + l1[k - 1] + l2[k - 1], dPrev = l0[k - 1] - l2[k - 1];
    int sHere = l0[k] + l1[k] + l2[k], dHere = l0[k] - l2[k];
    unsigned keepBits = 0, brightBits = 0;
    for (int i = from; i < count; ++i) {
        k = c + i + 1;
        int sNext = l0[k] + l1[k] + l2[k], dNext = l0[k] - l2[k];
        int v = dPrev + dHere + dNext, h = sPrev - sNext;
        sPrev = sHere;
        sHere = sNext;
        dPrev = dHere;
        dHere = dNext;
        int a = Dir::A(v, h), b = Dir::B(v, h);
        const int j = i & 15;
        keepBits |= (unsigned)(Larger(a, b) <= limit) << j;
        brightBits |= (unsigned)(Smaller(a, b) < -LIGHT_LIMIT) << j;
        if (j == 15 || i == count - 1) {
            keep[i >> 4] = (unsigned short)keepBits;
            bright[i >> 4] = (unsigned short)brightBits;
            keepBits = brightBits = 0;
        }
    }
}

template <class Dir>
void ClassifyPlainAll(const BYTE *const lit[3], int c, int count, int limit,
                      unsigned short *keep, unsigned short *bright)
{
    ClassifyPlain<Dir>(lit, c, count, limit, keep, bright, 0);
}

// The same sixteen pixels at a time in 16-bit lanes (sums stay within 765, their
// differences within 765 either way); a last part group as above.
template <class Dir>
__attribute__((target("sse2"), force_align_arg_pointer)) void
ClassifySSE2(const BYTE *const lit[3], int c, int count, int limit, unsigned short *keep,
             unsigned short *bright)
{
    const BYTE *l0 = lit[0], *l1 = lit[1], *l2 = lit[2];
    const __m128i zero = _mm_setzero_si128();
    const __m128i shadowLimit = _mm_set1_epi16((short)limit);
    const __m128i lightLimit = _mm_set1_epi16(-LIGHT_LIMIT);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const int k = c + i;
        __m128i left0 = _mm_loadu_si128((const __m128i *)(l0 + k - 1));
        __m128i mid0 = _mm_loadu_si128((const __m128i *)(l0 + k));
        __m128i right0 = _mm_loadu_si128((const __m128i *)(l0 + k + 1));
        __m128i left1 = _mm_loadu_si128((const __m128i *)(l1 + k - 1));
        __m128i right1 = _mm_loadu_si128((const __m128i *)(l1 + k + 1));
        __m128i left2 = _mm_loadu_si128((const __m128i *)(l2 + k - 1));
        __m128i mid2 = _mm_loadu_si128((const __m128i *)(l2 + k));
        __m128i right2 = _mm_loadu_si128((const __m128i *)(l2 + k + 1));
        __m128i black[2], light[2];
        for (int half = 0; half < 2; ++half) {
#define WIDEN(x) (half ? _mm_unpackhi_epi8(x, zero) : _mm_unpacklo_epi8(x, zero))
            __m128i t = _mm_add_epi16(_mm_add_epi16(WIDEN(left0), WIDEN(mid0)), WIDEN(right0));
            __m128i b = _mm_add_epi16(_mm_add_epi16(WIDEN(left2), WIDEN(mid2)), WIDEN(right2));
            __m128i l = _mm_add_epi16(_mm_add_epi16(WIDEN(left0), WIDEN(left1)), WIDEN(left2));
            __m128i r = _mm_add_epi16(_mm_add_epi16(WIDEN(right0), WIDEN(right1)), WIDEN(right2));
#undef WIDEN
            __m128i v = _mm_sub_epi16(t, b), h = _mm_sub_epi16(l, r);
            __m128i nv = _mm_sub_epi16(zero, v), nh = _mm_sub_epi16(zero, h);
            __m128i ma = Dir::A_V > 0 ? v : Dir::A_V < 0 ? nv : Dir::A_H > 0 ? h : nh;
            __m128i mb = Dir::B_V > 0 ? v : Dir::B_V < 0 ? nv : Dir::B_H > 0 ? h : nh;
            black[half] = _mm_cmpgt_epi16(_mm_max_epi16(ma, mb), shadowLimit);
            light[half] = _mm_cmplt_epi16(_mm_min_epi16(ma, mb), lightLimit);
        }
        keep[i >> 4] = (unsigned short)~_mm_movemask_epi8(_mm_packs_epi16(black[0], black[1]));
        bright[i >> 4] = (unsigned short)_mm_movemask_epi8(_mm_packs_epi16(light[0], light[1]));
    }
    if (i < count)
        ClassifyPlain<Dir>(lit, c, count, limit, keep, bright, i);
}

template <class Dir>
constexpr Direction DirectionFrom()
{
    return {Kernel<Dir>, {ClassifyPlainAll<Dir>, ClassifySSE2<Dir> }};
}

// Indexed by direction ID - 210; the last entry also serves every unknown ID.
// The measures a and b as multiples of V and H: a = a_V V + a_H H, likewise b.
const Direction kDirections[8] = {
    DirectionFrom<Measures<1, 0, 0, 1> >(),     // 210 upper left
    DirectionFrom<Measures<1, 0, 1, 0> >(),     // 211 up
    DirectionFrom<Measures<1, 0, 0, -1> >(),    // 212 upper right
    DirectionFrom<Measures<0, 1, 0, 1> >(),     // 213 left
    DirectionFrom<Measures<0, -1, 0, -1> >(),   // 214 right
    DirectionFrom<Measures<-1, 0, 0, 1> >(),    // 215 lower left
    DirectionFrom<Measures<-1, 0, -1, 0> >(),   // 216 down
    DirectionFrom<Measures<-1, 0, 0, -1> >(),   // 217 lower right
};

const Direction &DirectionOf(UINT32 direction)
{
    UINT32 index = direction - IDC_DIR_UPPER_LEFT;
    return kDirections[index > 7 ? 7 : index];
}

// ---- The pixel layouts ----
//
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

// C, M and Y full, no K. Ink amounts are inverted, scaled like RGB channels
// (K included) and inverted back.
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

template <class Px>
inline void Copy(BYTE *out, const BYTE *px)
{
    memcpy(out, px, Px::BYTES);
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

// ---- Lightness rows ----

void LightnessRGBPlain(BYTE *lit, const BYTE *line, int count)
{
    for (int i = 0; i < count; ++i, line += 3) {
        int r = line[0], g = line[1], b = line[2];
        int hi = Larger(r, Larger(g, b)), lo = Smaller(r, Smaller(g, b));
        lit[i] = (BYTE)((hi + lo) >> 1);
    }
}

// (largest + smallest) >> 1 of three byte vectors: the rounded-up average less
// the bit it rounded up by.
__attribute__((target("sse2"))) inline __m128i LightnessOf3(__m128i a, __m128i b, __m128i c)
{
    __m128i hi = _mm_max_epu8(_mm_max_epu8(a, b), c);
    __m128i lo = _mm_min_epu8(_mm_min_epu8(a, b), c);
    __m128i odd = _mm_and_si128(_mm_xor_si128(hi, lo), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_avg_epu8(hi, lo), odd);
}

// Thirty-two pixels at a time: four rounds of interleaving the first and second
// half of 96 bytes leave the three channels of the even pixels in v0 to v2 and
// those of the odd pixels in v3 to v5; interleaving their lightness restores the order.
__attribute__((target("sse2"), force_align_arg_pointer)) void
LightnessRGBSSE2(BYTE *lit, const BYTE *line, int count)
{
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m128i *p = (const __m128i *)(line + 3 * i);
        __m128i v[6];
        for (int k = 0; k < 6; ++k)
            v[k] = _mm_loadu_si128(p + k);
        for (int round = 0; round < 4; ++round) {
            __m128i w[6];
            for (int k = 0; k < 3; ++k) {
                w[2 * k] = _mm_unpacklo_epi8(v[k], v[k + 3]);
                w[2 * k + 1] = _mm_unpackhi_epi8(v[k], v[k + 3]);
            }
            for (int k = 0; k < 6; ++k)
                v[k] = w[k];
        }
        __m128i even = LightnessOf3(v[0], v[1], v[2]), odd = LightnessOf3(v[3], v[4], v[5]);
        _mm_storeu_si128((__m128i *)(lit + i), _mm_unpacklo_epi8(even, odd));
        _mm_storeu_si128((__m128i *)(lit + i + 16), _mm_unpackhi_epi8(even, odd));
    }
    LightnessRGBPlain(lit + i, line + 3 * i, count - i);
}

// The host's own lightness of each CMYK pixel.
void LightnessCMYK(BYTE *lit, const BYTE *line, int count)
{
    const _cmyk *px = (const _cmyk *)line;
    for (int i = 0; i < count; ++i)
        lit[i] = (BYTE)CMYKtoL(px + i);
}

// The lightness rows of the source rows above, at and below `row`: kept ones
// are taken again, the others worked out from the window's lines. Grey lines
// are their own lightness rows.
void LightnessOf(const Pass &pass, int row, const BYTE *const lines[3], const BYTE *lit[3])
{
    if (!pass.lightnessRow) {
        for (int k = 0; k < 3; ++k)
            lit[k] = lines[k];
        return;
    }
    LightnessRows &kept = pass.lightness;
    int which[3] = {-1, -1, -1};
    bool taken[3] = {false, false, false};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            if (!taken[j] && kept.held[j] && kept.source[j] == row - 1 + k) {
                which[k] = j;
                taken[j] = true;
                break;
            }
    for (int k = 0; k < 3; ++k) {
        if (which[k] < 0) {
            int j = 0;
            while (taken[j])
                ++j;
            taken[j] = true;
            which[k] = j;
            pass.lightnessRow(kept.rows[j], lines[k], pass.width);
            kept.source[j] = row - 1 + k;
            kept.held[j] = true;
        }
        lit[k] = kept.rows[which[k]];
    }
}

// ---- Writing a chunk ----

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

template <class Px>
constexpr PixelLayout LayoutFrom(EngraveGather gather, PixelRead read, LightnessProc plain,
                                 LightnessProc sse2)
{
    return {Px::BYTES, Px::STEP, (UINT32)Px::BLACK, gather, read, Px::Brighten, {plain, sse2},
            EngraveRowOf<Px>};
}

const PixelLayout kLayouts[] = {
    LayoutFrom<GreyPixels>(GatherGrey, ReaderReadGrey, nullptr, nullptr),
    LayoutFrom<RGBPixels>(GatherRGB, ReaderReadRGB, LightnessRGBPlain, LightnessRGBSSE2),
    LayoutFrom<CMYKPixels>(GatherCMYK, ReaderReadCMYK, LightnessCMYK, LightnessCMYK),
};

// Null for the pixel types that the effect leaves alone.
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

// ---- The pass ----

// Which row loops a pass may run.
enum PassRows { ROWS_SSE2, ROWS_PLAIN, ROWS_PIXELS };

// The layout's fast row loop; the pixel-by-pixel one when source and
// destination are one frame, since then every written pixel counts for the
// neighbourhoods that follow it.
RowProc ChooseRowProc(const Pass &pass, PassRows rows)
{
    if (!pass.layout || pass.info->source == pass.info->destination || rows == ROWS_PIXELS)
        return EngraveRowPixels;
    return pass.layout->fastRow;
}

// Three lightness rows at most this large go into the reader's block.
const long long kMaxLightnessBytes = 64 << 20;

// The reader, with room for three lightness rows after it when the row loop
// keeps its own; when that room cannot be had, the pixel-by-pixel loop runs.
FrameReader *MakeReader(Pass &pass)
{
    FXEffectInfo *info = pass.info;
    RECT rect = {info->left, info->top, info->right, info->bottom};
    long long width = (long long)info->right - info->left + 1;
    bool ownLightness = pass.lightnessRow && pass.rowProc != EngraveRowPixels;
    for (int k = 0; k < 3; ++k)
        pass.lightness.rows[k] = nullptr;
    if (ownLightness && width > 0 && 3 * width <= kMaxLightnessBytes) {
        void *room = nullptr;
        FrameReader *reader = ReaderCreateWithRoom(info->source, info->pixelType, rect,
                                                   info->outsideColour, (int)(3 * width), &room);
        if (reader) {
            BYTE *rows = (BYTE *)room;
            for (int k = 0; k < 3; ++k) {
                pass.lightness.rows[k] = rows + k * width;
                pass.lightness.held[k] = false;
            }
            return reader;
        }
    }
    if (ownLightness)
        pass.rowProc = EngraveRowPixels;
    return ReaderCreate(info->source, info->pixelType, rect, info->outsideColour);
}

// The multiplier that divides by d: b * scale >> 16 is b * 250 / d for every
// byte b as long as d is at most 256, since the rounding up adds less than 1/d.
int BrightenScale(int d)
{
    return (250 * 65536 + d - 1) / d;
}

void BuildBrightenTables(BrightenTables *t)
{
    BuildBrightenTable(t->scale);     // the divisors first, turned into scales below
    for (int v = 0; v < 256; ++v) {
        int d = t->scale[v];
        t->grey[v] = (BYTE)(v * 250 / d);
        t->scale[v] = BrightenScale(d);
    }
}

// The measure that stands for "clamped shadow above the threshold": none passes
// a threshold of 255 or more, every one passes a negative threshold.
int ShadowLimit(long long threshold)
{
    return threshold < 0 ? -1000 : threshold >= 255 ? 1000 : (int)threshold;
}

// Any other row: the three source rows around it come from a frame window.
void EngraveInteriorRow(const Pass &pass, int row, BYTE *out, int pixelSize)
{
    CFrameWindow window;
    RECT rows = {pass.left, row - 1, pass.right, row + 1};
    if (!window.Create(pass.info->source, &rows, true, false, (OFF_FRAME_MODE)0, false, 0,
                       false, true, nullptr))
        return;
    const BYTE *lines[3];
    int complete = 1;
    for (int k = 0; k < 3; ++k) {
        unsigned char *line = nullptr;
        (window.*window.m_pfnGetLine)(&line, 0, k);
        lines[k] = line;
        if (!line)
            complete = 0;
    }
    if (!complete || !out || !pass.layout)
        return;
    int step = pass.layout->step ? pass.layout->step : pixelSize;
    pass.rowProc(pass, row, lines, out, step);
}

int RunRows(Pass &pass)
{
    CFrame *dest = pass.info->destination;
    for (int done = 0; done < pass.height; ++done) {
        int row = pass.top + done;
        if (ReportProgress(pass.info, done, pass.height, 1))
            return 0;
        int pixelSize = dest->PixelSize();
        int count = pass.width;
        BYTE *out = dest->BuildLine(pass.left, row, FRAME_WRITE, &count);
        if (row == pass.top || row == pass.bottom)
            CopyEdgeRow(pass, row, out);
        else
            EngraveInteriorRow(pass, row, out, pixelSize);
    }
    return 1;
}

int EngravePassWith(FXEffectInfo *info, EngraveParms *parms, PassRows rows)
{
    const Direction &direction = DirectionOf(parms->direction);
    const bool sse2 = rows == ROWS_SSE2;
    Pass pass;
    pass.info = info;
    pass.layout = LayoutOf(info->pixelType);
    pass.kernel = direction.kernel;
    pass.classify = direction.classify[sse2];
    pass.lightnessRow = pass.layout ? pass.layout->lightness[sse2] : nullptr;
    pass.rowProc = ChooseRowProc(pass, rows);
    pass.threshold = EngraveThreshold(parms->depth);
    pass.shadowLimit = ShadowLimit(pass.threshold);
    BuildBrightenTables(&pass.tables);

    pass.reader = MakeReader(pass);
    if (!pass.reader)
        return 0;

    long long width = (long long)info->right - info->left + 1;
    long long height = (long long)info->bottom - info->top + 1;
    int result = 1;
    if (width > 0 && height > 0) {
        if (width > INT_MAX || height > INT_MAX) {
            result = 0;     // a rectangle no frame can hold
        } else {
            pass.left = info->left;
            pass.top = info->top;
            pass.right = info->right;
            pass.bottom = info->bottom;
            pass.width = (int)width;
            pass.height = (int)height;
            result = RunRows(pass);
        }
    }
    ReaderFree(pass.reader);
    return result;
}

} // namespace

EngraveKernel SelectKernel(UINT32 direction)
{
    return DirectionOf(direction).kernel;
}

long long EngraveThreshold(UINT32 depth)
{
    return (25 - (long long)(INT32)depth) * 10;
}

// Entry v is the smallest divisor from 75 on that keeps v * 250 / d below 255,
// or 250 when none below 250 does.
void BuildBrightenTable(int table[256])
{
    for (int v = 0; v < 256; ++v) {
        int d = 75;
        while (v * 250 / d >= 255) {
            if (++d == 250)
                break;
        }
        table[v] = d;
    }
}

int ReportProgress(FXEffectInfo *info, int done, int total, int flag)
{
    if (!info->progress)
        return 0;
    const FXProgressRange *range = info->progressRange;
    if (!range)
        return info->progress(done, total, flag);
    // In 64 bits the product cannot overflow; for 0 <= done < total the value
    // lies between from and to.
    long long from = range->from, to = range->to;
    long long at = total ? from + (to - from) * done / total : from;
    if (at < INT_MIN) at = INT_MIN;
    if (at > INT_MAX) at = INT_MAX;
    return info->progress((int)at, range->total, flag);
}

int EngravePass(FXEffectInfo *info, EngraveParms *parms)
{
    return EngravePassWith(info, parms, HasSSE2() ? ROWS_SSE2 : ROWS_PLAIN);
}
