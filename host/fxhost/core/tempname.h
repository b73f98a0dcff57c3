// The name of the temporary file a result is written into beside OUT: a
// dot-file, TEMP_NAME_PREFIX, sixteen hex digits, TEMP_NAME_SUFFIX. The
// checks for a file left behind look for TEMP_NAME_PATTERN; the shell and
// Python tests read the two lines below as they are.
#pragma once

#include <stdio.h>
#include <wchar.h>

#define TEMP_NAME_PREFIX ".fxhost-"
#define TEMP_NAME_SUFFIX ".tmp"
#define TEMP_NAME_PATTERN L"" TEMP_NAME_PREFIX "*" TEMP_NAME_SUFFIX

// The name for the two random numbers, at most 'length' characters with the end.
inline void TempFileName(wchar_t *name, int length, unsigned a, unsigned b)
{
    _snwprintf(name, length, L"" TEMP_NAME_PREFIX "%08x%08x" TEMP_NAME_SUFFIX, a, b);
    name[length - 1] = L'\0';
}
