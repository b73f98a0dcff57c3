// Text tokens and numbers, as the grammar in text.h gives them.
#include "support/text.h"

namespace {

// Zero until the loader below has run: an empty range list, so every byte is a
// character of its own should anything scan a text before then.
LeadByteInfo leadBytes;

// Captures the ANSI code page's lead-byte ranges once, as the module loads.
struct LeadByteLoader {
    LeadByteLoader()
    {
        CPINFO info;
        if (!GetCPInfo(CP_ACP, &info)) {
            leadBytes.ranges[0] = 0;
            leadBytes.maxCharSize = 1;
            leadBytes.multibyte = 0;
            return;
        }
        for (int i = 0; i < 12; i++)
            leadBytes.ranges[i] = info.LeadByte[i];
        leadBytes.maxCharSize = info.MaxCharSize;
        leadBytes.multibyte = info.MaxCharSize > 1 ? 1 : 0;
    }
};

LeadByteLoader leadByteLoader;

inline int IsBlank(WORD code)
{
    return code >= 1 && code <= 32;
}

} // namespace

const LeadByteInfo &GetLeadByteInfo()
{
    return leadBytes;
}

int IsLeadByte(BYTE b)
{
    if (!leadBytes.multibyte)
        return 0;
    return IsDBCSLeadByte(b) ? 1 : 0;
}

// The ranges come in ascending order, so a byte below the first is no lead byte.
const char *NextChar(const char *p)
{
    if (!p)
        return nullptr;
    const BYTE *r = leadBytes.ranges;
    BYTE c = (BYTE)*p;
    if (r[0] == 0 || c < r[0])
        return p + 1;
    for (int i = 0; i < 12; i += 2) {
        if (r[i] == 0)
            return p + 1;
        if (c >= r[i] && c <= r[i + 1])
            return p[1] ? p + 2 : p + 1;
    }
    return p + 1;
}

WORD CharAt(const char *p)
{
    if (!p)
        return 0;
    BYTE c = (BYTE)p[0];
    if (IsLeadByte(c) && p[1])
        return (WORD)(c | ((BYTE)p[1] << 8));
    return c;
}

int SameTextNoCase(const char *a, const char *b)
{
    return lstrcmpiA(a, b) == 0 ? 1 : 0;
}

const char *SkipBlanks(const char *p)
{
    if (!p)
        return nullptr;
    while (IsBlank(CharAt(p)))
        p = NextChar(p);
    return p;
}

const char *FindChar(const char *p, char ch)
{
    if (!p)
        return nullptr;
    WORD want = (BYTE)ch;
    for (WORD c; (c = CharAt(p)) != 0; p = NextChar(p)) {
        if (c == want)
            return p;
    }
    return nullptr;
}

int TextToInt(const char *p)
{
    if (!p)
        return 0;
    UINT32 value = 0;
    int negative = 0;
    for (WORD c; (c = CharAt(p)) != 0; p = NextChar(p)) {
        if (c == '-')
            negative = 1;
        else if (c >= '0' && c <= '9')
            value = value * 10u + (UINT32)(c - '0');
        else if (c >= 32)
            break;
    }
    if (negative)
        value = 0u - value;
    return (int)value;
}

const char *GetToken(const char *text, int n)
{
    if (!text)
        return nullptr;
    const char *p = SkipBlanks(text);
    for (int i = 0; i < n; i++) {
        char end = ' ';
        if (*p == '"') {
            p++;
            end = '"';
        }
        const char *e = FindChar(p, end);
        if (!e)
            return nullptr;
        p = SkipBlanks(NextChar(e));
    }
    return p;
}

int GetTokenInt(const char *text, int n, int *found)
{
    if (!text)
        return 0;
    const char *t = GetToken(text, n);
    if (found)
        *found = t ? 1 : 0;
    return t ? TextToInt(t) : 0;
}
