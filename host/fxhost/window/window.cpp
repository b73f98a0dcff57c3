// The host's effect window, laid out as a paint program's effect dialog:
//
//   +--------+-------------------------------------------+
//   | panel  | toolbar: Open, Save as, Fit, 100%, 200%,   |
//   | (the   |          -, +, Original                    |
//   | plug-  +-------------------------------------------+
//   | in's)  | preview: the real result, zoomed and       |
//   |        | panned, with the rectangle's outline       |
//   |        +-------------------------------------------+
//   |        | progress bar (while OK runs)   OK  Cancel  |
//   +--------+-------------------------------------------+
//   | status line: zoom | rectangle | render time        |
//   +----------------------------------------------------+
//
// The panel tells the host nothing, so the host reads its text after every
// input and on a short timer, and asks the renderer (render.h) for the
// result whenever the text or the rectangle changes. OK runs the same render
// with a progress bar; while it runs only Cancel answers (ok_run.cpp). The
// window's data rides on it (host_window.h); the Open and Save As dialogs and
// --screenshot are file_dialog.cpp and screenshot.cpp.
//
// Keys: Ctrl+0 fit, Ctrl+1 100 %, Ctrl+2 200 %, Ctrl++ and Ctrl+- zoom, Ctrl+O
// open, Ctrl+S save as; hold O to see the original; Escape clears the
// rectangle, or with none (or while OK runs) acts as Cancel.
#include "host/fxhost/window/window.h"
#include "host/fxhost/window/file_dialog.h"
#include "host/fxhost/window/host_window.h"
#include "host/fxhost/window/ok_run.h"
#include "host/fxhost/window/screenshot.h"
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/progress.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/convert.h"
#include "host/fxhost/image/rect.h"
#include "host/fxhost/files/files.h"
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/window/view.h"
#include "host/fxhost/window/selection.h"
#include "host/fxhost/window/display.h"
#include "host/fxhost/window/preview.h"
#include "host/fxhost/window/render.h"
#include <commctrl.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

// Shows a plug-in's parameter panel beside a live preview and runs the final engraving on OK. The
// handlers share one HostWindow through self, which RunPanelWindow sets before the window is
// created. OnPoll reads the panel's text and RequestRender hands it to the renderer, whose
// RENDER_DONE leads to OnRenderDone. OnOk starts the final run, whose RENDER_FINISHED leads to
// OnRunFinished. Finish closes the panel and destroys the window, which ends the message loop and
// hands the exit status back to the caller.
enum {
    IDC_OK = IDOK,
    IDC_CANCEL = IDCANCEL,
    IDC_PREVIEW = 100,
    IDC_TOOLBAR,
    IDC_STATUS,
    IDC_PROGRESS,
    IDM_OPEN = 200,
    IDM_SAVE_AS,
    IDM_FIT,
    IDM_ZOOM_100,
    IDM_ZOOM_200,
    IDM_ZOOM_OUT,
    IDM_ZOOM_IN,
    IDM_ORIGINAL,
    POLL_TIMER = 1,
    POLL_MS = 40,
    MARGIN = 8,
    TOOLBAR_H = 26,
    PREVIEW_W = 640,
    PREVIEW_H = 480,
    BUTTON_W = 80,
    BUTTON_H = 26,
    HOLD_KEY = 'O',
};

static const wchar_t kWindowClass[] = L"fxhostwindow";

// ---- the status line ----

static void ShowZoom(HostWindow *self)
{
    const View *v = PreviewView(self->preview);
    int w, h;
    ViewShownSize(v, &w, &h);
    if (v->zoom == VIEW_FIT)
        SetStatusPart(self, 0, L"Fit (%d %%)", (int)((long long)w * 100 / v->imageW));
    else
        SetStatusPart(self, 0, L"%d %%", v->zoom * 100);
}

static void ShowRectangle(HostWindow *self)
{
    const Selection *s = PreviewSelection(self->preview);
    if (s->active)
        SetStatusPart(self, 1, L"Rectangle %d,%d to %d,%d (%d x %d)", s->left, s->top, s->right,
                      s->bottom, s->right - s->left + 1, s->bottom - s->top + 1);
    else
        SetStatusPart(self, 1, L"Whole image %d x %d", self->image.width, self->image.height);
}

// ---- renders ----

