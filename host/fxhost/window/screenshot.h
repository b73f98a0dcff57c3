// A window's client area as a PNG, as the user sees it.
#pragma once

#include <windows.h>

// 1 with the file written; else 0, with the reason told.
int SaveScreenshot(HWND window, const wchar_t *path);
