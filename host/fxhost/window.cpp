// The host's effect window: the plug-in's parameter panel embedded at the top
// left, a live preview of the effect beside it, OK and Cancel below. The panel
// tells the host nothing, so a short timer polls FXGetParms and the preview is
// made again whenever the text changes.
#include "host/fxhost/fxhost.h"
#include "tqvfrm40.h"
#include <commctrl.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

enum {
    IDC_OK = IDOK,
    IDC_CANCEL = IDCANCEL,
    IDC_PREVIEW = 100,
    POLL_TIMER = 1,
    POLL_MS = 40,
    MARGIN = 8,
    PREVIEW_MAX_W = 640,
    PREVIEW_MAX_H = 480,
    BUTTON_W = 80,
    BUTTON_H = 26,
};

static const wchar_t kWindowClass[] = L"fxhostwindow";
static const wchar_t kPreviewClass[] = L"fxhostpreview";

struct HostWindow {
    const PanelOptions *options = nullptr;
    Plugin plugin;
    host::ParmsRecord record;
    bool panelOpen = false;
    HWND window = NULL, panel = NULL, preview = NULL;
    Font font;
    Image image;            // the picture the host works on
    Image small;            // the same, scaled to fit the preview
    Image shown;            // the engraved preview
    Frames smallFrames;
    char text[128] = "";    // the parameter text the preview shows
    bool painted = false;
    int status = EXIT_USAGE;
};

static HostWindow *self;

// ---- parameters ----

// The panel's current text, copied; the block is the host's to release.
static bool CurrentText(char *text, int length)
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

// ---- preview ----

// A reduced copy of the image that fits the preview area.
static int ScaleToFit(const Image &from, Image *to)
{
    int w = from.width, h = from.height;
    if (w > PREVIEW_MAX_W || h > PREVIEW_MAX_H) {
        if ((long long)w * PREVIEW_MAX_H > (long long)h * PREVIEW_MAX_W) {
            h = (int)((long long)h * PREVIEW_MAX_W / w);
            w = PREVIEW_MAX_W;
        } else {
            w = (int)((long long)w * PREVIEW_MAX_H / h);
            h = PREVIEW_MAX_H;
        }
    }
    return ScaleImage(from, w < 3 ? 3 : w, h < 3 ? 3 : h, to);
}

static void RenderPreview()
{
    double seconds;
    wchar_t why[256];
    if (RunEffect(self->plugin, WholeImageRun(self->small, self->text), self->smallFrames,
                  &seconds, why, 256) == RUN_OK)
        FramesToImage(self->smallFrames.destination.get(), &self->shown);
    InvalidateRect(self->preview, NULL, FALSE);
}