// The preview's own text says what it shows once the newest render is on
// screen, and at which zoom, for tests and screen readers.
static void NamePreview(HostWindow *self)
{
    wchar_t name[200] = L"Preview: rendering", zoom[16] = L"fit";
    const View *v = PreviewView(self->preview);
    if (v->zoom != VIEW_FIT)
        _snwprintf(zoom, 16, L"%d %%", v->zoom * 100);
    const RenderJob &job = self->shownJob;
    if (self->painted)
        _snwprintf(name, 200, L"Preview of \"%hs\" on %d,%d,%d,%d at %ls", job.text, job.left,
                   job.top, job.right, job.bottom, zoom);
    name[199] = L'\0';
    SetWindowTextW(self->preview, name);
}

static void RequestRender(HostWindow *self)
{
    self->shownJob = CurrentJob(self, self->text);
    self->wanted = self->renderer->Request(self->shownJob);
    self->wantedInputAt = self->inputAt;
    self->painted = false;
    NamePreview(self);
    SetStatusPart(self, 2, L"Rendering...");
}

static void OnRenderDone(HostWindow *self, LONG generation)
{
    InvalidateRect(self->preview, NULL, FALSE);
    UpdateWindow(self->preview);
    if (generation != self->wanted)
        return;
    double ms = (Now() - self->wantedInputAt) * 1000;
    SetStatusPart(self, 2, L"Rendered in %d ms", (int)(self->renderer->LastSeconds() * 1000 + 0.5));
    if (self->options->reportLatency && self->wantedInputAt)
        Out(L"latency %.1f ms (the render %.1f ms)\n", ms, self->renderer->LastSeconds() * 1000);
    self->painted = true;
    NamePreview(self);
}

// ---- files ----

// The file's name without its folder.
static const wchar_t *BaseName(const wchar_t *path)
{
    // Either kind of slash may come last: "C:\a/b.png" gives "b.png". A path without a slash is
    // returned whole, and the result points into the path passed in.
    const wchar_t *slash = wcsrchr(path, L'\\'), *forward = wcsrchr(path, L'/');
    if (forward > slash)
        slash = forward;
    return slash ? slash + 1 : path;
}

static void ShowTitle(HostWindow *self)
{
    wchar_t title[MAX_PATH + 64];
    if (self->out[0])
        _snwprintf(title, MAX_PATH + 64, L"%ls - Engrave (OK writes %ls)", BaseName(self->in),
                   BaseName(self->out));
    else
        _snwprintf(title, MAX_PATH + 64, L"%ls - Engrave", BaseName(self->in));
    title[MAX_PATH + 63] = L'\0';
    SetWindowTextW(self->window, title);
}

// ---- the preview and the image ----

// The image of 'in', converted as asked; false with the reason told.
static bool LoadInput(HostWindow *self, const wchar_t *in, const wchar_t *given, Image *image)
{
    wchar_t why[512];
    if (!LoadImageFile(in, image, why, 512)) {
        Fail(L"%ls: %ls", given, why);
        return false;
    }
    if (self->options->run.mode >= 0 && !ConvertImage(image, self->options->run.mode)) {
        Fail(L"%ls: no memory to convert the image", given);
        return false;
    }
    return true;
}

static HWND MakePreview(HostWindow *self, int x, int y)
{
    int w = PREVIEW_W + 4 + GetSystemMetrics(SM_CXVSCROLL);
    int h = PREVIEW_H + 4 + GetSystemMetrics(SM_CYHSCROLL);
    return CreatePreview(self->window, IDC_PREVIEW, x, y, w, h, &self->image,
                         self->renderer.get());
}

// A new image in the same window: a new renderer and a new preview.
static void OnOpen(HostWindow *self)
{
    wchar_t path[MAX_PATH];
    lstrcpynW(path, self->in, MAX_PATH);
    Image image;
    if (!ChooseImageFile(self->window, false, path) || !LoadInput(self, path, path, &image))
        return;
    RECT r;
    GetWindowRect(self->preview, &r);
    MapWindowPoints(NULL, self->window, (POINT *)&r, 2);
    DestroyWindow(self->preview);
    self->renderer.reset();
    self->image = std::move(image);
    std::unique_ptr<Renderer> renderer(new Renderer);
    if (!renderer->Start(&self->plugin, &self->image, self->window)) {
        Fail(L"%ls: no memory for the preview", path);
        Finish(self, EXIT_USAGE, "cancelled");
        return;
    }
    self->renderer = std::move(renderer);
    self->preview = MakePreview(self, r.left, r.top);
    lstrcpynW(self->in, path, MAX_PATH);
    lstrcpynW(self->inGiven, path, MAX_PATH);
    ShowTitle(self);
    ShowZoom(self);
    ShowRectangle(self);
    RequestRender(self);
}

