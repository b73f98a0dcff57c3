// The host's pieces as the in-process tests use them.
#include "host/fxhost/testkit/host_pieces.h"
#include "tqvfrm40.h"
#include <string.h>

void ViewResize(View *view, int clientW, int clientH)
{
    view->clientW = clientW;
    view->clientH = clientH;
    ViewScrollTo(view, view->scrollX, view->scrollY);
}

void FramesToImage(const CFrame *frame, Image *image)
{
    for (int y = 0; y < image->height; y++)
        memcpy(image->Row(y), const_cast<CFrame *>(frame)->Row(y), image->RowBytes());
}
