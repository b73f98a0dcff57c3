// The preview window: a thin message switch over small handlers. Every paint
// composes the whole client area in a bitmap of its own, then copies it out.
#include "host/fxhost/window/preview.h"
#include "host/fxhost/core/owners.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/window/view.h"
#include "host/fxhost/window/selection.h"
#include "host/fxhost/window/display.h"
#include "host/fxhost/window/render.h"
#include <stdlib.h>
#include <string.h>
#include <algorithm>

// Windows messages enter through PreviewProc, which finds the window's PreviewState in its extra
// bytes and hands it to a handler. Handlers change the view or the selection, mark the window for
// repainting and tell the parent at once; drawing waits for WM_PAINT. Compose then lays down the
// grey ground, the picture and the outline, in that order. Rendered pictures belong to the
// Renderer and are read only between its Lock and Unlock, and the input stands in wherever a
// render has nothing to show. The class must be registered before CreatePreview is called, and the
// other public functions need a window it returned.
const wchar_t kPreviewClass[] = L"fxhostpreview";

enum {
    ANTS_TIMER = 1,
    ANTS_MS = 120,
    DASH = 4,                       // pixels of each colour along the outline
    GROUND = 0x80,                  // the grey around the image
};

// Made by CreatePreview and owned by the window once OnCreate has stored it; OnNcDestroy deletes
// it. The input and the renderer are borrowed, so both must outlive the window.
struct PreviewState {
    HWND window;
    const Image *input;
    Renderer *renderer;
    ScreenImage inputFit;           // the input reduced for the fit zoom
    View view;
    Selection selection;
    SelectionDrag drag;
    bool original;
    bool panning;
    // Pointer and scroll position when the pan began. Each move is reckoned from these and not
    // from the move before, so the image comes back when the pointer does.
    POINT panFrom;
    int panScrollX, panScrollY;
    int wheel;                      // wheel movement not yet turned into steps
    // Runs from 0 to 2 * DASH - 1, one black and one white dash.
    int antsPhase;
};

// Null until OnCreate has stored the state, and again after OnNcDestroy.
static PreviewState *StateOf(HWND window)
{
    return (PreviewState *)GetWindowLongPtrW(window, 0);
}

// SendMessageW returns only after the parent has handled the code, and the parent may read the
// view or selection meanwhile, so change the state before calling this.
static void Notify(PreviewState *p, int code)
{
    HWND parent = GetParent(p->window);
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(p->window), code),
                 (LPARAM)p->window);
}

// ---- scroll bars ----

static void UpdateScrollBars(PreviewState *p)
{
    int w, h;
    ViewContentSize(&p->view, &w, &h);
    // At the fit zoom a range of 0 with a page of 1 leaves nothing to scroll. SIF_DISABLENOSCROLL
    // greys such a bar instead of hiding it, so the client area keeps the size that the view was
    // set up with.
    bool pan = p->view.zoom != VIEW_FIT;
    SCROLLINFO si = {sizeof si, SIF_ALL | SIF_DISABLENOSCROLL};
    // nMax is inclusive and the last reachable position is nMax - nPage + 1: content 1000 wide in
    // a client of 400 scrolls to 999 - 400 + 1 = 600.
    si.nMax = pan ? w - 1 : 0;
    si.nPage = pan ? (UINT)p->view.clientW : 1;
    si.nPos = p->view.scrollX;
    SetScrollInfo(p->window, SB_HORZ, &si, TRUE);
    si.nMax = pan ? h - 1 : 0;
    si.nPage = pan ? (UINT)p->view.clientH : 1;
    si.nPos = p->view.scrollY;
    SetScrollInfo(p->window, SB_VERT, &si, TRUE);
}

// After every change of the view: scroll bars, a repaint, the parent told.
static void ViewChanged(PreviewState *p)
{
    UpdateScrollBars(p);
    InvalidateRect(p->window, NULL, FALSE);
    Notify(p, PVN_VIEW);
}

// ---- painting ----

