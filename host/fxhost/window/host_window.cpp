// What every part of the effect window does with its data.
#include "host/fxhost/window/host_window.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/format.h"
#include "host/fxhost/window/preview.h"
#include "host/fxhost/window/selection.h"
#include <commctrl.h>

// The panel's current text, copied; the block is the host's to release.
bool CurrentText(HostWindow *self, char *text, int length)
{
    char *block = self->plugin.getParms(&self->record);
    if (!block)
        return false;
    lstrcpynA(text, block, length);
    HGLOBAL handle = GlobalHandle(block);
    if (handle) {
        GlobalUnlock(handle);
        GlobalFree(handle);
    }
    return true;
}

void SetStatusPart(HostWindow *self, int part, const wchar_t *format, ...)
{
    wchar_t text[160];
    va_list args;
    va_start(args, format);
    FormatInto(text, 160, format, args);
    va_end(args);
    SendMessageW(self->status, SB_SETTEXTW, part, (LPARAM)text);
}

RenderJob CurrentJob(HostWindow *self, const char *text)
{
    RenderJob job = {};
    lstrcpynA(job.text, text, sizeof job.text);
    const Selection *s = PreviewSelection(self->preview);
    job.left = s->active ? s->left : 0;
    job.top = s->active ? s->top : 0;
    job.right = s->active ? s->right : self->image.width - 1;
    job.bottom = s->active ? s->bottom : self->image.height - 1;
    PreviewFitSize(self->preview, &job.fitW, &job.fitH);
    job.hasVisible = PreviewVisible(self->preview, job.visible);
    job.holdAtRow = self->options->run.holdAtCall;
    return job;
}

void ClosePanel(HostWindow *self)
{
    if (self->panelOpen) {
        self->plugin.endParms(&self->record);
        self->panelOpen = false;
    }
}

void Finish(HostWindow *self, int status, const char *printed)
{
    ClosePanel(self);
    self->exitStatus = status;
    Out(L"%hs\n", printed);
    DestroyWindow(self->window);
}
