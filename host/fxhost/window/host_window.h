// The effect window's own data, which rides on the window (GWLP_USERDATA),
// and the few things every part of the window does with it.
#pragma once

#include <windows.h>
#include <memory>
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/window/render.h"
#include "host/fxhost/window/panel_options.h"

struct DestroyAccelerators {
    void operator()(HACCEL table) const { DestroyAcceleratorTable(table); }
};
typedef std::unique_ptr<HACCEL__, DestroyAccelerators> Accelerators;

struct HostWindow {
    const PanelOptions *options = nullptr;
    Plugin plugin;
    host::ParmsRecord record;
    bool panelOpen = false;
    HWND window = NULL, panel = NULL, toolbar = NULL, preview = NULL, status = NULL,
         progress = NULL, ok = NULL, cancel = NULL;
    Font font;
    Accelerators accelerators;
    Image image;                    // the picture the host works on
    std::unique_ptr<Renderer> renderer;
    wchar_t in[MAX_PATH] = L"", inGiven[MAX_PATH] = L"";
    wchar_t out[MAX_PATH] = L"", outGiven[MAX_PATH] = L"";
    char text[128] = "";            // the parameter text the preview shows
    LONG wanted = 0;                // the newest render asked for
    RenderJob shownJob = {};        // and what it was asked with
    bool painted = false;           // the newest render is on screen
    bool busy = false;              // OK's run is under way
    bool closeAfterRun = false;
    bool holding = false;           // the hold key is down
    double inputAt = 0;             // when the last input came, by Now()
    double wantedInputAt = 0;
    int exitStatus = EXIT_USAGE;
};

// The panel's current text, copied; the block is the host's to release.
bool CurrentText(HostWindow *self, char *text, int length);

// One part of the status line: 0 the zoom, 1 the rectangle, 2 the render.
void SetStatusPart(HostWindow *self, int part, const wchar_t *format, ...);

// The render the window wants of a parameter text: the rectangle, the preview's
// fit size and visible part, OK's hold row.
RenderJob CurrentJob(HostWindow *self, const char *text);

// Ends the panel's parameters, once.
void ClosePanel(HostWindow *self);
// Ends the window with the status, printing the text on stdout.
void Finish(HostWindow *self, int status, const char *printed);
