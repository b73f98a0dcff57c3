// The client area of a window captured and written as a PNG.
#include "host/fxhost/window/screenshot.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/owners.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/files/files.h"
#include "host/fxhost/window/display.h"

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
static int CaptureClient(HWND from, Image *shot)
{
    RECT client;
    GetClientRect(from, &client);
    if (!ImageAllocate(shot, PT_RGB, client.right, client.bottom, false))
        return 0;
    WindowDc window(from);
    MemoryDc memory(window.dc);
    BITMAPINFO bi = TopDownBitmapInfo(client.right, client.bottom, 32);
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
int SaveScreenshot(HWND from, const wchar_t *path)
{
    Image shot;
    if (!CaptureClient(from, &shot))
        return 0;
    wchar_t why[256];
    if (!SaveImageFile(path, OUT_PNG, shot, why, 256)) {
        Fail(L"--screenshot: %ls", why);
        return 0;
    }
    return 1;
}
