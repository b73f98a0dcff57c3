// The one formatter of wide text into a buffer of fixed size.
#pragma once

#include <stdarg.h>
#include <wchar.h>

// Formats into 'out', 'length' characters with the terminating NUL, cut short
// when it does not fit; the characters written before the NUL.
int FormatInto(wchar_t *out, int length, const wchar_t *format, va_list args);
