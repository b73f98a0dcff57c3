// The reasons that go with a failure.
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/format.h"
#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

void SetWhy(wchar_t *why, int length, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    FormatInto(why, length, format, args);
    va_end(args);
}

void SystemMessage(DWORD code, wchar_t *text, int length)
{
    text[0] = L'\0';
    // Inserts are ignored because no arguments are passed for placeholders such as %1.
    DWORD count = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                                 code, 0, text, (DWORD)length, NULL);
    // A text of nothing but these characters trims to zero and gets the numbered fallback below,
    // like a failed lookup.
    while (count > 0 && wcschr(L"\r\n .", text[count - 1]))
        text[--count] = L'\0';
    if (count == 0)
        _snwprintf(text, length, L"system error %lu", (unsigned long)code);
    text[length - 1] = L'\0';
    // Messages start in lower case after the file name.
    if (text[0] >= L'A' && text[0] <= L'Z' && !(text[1] >= L'A' && text[1] <= L'Z'))
        text[0] = (wchar_t)(text[0] - L'A' + L'a');
}
