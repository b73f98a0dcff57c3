// Text tokens and numbers over NUL-terminated ANSI texts in the system code page.
// The scanners step over double-byte characters whole, so a trail byte is never
// taken for a blank, a digit, a quote or a minus sign.
#pragma once

#include <windows.h>

// The ANSI code page's lead-byte ranges, captured once as the module loads.
struct LeadByteInfo {
    BYTE  ranges[12];     // up to six (low, high) pairs; a low byte of 0 ends the list
    UINT32 maxCharSize;
    UINT32 multibyte;     // 1 when a character can take more than one byte
};

const LeadByteInfo &GetLeadByteInfo();

int            IsLeadByte(BYTE b);
const char    *NextChar(const char *p);
WORD           CharAt(const char *p);
int            SameTextNoCase(const char *a, const char *b);
const char    *SkipBlanks(const char *p);
const char    *FindChar(const char *p, char ch);
int            TextToInt(const char *p);
const char    *GetToken(const char *text, int n);
int            GetTokenInt(const char *text, int n, int *found);
