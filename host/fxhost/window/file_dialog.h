// The system's dialogs that choose an image file to open or to save as.
#pragma once

#include <windows.h>

// The Open (or, with save, Save As) dialog over 'owner', starting at 'path',
// which holds MAX_PATH characters; true with the chosen path in it.
bool ChooseImageFile(HWND owner, bool save, wchar_t *path);
