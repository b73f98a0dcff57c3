// The host's effect window with the plug-in's panel.
#pragma once

#include <windows.h>

struct PanelOptions {
    const wchar_t *in, *inGiven;        // the image to preview, as a path and as given
    const wchar_t *out, *outGiven;      // where OK writes the result, or null
    const wchar_t *plugin, *pluginGiven;
    const wchar_t *screenshot;          // a PNG of the window once painted, then exit
    const char *parmsText;              // the text the panel opens on, or null
    int mode;                           // a pixel type to convert to, or -1
    bool rect;                          // rectEdges holds the starting rectangle
    int rectEdges[4];
    int holdAtCall;                     // OK's run waits at this row until Cancel, or -1
    bool askForIn;                      // IN was not given: the Open dialog offers 'in'
    bool reportLatency;                 // print each input's time to its repainted preview
};
int RunPanelWindow(const PanelOptions &options);
