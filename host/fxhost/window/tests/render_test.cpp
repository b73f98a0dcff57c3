// The preview's renders against the one call over the whole rectangle: the
// fit picture is that result reduced, the part on screen is its pixels, though
// the renderer engraves only bands and parts and never holds the result whole.
#include <gtest/gtest.h>
#include <string.h>

#include "host/fxhost/testkit/host_pieces.h"
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/window/render.h"

namespace {

// A picture with edges and noise, the same on every run.
Image MakeInput(int w, int h)
{
    Image im;
    EXPECT_TRUE(ImageAllocate(&im, PT_RGB, w, h, false));
    unsigned seed = 12345;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Unsigned arithmetic wraps without undefined behaviour, so the fixed seed gives the
            // same sequence each time.
            seed = seed * 1103515245 + 12345;
            BYTE *p = im.Row(y) + 3 * (size_t)x;
            // At most 160 + 31 = 191, so the checkerboard's steps keep their height and the sum
            // never wraps in a byte.
            p[0] = (BYTE)(((x / 37 + y / 23) & 1) * 160 + (seed >> 27));
            p[1] = (BYTE)(x * 255 / w);
            p[2] = (BYTE)((seed >> 16) & 0xFF);
        }
    return im;
}

// The result of one call of the plug-in over the rectangle of the whole image.
Image OneCall(const Plugin &plugin, const Image &in, const RenderJob &job)
{
    Frames frames;
    // EXPECT rather than ASSERT, which can't be used in a function that returns a value: a failure
    // is recorded and the function runs on.
    EXPECT_TRUE(MakeFrames(in, 0, &frames));
    EffectRun run = WholeImageRun(in, job.text);
    // Only the rectangle is narrowed. The frames still cover the whole image, so the result can be
    // compared at image coordinates.
    run.left = job.left, run.top = job.top, run.right = job.right, run.bottom = job.bottom;
    double seconds;
    wchar_t why[256];
    EXPECT_EQ(RUN_OK, RunEffect(plugin, run, frames, &seconds, why, 256));
    Image out;
    EXPECT_TRUE(ImageAllocate(&out, in.pixelType, in.width, in.height, false));
    FramesToImage(frames.destination.get(), &out);
    return out;
}

// The average of the pixels behind each one, as blue, green, red rows.
std::vector<BYTE> ReducedBgr(const Image &im, int w, int h, UINT stride)
{
    // Starts as zeros, so the padding at the end of each row is zero, and the later comparison
    // over whole strides expects the same of the fit picture.
    std::vector<BYTE> out((size_t)stride * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Neighbouring blocks share a bound, so no source pixel is missed or counted twice:
            // 3000 columns onto 640 give 0 to 4, then 4 to 9, the end excluded. The target must
            // not be larger than the image, or a block could be empty and n zero.
            int x0 = (int)((long long)x * im.width / w), x1 = (int)((long long)(x + 1) * im.width / w);
            int y0 = (int)((long long)y * im.height / h), y1 = (int)((long long)(y + 1) * im.height / h);
            for (int c = 0; c < 3; c++) {
                unsigned sum = 0, n = 0;
                for (int yy = y0; yy < y1; yy++)
                    for (int xx = x0; xx < x1; xx++, n++)
                        sum += im.Row(yy)[3 * xx + c];
                // Adding n / 2 rounds to the nearest: a sum of 50 over 20 pixels gives 60 / 20 =
                // 3. The index 2 - c turns red, green, blue into blue, green, red.
                out[(size_t)y * stride + 3 * x + 2 - c] = (BYTE)((sum + n / 2) / n);
            }
        }
    return out;
}

// Renders the job and waits for it to be shown.
bool Render(Renderer &r, HWND notify, const RenderJob &job)
{
    LONG generation = r.Request(job);
    // The unsigned difference stays right even when the tick count wraps to zero during the wait.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000;) {
        MSG msg;
        // A message of another generation is taken off the queue and dropped, so a late one from
        // an earlier job can't pass for this one.
        if (PeekMessageW(&msg, notify, RENDER_DONE, RENDER_DONE, PM_REMOVE) &&
            (LONG)msg.wParam == generation)
            return true;
        // Wakes on a new message, or after 50 ms to look again and check the time limit.
        MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
    }
    return false;
}

