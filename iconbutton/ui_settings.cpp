// The settings the icon buttons paint with, set by the panel when the module
// loads and by the button tests.
#include "iconbutton/ui_settings.h"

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
