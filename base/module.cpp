// The module's instance handle and the loading of its string resources.
#include "base/module.h"
#include "support/blocks.h"

// Loads string-table texts into a caller's buffer and, on top of that, formats one into a newly
// allocated block, both reading from the module that ModuleInstance names.
enum { FORMAT_BUFFER = 256 };

HINSTANCE ModuleInstance;

int LoadResourceText(int stringId, char *buffer, int bufferSize)
{
    if (!buffer || bufferSize <= 0)
        return 0;
    // A failed load thus still leaves a terminated, empty string.
    buffer[0] = '\0';
    return LoadStringA(ModuleInstance, stringId, buffer, bufferSize);
}

char *FormatResourceText(int blockSize, int stringId, ...)
{
    char format[FORMAT_BUFFER];
    // Loading first means a missing string returns before any block is allocated.
    if (!LoadResourceText(stringId, format, sizeof format))
        return NULL;
    char *text = static_cast<char *>(BlockAlloc(blockSize));
    if (!text)
        return NULL;
    va_list args;
    va_start(args, stringId);
    wvsprintfA(text, format, args);
    va_end(args);
    return text;
}
