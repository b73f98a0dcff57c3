// The fast rows, with SSE2 and without, and the pixel-by-pixel rows, checked bit
// for bit against the plain restatement of the effect in every layout and
// direction, at several depths, on rectangles around every size the fast rows
// work in; and the brighten scales, for every byte and divisor.
#include <memory>
#include <string>
#include <vector>

#include "engine/pass.h"
#include "engine_fixture.h"
#include "reference.h"

namespace {

using namespace engine;

const int kTypes[] = {PIXEL_GREY, PIXEL_GREY_2, PIXEL_RGB, PIXEL_CMYK};

// 209 stands for every ID outside 210 to 217.
const UINT32 kDirections[] = {210, 211, 212, 213, 214, 215, 216, 217, 209};

// Thresholds 240, 140, 70, 0, -10 (every interior pixel black) and 260 (none).
const UINT32 kDepths[] = {1, 11, 18, 25, 26, 0xFFFFFFFFu};
const UINT32 kSomeDepths[] = {11, 25};

// Rectangle widths on both sides of every size the fast rows work in: the
// 16-pixel decision groups and 32-pixel words of the width - 2 interior pixels,
// the 32-pixel lightness blocks of the whole width and the 1024-pixel chunks.
const int kWidths[] = {1,  2,  3,  4,  5,  17,   18,   19,   31,   32,   33,   34,
                       35, 63, 64, 65, 66, 67, 1025, 1026, 1027, 2049, 2050, 2051};

struct RowLoop {
    PassRows rows;
    const char *name;
};

// The row loops that this processor can run.
std::vector<RowLoop> RowLoops()
{
    std::vector<RowLoop> loops = {{ROWS_PLAIN, "fast rows without SSE2"},
                                  {ROWS_PIXELS, "pixel by pixel"}};
    static bool told;
    if (HasSSE2())
        loops.push_back({ROWS_SSE2, "fast rows with SSE2"});
    else if (!told)
        told = printf("This processor has no SSE2: its rows are not checked.\n") > 0;
    return loops;
}

struct DestroyFrame {
    void operator()(CFrame *frame) const { CFrame::Destroy(frame); }
};
typedef std::unique_ptr<CFrame, DestroyFrame> FramePtr;

enum Image { PHOTO, NOISE };

FramePtr MakePicture(int type, int width, int height, Image image, unsigned flags = 0)
{
    FramePtr frame(CFrame::Create(type, width, height, flags));
    if (frame && image == PHOTO)
        FillPhoto(frame.get(), type);
    else if (frame)
        FillNoise(frame.get(), type * 7919 + width);
    return frame;
}

template <size_t N>
std::vector<UINT32> All(const UINT32 (&values)[N])
{
    return std::vector<UINT32>(values, values + N);
}

// A pass over a picture: the source, the rectangle, and the directions and
// depths to run.
struct PassRun {
    CFrame *source;
    int type;
    RECT rect;
    Image image;
    std::vector<UINT32> directions, depths;
};

std::string Describe(const PassRun &run, UINT32 direction, UINT32 depth, const char *loop)
{
    char s[200];
    snprintf(s, sizeof s, "type %d, %dx%d %s, rect (%ld,%ld)-(%ld,%ld), direction %u, depth %d, %s",
             run.type, run.source->Width(), run.source->Height(),
             run.image == PHOTO ? "photo" : "noise", run.rect.left, run.rect.top, run.rect.right,
             run.rect.bottom, direction, (int)depth, loop);
    return s;
}

// Every row loop over a destination made with `flags`, for each direction and
// depth, against the restatement over a plain frame. What the restatement did
// is added to *seen. False at the first difference.
bool SameAsReference(const PassRun &run, unsigned flags, Counts *seen)
{
    const int w = run.source->Width(), h = run.source->Height();
    FramePtr want(CFrame::Create(run.type, w, h));
    FramePtr got(CFrame::Create(run.type, w, h, flags));
    if (!want || !got) {
        ADD_FAILURE() << "no frames of " << w << "x" << h;
        return false;
    }
    const std::vector<RowLoop> loops = RowLoops();
    for (UINT32 direction : run.directions)
        for (UINT32 depth : run.depths) {
            EngraveParms parms = {direction, depth};
            Scribble(want.get());
            Counts n = ReferencePass(run.source, want.get(), run.type, run.rect, parms);
            seen->black += n.black;
            seen->bright += n.bright;
            seen->copied += n.copied;
            for (const RowLoop &loop : loops) {
                Scribble(got.get());
                FXEffectInfo info;
                SetUpInfo(info, run.source, got.get(), run.type, run.rect, &parms);
                if (EngravePassWith(&info, &parms, loop.rows) != 1) {
                    ADD_FAILURE() << Describe(run, direction, depth, loop.name)
                                  << ": the pass returned 0";
                    return false;
                }
                int x = -1, y = -1;
                if (!SameFrames(got.get(), want.get(), &x, &y)) {
                    ADD_FAILURE() << Describe(run, direction, depth, loop.name)
                                  << ": first difference at (" << x << "," << y << ")";
                    return false;
                }
            }
        }
    return true;
}

// Every width, each in the middle of a larger frame and as the whole of one,
// six rows high; every direction and depth in the middle.
TEST(FastRows, WideRowsMatchTheReference)
{
    for (int type : kTypes) {
        Counts seen = {0, 0, 0};
        for (int w : kWidths)
            for (Image image : {PHOTO, NOISE}) {
                FramePtr inner = MakePicture(type, w + 5, 8, image);
                FramePtr whole = MakePicture(type, w, 6, image);
                ASSERT_TRUE(inner && whole);
                PassRun runs[] = {
                    {inner.get(), type, {2, 1, 2 + w - 1, 6}, image, All(kDirections),
                     All(kDepths)},
                    {whole.get(), type, {0, 0, w - 1, 5}, image, All(kDirections),
                     All(kSomeDepths)},
                };
                for (const PassRun &run : runs)
                    if (!SameAsReference(run, 0, &seen))
                        return;
            }
        // The pictures lead to every outcome in every layout.
        EXPECT_GT(seen.black, 0) << "type " << type;
        EXPECT_GT(seen.bright, 0) << "type " << type;
        EXPECT_GT(seen.copied, 0) << "type " << type;
    }
}

// Many rows, whose lightness rows are kept from one row to the next, and rows
// of many chunks.
TEST(FastRows, TallAndLongFramesMatchTheReference)
{
    const struct {
        int w, h;
        bool allDepths;
    } sizes[] = {{61, 23, true}, {4100, 4, false}, {16389, 4, false}};
    for (int type : kTypes)
        for (const auto &s : sizes)
            for (Image image : {PHOTO, NOISE}) {
                FramePtr picture = MakePicture(type, s.w, s.h, image);
                ASSERT_TRUE(picture);
                std::vector<UINT32> depths = s.allDepths ? All(kDepths) : All(kSomeDepths);
                PassRun runs[] = {
                    {picture.get(), type, {0, 0, s.w - 1, s.h - 1}, image, All(kDirections),
                     depths},
                    {picture.get(), type, {1, 1, s.w - 2, s.h - 1}, image, All(kDirections),
                     depths},
                };
                Counts seen = {0, 0, 0};
                for (const PassRun &run : runs)
                    if (!SameAsReference(run, 0, &seen))
                        return;
            }
}

// Checked frames hand out lines that end at a page no one may touch, so a read
// past a source line (the SSE2 loads take sixteen bytes at a time) or a write
// past a destination line faults.
TEST(FastRows, ChecksStayInsideTheLines)
{
    const int types[] = {PIXEL_GREY, PIXEL_RGB, PIXEL_CMYK};
    for (int type : types)
        for (int w : kWidths) {
            if (w > 1100)
                continue;     // past one chunk the end of a row is reached as before
            FramePtr picture = MakePicture(type, w, 6, NOISE, FRAME_CHECKED);
            ASSERT_TRUE(picture);
            PassRun run = {picture.get(), type, {0, 0, w - 1, 5}, NOISE, {212}, {11}};
            Counts seen = {0, 0, 0};
            if (!SameAsReference(run, FRAME_CHECKED, &seen))
                return;
        }
}

// In place, each written pixel counts for the neighbourhoods after it: the pass
// goes pixel by pixel, as the restatement does on a copy of the picture.
TEST(FastRows, InPlaceMatchesTheReference)
{
    const int widths[] = {3, 18, 35, 1027};
    const UINT32 directions[] = {210, 213, 216};
    for (int type : kTypes)
        for (int w : widths)
            for (UINT32 direction : directions)
                for (UINT32 depth : kSomeDepths) {
                    FramePtr got = MakePicture(type, w + 3, 7, PHOTO);
                    FramePtr want = MakePicture(type, w + 3, 7, PHOTO);
                    ASSERT_TRUE(got && want);
                    const RECT rect = {1, 1, w, 5};
                    EngraveParms parms = {direction, depth};
                    ReferencePass(want.get(), want.get(), type, rect, parms);
                    FXEffectInfo info;
                    SetUpInfo(info, got.get(), got.get(), type, rect, &parms);
                    ASSERT_EQ(1, EngravePass(&info, &parms));
                    int x = -1, y = -1;
                    ASSERT_TRUE(SameFrames(got.get(), want.get(), &x, &y))
                        << "type " << type << " width " << w << " direction " << direction
                        << " depth " << depth << ": first difference at (" << x << "," << y
                        << ")";
                }
}

// b * scale >> 16 stands for b * 250 / d in every brightened channel.
TEST(Brighten, ScaleDividesEveryByteByEveryDivisor)
{
    int wrong = 0;
    for (int d = 75; d <= 250; ++d)
        for (int b = 0; b < 256; ++b)
            if (b * BrightenScale(d) >> 16 != b * 250 / d && ++wrong <= 5)
                ADD_FAILURE() << "byte " << b << " divisor " << d << ": "
                              << (b * BrightenScale(d) >> 16) << " for " << b * 250 / d;
    EXPECT_EQ(0, wrong);
}

TEST(Brighten, TablesHoldTheDivisorsResults)
{
    BrightenTables tables;
    BuildBrightenTables(&tables);
    int divisors[256];
    BuildBrightenTable(divisors);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(v * 250 / divisors[v], tables.grey[v]) << "entry " << v;
        EXPECT_EQ(BrightenScale(divisors[v]), tables.scale[v]) << "entry " << v;
    }
}

