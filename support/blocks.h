// Memory blocks over global memory: moveable objects locked for their whole life,
// addressed by their pointer alone so that they can change hands, to the host too.
#pragma once

#include <windows.h>

// A block of at least size + 1 bytes (size taken to the next multiple of 16 above
// it), or null when none is available. The contents are not cleared.
void *BlockAlloc(int size);

// Releases a block from BlockAlloc, whoever holds it now; null does nothing.
void BlockFree(void *block);