static void OnSaveAs(HostWindow *self)
{
    wchar_t path[MAX_PATH];
    lstrcpynW(path, self->out[0] ? self->out : L"", MAX_PATH);
    if (!ChooseImageFile(self->window, true, path))
        return;
    lstrcpynW(self->out, path, MAX_PATH);
    lstrcpynW(self->outGiven, path, MAX_PATH);
    ShowTitle(self);
}

// ---- commands ----

static void ShowOriginal(HostWindow *self)
{
    bool pressed = SendMessageW(self->toolbar, TB_ISBUTTONCHECKED, IDM_ORIGINAL, 0) != 0;
    PreviewShowOriginal(self->preview, pressed || self->holding);
}

static void OnPreviewNotify(HostWindow *self, int code)
{
    if (code == PVN_SELECTION) {
        ShowRectangle(self);
        RequestRender(self);
    } else if (code == PVN_VIEW) {
        ShowZoom(self);
        UpdateWindow(self->preview);
        // The renderer holds only what is on screen: another part or the
        // fit picture is rendered when the view needs it.
        if (self->busy || self->renderer->Holds(CurrentJob(self, self->text)))
            NamePreview(self);
        else
            RequestRender(self);
    }
}

static void OnCommand(HostWindow *self, int id, int code)
{
    switch (id) {
    case IDC_OK: OnOk(self); break;
    case IDC_CANCEL: OnCancel(self); break;
    case IDC_PREVIEW: OnPreviewNotify(self, code); break;
    case IDM_OPEN: OnOpen(self); break;
    case IDM_SAVE_AS: OnSaveAs(self); break;
    case IDM_FIT: PreviewSetZoom(self->preview, VIEW_FIT); break;
    case IDM_ZOOM_100: PreviewSetZoom(self->preview, 1); break;
    case IDM_ZOOM_200: PreviewSetZoom(self->preview, 2); break;
    case IDM_ZOOM_OUT: PreviewZoomStep(self->preview, -1); break;
    case IDM_ZOOM_IN: PreviewZoomStep(self->preview, +1); break;
    case IDM_ORIGINAL: ShowOriginal(self); break;
    }
}

// ---- the window ----

static void OnPoll(HostWindow *self)
{
    char text[128];
    if (self->busy)
        ShowRunProgress(self);
    if (self->panelOpen && !self->busy && CurrentText(self, text, sizeof text) &&
        strcmp(text, self->text)) {
        lstrcpynA(self->text, text, sizeof self->text);
        RequestRender(self);
    }
    if (self->options->screenshot && self->painted) {
        KillTimer(self->window, POLL_TIMER);
        UpdateWindow(self->window);
        int status = SaveScreenshot(self->window, self->options->screenshot) ? EXIT_OK : EXIT_USAGE;
        ClosePanel(self);
        self->exitStatus = status;
        DestroyWindow(self->window);
    }
}

