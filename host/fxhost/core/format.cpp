// The one formatter of wide text into a buffer of fixed size.
#include "host/fxhost/core/format.h"
#include <stdio.h>

int FormatInto(wchar_t *out, int length, const wchar_t *format, va_list args)
{
    // _vsnwprintf leaves a text that fills the buffer unterminated.
    int count = _vsnwprintf(out, length, format, args);
    if (count < 0 || count >= length)
        count = length - 1;
    out[count] = L'\0';
    return count;
}