// Image row y from x on, count pixels, in screen colours: the part's pixels
// where it has them (its top left pixel at px, py), the input's elsewhere.
static void ShownRow(const Image &input, const Image *part, int px, int py, int x, int y,
                     int count, BYTE *bgr)
{
    int from = x, to = x + count;
    if (part && part->pixels && y >= py && y < py + part->height) {
        // The part covers [from, to), clamped into the row. With x = 10, count = 20 and a part at
        // px = 15 of width 8, the input gives 10 to 14, the part 15 to 22 and the input 23 to 29.
        // A part wholly to one side gives from == to, and the input fills everything.
        from = std::min(std::max(x, px), to);
        to = std::max(std::min(x + count, px + part->width), from);
    } else {
        // Both at the end of the row, so the first copy below takes the whole row from the input.
        from = to = x + count;
    }
    if (from > x)
        ScreenRow(input, x, y, from - x, bgr);
    if (to > from)
        ScreenRow(*part, from - px, y - py, to - from, bgr + 3 * (size_t)(from - x));
    if (x + count > to)
        ScreenRow(input, to, y, x + count - to, bgr + 3 * (size_t)(to - x));
}

// The image at a whole factor: each visible row converted once, each pixel
// repeated zoom times; from the part where it has the pixels (or from the
// input alone when part is null).
static void ComposeZoomed(PreviewState *p, const Image *part, int px, int py, BYTE *bits,
                          int stride)
{
    const Image *im = p->input;
    const View &v = p->view;
    const int k = v.zoom;
    int ox, oy;
    ViewOrigin(&v, &ox, &oy);
    // The image's place on screen cut to the client area. From here on sx - ox and sy - oy are
    // never negative, so the divisions by k round down to the right image pixel.
    int sx0 = std::max(0, ox), sx1 = std::min(v.clientW, ox + im->width * k);
    int sy0 = std::max(0, oy), sy1 = std::min(v.clientH, oy + im->height * k);
    if (sx0 >= sx1 || sy0 >= sy1)
        return;
    // First and last image column needed, both inclusive. With k = 3, ox = -4 and screen columns 0
    // to 9, they are 4 / 3 = 1 and 13 / 3 = 4, so the row buffer holds four pixels.
    int ix0 = (sx0 - ox) / k, ix1 = (sx1 - 1 - ox) / k;
    BYTE *row = (BYTE *)malloc((size_t)(ix1 - ix0 + 1) * 3);
    if (!row)
        return;
    int lastY = -1;
    for (int sy = sy0; sy < sy1; sy++) {
        int iy = (sy - oy) / k;
        if (iy != lastY) {
            ShownRow(*im, part, px, py, ix0, iy, ix1 - ix0 + 1, row);
            lastY = iy;
        }
        BYTE *o = bits + (size_t)sy * stride + 3 * (size_t)sx0;
        for (int sx = sx0; sx < sx1; sx++, o += 3)
            memcpy(o, row + 3 * ((sx - ox) / k - ix0), 3);
    }
    free(row);
}

static void ComposeScreen(PreviewState *p, const ScreenImage *b, BYTE *bits, int stride)
{
    int ox, oy;
    ViewOrigin(&p->view, &ox, &oy);
    for (int y = 0; y < b->height; y++) {
        int sy = oy + y;
        if (sy < 0 || sy >= p->view.clientH)
            continue;
        // Columns of the picture, not of the screen: a negative ox skips the first -ox of them.
        int x0 = std::max(0, -ox), x1 = std::min(b->width, p->view.clientW - ox);
        if (x0 < x1)
            memcpy(bits + (size_t)sy * stride + 3 * (size_t)(ox + x0),
                   b->bgr.get() + (size_t)y * b->stride + 3 * (size_t)x0, 3 * (size_t)(x1 - x0));
    }
}

// Clips to the client area, which lets ComposeOutline draw edges and handles that lie partly or
// wholly off screen.
static void PutPixel(PreviewState *p, BYTE *bits, int stride, int x, int y, BYTE value)
{
    if (x >= 0 && y >= 0 && x < p->view.clientW && y < p->view.clientH)
        memset(bits + (size_t)y * stride + 3 * (size_t)x, value, 3);
}

