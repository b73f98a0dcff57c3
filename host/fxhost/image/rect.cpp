// The rectangle an effect runs on, checked against an image.
#include "host/fxhost/image/rect.h"
#include "host/fxhost/image/why.h"

bool RectFits(const int *e, const Image *image, wchar_t *why, int whyLength)
{
    if (e[2] < e[0] || e[3] < e[1]) {
        Why{why, whyLength}.Set(
               L"--rect %d,%d,%d,%d: has a negative size (right before left or bottom above top)",
               e[0], e[1], e[2], e[3]);
        return false;
    }
    if (image && (e[0] < 0 || e[1] < 0 || e[2] >= image->width || e[3] >= image->height)) {
        Why{why, whyLength}.Set(
               L"--rect %d,%d,%d,%d: lies outside the %dx%d image (edges 0,0,%d,%d)", e[0], e[1],
               e[2], e[3], image->width, image->height, image->width - 1, image->height - 1);
        return false;
    }
    return true;
}
