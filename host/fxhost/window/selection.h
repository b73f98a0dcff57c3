// The rectangle the effect runs on, chosen with the mouse on the preview.
//
//   rectangle  inclusive edges in image pixels; 'active' false means none is
//              chosen and the effect runs on the whole image
//   new drag   press off the handles, move: the rectangle runs from the pixel
//              pressed on to the pixel under the pointer, both included
//   handles    the four corners and the middles of the four sides; dragging
//              one moves the edges it stands on
//   click      press and release without moving: off the rectangle it clears
//              the rectangle, on it nothing changes
//
// Every rectangle lies inside the image and has left <= right, top <= bottom.
#pragma once

#include "host/fxhost/window/view.h"

enum { EDGE_LEFT = 1, EDGE_TOP = 2, EDGE_RIGHT = 4, EDGE_BOTTOM = 8 };
enum { HANDLE_SIZE = 7, DRAG_SLOP = 3 };

struct Selection {
    bool active;
    int left, top, right, bottom;
};

struct SelectionDrag {
    bool pressed;
    bool moved;
    int edges;              // the handle's edges, or 0 for a new rectangle
    int anchorX, anchorY;   // the image pixel pressed on
    int pressX, pressY;     // the screen point pressed on
    Selection before;       // the rectangle when the press came
};

// Sets the rectangle from edges that may come in any order; clamps it to the
// image. False when it lies wholly off the image (then none is set).
bool SelectionSet(Selection *selection, const View *view, int left, int top, int right,
                  int bottom);
// The edges of the handle under a screen point, or 0.
int SelectionHandleAt(const Selection *selection, const View *view, int sx, int sy);
// The screen rectangle the outline is drawn on: the outer edges of its pixels.
void SelectionOnScreen(const Selection *selection, const View *view, int *left, int *top,
                       int *right, int *bottom);

// A press, a move and a release of the left button; each true when the
// rectangle changed.
void SelectionPress(const Selection *selection, SelectionDrag *drag, const View *view, int sx,
                    int sy);
bool SelectionMove(Selection *selection, SelectionDrag *drag, const View *view, int sx, int sy);
bool SelectionRelease(Selection *selection, SelectionDrag *drag, const View *view, int sx,
                      int sy);