// The window's own data rides on it (GWLP_USERDATA) from its first message
// on: the HostWindow that RunPanelWindow made, handed over at creation.
static LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          (LONG_PTR)((const CREATESTRUCTW *)lParam)->lpCreateParams);
    HostWindow *self = (HostWindow *)GetWindowLongPtrW(window, GWLP_USERDATA);
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND: OnCommand(self, LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_TIMER:
        if (wParam == POLL_TIMER)
            OnPoll(self);
        return 0;
    case WM_SETCURSOR:
        if (OnSetCursor(self, (HWND)wParam))
            return TRUE;
        return DefWindowProcW(window, message, wParam, lParam);
    case RENDER_DONE: OnRenderDone(self, (LONG)wParam); return 0;
    case RENDER_FINISHED: OnRunFinished(self, (int)wParam, lParam != 0); return 0;
    case WM_CLOSE: OnClose(self); return 0;
    case WM_DESTROY:
        ClosePanel(self);
        PostQuitMessage(0);
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

static HWND AddButton(HostWindow *self, const wchar_t *label, int id, int x, int y, DWORD style)
{
    HWND button = CreateWindowExW(0, L"BUTTON", label, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style,
                                  x, y, BUTTON_W, BUTTON_H, self->window, (HMENU)(INT_PTR)id,
                                  GetModuleHandleW(NULL), NULL);
    SendMessageW(button, WM_SETFONT, (WPARAM)self->font.get(), FALSE);
    return button;
}

// The toolbar from left to right. A separator has neither id nor label, and the ids are those that
// OnCommand handles.
static const struct {
    int id;
    const wchar_t *label;
    BYTE style;
} kTools[] = {
    {IDM_OPEN, L"Open...", BTNS_BUTTON}, {IDM_SAVE_AS, L"Save as...", BTNS_BUTTON},
    {0, NULL, BTNS_SEP},                 {IDM_FIT, L"Fit", BTNS_BUTTON},
    {IDM_ZOOM_100, L"100%", BTNS_BUTTON}, {IDM_ZOOM_200, L"200%", BTNS_BUTTON},
    {IDM_ZOOM_OUT, L" - ", BTNS_BUTTON}, {IDM_ZOOM_IN, L" + ", BTNS_BUTTON},
    {0, NULL, BTNS_SEP},                 {IDM_ORIGINAL, L"Original", BTNS_CHECK},
};

static HWND MakeToolbar(HostWindow *self, int x, int y, int w)
{
    HWND toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, NULL,
                                   WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST |
                                       CCS_NODIVIDER | CCS_NOPARENTALIGN | CCS_NORESIZE,
                                   x, y, w, TOOLBAR_H, self->window, (HMENU)(INT_PTR)IDC_TOOLBAR,
                                   GetModuleHandleW(NULL), NULL);
    if (!toolbar)
        return NULL;
    SendMessageW(toolbar, WM_SETFONT, (WPARAM)self->font.get(), FALSE);
    SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageW(toolbar, TB_SETBITMAPSIZE, 0, MAKELONG(0, 0));
    TBBUTTON buttons[sizeof kTools / sizeof kTools[0]];
    memset(buttons, 0, sizeof buttons);
    int n = 0;
    for (const auto &t : kTools) {
        TBBUTTON &b = buttons[n++];
        b.iBitmap = t.style == BTNS_SEP ? 6 : I_IMAGENONE;
        b.idCommand = t.id;
        b.fsState = TBSTATE_ENABLED;
        b.fsStyle = t.style | (t.style == BTNS_SEP ? 0 : BTNS_AUTOSIZE | BTNS_SHOWTEXT);
        b.iString = (INT_PTR)t.label;
    }
    SendMessageW(toolbar, TB_ADDBUTTONSW, n, (LPARAM)buttons);
    return toolbar;
}

static HWND MakeStatusLine(HostWindow *self)
{
    HWND status = CreateWindowExW(0, STATUSCLASSNAMEW, NULL, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                  self->window, (HMENU)(INT_PTR)IDC_STATUS,
                                  GetModuleHandleW(NULL), NULL);
    SendMessageW(status, WM_SETFONT, (WPARAM)self->font.get(), FALSE);
    return status;
}

static HWND MakeProgress(HostWindow *self, int x, int y, int w)
{
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, NULL, WS_CHILD, x, y, w, 18, self->window,
                               (HMENU)(INT_PTR)IDC_PROGRESS, GetModuleHandleW(NULL), NULL);
    SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    return bar;
}

static Accelerators MakeAccelerators()
{
    // An entry matches only with exactly its own Ctrl and Shift state, so the plus key is listed
    // with and without Shift. The number pad's keys have codes of their own and need separate
    // entries.
    ACCEL keys[] = {
        {FVIRTKEY | FCONTROL, '0', IDM_FIT},          {FVIRTKEY | FCONTROL, VK_NUMPAD0, IDM_FIT},
        {FVIRTKEY | FCONTROL, '1', IDM_ZOOM_100},     {FVIRTKEY | FCONTROL, VK_NUMPAD1, IDM_ZOOM_100},
        {FVIRTKEY | FCONTROL, '2', IDM_ZOOM_200},     {FVIRTKEY | FCONTROL, VK_NUMPAD2, IDM_ZOOM_200},
        {FVIRTKEY | FCONTROL, VK_OEM_PLUS, IDM_ZOOM_IN},
        {FVIRTKEY | FCONTROL | FSHIFT, VK_OEM_PLUS, IDM_ZOOM_IN},
        {FVIRTKEY | FCONTROL, VK_ADD, IDM_ZOOM_IN},
        {FVIRTKEY | FCONTROL, VK_OEM_MINUS, IDM_ZOOM_OUT},
        {FVIRTKEY | FCONTROL, VK_SUBTRACT, IDM_ZOOM_OUT},
        {FVIRTKEY | FCONTROL, 'O', IDM_OPEN},         {FVIRTKEY | FCONTROL, 'S', IDM_SAVE_AS},
    };
    return Accelerators(CreateAcceleratorTableW(keys, sizeof keys / sizeof keys[0]));
}