TEST(Render, ShowsTheOneCallsResult)
{
    wchar_t path[MAX_PATH], why[512];
    GetModuleFileNameW(NULL, path, MAX_PATH);
    // Puts the plug-in's name in place of the program's own, so the library is looked for beside
    // the test program.
    wcscpy(wcsrchr(path, L'\\') + 1, L"Engrave.dll");
    Plugin plugin;
    ASSERT_TRUE(PluginLoad(path, &plugin, why, 512)) << why;
    // A message-only window: it is never shown and serves only to receive the renderer's posted
    // messages.
    HWND notify = CreateWindowExW(0, L"STATIC", NULL, 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    ASSERT_TRUE(notify != NULL);
    // 3000 x 2000 RGB: three bands of the fit render.
    const Image in = MakeInput(3000, 2000);
    const struct {
        const char *name, *text;
        int rect[4];
        bool zoomed;
        int visible[4];
    } cases[] = {
        {"fit, whole", "2 11", {0, 0, 2999, 1999}, false, {}},
        {"fit, a rectangle across the bands", "5 17", {101, 700, 2899, 1900}, false, {}},
        {"a part inside", "2 11", {0, 0, 2999, 1999}, true, {1000, 900, 1639, 1379}},
        {"a part over the rectangle's edges", "7 3", {1200, 1000, 2000, 1500}, true,
         {1000, 900, 1639, 1379}},
        {"a part at the image's corner", "2 11", {0, 0, 2999, 1999}, true, {2700, 1800, 2999, 1999}},
        {"a part beside the rectangle", "2 11", {0, 0, 99, 99}, true, {1000, 900, 1639, 1379}},
    };
    // Declared after the plug-in and the input, so it is destroyed before them, as Start requires
    // of the input. One renderer serves all the cases, so each must replace what the one before
    // left.
    Renderer renderer;
    ASSERT_TRUE(renderer.Start(&plugin, &in, notify));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RenderJob job = {};
        strcpy(job.text, c.text);
        job.left = c.rect[0], job.top = c.rect[1], job.right = c.rect[2], job.bottom = c.rect[3];
        job.fitW = 640, job.fitH = 426;
        job.hasVisible = c.zoomed;
        memcpy(job.visible, c.visible, sizeof job.visible);
        job.holdAtRow = -1;
        ASSERT_TRUE(Render(renderer, notify, job));
        // Made before the lock is taken, so the lock isn't held through a full run of the plug-in.
        const Image full = OneCall(plugin, in, job);
        renderer.Lock();
        if (!c.zoomed) {
            const ScreenImage *fit = renderer.Fit();
            ASSERT_EQ(640, fit->width);
            ASSERT_EQ(426, fit->height);
            std::vector<BYTE> expected = ReducedBgr(full, 640, 426, fit->stride);
            // Compares whole strides, padding included, and asks for exact equality: the bands
            // must round just as the single reduction does.
            EXPECT_EQ(0, memcmp(expected.data(), fit->bgr.get(), expected.size()));
        } else {
            int px, py;
            const Image *part = renderer.Part(&px, &py);
            // The part must start exactly at the visible corner, so the extra pixel rendered
            // around it for the edges may not show up in the result.
            EXPECT_EQ(c.visible[0], px);
            EXPECT_EQ(c.visible[1], py);
            // The sizes are asserted first because the row comparison below relies on them to stay
            // inside both images.
            ASSERT_EQ(c.visible[2] - c.visible[0] + 1, part->width);
            ASSERT_EQ(c.visible[3] - c.visible[1] + 1, part->height);
            int wrong = 0;
            for (int y = 0; y < part->height; y++)
                wrong += memcmp(part->Row(y), full.Row(py + y) + 3 * (size_t)px, part->RowBytes()) != 0;
            EXPECT_EQ(0, wrong) << "rows of the part differ";
        }
        // Asked while still locked, about the very job just rendered: its text, rectangle and view
        // must all be recognised as held.
        EXPECT_TRUE(renderer.Holds(job));
        renderer.Unlock();
    }
    DestroyWindow(notify);
}

} // namespace
