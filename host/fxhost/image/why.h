// Reasons, in the one text type every build of the image layer shares: the
// words that follow a file's name ("is damaged or truncated: ..."), wide text
// into the caller's buffer, formatted as printf does (%ls wide, %hs narrow).
#pragma once

#include <wchar.h>

struct Why {
    wchar_t *text;
    int length;
    void Set(const wchar_t *format, ...);
    // "is damaged or truncated: " and a library's own words, spaces made single.
    void Damaged(const char *library, const char *words);
};