// The marching outline just inside the rectangle's screen edges, and its
// eight handles.
static void ComposeOutline(PreviewState *p, BYTE *bits, int stride)
{
    if (!p->selection.active)
        return;
    int l, t, r, b;
    SelectionOnScreen(&p->selection, &p->view, &l, &t, &r, &b);
    // Turns the exclusive right and bottom edges into the last column and row inside.
    r--;
    b--;
    // The count runs on from the top edge into the right one, while the bottom and left edges are
    // drawn from the opposite corner with the same counts. At phase 0, counts 0 to 3 are black and
    // 4 to 7 white; a growing phase moves the dashes anticlockwise.
    int along = 0;
    for (int x = l; x <= r; x++, along++) {
        BYTE c = ((along + p->antsPhase) / DASH) & 1 ? 0xFF : 0x00;
        PutPixel(p, bits, stride, x, t, c);
        PutPixel(p, bits, stride, r - (x - l), b, c);
    }
    for (int y = t; y <= b; y++, along++) {
        BYTE c = ((along + p->antsPhase) / DASH) & 1 ? 0xFF : 0x00;
        PutPixel(p, bits, stride, r, y, c);
        PutPixel(p, bits, stride, l, b - (y - t), c);
    }
    // Handles centre on the true edges, so the 1 taken off above is added back: edges at 100 and
    // 200 give centres 100, 150 and 200.
    const int xs[3] = {l, (l + r + 1) / 2, r + 1}, ys[3] = {t, (t + b + 1) / 2, b + 1};
    const int half = HANDLE_SIZE / 2;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) {
            if (i == 1 && j == 1)
                continue;
            for (int dy = -half; dy <= half; dy++)
                for (int dx = -half; dx <= half; dx++) {
                    bool rim = abs(dx) == half || abs(dy) == half;
                    PutPixel(p, bits, stride, xs[i] + dx, ys[j] + dy, rim ? 0x00 : 0xFF);
                }
        }
}

static void Compose(PreviewState *p, BYTE *bits, int stride)
{
    memset(bits, GROUND, (size_t)stride * p->view.clientH);
    int w, h;
    ViewShownSize(&p->view, &w, &h);
    if (p->original) {
        if (p->view.zoom == VIEW_FIT)
            ComposeScreen(p, &p->inputFit, bits, stride);
        else
            ComposeZoomed(p, nullptr, 0, 0, bits, stride);
    } else {
        // The worker's Publish swaps the fit picture and the part under this lock, so the pointers
        // from Fit() and Part() hold only until Unlock. Publishing waits while this composes.
        p->renderer->Lock();
        const ScreenImage *fit = p->renderer->Fit();
        int px, py;
        const Image *part = p->renderer->Part(&px, &py);
        // The part may be empty or cover only some of the view; ShownRow fills the rest from the
        // input.
        if (p->view.zoom != VIEW_FIT)
            ComposeZoomed(p, part, px, py, bits, stride);
        else if (fit->bgr && fit->width == w && fit->height == h)
            ComposeScreen(p, fit, bits, stride);
        else
            ComposeScreen(p, &p->inputFit, bits, stride);   // until the first render
        p->renderer->Unlock();
    }
    ComposeOutline(p, bits, stride);
}

static void OnPaint(PreviewState *p)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(p->window, &ps);
    const int cw = p->view.clientW, ch = p->view.clientH;
    BITMAPINFO bi = TopDownBitmapInfo(cw, ch, 24);
    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    HDC memory = bitmap ? CreateCompatibleDC(dc) : NULL;
    if (memory) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // Rows of a 24-bit bitmap are padded to four bytes: 101 pixels take 303 bytes, rounded up
        // to 304.
        Compose(p, (BYTE *)bits, (cw * 3 + 3) & ~3);
        GdiFlush();
        BitBlt(dc, 0, 0, cw, ch, memory, 0, 0, SRCCOPY);
        // A bitmap can't be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    if (bitmap)
        DeleteObject(bitmap);
    EndPaint(p->window, &ps);
}

// ---- the mouse ----

static void OnLeftDown(PreviewState *p, int x, int y)
{
    SetFocus(p->window);
    // With the capture, moves and the button's release still arrive when the pointer leaves the
    // window.
    SetCapture(p->window);
    SelectionPress(&p->selection, &p->drag, &p->view, x, y);
}

