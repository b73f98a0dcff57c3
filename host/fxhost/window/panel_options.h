// What the effect window is opened with.
#pragma once

#include <windows.h>
#include "host/fxhost/run/bands.h"

struct PanelOptions {
    const wchar_t *in = nullptr, *inGiven = nullptr;    // the image to preview, as a path and as given
    const wchar_t *out = nullptr, *outGiven = nullptr;  // where OK writes the result, or null
    const wchar_t *plugin = nullptr, *pluginGiven = nullptr;
    const wchar_t *screenshot = nullptr;  // a PNG of the window once painted, then exit
    // The run OK makes: its text is the one the panel opens on, its rectangle
    // the starting one, and its holdAtCall the row OK's run waits at until Cancel.
    RunSettings run;
    bool askForIn = false;                // IN was not given: the Open dialog offers 'in'
    bool reportLatency = false;           // print each input's time to its repainted preview
};