static void RegisterWindowClass(HINSTANCE instance)
{
    WNDCLASSW wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClass;
    RegisterClassW(&wc);
    RegisterPreviewClass(instance);
}

// The panel in the window: the host's record with its window, its font and
// the face the panel is set in.
static bool OpenPanel(HostWindow *self)
{
    host::FillParmsRecord(&self->record);
    self->record.window = self->window;
    self->record.font = self->font.get();
    lstrcpynA(self->record.faceName, "Tahoma", sizeof self->record.faceName);
    self->record.pointSize = 8;
    if (!self->plugin.beginParms(&self->record, self->options->run.ParmsText())) {
        Fail(L"the plug-in could not open its panel (FXBeginParms returned 0)");
        self->plugin.endParms(&self->record);
        return false;
    }
    self->panelOpen = true;
    self->panel = GetTopWindow(self->window);
    // Tab and the arrow keys reach into the panel's controls as into our own.
    if (self->panel)
        SetWindowLongW(self->panel, GWL_EXSTYLE,
                       GetWindowLongW(self->panel, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    return true;
}

// Lays the host's pieces out beside and under the panel.
static bool LayOut(HostWindow *self)
{
    RECT panel = {0, 0, 220, 260};
    if (self->panel)
        GetWindowRect(self->panel, &panel);
    const int panelW = panel.right - panel.left, panelH = panel.bottom - panel.top;
    const int px = panelW + MARGIN;
    self->preview = MakePreview(self, px, TOOLBAR_H + 4);
    if (!self->preview)
        return false;
    RECT pr;
    GetWindowRect(self->preview, &pr);
    const int pw = pr.right - pr.left, ph = pr.bottom - pr.top;
    self->toolbar = MakeToolbar(self, px, 2, pw);
    const int buttonsY = TOOLBAR_H + 4 + ph + MARGIN;
    const int clientW = px + pw + MARGIN;
    self->ok = AddButton(self, L"OK", IDC_OK, clientW - 2 * (BUTTON_W + MARGIN), buttonsY,
                         BS_DEFPUSHBUTTON);
    self->cancel = AddButton(self, L"Cancel", IDC_CANCEL, clientW - (BUTTON_W + MARGIN), buttonsY,
                             BS_PUSHBUTTON);
    self->progress = MakeProgress(self, px, buttonsY + 4, pw - 2 * (BUTTON_W + MARGIN) - MARGIN);
    self->status = MakeStatusLine(self);
    RECT sr;
    GetWindowRect(self->status, &sr);
    int clientH = std::max(buttonsY + BUTTON_H + MARGIN, panelH + MARGIN) + (sr.bottom - sr.top);
    RECT frame = {0, 0, clientW, clientH};
    AdjustWindowRectEx(&frame, GetWindowLongW(self->window, GWL_STYLE), FALSE,
                       GetWindowLongW(self->window, GWL_EXSTYLE));
    SetWindowPos(self->window, NULL, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    // The status line takes the bottom of the new client area.
    SendMessageW(self->status, WM_SIZE, 0, 0);
    int parts[3] = {110, clientW - 150, -1};
    SendMessageW(self->status, SB_SETPARTS, 3, (LPARAM)parts);
    return true;
}

// Opens the panel and lays the window out around it.
static bool OpenWindow(HostWindow *self)
{
    HINSTANCE instance = GetModuleHandleW(NULL);
    RegisterWindowClass(instance);
    // No WS_CLIPCHILDREN: the panel paints nothing between its controls, so
    // the host's own background must show through there.
    self->window = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, L"Engrave",
                                   WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                   40, 40, 400, 300, NULL, NULL, instance, self);
    if (!self->window) {
        // Wine's desktop draws on the display it was started with, or on none.
        const char *display = getenv("DISPLAY");
        if (display && *display)
            Fail(L"the window cannot be opened: Wine's desktop was started without display %hs",
                 display);
        else
            Fail(L"the window cannot be opened: there is no display (DISPLAY is not set)");
        return false;
    }
    self->font.reset(CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 0, 0, 0, 0, L"Tahoma"));
    self->accelerators = MakeAccelerators();
    self->renderer.reset(new Renderer);
    if (!self->renderer->Start(&self->plugin, &self->image, self->window)) {
        Fail(L"%ls: no memory for the preview", self->inGiven);
        return false;
    }
    if (!OpenPanel(self) || !LayOut(self))
        return false;
    const PanelOptions &o = *self->options;
    if (o.run.rect) {
        Selection s;
        const int *e = o.run.rectEdges;
        SelectionSet(&s, PreviewView(self->preview), e[0], e[1], e[2], e[3]);
        PreviewSetSelection(self->preview, &s);
    }
    ShowTitle(self);
    ShowZoom(self);
    ShowRectangle(self);
    if (!CurrentText(self, self->text, sizeof self->text))
        lstrcpynA(self->text, "2 11", sizeof self->text);
    RequestRender(self);
    ShowWindow(self->window, SW_SHOW);
    UpdateWindow(self->window);
    SetTimer(self->window, POLL_TIMER, POLL_MS, NULL);
    return true;
}

// ---- the message loop ----

// Keys and the wheel that the host takes before the panel's controls see
// them; true when the message is handled.
static bool Intercept(HostWindow *self, MSG *msg)
{
    if ((msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) ||
        (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST))
        self->inputAt = Now();
    if (self->busy)
        return false;
    bool plain = !(GetKeyState(VK_CONTROL) & 0x8000) && !(GetKeyState(VK_MENU) & 0x8000);
    switch (msg->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        if (msg->wParam == HOLD_KEY && plain) {
            self->holding = msg->message == WM_KEYDOWN;
            ShowOriginal(self);
            return true;
        }
        if (msg->wParam == VK_ESCAPE && msg->message == WM_KEYDOWN &&
            PreviewSelection(self->preview)->active) {
            Selection none = {};
            PreviewSetSelection(self->preview, &none);
            return true;
        }
        return false;
    case WM_CHAR:
        return msg->wParam == (WPARAM)HOLD_KEY || msg->wParam == (WPARAM)(HOLD_KEY | 0x20);
    case WM_MOUSEWHEEL:
        return PreviewWheel(self->preview, msg->wParam, msg->lParam);
    default:
        return false;
    }
}

static void RunMessageLoop(HostWindow *self)
{
    MSG msg;
    bool inputSeen = false;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        if (Intercept(self, &msg))
            continue;
        if (self->accelerators && !self->busy &&
            TranslateAcceleratorW(self->window, self->accelerators.get(), &msg))
            continue;
        if (!IsDialogMessageW(self->window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // The panel changes its record as the input's messages arrive: read it
        // as soon as they all are handled.
        if (msg.message == WM_LBUTTONUP || msg.message == WM_KEYDOWN ||
            (msg.message == WM_MOUSEMOVE && (msg.wParam & MK_LBUTTON)))
            inputSeen = true;
        if (inputSeen && self->window && !PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE)) {
            inputSeen = false;
            OnPoll(self);
        }
    }
}

int RunPanelWindow(const PanelOptions &options)
{
    // The host registers the common controls, the trackbar among them, before any panel.
    INITCOMMONCONTROLSEX icc = {sizeof icc,
                                ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);

    wchar_t why[512];
    HostWindow state;
    state.options = &options;
    if (!PluginLoad(options.plugin, &state.plugin, why, 512)) {
        Fail(L"%ls: %ls", options.pluginGiven, why);
        return EXIT_USAGE;
    }
    if (!state.plugin.beginParms || !state.plugin.endParms || !state.plugin.getParms) {
        Fail(L"%ls: has no parameter panel (FXBeginParms, FXEndParms, FXGetParms)",
             options.pluginGiven);
        return EXIT_USAGE;
    }
    HostWindow *self = &state;
    if (options.out) {
        lstrcpynW(state.out, options.out, MAX_PATH);
        lstrcpynW(state.outGiven, options.outGiven, MAX_PATH);
    }
    lstrcpynW(state.in, options.in, MAX_PATH);
    lstrcpynW(state.inGiven, options.inGiven, MAX_PATH);
    // Without IN the system's dialog asks, starting at the one suggested.
    if (options.askForIn) {
        if (!ChooseImageFile(NULL, false, state.in)) {
            Out(L"cancelled\n");
            return EXIT_REFUSED;
        }
        lstrcpynW(state.inGiven, state.in, MAX_PATH);
    }
    if (LoadInput(self, state.in, state.inGiven, &state.image) &&
        (!options.run.rect || RectFits(options.run.rectEdges, state.image)) && OpenWindow(self)) {
        state.exitStatus = EXIT_OK;
        RunMessageLoop(self);
    }
    ClosePanel(self);
    state.renderer.reset();
    return state.exitStatus;
}