static void OnMouseMove(PreviewState *p, int x, int y)
{
    if (p->panning) {
        // The image follows the pointer: moving 30 to the right from a scroll position of 200
        // gives 170.
        ViewScrollTo(&p->view, p->panScrollX - (x - p->panFrom.x), p->panScrollY - (y - p->panFrom.y));
        ViewChanged(p);
    } else if (SelectionMove(&p->selection, &p->drag, &p->view, x, y)) {
        InvalidateRect(p->window, NULL, FALSE);
        Notify(p, PVN_SELECTION);
    }
}

static void OnLeftUp(PreviewState *p, int x, int y)
{
    // Must come before ReleaseCapture, which sends WM_CAPTURECHANGED at once; OnCaptureChanged
    // then clears drag.pressed.
    bool changed = SelectionRelease(&p->selection, &p->drag, &p->view, x, y);
    if (GetCapture() == p->window)
        ReleaseCapture();
    if (changed) {
        InvalidateRect(p->window, NULL, FALSE);
        Notify(p, PVN_SELECTION);
    }
}

static void OnPanDown(PreviewState *p, int x, int y)
{
    if (!ViewCanPan(&p->view))
        return;
    SetCapture(p->window);
    p->panning = true;
    p->panFrom.x = x;
    p->panFrom.y = y;
    p->panScrollX = p->view.scrollX;
    p->panScrollY = p->view.scrollY;
}

static void OnPanUp(PreviewState *p)
{
    if (!p->panning)
        return;
    p->panning = false;
    if (GetCapture() == p->window)
        ReleaseCapture();
}

// Also runs when another window takes the capture. The button's release may then never arrive
// here, so both kinds of drag end now.
static void OnCaptureChanged(PreviewState *p)
{
    p->panning = false;
    p->drag.pressed = false;
}

bool PreviewWheel(HWND preview, WPARAM wParam, LPARAM lParam)
{
    PreviewState *p = StateOf(preview);
    // Wheel messages carry screen coordinates, signed because a monitor left of or above the main
    // one has negative ones. The parent can therefore pass on its own wheel message unchanged.
    POINT at = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    ScreenToClient(preview, &at);
    if (!p || at.x < 0 || at.y < 0 || at.x >= p->view.clientW || at.y >= p->view.clientH)
        return false;
    // Fine wheels send less than WHEEL_DELTA (120) at a time, so the remainder is kept: a total of
    // 300 makes two steps and leaves 60.
    p->wheel += (short)HIWORD(wParam);
    for (; p->wheel >= WHEEL_DELTA; p->wheel -= WHEEL_DELTA)
        ViewZoomAbout(&p->view, ViewStep(&p->view, +1), at.x, at.y);
    for (; p->wheel <= -WHEEL_DELTA; p->wheel += WHEEL_DELTA)
        ViewZoomAbout(&p->view, ViewStep(&p->view, -1), at.x, at.y);
    ViewChanged(p);
    return true;
}

static LPCWSTR CursorFor(PreviewState *p, int x, int y)
{
    if (p->panning)
        return (LPCWSTR)IDC_SIZEALL;
    switch (SelectionHandleAt(&p->selection, &p->view, x, y)) {
    case EDGE_LEFT | EDGE_TOP:
    case EDGE_RIGHT | EDGE_BOTTOM: return (LPCWSTR)IDC_SIZENWSE;
    case EDGE_RIGHT | EDGE_TOP:
    case EDGE_LEFT | EDGE_BOTTOM: return (LPCWSTR)IDC_SIZENESW;
    case EDGE_LEFT:
    case EDGE_RIGHT: return (LPCWSTR)IDC_SIZEWE;
    case EDGE_TOP:
    case EDGE_BOTTOM: return (LPCWSTR)IDC_SIZENS;
    default: return (LPCWSTR)IDC_CROSS;
    }
}

