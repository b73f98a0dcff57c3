// What an IconButton keeps in its window: the style bits, the extra bytes
// and their typed reads and writes. The behaviour (iconbutton.cpp) and the
// drawing (paint.cpp) both stand on it.
#pragma once

#include <windows.h>

// Style bits (low word of the window style).
#define IBS_GRAYED          0x0001
#define IBS_FLAT            0x0002
#define IBS_BITMAP          0x0004
#define IBS_CLICKONPRESS    0x0008
#define IBS_LABEL           0x0010
#define IBS_AUTOREPEAT      0x0040
#define IBS_OUTLINE         0x0100

// Window extra bytes.
#define IBW_CHECK           0       // u16 check state
#define IBW_FONT            2       // 32-bit font handle from WM_SETFONT
#define IBW_FLAGS           6       // u16 press-state flags
#define IBW_RESERVED        8       // 4 bytes nobody touches
#define IBW_ICONID          12      // u16 icon resource ID
#define IBW_EXTRA_BYTES     14

// Typed reads and writes of the window extra bytes; the press flags are set
// one by one with SetWordFlags.
inline WORD IconButtonCheck(HWND window) { return GetWindowWord(window, IBW_CHECK); }
inline void SetIconButtonCheck(HWND window, WORD check) { SetWindowWord(window, IBW_CHECK, check); }
inline HFONT IconButtonFont(HWND window) { return (HFONT)(LONG_PTR)GetWindowLongA(window, IBW_FONT); }
inline void SetIconButtonFont(HWND window, HFONT font)
{
    SetWindowLongA(window, IBW_FONT, (LONG)(LONG_PTR)font);
}
inline WORD IconButtonIconId(HWND window) { return GetWindowWord(window, IBW_ICONID); }
inline void SetIconButtonIconId(HWND window, WORD id) { SetWindowWord(window, IBW_ICONID, id); }
inline WORD IconButtonPressFlags(HWND window) { return GetWindowWord(window, IBW_FLAGS); }

// Press-state flags in IBW_FLAGS.
#define IBF_CAPTURED        0x0001
#define IBF_ARMED           0x0002
#define IBF_REPEATING       0x0004

int  HasStyle(HWND window, UINT32 mask);
int  HasWordFlags(HWND window, int offset, WORD mask);
void SetWordFlags(HWND window, int offset, WORD mask, int on);

// A button counts as disabled when its window is disabled or it has IBS_GRAYED.
#define IB_DISABLED_MASK    (WS_DISABLED | IBS_GRAYED)
int IsIconButtonDisabled(HWND window);
