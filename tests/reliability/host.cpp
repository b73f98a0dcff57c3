// The reliability tests' host.
#include "host.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

// The progress callback has no context; the effect being run counts its calls.
static Effect *running;

static int __cdecl CountProgress(int, int, int)
{
    if (running)
        running->progressCalls++;
    return 0;
}

Effect::Effect(int pixelType, int width, int height, unsigned seed)
{
    // The fill comes before the assignments, so a field not set below holds 0xA5 bytes and cannot
    // pass for a zero or a null.
    memset(&info, 0xA5, sizeof info);
    info.progress = CountProgress;
    info.progressRange = NULL;
    info.parms = NULL;
    source = CFrame::Create(pixelType, width, height);
    dest = CFrame::Create(pixelType, width, height);
    info.source = source;
    info.destination = dest;
    info.pixelType = pixelType;
    info.left = 0;
    info.top = 0;
    info.right = width - 1;
    info.bottom = height - 1;
    // The effect made last gets the counts, whichever record is being run, so a test that reads
    // progressCalls has to construct that effect last.
    running = this;
    if (!source)
        return;
    unsigned v = seed;
    for (int y = 0; y < height; y++) {
        BYTE *row = source->Row(y);
        for (int i = 0; i < width * source->PixelSize(); i++) {
            // A linear congruential step modulo 2^32, so equal seeds give equal pictures. The byte
            // comes from bits 16 to 23, as the lowest bits repeat after short periods: seed 1
            // steps to 1103527590, whose byte is 198.
            v = v * 1103515245u + 12345u;
            row[i] = (BYTE)(v >> 16);
        }
    }
}

Effect::~Effect()
{
    CFrame::Destroy(source);
    CFrame::Destroy(dest);
    // Destroying an older effect must not stop the counting for a newer one.
    if (running == this)
        running = NULL;
}

static const char kHostClass[] = "reliability-host";

PanelHost::PanelHost()
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = kHostClass;
    // For a second host in the same process this call fails, and the window is made from the class
    // already registered.
    RegisterClassA(&wc);
    window = CreateWindowExA(WS_EX_CONTROLPARENT, kHostClass, "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             50, 50, 400, 320, NULL, NULL, wc.hInstance, NULL);
    memset(&record, 0x5A, sizeof record);
    record.hostWindow = window;
    record.parms = NULL;
    record.hostFont = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    memset(record.faceName, 0, sizeof record.faceName);
    strcpy(record.faceName, "Tahoma");
    record.pointSize = 8;
}

PanelHost::~PanelHost()
{
    DestroyWindow(window);
    PumpPending();
}

HWND PanelHost::Panel() const
{
    return FindWindowExA(window, NULL, "#32770", NULL);
}

void FreeHostText(char *text)
{
    // The text is the address of a global block, so its handle is found from the pointer; the lock
    // is dropped before the block is freed.
    HGLOBAL handle = GlobalHandle(text);
    GlobalUnlock(handle);
    GlobalFree(handle);
}

static BOOL CALLBACK CountChild(HWND, LPARAM count)
{
    ++*(DWORD *)count;
    return TRUE;
}

static BOOL CALLBACK CountTopLevel(HWND window, LPARAM count)
{
    ++*(DWORD *)count;
    EnumChildWindows(window, CountChild, count);
    return TRUE;
}

// Brushes are made until the system refuses one; then all are deleted again.
static DWORD CountFreeGdiSlots()
{
    // Static, as 70000 handles are a lot for a stack. The size is above the 65536 GDI handles of a
    // session, so the refusal ends the loop and not the array.
    static HBRUSH made[70000];
    DWORD count = 0;
    while (count < sizeof made / sizeof made[0] && (made[count] = CreateSolidBrush(RGB(1, 2, 3))))
        count++;
    for (DWORD i = 0; i < count; i++)
        DeleteObject(made[i]);
    return count;
}

Figures TakeFigures()
{
    Figures f = {};
    // Kernel handle values are multiples of 4, so only those are tried; a value not in use adds 0.
    for (ULONG_PTR h = 4; h < 0x10000; h += 4) {
        DWORD flags;
        f.handles += GetHandleInformation((HANDLE)h, &flags) ? 1 : 0;
    }
    f.gdiFree = CountFreeGdiSlots();
    EnumThreadWindows(GetCurrentThreadId(), CountTopLevel, (LPARAM)&f.windows);
    MEMORY_BASIC_INFORMATION mbi;
    for (BYTE *p = NULL; VirtualQuery(p, &mbi, sizeof mbi); p = (BYTE *)mbi.BaseAddress + mbi.RegionSize) {
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE)
            f.committedPrivate += mbi.RegionSize;
        // At the top of a 32-bit address space the region's end wraps round to a low address;
        // without this check the walk would start over and never end.
        if ((BYTE *)mbi.BaseAddress + mbi.RegionSize < p)
            break;
    }
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < count && i < 64; i++) {
        PROCESS_HEAP_ENTRY entry = {};
        // The lock keeps other threads from changing the heap during the walk, and the zeroed
        // entry makes HeapWalk start at the first block.
        HeapLock(heaps[i]);
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                f.heapBusy += entry.cbData;
                f.heapBlocks++;
            }
        HeapUnlock(heaps[i]);
    }
    return f;
}

std::string FiguresText(const Figures &f)
{
    char text[256];
    snprintf(text, sizeof text,
             "handles %lu, free GDI slots %lu, windows %lu, committed private %.2f MiB, "
             "heap in use %.2f MiB in %lu blocks",
             (unsigned long)f.handles, (unsigned long)f.gdiFree, (unsigned long)f.windows,
             f.committedPrivate / 1048576.0, f.heapBusy / 1048576.0,
             (unsigned long)f.heapBlocks);
    return text;
}
