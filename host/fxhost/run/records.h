// The host's own view of the two records it hands to an effect plug-in.
//
// The host lays its records out at fixed offsets for a 32-bit process. Only a
// few fields are the plug-in's business; the bytes between them hold host data
// that the plug-in must neither read nor write. The reference host fills those
// bytes with a pattern of its own (never zero) and checks after every call that
// the pattern is still there.
#pragma once

#include <windows.h>
#include <stddef.h>
#include <string.h>

class CFrame;

namespace host {

// The host's progress callback: done, total, flag; nonzero asks the effect to stop.
typedef int (__cdecl *ProgressProc)(int done, int total, int flag);

// A progress range: the effect's rows are mapped onto from..to, and total is
// what the callback is told as its total.
struct ProgressRange {
    int from;
    int to;
    int total;
};

// Where each layout's colour lies in the outside-colour record.
enum {
    OUTSIDE_RECORD_SIZE = 44,
    OUTSIDE_AT_GREY     = 4,
    OUTSIDE_AT_RGB      = 8,
    OUTSIDE_AT_CMYK     = 14,
};

// The record of one effect run (the host's FXEffectInfo).
struct EffectRecord {
    DWORD          recordTag;                           // 0: host data
    ProgressProc   progress;                            // 4
    ProgressRange *progressRange;                       // 8
    BYTE           hostData12[20];                      // 12..31
    BYTE           outside[OUTSIDE_RECORD_SIZE];        // 32..75
    BYTE           hostData76[44];                      // 76..119
    CFrame        *source;                              // 120
    CFrame        *destination;                         // 124
    BYTE           hostData128[12];                     // 128..139
    int            pixelType;                           // 140
    BYTE           hostData144[24];                     // 144..167
    int            left;                                // 168
    int            top;                                 // 172
    int            right;                               // 176
    int            bottom;                              // 180
    void          *parms;                               // 184: the plug-in's
    BYTE           hostData188[68];                     // 188..255
};

// The record of one stay of the parameter panel (the host's FXParmsInfo).
struct ParmsRecord {
    DWORD  recordTag;                                   // 0: host data
    HWND   window;                                      // 4
    BYTE   hostData8[108];                              // 8..115
    void  *parms;                                       // 116: the plug-in's
    HFONT  font;                                        // 120
    char   faceName[32];                                // 124
    WORD   pointSize;                                   // 156
    BYTE   hostData158[34];                             // 158..191
};

static_assert(offsetof(EffectRecord, progress) == 4, "progress callback at 4");
static_assert(offsetof(EffectRecord, progressRange) == 8, "progress range at 8");
static_assert(offsetof(EffectRecord, outside) == 32, "outside colour at 32");
static_assert(offsetof(EffectRecord, source) == 120, "source frame at 120");
static_assert(offsetof(EffectRecord, destination) == 124, "destination frame at 124");
static_assert(offsetof(EffectRecord, pixelType) == 140, "pixel type at 140");
static_assert(offsetof(EffectRecord, left) == 168, "left at 168");
static_assert(offsetof(EffectRecord, top) == 172, "top at 172");
static_assert(offsetof(EffectRecord, right) == 176, "right at 176");
static_assert(offsetof(EffectRecord, bottom) == 180, "bottom at 180");
static_assert(offsetof(EffectRecord, parms) == 184, "parameters at 184");
static_assert(sizeof(EffectRecord) == 256, "effect record is 256 bytes");
static_assert(offsetof(ParmsRecord, window) == 4, "host window at 4");
static_assert(offsetof(ParmsRecord, parms) == 116, "parameters at 116");
static_assert(offsetof(ParmsRecord, font) == 120, "host font at 120");
static_assert(offsetof(ParmsRecord, faceName) == 124, "face name at 124");
static_assert(offsetof(ParmsRecord, pointSize) == 156, "point size at 156");
static_assert(sizeof(ParmsRecord) == 192, "parms record is 192 bytes");

// The host data byte at an offset of a record: never zero, and different from
// its neighbours, so a stray write or a shifted read shows.
inline BYTE HostDataByte(size_t offset)
{
    return (BYTE)(0x80 | ((offset * 37 + 11) & 0x7f));
}

// The fields of the effect record that are not host data, as (offset, width).
struct FieldSpan {
    size_t offset;
    size_t width;
};

inline const FieldSpan *EffectRecordFields(int *count)
{
    static const FieldSpan fields[] = {
        {offsetof(EffectRecord, progress), 4},
        {offsetof(EffectRecord, progressRange), 4},
        {offsetof(EffectRecord, outside) + OUTSIDE_AT_GREY, 1},
        {offsetof(EffectRecord, outside) + OUTSIDE_AT_RGB, 3},
        {offsetof(EffectRecord, outside) + OUTSIDE_AT_CMYK, 4},
        {offsetof(EffectRecord, source), 4},
        {offsetof(EffectRecord, destination), 4},
        {offsetof(EffectRecord, pixelType), 4},
        {offsetof(EffectRecord, left), 16},
        {offsetof(EffectRecord, parms), 4},
    };
    *count = (int)(sizeof fields / sizeof fields[0]);
    return fields;
}

inline const FieldSpan *ParmsRecordFields(int *count)
{
    static const FieldSpan fields[] = {
        {offsetof(ParmsRecord, window), 4},
        {offsetof(ParmsRecord, parms), 4},
        {offsetof(ParmsRecord, font), 4},
        {offsetof(ParmsRecord, faceName), 32},
        {offsetof(ParmsRecord, pointSize), 2},
    };
    *count = (int)(sizeof fields / sizeof fields[0]);
    return fields;
}

inline bool InField(const FieldSpan *fields, int count, size_t offset)
{
    for (int i = 0; i < count; i++)
        if (offset >= fields[i].offset && offset < fields[i].offset + fields[i].width)
            return true;
    return false;
}

// Fills every byte of a record with host data; the caller sets the fields after.
inline void FillHostData(void *record, size_t size)
{
    BYTE *bytes = (BYTE *)record;
    for (size_t i = 0; i < size; i++)
        bytes[i] = HostDataByte(i);
}

// The offset of the first host data byte that is not what the host put there,
// or -1 when all of them are intact.
inline int FindDamagedHostData(const void *record, size_t size, const FieldSpan *fields,
                               int count)
{
    const BYTE *bytes = (const BYTE *)record;
    for (size_t i = 0; i < size; i++)
        if (!InField(fields, count, i) && bytes[i] != HostDataByte(i))
            return (int)i;
    return -1;
}

inline void FillEffectRecord(EffectRecord *record)
{
    FillHostData(record, sizeof *record);
    record->progress = NULL;
    record->progressRange = NULL;
    record->source = NULL;
    record->destination = NULL;
    record->pixelType = 0;
    record->left = record->top = record->right = record->bottom = 0;
    record->parms = NULL;
}

inline int FindDamagedEffectRecord(const EffectRecord *record)
{
    int count;
    const FieldSpan *fields = EffectRecordFields(&count);
    return FindDamagedHostData(record, sizeof *record, fields, count);
}

inline void FillParmsRecord(ParmsRecord *record)
{
    FillHostData(record, sizeof *record);
    record->window = NULL;
    record->parms = NULL;
    record->font = NULL;
    memset(record->faceName, 0, sizeof record->faceName);
    record->pointSize = 0;
}

inline int FindDamagedParmsRecord(const ParmsRecord *record)
{
    int count;
    const FieldSpan *fields = ParmsRecordFields(&count);
    return FindDamagedHostData(record, sizeof *record, fields, count);
}

} // namespace host
