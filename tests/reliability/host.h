// A host for the reliability tests: Engrave.dll loaded by path with every
// entry, records filled with host data, small frames, a host window for the
// panel, and the process's resource figures.
#pragma once

#include <windows.h>
#include <string>

#include "base/records.h"
#include "tests/winlib/engrave_module.h"
#include "tests/winlib/winlib.h"
#include "tqvfrm40.h"

typedef EngraveModule Plugin;

// An effect record over two frames of a pixel type, the whole frame as its rectangle.
struct Effect {
    FXEffectInfo info;
    CFrame *source = NULL, *dest = NULL;
    int progressCalls = 0;

    Effect(int pixelType, int width, int height, unsigned seed);
    ~Effect();
};

// The host's window and a parameter record pointing at it.
struct PanelHost {
    HWND window = NULL;
    FXParmsInfo record;

    PanelHost();
    ~PanelHost();
    HWND Panel() const;
};

// Releases a text the plug-in returned, from its pointer alone, as a host does.
void FreeHostText(char *text);

// What the process holds now. Where Wine leaves a system query unanswered
// (GetProcessHandleCount, GetGuiResources, the private bytes of
// GetProcessMemoryInfo), the figure is counted another way.
struct Figures {
    DWORD handles;                     // kernel handles that GetHandleInformation knows
    DWORD gdiFree;                     // GDI objects that can still be made
    DWORD windows;                     // windows of this thread, counted by enumeration
    SIZE_T committedPrivate;           // committed private memory, from VirtualQuery
    SIZE_T heapBusy;                   // bytes in use in the process's heaps (global memory too)
    DWORD heapBlocks;
};
Figures TakeFigures();
std::string FiguresText(const Figures &f);
