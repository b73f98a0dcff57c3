// Drawing of the IconButton: background, face, label, frame and disabled look,
// and the module-wide pens and brushes in system colours that it shares.
#pragma once

#include <windows.h>

// Brushes and pens in system colours, made once when the module is loaded
// and shared by every button.
class ButtonGdiObjects {
public:
    ButtonGdiObjects();
    ~ButtonGdiObjects();
    void Build();
    void Release();

    HBRUSH faceBrush;
    HBRUSH highlightBrush;
    HBRUSH patternBrush;
    HPEN facePen;
    HPEN shadowPen;
    HPEN highlightPen;
    HPEN framePen;
};

extern ButtonGdiObjects buttonGdiObjects;

// WM_PAINT and WM_ERASEBKGND of the window procedure.
void PaintIconButtonWindow(HWND window);
void EraseIconButtonBackground(HWND window, HDC dc);

void PaintIconButton(HDC dc, HWND window, const RECT *rect, WORD check, int pressed);
void FillCtlColorBackground(HWND window, HDC dc, const RECT *rect, WORD ctlColorType);
HBRUSH GetCtlColorBrush(HWND window, HDC dc, WORD ctlColorType);
void DrawButtonFrame(HDC dc, const RECT *rect, int focus, int down);
void DrawCentredBitmap(HDC dc, int cx, int cy, HBITMAP bitmap);
void HatchDisabledFace(HDC dc, HWND window);
