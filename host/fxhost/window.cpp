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

typedef int(__cdecl *BeginParmsProc)(host::ParmsRecord *record, const char *text);
typedef int(__cdecl *EndParmsProc)(host::ParmsRecord *record);
typedef char *(__cdecl *GetParmsProc)(host::ParmsRecord *record);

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
    const PanelOptions *options;
    Plugin plugin;
    BeginParmsProc beginParms;
    EndParmsProc endParms;
    GetParmsProc getParms;
    host::ParmsRecord record;
    bool panelOpen;
    HWND window, panel, preview;
    HFONT font;
    Image image;            // the picture the host works on
    Image small;            // the same, scaled to fit the preview
    Image shown;            // the engraved preview
    CFrame *smallSource, *smallDestination;
    char text[128];         // the parameter text the preview shows
    bool painted;
    int status;
};

static HostWindow *self;

// ---- parameters ----

// The panel's current text, copied; the block is the host's to release.
static bool CurrentText(char *text, int length)
{
    char *block = self->getParms(&self->record);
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

// A box-filtered copy of the image that fits the preview area.
static int ScaleToFit(const Image *from, Image *to)
{
    int w = from->width, h = from->height;
    if (w > PREVIEW_MAX_W || h > PREVIEW_MAX_H) {
        if ((long long)w * PREVIEW_MAX_H > (long long)h * PREVIEW_MAX_W) {
            h = (int)((long long)h * PREVIEW_MAX_W / w);
            w = PREVIEW_MAX_W;
        } else {
            w = (int)((long long)w * PREVIEW_MAX_H / h);
            h = PREVIEW_MAX_H;
        }
    }
    w = w < 3 ? 3 : w;
    h = h < 3 ? 3 : h;
    if (!ImageAllocate(to, from->pixelType, w, h, false))
        return 0;
    const int size = from->pixelSize;
    for (int y = 0; y < h; y++) {
        int y0 = (int)((long long)y * from->height / h);
        int y1 = (int)((long long)(y + 1) * from->height / h);
        y1 = y1 > y0 ? y1 : y0 + 1;
        for (int x = 0; x < w; x++) {
            int x0 = (int)((long long)x * from->width / w);
            int x1 = (int)((long long)(x + 1) * from->width / w);
            x1 = x1 > x0 ? x1 : x0 + 1;
            for (int c = 0; c < size; c++) {
                unsigned sum = 0, n = 0;
                for (int yy = y0; yy < y1 && yy < from->height; yy++)
                    for (int xx = x0; xx < x1 && xx < from->width; xx++, n++)
                        sum += from->pixels[((size_t)yy * from->width + xx) * size + c];
                to->pixels[((size_t)y * w + x) * size + c] = (BYTE)(n ? (sum + n / 2) / n : 0);
            }
        }
    }
    return 1;
}

static void RenderPreview()
{
    EffectRun run;
    memset(&run, 0, sizeof run);
    run.pixelType = self->small.pixelType;
    run.right = self->small.width - 1;
    run.bottom = self->small.height - 1;
    run.parmsText = self->text;
    run.progress.abortAtCall = run.progress.holdAtCall = -1;
    double seconds;
    wchar_t why[256];
    if (RunEffect(&self->plugin, &run, self->smallSource, self->smallDestination, 1, &seconds,
                  why, 256) == RUN_OK)
        FramesToImage(self->smallDestination, &self->shown);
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
    size_t stride = ((size_t)im.width * 3 + 3) & ~(size_t)3;
    BYTE *rows = (BYTE *)malloc(stride * im.height);
    if (rows) {
        for (int y = 0; y < im.height; y++)
            for (int x = 0; x < im.width; x++) {
                const BYTE *px = im.pixels + ((size_t)y * im.width + x) * im.pixelSize;
                BYTE rgb[3];
                if (im.pixelType == PT_GREY)
                    rgb[0] = rgb[1] = rgb[2] = px[0];
                else if (im.pixelType == PT_CMYK)
                    RGBFromCMYK(px, rgb);
                else
                    memcpy(rgb, px, 3);
                BYTE *o = rows + (size_t)y * stride + 3 * (size_t)x;
                o[0] = rgb[2];
                o[1] = rgb[1];
                o[2] = rgb[0];
            }
        BITMAPINFO bi = TopDownBitmap(im.width, im.height, 24);
        SetDIBitsToDevice(dc, 0, 0, im.width, im.height, 0, 0, 0, im.height, rows, &bi,
                          DIB_RGB_COLORS);
        free(rows);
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

// The client area as a PNG: what the user sees, for documentation and tests.
static int SaveScreenshot(const wchar_t *path)
{
    RECT client;
    GetClientRect(self->window, &client);
    Image shot;
    if (!ImageAllocate(&shot, PT_RGB, client.right, client.bottom, false))
        return 0;
    HDC windowDc = GetDC(self->window);
    HDC memory = CreateCompatibleDC(windowDc);
    BITMAPINFO bi = TopDownBitmap(client.right, client.bottom, 32);
    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(windowDc, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    int ok = 0;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, client.right, client.bottom, windowDc, 0, 0, SRCCOPY);
        GdiFlush();
        const BYTE *p = (const BYTE *)bits;
        for (size_t i = 0, n = (size_t)client.right * client.bottom; i < n; i++) {
            shot.pixels[3 * i + 0] = p[4 * i + 2];
            shot.pixels[3 * i + 1] = p[4 * i + 1];
            shot.pixels[3 * i + 2] = p[4 * i + 0];
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
        wchar_t why[256];
        ok = SaveImageFile(path, OUT_PNG, &shot, why, 256);
        if (!ok)
            Fail(L"--screenshot: %ls", why);
    }
    DeleteDC(memory);
    ReleaseDC(self->window, windowDc);
    ImageFree(&shot);
    return ok;
}

static void ClosePanel()
{
    if (self->panelOpen) {
        self->endParms(&self->record);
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
    if (self->options->out) {
        EffectRun run;
        memset(&run, 0, sizeof run);
        run.pixelType = self->image.pixelType;
        run.right = self->image.width - 1;
        run.bottom = self->image.height - 1;
        run.parmsText = text;
        run.progress.abortAtCall = run.progress.holdAtCall = -1;
        self->status = WriteEngraved(&self->plugin, &run, &self->image, self->options->out,
                                     self->options->outGiven);
    }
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
    SendMessageW(button, WM_SETFONT, (WPARAM)self->font, FALSE);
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
    self->font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                             0, 0, L"Tahoma");

    // The host's record: its window, its font and the face the panel is set in.
    host::FillParmsRecord(&self->record);
    self->record.window = self->window;
    self->record.font = self->font;
    lstrcpynA(self->record.faceName, "Tahoma", sizeof self->record.faceName);
    self->record.pointSize = 8;
    if (!self->beginParms(&self->record, self->options->parmsText)) {
        Fail(L"the plug-in could not open its panel (FXBeginParms returned 0)");
        self->endParms(&self->record);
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

int RunPanelWindow(const PanelOptions *options)
{
    HostWindow state;
    memset(&state, 0, sizeof state);
    self = &state;
    state.options = options;
    state.status = EXIT_USAGE;
    wchar_t why[512];

    // The host registers the common controls, the trackbar among them, before any panel.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);

    if (!PluginLoad(options->plugin, &state.plugin, why, 512)) {
        Fail(L"%ls: %ls", options->pluginGiven, why);
        return EXIT_USAGE;
    }
    state.beginParms = (BeginParmsProc)GetProcAddress(state.plugin.module, "FXBeginParms");
    state.endParms = (EndParmsProc)GetProcAddress(state.plugin.module, "FXEndParms");
    state.getParms = (GetParmsProc)GetProcAddress(state.plugin.module, "FXGetParms");
    if (!state.beginParms || !state.endParms || !state.getParms) {
        Fail(L"%ls: has no parameter panel (FXBeginParms, FXEndParms, FXGetParms)",
             options->pluginGiven);
        PluginUnload(&state.plugin);
        return EXIT_USAGE;
    }
    if (!ImagingStart(why, 512)) {
        Fail(L"%ls", why);
        PluginUnload(&state.plugin);
        return EXIT_USAGE;
    }
    if (!LoadImageFile(options->in, &state.image, why, 512)) {
        Fail(L"%ls: %ls", options->inGiven, why);
    } else if (options->mode >= 0 && !ConvertImage(&state.image, options->mode)) {
        Fail(L"%ls: no memory to convert the image", options->inGiven);
    } else if (!ScaleToFit(&state.image, &state.small) ||
               !ImageAllocate(&state.shown, state.small.pixelType, state.small.width,
                              state.small.height, false) ||
               !MakeFrames(&state.small, 0, &state.smallSource, &state.smallDestination)) {
        Fail(L"%ls: no memory for the preview", options->inGiven);
    } else if (OpenWindow()) {
        state.status = EXIT_OK;
        MSG msg;
        while (GetMessageW(&msg, NULL, 0, 0) > 0) {
            if (!IsDialogMessageW(state.window, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    ClosePanel();
    CFrame::Destroy(state.smallSource);
    CFrame::Destroy(state.smallDestination);
    ImageFree(&state.shown);
    ImageFree(&state.small);
    ImageFree(&state.image);
    if (state.font)
        DeleteObject(state.font);
    ImagingStop();
    PluginUnload(&state.plugin);
    self = NULL;
    return state.status;
}
