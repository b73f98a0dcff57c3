// The effect's rectangle and the mouse gestures that choose it: a new drag,
// the eight resize handles, and a click off the rectangle to clear it.
#include "host/fxhost/window/selection.h"
#include "host/fxhost/window/view.h"
#include <stdlib.h>

// Needs low <= high. SelectionSet and PixelAt pass 0 and the image's size less one, so a clamped
// value is a real pixel index.
static int Clamp(int v, int low, int high)
{
    return v < low ? low : v > high ? high : v;
}

// Two inactive selections count as the same whatever edges they still hold, because SelectionSet
// and a clearing click leave old edges behind.
static bool Same(const Selection *a, const Selection *b)
{
    if (a->active != b->active)
        return false;
    return !a->active || (a->left == b->left && a->top == b->top && a->right == b->right &&
                          a->bottom == b->bottom);
}

bool SelectionSet(Selection *selection, const View *view, int left, int top, int right,
                  int bottom)
{
    if (left > right) {
        int t = left;
        left = right;
        right = t;
    }
    if (top > bottom) {
        int t = top;
        top = bottom;
        bottom = t;
    }
    // Tested before the clamping, which would turn a rectangle wholly off the image into a strip
    // on its border: 100 to 120 on an image 100 wide would become 99 to 99. The swaps above let
    // one comparison for each side do.
    if (right < 0 || bottom < 0 || left >= view->imageW || top >= view->imageH) {
        selection->active = false;
        return false;
    }
    selection->active = true;
    selection->left = Clamp(left, 0, view->imageW - 1);
    selection->top = Clamp(top, 0, view->imageH - 1);
    selection->right = Clamp(right, 0, view->imageW - 1);
    selection->bottom = Clamp(bottom, 0, view->imageH - 1);
    return true;
}

void SelectionOnScreen(const Selection *selection, const View *view, int *left, int *top,
                       int *right, int *bottom)
{
    ViewToScreen(view, selection->left, selection->top, left, top);
    // The far edges are inclusive pixels, so the outer line is where the next pixel starts: at 200
    // % with the image at screen x 50, columns 10 to 20 span 70 to 92.
    ViewToScreen(view, selection->right + 1, selection->bottom + 1, right, bottom);
}

int SelectionHandleAt(const Selection *selection, const View *view, int sx, int sy)
{
    if (!selection->active)
        return 0;
    int l, t, r, b;
    SelectionOnScreen(selection, view, &l, &t, &r, &b);
    const int xs[3] = {l, (l + r) / 2, r}, ys[3] = {t, (t + b) / 2, b};
    const int xEdges[3] = {EDGE_LEFT, 0, EDGE_RIGHT}, yEdges[3] = {EDGE_TOP, 0, EDGE_BOTTOM};
    const int half = HANDLE_SIZE / 2;
    // The centre point has no edges and is skipped. On a small rectangle the squares overlap and
    // the first match wins, top row first and left before right.
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) {
            int edges = xEdges[i] | yEdges[j];
            if (edges && abs(sx - xs[i]) <= half && abs(sy - ys[j]) <= half)
                return edges;
        }
    return 0;
}

// The image pixel under a screen point, held inside the image.
static void PixelAt(const View *view, int sx, int sy, int *ix, int *iy)
{
    ViewToImage(view, sx, sy, ix, iy);
    *ix = Clamp(*ix, 0, view->imageW - 1);
    *iy = Clamp(*iy, 0, view->imageH - 1);
}

void SelectionPress(const Selection *selection, SelectionDrag *drag, const View *view, int sx,
                    int sy)
{
    drag->pressed = true;
    drag->moved = false;
    drag->pressX = sx;
    drag->pressY = sy;
    // Each move starts again from this copy, so the selection itself stays untouched until the
    // pointer has passed the slop.
    drag->before = *selection;
    drag->edges = SelectionHandleAt(selection, view, sx, sy);
    PixelAt(view, sx, sy, &drag->anchorX, &drag->anchorY);
}

bool SelectionMove(Selection *selection, SelectionDrag *drag, const View *view, int sx, int sy)
{
    if (!drag->pressed)
        return false;
    // Up to 3 screen pixels on both axes is still a click. Once passed, 'moved' stays set, so
    // coming back near the press point keeps dragging.
    if (!drag->moved && abs(sx - drag->pressX) <= DRAG_SLOP && abs(sy - drag->pressY) <= DRAG_SLOP)
        return false;
    drag->moved = true;
    int ix, iy;
    PixelAt(view, sx, sy, &ix, &iy);
    Selection next = drag->before;
    if (!drag->edges) {
        SelectionSet(&next, view, drag->anchorX, drag->anchorY, ix, iy);
    } else {
        // The dragged edges follow the pointer; the others stay.
        int l = next.left, t = next.top, r = next.right, b = next.bottom;
        if (drag->edges & EDGE_LEFT)
            l = ix;
        if (drag->edges & EDGE_RIGHT)
            r = ix;
        if (drag->edges & EDGE_TOP)
            t = iy;
        if (drag->edges & EDGE_BOTTOM)
            b = iy;
        // An edge dragged past its opposite is put in order here: with 10 to 20, the right edge
        // pulled to 1 gives 1 to 10, and pulled back to 25 gives 10 to 25, since the left edge
        // comes from 'before'.
        SelectionSet(&next, view, l, t, r, b);
    }
    bool changed = !Same(&next, selection);
    *selection = next;
    return changed;
}

bool SelectionRelease(Selection *selection, SelectionDrag *drag, const View *view, int sx,
                      int sy)
{
    if (!drag->pressed)
        return false;
    // Takes in the release point, which no earlier move may have reported. It must come before
    // 'pressed' is cleared, or SelectionMove would ignore it.
    bool changed = SelectionMove(selection, drag, view, sx, sy);
    drag->pressed = false;
    if (drag->moved)
        return changed;
    // A click: off the rectangle it clears it.
    int ix, iy;
    // Not held inside the image, unlike PixelAt: a click in the margin must not count as one on
    // the border pixel of a rectangle that touches it.
    ViewToImage(view, sx, sy, &ix, &iy);
    const Selection *s = selection;
    bool inside = s->active && ix >= s->left && ix <= s->right && iy >= s->top && iy <= s->bottom;
    // Handles reach 3 screen pixels past the outline, so a click on one can map outside the
    // rectangle and still must not clear it.
    if (s->active && !inside && !drag->edges) {
        selection->active = false;
        return true;
    }
    return false;
}
