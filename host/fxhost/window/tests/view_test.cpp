// The preview's zoom, pan and rectangle gestures, as arithmetic on their own.
#include <gtest/gtest.h>

#include "host/fxhost/testkit/host_pieces.h"
#include "host/fxhost/window/selection.h"
#include "host/fxhost/window/view.h"

namespace {

View MakeView(int imageW, int imageH, int clientW, int clientH, int zoom = VIEW_FIT)
{
    View v;
    ViewInit(&v, imageW, imageH, clientW, clientH);
    v.zoom = zoom;
    return v;
}

TEST(View, ShownSizeAndOrigin)
{
    struct {
        int imageW, imageH, clientW, clientH, zoom;
        int w, h, x, y;
    } cases[] = {
        {600, 400, 300, 300, VIEW_FIT, 300, 200, 0, 50},      // wide: width decides
        {400, 600, 300, 300, VIEW_FIT, 200, 300, 50, 0},      // tall: height decides
        {100, 50, 300, 300, VIEW_FIT, 100, 50, 100, 125},     // never enlarged
        {4000, 3000, 640, 480, VIEW_FIT, 640, 480, 0, 0},
        {5000, 3, 640, 480, VIEW_FIT, 640, 1, 0, 239},        // a sliver keeps one row
        {100, 50, 300, 300, 2, 200, 100, 50, 100},            // enlarged, still centred
        {600, 400, 300, 300, 1, 600, 400, 0, 0},              // larger: scrolled to 0
    };
    for (const auto &c : cases) {
        View v = MakeView(c.imageW, c.imageH, c.clientW, c.clientH, c.zoom);
        int w, h, x, y;
        ViewShownSize(&v, &w, &h);
        ViewOrigin(&v, &x, &y);
        EXPECT_EQ(c.w, w) << c.imageW << "x" << c.imageH << " zoom " << c.zoom;
        EXPECT_EQ(c.h, h) << c.imageW << "x" << c.imageH << " zoom " << c.zoom;
        EXPECT_EQ(c.x, x) << c.imageW << "x" << c.imageH << " zoom " << c.zoom;
        EXPECT_EQ(c.y, y) << c.imageW << "x" << c.imageH << " zoom " << c.zoom;
    }
}

// At a whole factor every screen pixel of an image pixel maps back to it, and
// at 100 % the mapping is a plain shift by the scroll position.
TEST(View, ScreenAndImageAgree)
{
    for (int zoom : {1, 2, 3, 8}) {
        View v = MakeView(300, 200, 250, 150, zoom);
        ViewScrollTo(&v, 37, 11);
        for (int ix = 0; ix < 300; ix += 7) {
            int sx, sy;
            ViewToScreen(&v, ix, 5, &sx, &sy);
            for (int d = 0; d < zoom; d++) {
                int jx, jy;
                ViewToImage(&v, sx + d, sy + d, &jx, &jy);
                ASSERT_EQ(ix, jx) << "zoom " << zoom << " offset " << d;
                ASSERT_EQ(5, jy) << "zoom " << zoom << " offset " << d;
            }
        }
    }
    View v = MakeView(300, 200, 250, 150, 1);
    ViewScrollTo(&v, 20, 30);
    int ix, iy;
    ViewToImage(&v, 0, 0, &ix, &iy);
    EXPECT_EQ(20, ix);
    EXPECT_EQ(30, iy);
    ViewToImage(&v, -1, -1, &ix, &iy);
    EXPECT_EQ(19, ix) << "left of the client area rounds down";
}

TEST(View, ScrollStaysInRange)
{
    View v = MakeView(300, 200, 250, 150, 1);
    ViewScrollTo(&v, 1000, -5);
    EXPECT_EQ(50, v.scrollX);
    EXPECT_EQ(0, v.scrollY);
    v.zoom = 2;
    ViewScrollTo(&v, 1000, 1000);
    EXPECT_EQ(350, v.scrollX);
    EXPECT_EQ(250, v.scrollY);
    ViewResize(&v, 700, 500);
    EXPECT_EQ(0, v.scrollX) << "shrinks to what the larger client area allows";
    EXPECT_EQ(0, v.scrollY);
    View fit = MakeView(300, 200, 250, 150), full = MakeView(300, 200, 250, 150, 1);
    EXPECT_FALSE(ViewCanPan(&fit));
    EXPECT_TRUE(ViewCanPan(&full));
}

TEST(View, Steps)
{
    // A large image: fit lies below 100 %.
    View v = MakeView(2000, 1000, 400, 300);
    int seen[10], n = 0;
    for (int i = 0; i < 10; i++) {
        seen[n++] = v.zoom;
        v.zoom = ViewStep(&v, +1);
    }
    const int in[10] = {VIEW_FIT, 1, 2, 3, 4, 6, 8, 8, 8, 8};
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(in[i], seen[i]) << "step " << i;
    for (int i = 0; i < 8; i++)
        v.zoom = ViewStep(&v, -1);
    EXPECT_EQ(VIEW_FIT, v.zoom);
    // A small image: fit is 100 %, so zooming in from fit goes to 200 %.
    View small = MakeView(100, 50, 400, 300);
    EXPECT_EQ(2, ViewStep(&small, +1));
    small.zoom = 1;
    EXPECT_EQ(1, ViewStep(&small, -1));
}

// Zooming about a point keeps the image pixel under it in place.
TEST(View, ZoomAboutPointer)
{
    struct {
        int from, to, sx, sy, scrollX, scrollY;
    } cases[] = {
        {VIEW_FIT, 1, 100, 80, 0, 0}, {1, 2, 30, 40, 300, 250}, {2, 4, 200, 10, 300, 250},
        {4, 1, 120, 90, 2000, 1500}, {1, 8, 0, 0, 300, 250},
    };
    for (const auto &c : cases) {
        View v = MakeView(1600, 1200, 256, 192, c.from);
        if (c.from != VIEW_FIT)
            ViewScrollTo(&v, c.scrollX, c.scrollY);
        int before[2], after[2];
        ViewToImage(&v, c.sx, c.sy, &before[0], &before[1]);
        ViewZoomAbout(&v, c.to, c.sx, c.sy);
        ViewToImage(&v, c.sx, c.sy, &after[0], &after[1]);
        EXPECT_EQ(c.to, v.zoom);
        // Within the pixel size of the coarser of the two views.
        int slack = c.from == VIEW_FIT ? 1600 / 256 + 1 : 1;
        EXPECT_NEAR(before[0], after[0], slack) << c.from << " -> " << c.to;
        EXPECT_NEAR(before[1], after[1], slack) << c.from << " -> " << c.to;
    }
}

// ---- the rectangle ----

struct Gesture {
    int x0, y0, x1, y1;   // press and release, screen
};

Selection Drag(const View &v, Selection s, Gesture g)
{
    SelectionDrag d = {};
    SelectionPress(&s, &d, &v, g.x0, g.y0);
    SelectionMove(&s, &d, &v, (g.x0 + g.x1) / 2, (g.y0 + g.y1) / 2);
    SelectionMove(&s, &d, &v, g.x1, g.y1);
    SelectionRelease(&s, &d, &v, g.x1, g.y1);
    return s;
}

TEST(Selection, NewDragInAnyDirection)
{
    // 100 x 80 image at 200 %, centred in 300 x 200: origin (50, 20).
    View v = MakeView(100, 80, 300, 200, 2);
    struct {
        Gesture g;
        int l, t, r, b;
    } cases[] = {
        {{70, 40, 90, 60}, 10, 10, 20, 20},
        {{90, 60, 70, 40}, 10, 10, 20, 20},      // backwards
        {{90, 40, 70, 60}, 10, 10, 20, 20},
        {{70, 40, 1000, 1000}, 10, 10, 99, 79},  // past the image: held at its edges
        {{10, 0, 71, 41}, 0, 0, 10, 10},         // started off the image
    };
    for (const auto &c : cases) {
        Selection s = Drag(v, Selection{}, c.g);
        ASSERT_TRUE(s.active);
        EXPECT_EQ(c.l, s.left);
        EXPECT_EQ(c.t, s.top);
        EXPECT_EQ(c.r, s.right);
        EXPECT_EQ(c.b, s.bottom);
    }
}

TEST(Selection, HandlesMoveTheirEdges)
{
    View v = MakeView(100, 80, 300, 200, 2);   // origin (50, 20)
    Selection start = {true, 10, 10, 20, 20};  // screen 70,40 .. 92,62
    struct {
        int px, py, edges;
        int qx, qy;
        int l, t, r, b;
    } cases[] = {
        {92, 62, EDGE_RIGHT | EDGE_BOTTOM, 110, 80, 10, 10, 30, 30},
        {70, 40, EDGE_LEFT | EDGE_TOP, 60, 30, 5, 5, 20, 20},
        {81, 40, EDGE_TOP, 150, 24, 10, 2, 20, 20},    // the top only: x is ignored
        {92, 51, EDGE_RIGHT, 52, 51, 1, 10, 10, 20},  // past the left edge: flips
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.edges, SelectionHandleAt(&start, &v, c.px + 1, c.py - 1));
        Selection s = Drag(v, start, {c.px, c.py, c.qx, c.qy});
        EXPECT_EQ(c.l, s.left) << "edges " << c.edges;
        EXPECT_EQ(c.t, s.top) << "edges " << c.edges;
        EXPECT_EQ(c.r, s.right) << "edges " << c.edges;
        EXPECT_EQ(c.b, s.bottom) << "edges " << c.edges;
    }
    EXPECT_EQ(0, SelectionHandleAt(&start, &v, 81, 51)) << "the middle is no handle";
}

TEST(Selection, ClicksClearOnlyOutside)
{
    View v = MakeView(100, 80, 300, 200, 2);
    Selection start = {true, 10, 10, 20, 20};
    Selection s = Drag(v, start, {200, 150, 201, 152});   // a click with a small jitter
    EXPECT_FALSE(s.active) << "a click off the rectangle clears it";
    s = Drag(v, start, {80, 50, 80, 50});
    EXPECT_TRUE(s.active) << "a click on it keeps it";
    EXPECT_EQ(20, s.right);
    s = Drag(v, Selection{}, {80, 50, 80, 50});
    EXPECT_FALSE(s.active) << "a click makes no rectangle";
}

TEST(Selection, SetClampsAndOrders)
{
    View v = MakeView(100, 80, 300, 200);
    Selection s;
    ASSERT_TRUE(SelectionSet(&s, &v, 120, 90, 50, -4));
    EXPECT_EQ(50, s.left);
    EXPECT_EQ(0, s.top);
    EXPECT_EQ(99, s.right);
    EXPECT_EQ(79, s.bottom);
    EXPECT_FALSE(SelectionSet(&s, &v, 100, 0, 120, 5)) << "wholly right of the image";
    EXPECT_FALSE(s.active);
}

} // namespace
