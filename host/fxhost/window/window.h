// The host's effect window with the plug-in's panel.
#pragma once

#include <windows.h>
#include "host/fxhost/window/panel_options.h"

int RunPanelWindow(const PanelOptions &options);