// Counts the pixels that a layout's brightening and the restatement's division
// bring out differently, reporting the first few.
struct BrightenCheck {
    int type;
    BrightenTables tables;
    int divisors[256];
    int wrong = 0;

    explicit BrightenCheck(int pixelType) : type(pixelType)
    {
        BuildBrightenTables(&tables);
        BuildBrightenTable(divisors);
    }
    void Check(const BYTE *pixel)
    {
        const int bytes = LayoutOf(type)->bytes;
        BYTE got[4], want[4];
        memcpy(got, pixel, bytes);
        memcpy(want, pixel, bytes);
        LayoutOf(type)->brighten(got, tables);
        ReferenceBrighten(want, type, divisors);
        if (memcmp(got, want, bytes) && ++wrong <= 5)
            ADD_FAILURE() << "type " << type << " pixel " << PixelText(pixel, bytes) << ": "
                          << PixelText(got, bytes) << " for " << PixelText(want, bytes);
    }
};

// Every grey value and every RGB pixel; in CMYK every pair of ink amounts in
// every pair of places, the other two full (nothing once inverted), so that
// each inverted amount meets each largest one.
TEST(Brighten, EveryLayoutAsTheDivisionHasIt)
{
    BrightenCheck grey(PIXEL_GREY);
    for (int v = 0; v < 256; ++v) {
        BYTE px[1] = {(BYTE)v};
        grey.Check(px);
    }
    EXPECT_EQ(0, grey.wrong);

    BrightenCheck rgb(PIXEL_RGB);
    for (int v = 0; v < 1 << 24; ++v) {
        BYTE px[3] = {(BYTE)v, (BYTE)(v >> 8), (BYTE)(v >> 16)};
        rgb.Check(px);
    }
    EXPECT_EQ(0, rgb.wrong);

    BrightenCheck cmyk(PIXEL_CMYK);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int u = 0; u < 256 && i != j; ++u)
                for (int v = 0; v < 256; ++v) {
                    BYTE px[4] = {255, 255, 255, 255};
                    px[i] = (BYTE)u;
                    px[j] = (BYTE)v;
                    cmyk.Check(px);
                }
    EXPECT_EQ(0, cmyk.wrong);
}

} // namespace
