// IconButton, window class "zelicon": a small push button that shows a picture,
// keeps a check state set by its parent and reports clicks with WM_COMMAND.
#pragma once

#include <windows.h>
#include "iconbutton/button_state.h"

#define ICONBUTTON_CLASS "zelicon"

// Notification codes besides BN_CLICKED.
#define IBN_DBLCLK          1

ATOM RegisterIconButtonClass(HINSTANCE instance, UINT32 extraClassStyle);
BOOL UnregisterIconButtonClass(HINSTANCE instance);
LRESULT CALLBACK IconButtonWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