static LRESULT OnSetCursor(PreviewState *p, WPARAM wParam, LPARAM lParam)
{
    // The parent speaks first: it shows the wait cursor while OK runs.
    if (DefWindowProcW(p->window, WM_SETCURSOR, wParam, lParam))
        return TRUE;
    // Over the scroll bars and the border, the cursor that DefWindowProcW chose stays.
    if (LOWORD(lParam) != HTCLIENT)
        return FALSE;
    POINT at;
    GetCursorPos(&at);
    ScreenToClient(p->window, &at);
    SetCursor(LoadCursorW(NULL, CursorFor(p, at.x, at.y)));
    return TRUE;
}

// ---- scrolling ----

static int ScrollPosition(PreviewState *p, int bar, WPARAM wParam)
{
    SCROLLINFO si = {sizeof si, SIF_ALL};
    GetScrollInfo(p->window, bar, &si);
    int page = (int)si.nPage, pos = si.nPos;
    switch (LOWORD(wParam)) {
    case SB_LINELEFT: return pos - 16;
    case SB_LINERIGHT: return pos + 16;
    case SB_PAGELEFT: return pos - page;
    case SB_PAGERIGHT: return pos + page;
    case SB_THUMBTRACK:
    // nTrackPos has 32 bits, where the message itself carries only 16 of the position.
    case SB_THUMBPOSITION: return si.nTrackPos;
    case SB_LEFT: return 0;
    case SB_RIGHT: return si.nMax;
    default: return pos;
    }
}

static void OnScroll(PreviewState *p, int bar, WPARAM wParam)
{
    int pos = ScrollPosition(p, bar, wParam);
    if (bar == SB_HORZ)
        ViewScrollTo(&p->view, pos, p->view.scrollY);
    else
        ViewScrollTo(&p->view, p->view.scrollX, pos);
    // Windows doesn't move the thumb by itself; UpdateScrollBars, called from here, puts it at the
    // new position.
    ViewChanged(p);
}

// ---- life ----

static void OnTimer(PreviewState *p)
{
    if (!p->selection.active)
        return;
    // Wrapping after a full black and white period keeps the movement free of jumps.
    p->antsPhase = (p->antsPhase + 1) % (2 * DASH);
    InvalidateRect(p->window, NULL, FALSE);
}

static LRESULT OnCreate(HWND window, const CREATESTRUCTW *cs)
{
    PreviewState *p = (PreviewState *)cs->lpCreateParams;
    RECT client;
    GetClientRect(window, &client);
    ViewInit(&p->view, p->input->width, p->input->height, client.right, client.bottom);
    int w, h;
    ViewShownSize(&p->view, &w, &h);
    // On failure the state is not the window's yet: CreatePreview frees it.
    if (!MakeScreenImage(*p->input, w, h, &p->inputFit))
        return -1;
    // Stored only once the step that can fail is done. After a return of -1 the window's last
    // messages find no state and go to DefWindowProcW, so OnNcDestroy doesn't delete what
    // CreatePreview will.
    p->window = window;
    SetWindowLongPtrW(window, 0, (LONG_PTR)p);
    UpdateScrollBars(p);
    SetTimer(window, ANTS_TIMER, ANTS_MS, NULL);
    return 0;
}

static void OnNcDestroy(PreviewState *p)
{
    SetWindowLongPtrW(p->window, 0, 0);
    delete p;
}

