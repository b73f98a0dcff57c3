// Text tokens and numbers over NUL-terminated ANSI texts in the system code page.
//
// The grammar, read character by character:
//
//   character  one byte; or a lead byte of the ANSI code page together with the
//              byte after it, unless that byte is the terminating NUL (the lead
//              byte then stands alone). Its code is the byte, or for a pair the
//              lead byte plus 256 times the second, so a double-byte character
//              is never a blank, a digit, a quote or a minus sign.
//   blank      a character of code 1 to 32: the space and every control character.
//   text       blank* token ( end blank* token )*
//   token      the characters from its start up to the end that follows it.
//   end        for a token that opens with a double quote, the next double quote
//              after it; for any other token, the next space (a tab does not end it).
//   number     ( digit | '-' | code 1 to 31 )*, read from a token's start up to
//              the first other character: digits accumulate modulo 2^32, a '-'
//              anywhere makes the number negative, control characters are passed over.
//
// Token 0 exists in every text, an empty one or one of blanks only included (it
// is then empty). Token n + 1 exists when token n has an end, and starts after
// that end and the blanks behind it: a closing quote needs no blank after it, a
// quote never closed leaves no later token, and a blank after the last token
// makes one more, empty token. So "4-2" reads -42, and " 12" reads 0, as does a
// quoted token, whose start is its opening quote.
#pragma once

#include <windows.h>

// The ANSI code page's lead-byte ranges, captured once as the module loads.
struct LeadByteInfo {
    BYTE  ranges[12];     // up to six (low, high) pairs; a low byte of 0 ends the list
    UINT32 maxCharSize;
    UINT32 multibyte;     // 1 when a character can take more than one byte
};

const LeadByteInfo &GetLeadByteInfo();

// A null text is never read: the routines that return a pointer give null for
// it, the others 0. Nothing is read past a text's NUL.
int            IsLeadByte(BYTE b);
const char    *NextChar(const char *p);
WORD           CharAt(const char *p);           // the character's code
// 1 when the texts are equal without regard to case.
int            SameTextNoCase(const char *a, const char *b);
const char    *SkipBlanks(const char *p);       // the first character that is no blank
const char    *FindChar(const char *p, char ch); // null when ch is not there
// The number at the start of a text.
int            TextToInt(const char *p);
// The start of token n (0 for n below 0) inside the text, or null when it has none.
const char    *GetToken(const char *text, int n);
// The number of token n, or 0; *found (when given) tells whether the token
// exists, and is left alone for a null text.
int            GetTokenInt(const char *text, int n, int *found);
