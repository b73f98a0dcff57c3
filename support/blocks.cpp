// Memory blocks over global memory, addressed by their locked pointer alone.
#include "support/blocks.h"

// The size is taken to the next multiple of 16 above it, in unsigned arithmetic so
// that the largest request cannot overflow. A negative size is refused outright
// rather than turned into a huge or a tiny object.
void *BlockAlloc(int size)
{
    if (size < 0)
        return nullptr;
    SIZE_T bytes = ((SIZE_T)(unsigned)size + 16) / 16 * 16;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!h)
        return nullptr;
    void *p = GlobalLock(h);
    if (!p) {
        GlobalFree(h);
        return nullptr;
    }
    return p;
}

void BlockFree(void *block)
{
    if (!block)
        return;
    HGLOBAL h = GlobalHandle(block);
    if (!h)
        return;
    GlobalUnlock(h);
    GlobalFree(h);
}
