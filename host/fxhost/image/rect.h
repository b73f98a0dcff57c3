// The rectangle an effect runs on, edges inclusive, checked against an image.
#pragma once

#include "host/fxhost/image/image.h"

// Whether --rect's edges (left, top, right, bottom) lie in the image, with
// the reason in why; without an image, whether they are in order. (The one
// that tells the console: files/files.h.)
bool RectFits(const int *edges, const Image *image, wchar_t *why, int whyLength);
