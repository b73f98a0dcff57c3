// The preview: a child window that shows the newest render (or, while asked,
// the original) at the view's zoom, with the rectangle's outline on top.
//
//   left drag      chooses the rectangle; on a handle, resizes it; a click
//                  off it clears it (see selection.h)
//   middle or right drag, scroll bars
//                  pan at 100 % and above
//   wheel          zooms one step about the pointer
//   notifications  WM_COMMAND to the parent with PVN_SELECTION when the
//                  rectangle changed, PVN_VIEW when the zoom or the visible
//                  part did
#pragma once

#include "host/fxhost/window/render.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/window/view.h"
#include "host/fxhost/window/selection.h"

enum { PVN_SELECTION = 1, PVN_VIEW = 2 };

extern const wchar_t kPreviewClass[];

// Registers the class once per process.
void RegisterPreviewClass(HINSTANCE instance);
// A preview of the input, showing what the renderer publishes.
HWND CreatePreview(HWND parent, int id, int x, int y, int w, int h, const Image *input,
                   Renderer *renderer);

const View *PreviewView(HWND preview);
void PreviewSetZoom(HWND preview, int zoom);          // about the centre
void PreviewZoomStep(HWND preview, int direction);    // about the centre
const Selection *PreviewSelection(HWND preview);
void PreviewSetSelection(HWND preview, const Selection *selection);
void PreviewShowOriginal(HWND preview, bool original);
// The image pixels on screen, inclusive; false at the fit zoom.
bool PreviewVisible(HWND preview, int *rect);
// The size of the fit bitmap that the renderer should make.
void PreviewFitSize(HWND preview, int *w, int *h);
// Handles the wheel for the preview when the pointer is over it; true then.
bool PreviewWheel(HWND preview, WPARAM wParam, LPARAM lParam);
