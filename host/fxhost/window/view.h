// The preview's view of the image: how much it is enlarged, which part shows,
// and where an image pixel lands on the preview's client area.
//
//   zoom      VIEW_FIT, or a whole factor 1 to VIEW_MAX_ZOOM (1 = one screen
//             pixel for each image pixel)
//   fit       the image reduced to lie wholly inside the client area (never
//             enlarged); it is centred, and cannot be panned
//   scroll    at a whole factor, the screen position of the image's left and
//             top edge is -scrollX, -scrollY; where the enlarged image is
//             smaller than the client area it is centred instead
//
// ViewStep, ViewZoomAbout and ViewScrollTo keep the view valid: the scroll
// position always lies in [0, content - client].
#pragma once

enum { VIEW_FIT = 0, VIEW_MAX_ZOOM = 8 };

struct View {
    int imageW, imageH;
    int clientW, clientH;
    int zoom;
    int scrollX, scrollY;
};

void ViewInit(View *view, int imageW, int imageH, int clientW, int clientH);

// The size of the image as shown, and the screen position of its top left
// corner (negative when scrolled).
void ViewShownSize(const View *view, int *w, int *h);
void ViewOrigin(const View *view, int *x, int *y);

// The image pixel under a screen point, which may lie off the image (then
// outside 0..imageW-1 or 0..imageH-1).
void ViewToImage(const View *view, int sx, int sy, int *ix, int *iy);
// The screen position of an image pixel's top left corner; an image edge
// (ix == imageW) maps to the right edge of the last pixel.
void ViewToScreen(const View *view, int ix, int iy, int *sx, int *sy);

// The zoom one step in (direction > 0) or out (< 0) from the current one:
// fit, 1, 2, 3, 4, 6, 8; fit is left out where it would enlarge.
int ViewStep(const View *view, int direction);
// Changes the zoom, keeping the image point under (sx, sy) where it is.
void ViewZoomAbout(View *view, int zoom, int sx, int sy);
void ViewScrollTo(View *view, int x, int y);

// Whether the view can be panned, and the scroll-bar range in each direction.
bool ViewCanPan(const View *view);
void ViewContentSize(const View *view, int *w, int *h);