// The description of a top-down RGB bitmap.
static BITMAPINFO TopDownBitmap(int width, int height, WORD bitsPerPixel)
{
    BITMAPINFO bi;
    memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = bitsPerPixel;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

static void PaintPreview(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    const Image &im = self->shown;
    UINT stride;
    Bytes rows = ImageRows(im, ROWS_BGR, &stride);
    if (rows) {
        BITMAPINFO bi = TopDownBitmap(im.width, im.height, 24);
        SetDIBitsToDevice(dc, 0, 0, im.width, im.height, 0, 0, 0, im.height, rows.get(), &bi,
                          DIB_RGB_COLORS);
    }
    EndPaint(window, &ps);
    self->painted = true;
}

static LRESULT CALLBACK PreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        PaintPreview(window);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// ---- the window ----

// A device context of the window, given back when it goes.
struct WindowDc {
    HWND window;
    HDC dc;
    explicit WindowDc(HWND w) : window(w), dc(GetDC(w)) {}
    ~WindowDc() { ReleaseDC(window, dc); }
};

// A memory device context, given back when it goes.
struct MemoryDc {
    HDC dc;
    explicit MemoryDc(HDC like) : dc(CreateCompatibleDC(like)) {}
    ~MemoryDc() { DeleteDC(dc); }
};

// The window's client area as an RGB image; 0 without memory.
static int CaptureClient(Image *shot)
{
    RECT client;
    GetClientRect(self->window, &client);
    if (!ImageAllocate(shot, PT_RGB, client.right, client.bottom, false))
        return 0;
    WindowDc window(self->window);
    MemoryDc memory(window.dc);
    BITMAPINFO bi = TopDownBitmap(client.right, client.bottom, 32);
    void *bits = NULL;
    Bitmap bitmap(CreateDIBSection(window.dc, &bi, DIB_RGB_COLORS, &bits, NULL, 0));
    if (!bitmap)
        return 0;
    HGDIOBJ old = SelectObject(memory.dc, bitmap.get());
    BitBlt(memory.dc, 0, 0, client.right, client.bottom, window.dc, 0, 0, SRCCOPY);
    GdiFlush();
    const BYTE *p = (const BYTE *)bits;
    BYTE *to = shot->pixels.get();
    for (size_t i = 0, n = shot->Count(); i < n; i++) {
        to[3 * i + 0] = p[4 * i + 2];
        to[3 * i + 1] = p[4 * i + 1];
        to[3 * i + 2] = p[4 * i + 0];
    }
    SelectObject(memory.dc, old);
    return 1;
}

// The client area as a PNG: what the user sees, for documentation and tests.
static int SaveScreenshot(const wchar_t *path)
{
    Image shot;
    if (!CaptureClient(&shot))
        return 0;
    wchar_t why[256];
    if (!SaveImageFile(path, OUT_PNG, shot, why, 256)) {
        Fail(L"--screenshot: %ls", why);
        return 0;
    }
    return 1;
}

static void ClosePanel()
{
    if (self->panelOpen) {
        self->plugin.endParms(&self->record);
        self->panelOpen = false;
    }
}

static void OnOk()
{
    char text[128];
    if (!CurrentText(text, sizeof text))
        lstrcpynA(text, self->text, sizeof text);
    ClosePanel();
    self->status = EXIT_OK;
    if (self->options->out)
        self->status = WriteEngraved(self->plugin, WholeImageRun(self->image, text), &self->image,
                                     self->options->out, self->options->outGiven);
    Out(L"%hs\n", text);
    DestroyWindow(self->window);
}

static void OnCancel()
{
    ClosePanel();
    self->status = EXIT_REFUSED;
    Out(L"cancelled\n");
    DestroyWindow(self->window);
}

static void OnPoll()
{
    char text[128];
    if (self->panelOpen && CurrentText(text, sizeof text) && strcmp(text, self->text)) {
        lstrcpynA(self->text, text, sizeof self->text);
        RenderPreview();
    }
    if (self->options->screenshot && self->painted) {
        KillTimer(self->window, POLL_TIMER);
        self->status = SaveScreenshot(self->options->screenshot) ? EXIT_OK : EXIT_USAGE;
        ClosePanel();
        DestroyWindow(self->window);
    }
}

static LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_OK && HIWORD(wParam) == BN_CLICKED)
            OnOk();
        else if (LOWORD(wParam) == IDC_CANCEL && HIWORD(wParam) == BN_CLICKED)
            OnCancel();
        return 0;
    case WM_TIMER:
        if (wParam == POLL_TIMER)
            OnPoll();
        return 0;
    case WM_CLOSE:
        OnCancel();
        return 0;
    case WM_DESTROY:
        ClosePanel();
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

static HWND AddButton(const wchar_t *label, int id, int x, int y, DWORD style)
{
    HWND button = CreateWindowExW(0, L"BUTTON", label, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style,
                                  x, y, BUTTON_W, BUTTON_H, self->window, (HMENU)(INT_PTR)id,
                                  GetModuleHandleW(NULL), NULL);
    SendMessageW(button, WM_SETFONT, (WPARAM)self->font.get(), FALSE);
    return button;
}

