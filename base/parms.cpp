// The parameter text: "direction-index depth", read token by token.
#include "base/records.h"
#include "support/blocks.h"
#include "support/text.h"

EngraveParms *ParseEngraveParms(const char *text, EngraveParms *parms)
{
    if (!parms) {
        parms = static_cast<EngraveParms *>(BlockAlloc(sizeof(EngraveParms)));
        if (!parms)
            return NULL;
    }
    parms->direction = ENGRAVE_DEFAULT_DIRECTION;
    parms->depth = ENGRAVE_DEFAULT_DEPTH;
    if (!text)
        return parms;
    // A missing token reads as 0 and replaces the default; no range is imposed.
    parms->direction = (UINT32)GetTokenInt(text, 0, NULL) + IDC_DIR_UPPER_LEFT;
    parms->depth = (UINT32)GetTokenInt(text, 1, NULL);
    return parms;
}
