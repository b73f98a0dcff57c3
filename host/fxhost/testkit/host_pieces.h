// What the in-process tests need of the host's pieces and the host itself
// does not: a view given a new client area, a frame's pixels read back.
#pragma once

#include "host/fxhost/image/image.h"
#include "host/fxhost/window/view.h"

class CFrame;

// The client area changed: the scroll shrinks to what it allows.
void ViewResize(View *view, int clientW, int clientH);
// The frame's rows into the image, which has the frame's size and layout.
void FramesToImage(const CFrame *frame, Image *image);
