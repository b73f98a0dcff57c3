// What the icon buttons read when they paint: the label font, the module their
// icons come from and the look. The panel sets them when the module loads.
#pragma once

#include <windows.h>

struct UiSettings {
    HFONT labelFont;
    HINSTANCE iconModule;
    int lookFlag;
};

HFONT UiLabelFont();
HINSTANCE UiIconModule();
int UiLookFlag();
// A null iconModule takes the icons from instance.
void SetUiSettings(HINSTANCE instance, HFONT labelFont, HINSTANCE iconModule, int lookFlag);
