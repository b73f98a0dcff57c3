// The parameter text "direction-index depth" read as the plug-in reads it in a
// single-byte code page: blanks are bytes 1 to 32, a token may be quoted, and
// a number takes its digits up to the first other printable byte, a '-'
// anywhere before it making it negative.
#include "engine/core/core.h"

namespace core {
namespace {

bool IsBlank(unsigned char c)
{
    return c >= 1 && c <= 32;
}

const char *SkipBlanks(const char *p)
{
    while (IsBlank((unsigned char)*p))
        ++p;
    return p;
}

// Token n of the text, or null when the text has fewer.
const char *Token(const char *text, int n)
{
    const char *p = SkipBlanks(text);
    for (int i = 0; i < n; ++i) {
        char end = ' ';
        if (*p == '"') {
            ++p;
            end = '"';
        }
        while (*p && *p != end)
            ++p;
        if (!*p)
            return nullptr;
        p = SkipBlanks(p + 1);
    }
    return p;
}

// Wraps as unsigned 32-bit arithmetic does.
int32_t Number(const char *p)
{
    uint32_t value = 0;
    bool negative = false;
    for (unsigned char c; (c = (unsigned char)*p) != 0; ++p) {
        if (c == '-')
            negative = true;
        else if (c >= '0' && c <= '9')
            value = value * 10u + (uint32_t)(c - '0');
        else if (c >= 32)
            break;
    }
    return (int32_t)(negative ? 0u - value : value);
}

int32_t TokenNumber(const char *text, int n)
{
    const char *t = Token(text, n);
    return t ? Number(t) : 0;
}

} // namespace

void ReadParameters(const char *text, unsigned *direction, int32_t *depth)
{
    *direction = DEFAULT_DIRECTION;
    *depth = DEFAULT_DEPTH;
    if (!text)
        return;
    // A missing token reads as 0; no range is imposed.
    *direction = (unsigned)TokenNumber(text, 0);
    *depth = TokenNumber(text, 1);
}

} // namespace core
