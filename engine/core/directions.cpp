// The eight lighting directions, each stated once by the two measures it
// compares: its relief kernel, its fast decision of a chunk of pixels (plain
// and SSE2), and the table that selects them by index.
#include "engine/core/rows.h"

#include <emmintrin.h>

namespace core {
namespace {

inline int Clamp(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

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
void Relief(const int *p, int *out1, int *out2, int *out3, int *out4)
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
void ClassifyPlain(const uint8_t *const lit[3], int c, int count, int limit, uint16_t *keep,
                   uint16_t *bright, int from)
{
    const uint8_t *l0 = lit[0], *l1 = lit[1], *l2 = lit[2];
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
            keep[i >> 4] = (uint16_t)keepBits;
            bright[i >> 4] = (uint16_t)brightBits;
            keepBits = brightBits = 0;
        }
    }
}

template <class Dir>
void ClassifyPlainAll(const uint8_t *const lit[3], int c, int count, int limit,
                      uint16_t *keep, uint16_t *bright)
{
    ClassifyPlain<Dir>(lit, c, count, limit, keep, bright, 0);
}

// The same sixteen pixels at a time in 16-bit lanes (sums stay within 765, their
// differences within 765 either way); a last part group as above.
template <class Dir>
__attribute__((target("sse2"), force_align_arg_pointer)) void
ClassifySSE2(const uint8_t *const lit[3], int c, int count, int limit, uint16_t *keep,
             uint16_t *bright)
{
    const uint8_t *l0 = lit[0], *l1 = lit[1], *l2 = lit[2];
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
        keep[i >> 4] = (uint16_t)~_mm_movemask_epi8(_mm_packs_epi16(black[0], black[1]));
        bright[i >> 4] = (uint16_t)_mm_movemask_epi8(_mm_packs_epi16(light[0], light[1]));
    }
    if (i < count)
        ClassifyPlain<Dir>(lit, c, count, limit, keep, bright, i);
}

// Everything taken from one lighting direction; classify[0] without SSE2, [1] with.
struct Direction {
    Kernel kernel;
    ClassifyProc classify[2];
};

template <class Dir>
constexpr Direction DirectionFrom()
{
    return {Relief<Dir>, {ClassifyPlainAll<Dir>, ClassifySSE2<Dir> }};
}

// Indexed 0 (upper left) to 7 (lower right); the last entry also serves every
// index past it.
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

const Direction &DirectionAt(unsigned index)
{
    return kDirections[index > 7 ? 7 : index];
}

} // namespace

Kernel KernelOf(unsigned index)
{
    return DirectionAt(index).kernel;
}

ClassifyProc ClassifyOf(unsigned index, bool sse2)
{
    return DirectionAt(index).classify[sse2 ? 1 : 0];
}

} // namespace core
