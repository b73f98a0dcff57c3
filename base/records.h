// The host's two call records and the plug-in's own parameter record with its
// text. The host fixes these offsets for a 32-bit process; every byte not named
// here is host data that the plug-in neither reads nor writes.
#pragma once

#include <windows.h>
#include <stddef.h>

class CFrame;

// The direction button control IDs (IDC_DIR_*) are the resources'.
#include "resources/resource.h"

enum { ENGRAVE_DEFAULT_DIRECTION = IDC_DIR_UPPER_RIGHT, ENGRAVE_DEFAULT_DEPTH = 11 };

struct EngraveParms {
    UINT32 direction;   // control ID of the chosen direction button, 210 to 217
    UINT32 depth;       // etching depth, 1 to 25 as the slider sets it
};

// Reads the parameter text "direction-index depth" into parms, or into a new
// block when parms is null (null when none can be had); a null text gives the
// defaults.
EngraveParms *ParseEngraveParms(const char *text, EngraveParms *parms);

// Pixel-type codes of the host's frames.
enum {
    PIXEL_GREY    = 0,
    PIXEL_GREY_2  = 1,  // handled exactly as PIXEL_GREY
    PIXEL_UNUSED  = 2,  // not handled by the effect
    PIXEL_RGB     = 3,
    PIXEL_CMYK    = 4,
};

// Progress callback: called once before each row; nonzero asks the pass to stop.
typedef int (__cdecl *FXProgressProc)(int done, int total, int flag);

struct FXProgressRange {
    int from;
    int to;
    int total;          // handed to the callback as its total
};

// Where each layout's colour lies inside the 44-byte outside-colour record.
enum {
    OUTSIDE_COLOUR_SIZE = 44,
    OUTSIDE_GREY        = 4,
    OUTSIDE_RGB         = 8,
    OUTSIDE_CMYK        = 14,
};

struct FXEffectInfo {
    BYTE             host0[4];
    FXProgressProc   progress;                         // 4
    FXProgressRange *progressRange;                    // 8
    BYTE             host1[20];
    BYTE             outsideColour[OUTSIDE_COLOUR_SIZE]; // 32
    BYTE             host2[44];
    CFrame          *source;                           // 120
    CFrame          *destination;                      // 124
    BYTE             host3[12];
    int              pixelType;                        // 140
    BYTE             host4[24];
    int              left;                             // 168
    int              top;                              // 172
    int              right;                            // 176
    int              bottom;                           // 180
    EngraveParms    *parms;                            // 184
};

struct FXParmsInfo {
    BYTE             host0[4];
    HWND             hostWindow;                       // 4
    BYTE             host1[108];
    EngraveParms    *parms;                            // 116
    HFONT            hostFont;                         // 120
    char             faceName[32];                     // 124
    WORD             pointSize;                        // 156
};

static_assert(sizeof(EngraveParms) == 8, "EngraveParms is 8 bytes");
static_assert(offsetof(FXEffectInfo, progress) == 4, "");
static_assert(offsetof(FXEffectInfo, progressRange) == 8, "");
static_assert(offsetof(FXEffectInfo, outsideColour) == 32, "");
static_assert(offsetof(FXEffectInfo, source) == 120, "");
static_assert(offsetof(FXEffectInfo, destination) == 124, "");
static_assert(offsetof(FXEffectInfo, pixelType) == 140, "");
static_assert(offsetof(FXEffectInfo, left) == 168, "");
static_assert(offsetof(FXEffectInfo, top) == 172, "");
static_assert(offsetof(FXEffectInfo, right) == 176, "");
static_assert(offsetof(FXEffectInfo, bottom) == 180, "");
static_assert(offsetof(FXEffectInfo, parms) == 184, "");
static_assert(offsetof(FXParmsInfo, hostWindow) == 4, "");
static_assert(offsetof(FXParmsInfo, parms) == 116, "");
static_assert(offsetof(FXParmsInfo, hostFont) == 120, "");
static_assert(offsetof(FXParmsInfo, faceName) == 124, "");
static_assert(offsetof(FXParmsInfo, pointSize) == 156, "");
