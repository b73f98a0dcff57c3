// The panel's three UiSettings for the tests, so that the button links without
// the panel; a test sets them with SetUiSettings as the panel would.
#include "panel/panel.h"

static UiSettings uiSettings;

HFONT UiLabelFont() { return uiSettings.labelFont; }
HINSTANCE UiIconModule() { return uiSettings.iconModule; }
int UiLookFlag() { return uiSettings.lookFlag; }

void SetUiSettings(HINSTANCE instance, HFONT labelFont, HINSTANCE iconModule, int lookFlag)
{
    uiSettings.labelFont = labelFont;
    uiSettings.iconModule = iconModule ? iconModule : instance;
    uiSettings.lookFlag = lookFlag;
}