static LRESULT CALLBACK PreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    PreviewState *p = StateOf(window);
    // Windows sends several messages, WM_NCCREATE among them, before WM_CREATE, when there is no
    // state yet.
    if (!p && message != WM_CREATE)
        return DefWindowProcW(window, message, wParam, lParam);
    // Signed, since a captured drag reports positions left of or above the client area as
    // negative. They mean something only for the mouse button and move messages.
    const int x = (short)LOWORD(lParam), y = (short)HIWORD(lParam);
    switch (message) {
    case WM_CREATE: return OnCreate(window, (const CREATESTRUCTW *)lParam);
    case WM_PAINT: OnPaint(p); return 0;
    // Claims the background as erased: OnPaint covers the whole client area, and erasing first
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: OnLeftDown(p, x, y); return 0;
    case WM_MOUSEMOVE: OnMouseMove(p, x, y); return 0;
    case WM_LBUTTONUP: OnLeftUp(p, x, y); return 0;
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN: OnPanDown(p, x, y); return 0;
    case WM_MBUTTONUP:
    case WM_RBUTTONUP: OnPanUp(p); return 0;
    case WM_CAPTURECHANGED: OnCaptureChanged(p); return 0;
    case WM_MOUSEWHEEL: PreviewWheel(window, wParam, lParam); return 0;
    case WM_SETCURSOR: return OnSetCursor(p, wParam, lParam);
    case WM_HSCROLL: OnScroll(p, SB_HORZ, wParam); return 0;
    case WM_VSCROLL: OnScroll(p, SB_VERT, wParam); return 0;
    case WM_TIMER: OnTimer(p); return 0;
    case WM_NCDESTROY: OnNcDestroy(p); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

void RegisterPreviewClass(HINSTANCE instance)
{
    WNDCLASSW wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = PreviewProc;
    // Room for the state pointer at offset 0, which StateOf reads.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = instance;
    wc.lpszClassName = kPreviewClass;
    RegisterClassW(&wc);
}

HWND CreatePreview(HWND parent, int id, int x, int y, int w, int h, const Image *input,
                   Renderer *renderer)
{
    // The parentheses matter: they zero the members that have no initial value of their own, such
    // as panning, wheel and antsPhase.
    PreviewState *p = new PreviewState();
    p->input = input;
    p->renderer = renderer;
    HWND window = CreateWindowExW(WS_EX_CLIENTEDGE, kPreviewClass, NULL,
                                  WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, x, y, w, h,
                                  parent, (HMENU)(INT_PTR)id, GetModuleHandleW(NULL), p);
    if (!window)
        delete p;
    return window;
}

// ---- what the window asks ----

const View *PreviewView(HWND preview)
{
    return &StateOf(preview)->view;
}

void PreviewSetZoom(HWND preview, int zoom)
{
    PreviewState *p = StateOf(preview);
    ViewZoomAbout(&p->view, zoom, p->view.clientW / 2, p->view.clientH / 2);
    ViewChanged(p);
}

void PreviewZoomStep(HWND preview, int direction)
{
    PreviewSetZoom(preview, ViewStep(PreviewView(preview), direction));
}

const Selection *PreviewSelection(HWND preview)
{
    return &StateOf(preview)->selection;
}

// Takes the rectangle unchecked and notifies the parent just as a drag does, so a parent that
// calls this while handling PVN_SELECTION is called again from within.
void PreviewSetSelection(HWND preview, const Selection *selection)
{
    PreviewState *p = StateOf(preview);
    p->selection = *selection;
    InvalidateRect(preview, NULL, FALSE);
    Notify(p, PVN_SELECTION);
}

// Changes only what Compose draws; the parent isn't notified.
void PreviewShowOriginal(HWND preview, bool original)
{
    PreviewState *p = StateOf(preview);
    if (p->original == original)
        return;
    p->original = original;
    InvalidateRect(preview, NULL, FALSE);
}

// Fills rect with left, top, right and bottom, and leaves it untouched when it returns false.
bool PreviewVisible(HWND preview, int *rect)
{
    const View *v = PreviewView(preview);
    if (v->zoom == VIEW_FIT)
        return false;
    ViewToImage(v, 0, 0, &rect[0], &rect[1]);
    ViewToImage(v, v->clientW - 1, v->clientH - 1, &rect[2], &rect[3]);
    // The client's corners can lie beyond a small image: a right edge of 199 on an image 100 wide
    // becomes 99. The result then names real pixels.
    rect[0] = std::max(0, rect[0]);
    rect[1] = std::max(0, rect[1]);
    rect[2] = std::min(v->imageW - 1, rect[2]);
    rect[3] = std::min(v->imageH - 1, rect[3]);
    return true;
}

void PreviewFitSize(HWND preview, int *w, int *h)
{
    // Works on a copy, so the size can be asked for at any zoom without disturbing the view.
    // Compose accepts a fit picture only at this size.
    View fit = *PreviewView(preview);
    fit.zoom = VIEW_FIT;
    ViewShownSize(&fit, w, h);
}
