// The frame owner's one call into the frame library.
#include "host/fxhost/run/frame.h"
#include "tqvfrm40.h"

void DestroyFrame::operator()(CFrame *frame) const
{
    CFrame::Destroy(frame);
}
