// OK's run: the final render on the renderer's thread, a progress bar and the
// wait cursor while it runs, only Cancel answering.
#include "host/fxhost/window/ok_run.h"
#include <commctrl.h>

static void SetBusy(HostWindow *self, bool busy)
{
    self->busy = busy;
    HWND others[] = {self->panel, self->toolbar, self->preview, self->ok};
    for (HWND w : others)
        if (w)
            EnableWindow(w, !busy);
    SendMessageW(self->progress, PBM_SETPOS, 0, 0);
    ShowWindow(self->progress, busy ? SW_SHOW : SW_HIDE);
    if (busy)
        SetFocus(self->cancel);
    SetCursor(LoadCursorW(NULL, busy ? (LPCWSTR)IDC_WAIT : (LPCWSTR)IDC_ARROW));
}

void OnOk(HostWindow *self)
{
    if (self->busy)
        return;
    char text[128];
    if (!CurrentText(self, text, sizeof text))
        lstrcpynA(text, self->text, sizeof text);
    lstrcpynA(self->text, text, sizeof self->text);
    if (!self->out[0]) {
        Finish(self, EXIT_OK, text);
        return;
    }
    SetBusy(self, true);
    SetStatusPart(self, 2, L"Engraving...");
    const RunJob files = {self->in, self->inGiven, self->out, self->outGiven};
    self->renderer->Final(CurrentJob(self, text), self->options->run, files);
}

void ShowRunProgress(HostWindow *self)
{
    SendMessageW(self->progress, PBM_SETPOS, self->renderer->Progress(), 0);
}

void OnRunFinished(HostWindow *self, int status, bool stopped)
{
    SetBusy(self, false);
    // A run that ended before the stop came has written its file.
    if (!stopped)
        Finish(self, status, self->text);
    else if (self->closeAfterRun)
        Finish(self, EXIT_REFUSED, "cancelled");
    else
        SetStatusPart(self, 2, L"Stopped; nothing written");
}

void OnCancel(HostWindow *self)
{
    if (self->busy) {
        self->renderer->StopFinal();
        return;
    }
    Finish(self, EXIT_REFUSED, "cancelled");
}

void OnClose(HostWindow *self)
{
    if (self->busy) {
        self->closeAfterRun = true;
        self->renderer->StopFinal();
        return;
    }
    OnCancel(self);
}

bool OnSetCursor(HostWindow *self, HWND over)
{
    if (!self->busy || over == self->cancel)
        return false;
    SetCursor(LoadCursorW(NULL, (LPCWSTR)IDC_WAIT));
    return true;
}
