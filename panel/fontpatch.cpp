// Puts a face name and point size into a copy of a plain dialog template,
// moving the items when the new font takes more or less room than the old.
#include <string.h>
#include "panel/panel.h"

enum {
    HEADER_BYTES = 18,
    STYLE_OFFSET = 0,
    COUNT_OFFSET = 8,
    FACE_UNITS = 32,            // the face with its terminator, in UTF-16 units
    FACE_WORK_BYTES = 256,
};

static WORD ReadWord(const BYTE *t, DWORD at)
{
    WORD w;
    memcpy(&w, t + at, sizeof w);
    return w;
}

static DWORD RoundUp4(DWORD n)
{
    return (n + 3) & ~3u;
}

// Offset just past the NUL-terminated UTF-16 string at *at*, or 0 when the
// string runs past the end of the template.
static DWORD SkipString(const BYTE *t, DWORD size, DWORD at)
{
    for (; at + 2 <= size; at += 2)
        if (ReadWord(t, at) == 0)
            return at + 2;
    return 0;
}

// Offset past a menu or class field: none, an ordinal, or a name; 0 when it
// runs past the end.
static DWORD SkipNameOrOrdinal(const BYTE *t, DWORD size, DWORD at)
{
    if (at + 2 > size)
        return 0;
    WORD w = ReadWord(t, at);
    if (w == 0)
        return at + 2;
    if (w == 0xFFFF)
        return at + 4 <= size ? at + 4 : 0;
    return SkipString(t, size, at);
}

// The face in UTF-16 from the ANSI code page, with its terminator in at most
// FACE_UNITS units; a longer face is cut, never in the middle of a surrogate pair.
static int ConvertFace(const char *face, WCHAR *units)
{
    char work[FACE_WORK_BYTES];
    WCHAR wide[FACE_WORK_BYTES];
    lstrcpynA(work, face ? face : "", sizeof work);
    int n = MultiByteToWideChar(CP_ACP, 0, work, -1, wide, FACE_WORK_BYTES);
    if (n <= 0)
        n = 1;
    if (n > FACE_UNITS)
        n = FACE_UNITS;
    if (n >= 2 && IS_HIGH_SURROGATE(wide[n - 2]))
        --n;
    wide[n - 1] = 0;
    memcpy(units, wide, n * sizeof(WCHAR));
    return n;
}

void SetTemplateFont(BYTE *t, DWORD resourceSize, const char *face, WORD pointSize)
{
    if (!t || resourceSize < HEADER_BYTES)
        return;
    DWORD style;
    memcpy(&style, t + STYLE_OFFSET, sizeof style);
    const int hadFont = (style & DS_SETFONT) != 0;

    DWORD f = SkipNameOrOrdinal(t, resourceSize, HEADER_BYTES);     // menu
    if (f)
        f = SkipNameOrOrdinal(t, resourceSize, f);                  // class
    if (f)
        f = SkipString(t, resourceSize, f);                         // title
    if (!f)
        return;
    DWORD oldLen = 0;
    if (hadFont) {
        if (f + 2 > resourceSize)
            return;
        DWORD faceEnd = SkipString(t, resourceSize, f + 2);
        if (!faceEnd)
            return;
        oldLen = faceEnd - f;       // point size, face and its terminator
    }

    WCHAR units[FACE_UNITS];
    int n = ConvertFace(face, units);
    const DWORD capacity = resourceSize + PANEL_TEMPLATE_SPARE_BYTES;
    const DWORD oldItems = RoundUp4(f + oldLen);
    const DWORD tail = oldItems < resourceSize ? resourceSize - oldItems : 0;
    const int hasItems = ReadWord(t, COUNT_OFFSET) != 0;
    // Cut the face until the font and the moved items fit into the copy.
    DWORD newLen, newItems, end;
    for (;;) {
        newLen = 2 + 2 * (DWORD)n;
        newItems = RoundUp4(f + newLen);
        end = f + newLen;
        if (hasItems && newLen != oldLen && newItems + tail > end)
            end = newItems + tail;
        if (end <= capacity || n == 1)
            break;
        --n;
        if (n >= 2 && IS_HIGH_SURROGATE(units[n - 2]))
            --n;
        units[n - 1] = 0;
    }
    if (end > capacity)
        return;

    style |= DS_SETFONT;
    memcpy(t + STYLE_OFFSET, &style, sizeof style);
    if (hasItems && newLen != oldLen && tail)
        memmove(t + newItems, t + oldItems, tail);
    memcpy(t + f, &pointSize, sizeof pointSize);
    memcpy(t + f + 2, units, 2 * (DWORD)n);
}
