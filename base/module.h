// The module's instance handle and the texts of its string table.
#pragma once

#include <windows.h>

// Stored at process attach; resources are loaded from it and the window
// classes registered with it.
extern HINSTANCE ModuleInstance;

// Copies string resource stringId into buffer; its length, 0 when there is none.
int LoadResourceText(int stringId, char *buffer, int bufferSize);
// String resource stringId used as a wvsprintf format, written into a new
// block of blockSize bytes for the host; null when either cannot be had.
char *FormatResourceText(int blockSize, int stringId, ...);
