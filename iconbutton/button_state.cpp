// The window words' helpers of the IconButton.
#include "iconbutton/button_state.h"

int HasStyle(HWND window, UINT32 mask)
{
    if (!window)
        return 0;
    return ((UINT32)GetWindowLongA(window, GWL_STYLE) & mask) != 0;
}

int HasWordFlags(HWND window, int offset, WORD mask)
{
    if (!window)
        return 0;
    return (GetWindowWord(window, offset) & mask) == mask;
}

void SetWordFlags(HWND window, int offset, WORD mask, int on)
{
    if (!window)
        return;
    WORD value = GetWindowWord(window, offset);
    SetWindowWord(window, offset, on ? (WORD)(value | mask) : (WORD)(value & ~mask));
}

int IsIconButtonDisabled(HWND window)
{
    return HasStyle(window, IB_DISABLED_MASK);
}
