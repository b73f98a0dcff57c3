// The rectangle an effect runs on, edges inclusive, checked against an image.
#pragma once

#include "host/fxhost/image/image.h"

// Whether --rect's edges (left, top, right, bottom) lie in the image; says
// why on stderr when not.
bool RectFits(const int *edges, const Image &image);
// The same with the reason in why; without an image, whether they are in order.
bool RectFits(const int *edges, const Image *image, wchar_t *why, int whyLength);
