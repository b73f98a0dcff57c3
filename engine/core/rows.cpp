// The core's tables, its per-pixel gathers and its own row loop: a row copied
// whole, then its interior pixels decided a chunk at a time, the black ones
// written and the marked ones brightened in place.
#include "engine/core/rows.h"

#include <string.h>

namespace core {

int ModelBytes(Model model)
{
    return model == MODEL_GREY ? 1 : model == MODEL_RGB ? 3 : 4;
}

bool HasSSE2()
{
#if defined(__x86_64__)
    return true;
#else
    return __builtin_cpu_supports("sse2");
#endif
}

long long Threshold(int32_t depth)
{
    return (25 - (long long)depth) * 10;
}

// None passes a threshold of 255 or more, every one passes a negative threshold.
int ShadowLimit(long long threshold)
{
    return threshold < 0 ? -1000 : threshold >= 255 ? 1000 : (int)threshold;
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

// The multiplier that divides by d: b * scale >> 16 is b * 250 / d for every
// byte b and every divisor of the table (75 to 250), since rounding the scale up
// adds less than b / 65536 to the quotient, and that is less than 1 / d.
int BrightenScale(int d)
{
    return (250 * 65536 + d - 1) / d;
}

void BuildBrightenTables(BrightenTables *t)
{
    BuildBrightenTable(t->scale);     // the divisors first, turned into scales below
    for (int v = 0; v < 256; ++v) {
        int d = t->scale[v];
        t->grey[v] = (uint8_t)(v * 250 / d);
        t->scale[v] = BrightenScale(d);
    }
}

int RGBLightness(const uint8_t *rgb)
{
    uint8_t hi = rgb[0], lo = rgb[0];
    if (rgb[1] > hi) hi = rgb[1];
    if (rgb[1] < lo) lo = rgb[1];
    if (rgb[2] > hi) hi = rgb[2];
    if (rgb[2] < lo) lo = rgb[2];
    return ((int)hi + (int)lo) >> 1;
}

uint8_t CMYKLightness(const uint8_t *cmyk)
{
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2];
    unsigned lo = c < m ? c : m, hi = c < m ? m : c;
    lo = lo < y ? lo : y;
    hi = hi < y ? y : hi;
    unsigned keep = 255 - cmyk[3];
    // n / 255 is (n * 0x8081) >> 23 for every n up to 255 * 255.
    unsigned brightest = (255 - lo) * keep * 0x8081 >> 23;
    unsigned darkest = (255 - hi) * keep * 0x8081 >> 23;
    return (uint8_t)((brightest + darkest) >> 1);
}

void GatherGrey(int *p, int c, const uint8_t *above, const uint8_t *here, const uint8_t *below)
{
    const uint8_t *lines[3] = {above, here, below};
    for (int r = 0; r < 3; ++r) {
        const uint8_t *px = lines[r] + (c - 1);
        p[3 * r + 0] = px[0];
        p[3 * r + 1] = px[1];
        p[3 * r + 2] = px[2];
    }
}

void GatherRGB(int *p, int c, const uint8_t *above, const uint8_t *here, const uint8_t *below)
{
    const uint8_t *lines[3] = {above, here, below};
    for (int r = 0; r < 3; ++r) {
        const uint8_t *px = lines[r] + 3 * (c - 1);
        p[3 * r + 0] = RGBLightness(px);
        p[3 * r + 1] = RGBLightness(px + 3);
        p[3 * r + 2] = RGBLightness(px + 6);
    }
}

// Building the tables takes about 90 us; a host that prepares every region of
// an image on its own takes them from here.
const BrightenTables &SharedTables()
{
    static const BrightenTables tables = [] {
        BrightenTables t;
        BuildBrightenTables(&t);
        return t;
    }();
    return tables;
}

void Prepare(Engraving *e, unsigned direction, int32_t depth, Model model, int step, bool sse2,
             LightnessProc cmykLightness, const BrightenTables *tables)
{
    e->model = model;
    e->bytes = ModelBytes(model);
    e->step = step;
    e->kernel = KernelOf(direction);
    e->classify = ClassifyOf(direction, sse2);
    switch (model) {
    case MODEL_GREY:
        e->lightness = step == 1 ? nullptr : LightnessGrey;
        break;
    case MODEL_RGB:
        e->lightness = sse2 ? LightnessRGBSSE2 : LightnessRGBPlain;
        break;
    case MODEL_CMYK:
        e->lightness = cmykLightness ? cmykLightness : LightnessCMYK;
        break;
    }
    e->threshold = Threshold(depth);
    e->shadowLimit = ShadowLimit(e->threshold);
    if (tables)
        e->tables = *tables;
    else
        BuildBrightenTables(&e->tables);
}

namespace {

// Over a row already copied whole: the pixels of a chunk that are not kept
// turn black; runs of 32 go at once where black is all zero bytes.
template <class Px, int STEP>
struct Blacken {
    int step;
    void Chunk(int, uint8_t *out, int count, const uint16_t *keep, int groups)
    {
        const int s = STEP ? STEP : step;
        for (int g = 0, base = 0; g < groups && base < count; g += 2, base += 32) {
            unsigned bits = ~Word(keep, g);
            if (count - base < 32)
                bits &= (1u << (count - base)) - 1;
            if (bits == 0xFFFFFFFFu && STEP == Px::BYTES && Px::BLACK == 0) {
                memset(out + base * s, 0, 32 * Px::BYTES);
                continue;
            }
            for (; bits; bits &= bits - 1)
                FillBlack<Px, STEP>(out + (base + __builtin_ctz(bits)) * s, 1, s);
        }
    }
};

// Pixels first to last of a row already copied, out pointing at pixel first.
template <class Px, int STEP>
void Interior(const Engraving &e, const uint8_t *const lit[3], int first, int last, uint8_t *out)
{
    Blacken<Px, STEP> place = {e.step};
    EngraveChunks<Px, STEP>(e, lit, first, last, out, e.step, place);
}

// The row loops by layout, with the common steps fixed at compile time.
template <class Px, int OWN, int WITH_ALPHA>
void InteriorOf(const Engraving &e, const uint8_t *const lit[3], int first, int last,
                uint8_t *out)
{
    if (e.step == OWN)
        Interior<Px, OWN>(e, lit, first, last, out);
    else if (e.step == WITH_ALPHA)
        Interior<Px, WITH_ALPHA>(e, lit, first, last, out);
    else
        Interior<Px, 0>(e, lit, first, last, out);
}

} // namespace

void CopyRow(const Engraving &e, const uint8_t *line, uint8_t *out, int width)
{
    if (width > 0)
        memcpy(out, line, (size_t)width * e.step);
}

void EngraveRowPart(const Engraving &e, const uint8_t *const lines[3],
                    const uint8_t *const lit[3], int width, int from, int count, uint8_t *out)
{
    memcpy(out, lines[1] + (size_t)from * e.step, (size_t)count * e.step);
    const int first = from > 1 ? from : 1, last = from + count - 1 < width - 2 ? from + count - 1
                                                                             : width - 2;
    if (first > last)
        return;
    uint8_t *at = out + (size_t)(first - from) * e.step;
    switch (e.model) {
    case MODEL_GREY:
        InteriorOf<GreyPixels, 1, 2>(e, lit, first, last, at);
        break;
    case MODEL_RGB:
        InteriorOf<RGBPixels, 3, 4>(e, lit, first, last, at);
        break;
    case MODEL_CMYK:
        InteriorOf<CMYKPixels, 4, 5>(e, lit, first, last, at);
        break;
    }
}

void EngraveRow(const Engraving &e, const uint8_t *const lines[3], const uint8_t *const lit[3],
                uint8_t *out, int width)
{
    if (width > 0)
        EngraveRowPart(e, lines, lit, width, 0, width, out);
}

void EngraveRect(const Engraving &e, const uint8_t *const *in, uint8_t *const *out, int width,
                 int height, uint8_t *scratch)
{
    LightnessRows kept;
    for (int k = 0; k < 3; ++k)
        kept.rows[k] = scratch ? scratch + (size_t)k * width : nullptr;
    ForgetLightness(&kept);
    for (int y = 0; y < height; ++y) {
        if (y == 0 || y == height - 1) {
            CopyRow(e, in[y], out[y], width);
            continue;
        }
        const uint8_t *lines[3] = {in[y - 1], in[y], in[y + 1]};
        const uint8_t *lit[3];
        LightnessOf(e, &kept, y, lines, width, lit);
        EngraveRow(e, lines, lit, out[y], width);
    }
}

} // namespace core