// Opens the panel and lays the window out around it.
static int OpenWindow()
{
    HINSTANCE instance = GetModuleHandleW(NULL);
    WNDCLASSW wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClass;
    RegisterClassW(&wc);
    wc.lpfnWndProc = PreviewProc;
    wc.hbrBackground = NULL;
    wc.lpszClassName = kPreviewClass;
    RegisterClassW(&wc);

    // No WS_CLIPCHILDREN: the panel paints nothing between its controls, so
    // the host's own background must show through there.
    self->window = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, L"Engrave",
                                   WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                   40, 40, 400, 300, NULL, NULL, instance, NULL);
    if (!self->window)
        return 0;
    self->font.reset(CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 0, 0, 0, 0, L"Tahoma"));

    // The host's record: its window, its font and the face the panel is set in.
    host::FillParmsRecord(&self->record);
    self->record.window = self->window;
    self->record.font = self->font.get();
    lstrcpynA(self->record.faceName, "Tahoma", sizeof self->record.faceName);
    self->record.pointSize = 8;
    if (!self->plugin.beginParms(&self->record, self->options->parmsText)) {
        Fail(L"the plug-in could not open its panel (FXBeginParms returned 0)");
        self->plugin.endParms(&self->record);
        return 0;
    }
    self->panelOpen = true;
    self->panel = GetTopWindow(self->window);
    // Tab and the arrow keys reach into the panel's controls as into our own.
    if (self->panel)
        SetWindowLongW(self->panel, GWL_EXSTYLE,
                       GetWindowLongW(self->panel, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);

    RECT panel = {0, 0, 220, 260};
    if (self->panel)
        GetWindowRect(self->panel, &panel);
    int panelW = panel.right - panel.left, panelH = panel.bottom - panel.top;
    int px = panelW + MARGIN, pw = self->small.width, ph = self->small.height;
    self->preview = CreateWindowExW(WS_EX_CLIENTEDGE, kPreviewClass, NULL, WS_CHILD | WS_VISIBLE,
                                    px, MARGIN, pw + 4, ph + 4, self->window,
                                    (HMENU)(INT_PTR)IDC_PREVIEW, instance, NULL);
    int buttonsY = MARGIN + ph + 4 + MARGIN;
    // The buttons sit right of the panel even when the preview is narrow.
    int clientW = px + pw + 4 + MARGIN;
    if (clientW < px + 2 * (BUTTON_W + MARGIN) + MARGIN)
        clientW = px + 2 * (BUTTON_W + MARGIN) + MARGIN;
    int clientH = buttonsY + BUTTON_H + MARGIN;
    clientH = clientH > panelH + MARGIN ? clientH : panelH + MARGIN;
    AddButton(L"OK", IDC_OK, clientW - 2 * (BUTTON_W + MARGIN), buttonsY, BS_DEFPUSHBUTTON);
    AddButton(L"Cancel", IDC_CANCEL, clientW - (BUTTON_W + MARGIN), buttonsY, BS_PUSHBUTTON);

    RECT frame = {0, 0, clientW, clientH};
    AdjustWindowRectEx(&frame, GetWindowLongW(self->window, GWL_STYLE), FALSE,
                       GetWindowLongW(self->window, GWL_EXSTYLE));
    SetWindowPos(self->window, NULL, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);

    if (!CurrentText(self->text, sizeof self->text))
        lstrcpynA(self->text, "2 11", sizeof self->text);
    RenderPreview();
    ShowWindow(self->window, SW_SHOW);
    UpdateWindow(self->window);
    SetTimer(self->window, POLL_TIMER, POLL_MS, NULL);
    return 1;
}

// The image, converted as asked, and its reduced copy with the frames the
// preview runs on; false with the reason told.
static bool LoadPreview(HostWindow *state)
{
    const PanelOptions &options = *state->options;
    wchar_t why[512];
    if (!LoadImageFile(options.in, &state->image, why, 512)) {
        Fail(L"%ls: %ls", options.inGiven, why);
        return false;
    }
    if (options.mode >= 0 && !ConvertImage(&state->image, options.mode)) {
        Fail(L"%ls: no memory to convert the image", options.inGiven);
        return false;
    }
    if (!ScaleToFit(state->image, &state->small) ||
        !ImageAllocate(&state->shown, state->small.pixelType, state->small.width,
                       state->small.height, false) ||
        !MakeFrames(state->small, 0, &state->smallFrames)) {
        Fail(L"%ls: no memory for the preview", options.inGiven);
        return false;
    }
    return true;
}

static void RunMessageLoop()
{
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        if (!IsDialogMessageW(self->window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

int RunPanelWindow(const PanelOptions &options)
{
    // The host registers the common controls, the trackbar among them, before any panel.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);

    wchar_t why[512];
    Imaging imaging;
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
    if (!imaging.Start(why, 512)) {
        Fail(L"%ls", why);
        return EXIT_USAGE;
    }
    self = &state;
    if (LoadPreview(&state) && OpenWindow()) {
        state.status = EXIT_OK;
        RunMessageLoop();
    }
    ClosePanel();
    self = NULL;
    return state.status;
}
