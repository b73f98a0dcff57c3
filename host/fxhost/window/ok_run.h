// OK's run in the effect window: the final render with its progress bar and
// the wait cursor, Cancel and closing while it runs.
#pragma once

#include <windows.h>
#include "host/fxhost/window/host_window.h"

// OK: the window ends with the text when there is no OUT, else the run starts.
void OnOk(HostWindow *self);
// The bar follows the run, on the window's poll.
void ShowRunProgress(HostWindow *self);
// The run has ended (RENDER_FINISHED): the window ends, or stays when it was stopped.
void OnRunFinished(HostWindow *self, int status, bool stopped);
// Cancel and the window's close: the run is stopped first while one is under way.
void OnCancel(HostWindow *self);
void OnClose(HostWindow *self);
// The wait cursor everywhere but on Cancel while the run lasts; true when set.
bool OnSetCursor(HostWindow *self, HWND over);
