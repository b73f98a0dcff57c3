// The preview's zoom and pan: plain arithmetic on the image and client sizes,
// kept apart from the window so it can be tested on its own.
#include "host/fxhost/window/view.h"

// Works out where the image lies on the client area from its size, the zoom and the scroll
// position, and maps points in both directions. ViewShownSize gives the scale and ViewOrigin the
// offset, and the mappings and ViewZoomAbout combine the two. ViewInit must come first; later
// changes of client size, zoom or scroll end in ClampScroll. The image's sizes must be above zero,
// as they serve as divisors, and products are taken in long long or double so that large images do
// not overflow.
static const int kSteps[] = {1, 2, 3, 4, 6, 8};
enum { STEP_COUNT = sizeof kSteps / sizeof kSteps[0] };

// Division in C++ rounds toward zero, which would put a point just left of the image on pixel 0.
// For -1 / 4, q is 0 and 0 * 4 > -1, so the result is -1. b must be positive.
static int FloorDiv(long long a, long long b)
{
    long long q = a / b;
    return (int)(q * b > a ? q - 1 : q);
}

static int Clamp(int v, int low, int high)
{
    return v < low ? low : v > high ? high : v;
}

// Whether fit shows the image smaller than it is.
static bool FitReduces(const View *view)
{
    return view->imageW > view->clientW || view->imageH > view->clientH;
}

void ViewShownSize(const View *view, int *w, int *h)
{
    // Cross-multiplying compares the two aspect ratios without fractions. An image of 1000 x 500
    // in 640 x 480 gives 480000 > 320000, so the width fills the client and the height is 500 *
    // 640 / 1000 = 320. The floor of 1 at the end keeps very thin images visible and the divisors
    // in ViewToImage above zero.
    const long long W = view->imageW, H = view->imageH;
    if (view->zoom != VIEW_FIT) {
        *w = (int)(W * view->zoom);
        *h = (int)(H * view->zoom);
    } else if (!FitReduces(view)) {
        *w = (int)W;
        *h = (int)H;
    } else if (W * view->clientH > H * view->clientW) {
        *w = view->clientW;
        *h = (int)(H * view->clientW / W);
    } else {
        *h = view->clientH;
        *w = (int)(W * view->clientH / H);
    }
    *w = *w < 1 ? 1 : *w;
    *h = *h < 1 ? 1 : *h;
}

void ViewContentSize(const View *view, int *w, int *h)
{
    ViewShownSize(view, w, h);
}

static void ClampScroll(View *view)
{
    int w, h;
    ViewShownSize(view, &w, &h);
    if (view->zoom == VIEW_FIT) {
        view->scrollX = view->scrollY = 0;
        return;
    }
    view->scrollX = Clamp(view->scrollX, 0, w > view->clientW ? w - view->clientW : 0);
    view->scrollY = Clamp(view->scrollY, 0, h > view->clientH ? h - view->clientH : 0);
}

void ViewOrigin(const View *view, int *x, int *y)
{
    int w, h;
    ViewShownSize(view, &w, &h);
    *x = w < view->clientW ? (view->clientW - w) / 2 : -view->scrollX;
    *y = h < view->clientH ? (view->clientH - h) / 2 : -view->scrollY;
}

void ViewInit(View *view, int imageW, int imageH, int clientW, int clientH)
{
    view->imageW = imageW;
    view->imageH = imageH;
    view->clientW = clientW;
    view->clientH = clientH;
    view->zoom = VIEW_FIT;
    view->scrollX = view->scrollY = 0;
}

void ViewToImage(const View *view, int sx, int sy, int *ix, int *iy)
{
    int ox, oy, w, h;
    ViewOrigin(view, &ox, &oy);
    ViewShownSize(view, &w, &h);
    *ix = FloorDiv((long long)(sx - ox) * view->imageW, w);
    *iy = FloorDiv((long long)(sy - oy) * view->imageH, h);
}

void ViewToScreen(const View *view, int ix, int iy, int *sx, int *sy)
{
    int ox, oy, w, h;
    ViewOrigin(view, &ox, &oy);
    ViewShownSize(view, &w, &h);
    *sx = ox + FloorDiv((long long)ix * w, view->imageW);
    *sy = oy + FloorDiv((long long)iy * h, view->imageH);
}

int ViewStep(const View *view, int direction)
{
    const bool fitBelow = FitReduces(view);
    if (view->zoom == VIEW_FIT)
        return direction > 0 ? (fitBelow ? 1 : 2) : VIEW_FIT;
    int i = 0;
    // Stops at the first step not below the zoom: 4 gives i = 3, so one step in is 6 and one step
    // out is 3.
    while (i < STEP_COUNT - 1 && kSteps[i] < view->zoom)
        i++;
    if (direction > 0)
        return kSteps[i < STEP_COUNT - 1 ? i + 1 : i];
    if (i == 0)
        return fitBelow ? VIEW_FIT : 1;
    return kSteps[i - 1];
}

void ViewZoomAbout(View *view, int zoom, int sx, int sy)
{
    zoom = Clamp(zoom, VIEW_FIT, VIEW_MAX_ZOOM);
    int ox, oy, w, h;
    ViewOrigin(view, &ox, &oy);
    ViewShownSize(view, &w, &h);
    // The point under the pointer in image pixels, with its fraction.
    double fx = (double)(sx - ox) * view->imageW / w;
    double fy = (double)(sy - oy) * view->imageH / h;
    // The zoom changes only after fx and fy are taken with the old one. Going from 1 to 2 about
    // screen x 100 without scroll, scrollX becomes 200 - 100 = 100, so image point 100 stays put.
    view->zoom = zoom;
    if (zoom != VIEW_FIT) {
        view->scrollX = (int)(fx * zoom + 0.5) - sx;
        view->scrollY = (int)(fy * zoom + 0.5) - sy;
    }
    ClampScroll(view);
}

void ViewScrollTo(View *view, int x, int y)
{
    view->scrollX = x;
    view->scrollY = y;
    ClampScroll(view);
}

bool ViewCanPan(const View *view)
{
    int w, h;
    ViewShownSize(view, &w, &h);
    return view->zoom != VIEW_FIT && (w > view->clientW || h > view->clientH);
}
