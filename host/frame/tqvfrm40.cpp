// TQVFRM40: frames, frame windows and the CMYK lightness, as the host's frame
// library offers them to effect plug-ins.
#include "tqvfrm40.h"

#include <new>
#include <stddef.h>
#include <string.h>

namespace {

SIZE_T SystemPageSize()
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwPageSize;
}

// Frames of several threads ask at once: the first call sets it, once.
SIZE_T PageSize()
{
    static const SIZE_T page = SystemPageSize();
    return page;
}

SIZE_T RoundToPages(SIZE_T bytes)
{
    SIZE_T page = PageSize();
    return (bytes + page - 1) / page * page;
}

// Frames stay well inside what a 32-bit process can address.
const long long kMaxFrameBytes = 0x40000000;

} // namespace

// ---- CFrame ----

int CFrame::PixelSizeOf(int pixelType)
{
    if (pixelType == 0 || pixelType == 1)
        return 1;
    if (pixelType == 2)
        return 2;
    if (pixelType == 3)
        return 3;
    if (pixelType >= 4 && pixelType <= 15)
        return 4;
    return 0;
}

CFrame::CFrame()
    : m_pixelSize(0), m_slow(0), m_fastWidth(0), m_pixelType(0), m_width(0), m_height(0), m_stride(0),
      m_flags(0), m_pixels(nullptr), m_firstRowEnd(nullptr), m_trace(nullptr),
      m_traceContext(nullptr)
{
    memset(&m_read, 0, sizeof m_read);
    memset(&m_write, 0, sizeof m_write);
}

CFrame::~CFrame()
{
    WriteBack();
    ReleaseStaging(m_read);
    ReleaseStaging(m_write);
    if (m_pixels)
        VirtualFree(m_pixels, 0, MEM_RELEASE);
}

CFrame *CFrame::Create(int pixelType, int width, int height, unsigned flags)
{
    int pixelSize = PixelSizeOf(pixelType);
    if (!pixelSize || width <= 0 || height <= 0)
        return nullptr;
    // Rows start on 4-byte boundaries, as the host's frames do.
    long long stride = ((long long)width * pixelSize + 3) & ~3LL;
    if (stride * height > kMaxFrameBytes)
        return nullptr;
    CFrame *frame = new (std::nothrow) CFrame;
    if (!frame)
        return nullptr;
    frame->m_pixels = (unsigned char *)VirtualAlloc(nullptr, (SIZE_T)(stride * height),
                                                    MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!frame->m_pixels) {
        delete frame;
        return nullptr;
    }
    frame->m_pixelType = pixelType;
    frame->m_pixelSize = pixelSize;
    frame->m_width = width;
    frame->m_height = height;
    frame->m_stride = (int)stride;
    frame->m_flags = flags;
    frame->m_slow = flags & FRAME_CHECKED;
    frame->m_fastWidth = frame->m_slow ? 0 : width;
    frame->m_firstRowEnd = frame->m_pixels + (SIZE_T)width * pixelSize;
    return frame;
}

void CFrame::Destroy(CFrame *frame)
{
    delete frame;
}

// The normal mode's whole work is a handful of unsigned compares and the
// address; checked and traced frames take the long way, and so does a
// refused place or mode (a refused count on a fast frame is answered at once).
// On x86 it is written out by hand: the compiler's version saves and restores
// three registers and stores the arguments back for the long way on every call,
// and every copied pixel of the Engrave pass makes one.
#if defined(__GNUC__) && defined(__i386__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
__attribute__((naked)) unsigned char *CFrame::BuildLine(int, int, int, int *)
{
    // thiscall: this in ecx, x, y, mode and count at 4 to 16(%esp), 16 bytes popped.
    // Every load counts here, so the line is reached from the end of its row:
    // row y's end less (width - x) pixels, and width - x is what *count becomes.
    // Once this is given up for the count pointer only refusals are left, and a
    // fast frame refuses without the long way.
    asm("movl 8(%%esp), %%eax\n\t"              // y
        "cmpl %c[height](%%ecx), %%eax\n\t"
        "jae 1f\n\t"                            // y off the frame (unsigned)
        "movl %c[fastWidth](%%ecx), %%edx\n\t"
        "subl 4(%%esp), %%edx\n\t"              // pixels from x to the row's end
        "jbe 1f\n\t"                            // x off the row (unsigned), or a slow frame
        "cmpl $1, 12(%%esp)\n\t"                // mode 0 or 1
        "ja 1f\n\t"
        "imull %c[stride](%%ecx), %%eax\n\t"
        "addl %c[firstRowEnd](%%ecx), %%eax\n\t"   // row y's end
        "movl %c[size](%%ecx), %%ecx\n\t"
        "imull %%edx, %%ecx\n\t"
        "subl %%ecx, %%eax\n\t"                 // the line
        "movl 16(%%esp), %%ecx\n\t"             // count
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "cmpl %%edx, (%%ecx)\n\t"               // *count up to the row's end, unsigned
        "ja 2f\n\t"
        "movl %%edx, (%%ecx)\n\t"
        "ret $16\n"
        "2:\txorl %%eax, %%eax\n\t"
        "ret $16\n"
        "1:\tjmp __ZN6CFrame15TracedBuildLineEiiiPi"   // arguments and ecx as they came
        :
        : [fastWidth] "i"(offsetof(CFrame, m_fastWidth)), [height] "i"(offsetof(CFrame, m_height)),
          [stride] "i"(offsetof(CFrame, m_stride)), [size] "i"(offsetof(CFrame, m_pixelSize)),
          [firstRowEnd] "i"(offsetof(CFrame, m_firstRowEnd)));
}
#pragma GCC diagnostic pop
#else
unsigned char *CFrame::BuildLine(int x, int y, int mode, int *count)
{
    if ((unsigned)x < m_fastWidth && (unsigned)y < (unsigned)m_height &&
        (unsigned)mode <= FRAME_WRITE && count && (unsigned)*count <= m_fastWidth - x) {
        *count = m_fastWidth - x;
        return m_pixels + (SIZE_T)y * m_stride + (SIZE_T)x * m_pixelSize;
    }
    return TracedBuildLine(x, y, mode, count);
}
#endif

__attribute__((noinline)) unsigned char *CFrame::TracedBuildLine(int x, int y, int mode,
                                                                  int *count)
{
    Trace(TRACE_BUILD_LINE, x, y, mode, count ? *count : -1);
    if (!count || (mode != FRAME_READ && mode != FRAME_WRITE) || x < 0 || x >= m_width ||
        y < 0 || y >= m_height || *count < 0 || *count > m_width - x)
        return nullptr;
    if (!Checked()) {
        *count = m_width - x;
        return m_pixels + (SIZE_T)y * m_stride + (SIZE_T)x * m_pixelSize;
    }
    // A checked line holds exactly what was asked for.
    return CheckedLine(x, y, mode, *count);
}

unsigned char *CFrame::CheckedLine(int x, int y, int mode, int pixels)
{
    const unsigned char *from = m_pixels + (SIZE_T)y * m_stride + (SIZE_T)x * m_pixelSize;
    SIZE_T bytes = (SIZE_T)pixels * m_pixelSize;
    if (mode == FRAME_READ)
        return Stage(m_read, from, bytes, PAGE_READONLY);
    WriteBack();
    unsigned char *line = Stage(m_write, from, bytes, PAGE_READWRITE);
    if (line) {
        m_write.x = x;
        m_write.y = y;
        m_write.pixels = pixels;
        m_write.pending = true;
    }
    return line;
}

// Copies bytes to the end of the staging region, right before its no-access
// page, and shuts whatever was handed out from it before.
unsigned char *CFrame::Stage(Staging &staging, const unsigned char *pixels, SIZE_T bytes,
                             DWORD protect)
{
    SIZE_T need = RoundToPages(bytes);
    DWORD old;
    if (!staging.base || (SIZE_T)(staging.guard - staging.base) < need) {
        ReleaseStaging(staging);
        SIZE_T size = need + PageSize();
        staging.base = (unsigned char *)VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT,
                                                     PAGE_NOACCESS);
        if (!staging.base)
            return nullptr;
        staging.guard = staging.base + need;
        staging.open = staging.guard;
    } else if (staging.open < staging.guard) {
        VirtualProtect(staging.open, staging.guard - staging.open, PAGE_NOACCESS, &old);
    }
    staging.open = staging.guard - need;
    staging.line = staging.guard - bytes;
    if (need) {
        VirtualProtect(staging.open, need, PAGE_READWRITE, &old);
        memcpy(staging.line, pixels, bytes);
        if (protect != PAGE_READWRITE)
            VirtualProtect(staging.open, need, protect, &old);
    }
    return staging.line;
}

void CFrame::WriteBack()
{
    if (!m_write.pending)
        return;
    m_write.pending = false;
    memcpy(m_pixels + (SIZE_T)m_write.y * m_stride + (SIZE_T)m_write.x * m_pixelSize,
           m_write.line, (SIZE_T)m_write.pixels * m_pixelSize);
    DWORD old;
    if (m_write.open < m_write.guard)
        VirtualProtect(m_write.open, m_write.guard - m_write.open, PAGE_NOACCESS, &old);
    m_write.open = m_write.guard;
}

void CFrame::ReleaseStaging(Staging &staging)
{
    if (staging.base)
        VirtualFree(staging.base, 0, MEM_RELEASE);
    memset(&staging, 0, sizeof staging);
}

void CFrame::Flush()
{
    WriteBack();
}

unsigned char *CFrame::Row(int y)
{
    WriteBack();
    if (y < 0 || y >= m_height)
        return nullptr;
    return m_pixels + (SIZE_T)y * m_stride;
}

void CFrame::SetTrace(FrameTraceProc proc, void *context)
{
    m_trace = proc;
    m_traceContext = context;
    m_slow = (m_flags & FRAME_CHECKED) | (proc ? 2u : 0u);
    m_fastWidth = m_slow ? 0 : m_width;
}

void CFrame::Trace(FrameTraceEvent event, int x, int y, int mode, int count) const
{
    if (m_trace)
        m_trace(m_traceContext, this, event, x, y, mode, count);
}

// ---- CFrameWindow ----

CFrameWindow::CFrameWindow()
    : m_pfnGetLine(&CFrameWindow::GetLineNone), m_frame(nullptr), m_lines(0), m_pixels(0),
      m_direct(nullptr), m_stride(0), m_region(nullptr), m_slot(0), m_first(0)
{
    SetRectEmpty(&m_rect);
}

CFrameWindow::~CFrameWindow()
{
    if (m_frame)
        m_frame->Trace(TRACE_WINDOW_DESTROY, 0, 0, 0, 0);
    Release();
}

void CFrameWindow::Release()
{
    if (m_region)
        VirtualFree(m_region, 0, MEM_RELEASE);
    m_region = nullptr;
    m_direct = nullptr;
    m_lines = m_pixels = 0;
    m_pfnGetLine = &CFrameWindow::GetLineNone;
}

int CFrameWindow::Create(CFrame *frame, const tagRECT *rect, bool, bool, OFF_FRAME_MODE offMode,
                         bool, int, bool, bool, CSnapshot_object *)
{
    Release();
    m_frame = frame;
    if (!frame || !rect)
        return 0;
    frame->Trace(TRACE_WINDOW_CREATE, rect->left, rect->top, rect->right, rect->bottom);
    long long pixels = (long long)rect->right - rect->left + 1;
    long long lines = (long long)rect->bottom - rect->top + 1;
    if (pixels <= 0 || lines <= 0 || pixels * lines * frame->m_pixelSize > kMaxFrameBytes)
        return 0;
    bool inside = rect->left >= 0 && rect->top >= 0 && rect->right < frame->m_width &&
                  rect->bottom < frame->m_height;
    if (!inside && offMode != OFF_FRAME_CLAMP)
        return 0;
    m_rect = *rect;
    m_pixels = (int)pixels;
    m_lines = (int)lines;
    if (inside && !frame->Checked()) {
        m_stride = frame->m_stride;
        m_direct = frame->m_pixels + (SIZE_T)rect->top * m_stride +
                   (SIZE_T)rect->left * frame->m_pixelSize;
        m_pfnGetLine = &CFrameWindow::GetLineDirect;
        return 1;
    }
    if (!MakeCopies(offMode)) {
        Release();
        return 0;
    }
    m_pfnGetLine = &CFrameWindow::GetLineCopied;
    return 1;
}

// One read-only copy of every window line, each ending at a no-access page;
// off-frame pixels repeat the nearest pixel of the frame.
int CFrameWindow::MakeCopies(OFF_FRAME_MODE)
{
    const int size = m_frame->m_pixelSize;
    SIZE_T bytes = (SIZE_T)m_pixels * size;
    SIZE_T data = RoundToPages(bytes);
    m_slot = data + PageSize();
    m_first = data - bytes;
    m_region = (unsigned char *)VirtualAlloc(nullptr, m_slot * m_lines, MEM_RESERVE | MEM_COMMIT,
                                             PAGE_READWRITE);
    if (!m_region)
        return 0;
    for (int k = 0; k < m_lines; ++k) {
        int y = m_rect.top + k;
        y = y < 0 ? 0 : y >= m_frame->m_height ? m_frame->m_height - 1 : y;
        const unsigned char *row = m_frame->m_pixels + (SIZE_T)y * m_frame->m_stride;
        unsigned char *line = m_region + k * m_slot + m_first;
        int from = m_rect.left < 0 ? 0 : m_rect.left;
        int to = m_rect.right >= m_frame->m_width ? m_frame->m_width - 1 : m_rect.right;
        for (int i = 0; i < m_pixels; ++i) {
            int x = m_rect.left + i;
            x = x < from ? from : x > to ? to : x;
            memcpy(line + (SIZE_T)i * size, row + (SIZE_T)x * size, size);
        }
        DWORD old;
        if (data)
            VirtualProtect(m_region + k * m_slot, data, PAGE_READONLY, &old);
        VirtualProtect(m_region + k * m_slot + data, PageSize(), PAGE_NOACCESS, &old);
    }
    return 1;
}

int CFrameWindow::GetLineNone(unsigned char **line, int x, int k)
{
    if (m_frame)
        m_frame->Trace(TRACE_WINDOW_LINE, x, k, 0, 0);
    if (line)
        *line = nullptr;
    return 0;
}

// Traces a line call and says whether it asks for a line of the window;
// stores null in *line when the line or column lies outside it.
bool CFrameWindow::LineAsked(unsigned char **line, int x, int k)
{
    m_frame->Trace(TRACE_WINDOW_LINE, x, k, 0, 0);
    if (!line)
        return false;
    if (k < 0 || k >= m_lines || x < 0 || x >= m_pixels) {
        *line = nullptr;
        return false;
    }
    return true;
}

int CFrameWindow::GetLineDirect(unsigned char **line, int x, int k)
{
    if (!LineAsked(line, x, k))
        return 0;
    *line = m_direct + (SIZE_T)k * m_stride + (SIZE_T)x * m_frame->m_pixelSize;
    return 1;
}

int CFrameWindow::GetLineCopied(unsigned char **line, int x, int k)
{
    if (!LineAsked(line, x, k))
        return 0;
    *line = m_region + (SIZE_T)k * m_slot + m_first + (SIZE_T)x * m_frame->m_pixelSize;
    return 1;
}

// ---- CMYK lightness ----

// Each ink takes away from its RGB channel and K from all three:
// channel = (255 - ink) * (255 - K) / 255. The lightness is then the RGB one,
// (largest + smallest) / 2, so C, M and Y weigh alike and K scales everything.
unsigned char CMYKtoL(const _cmyk *pixel)
{
    unsigned c = pixel->c, m = pixel->m, y = pixel->y;
    unsigned lo = c < m ? c : m, hi = c < m ? m : c;
    lo = lo < y ? lo : y;
    hi = hi < y ? y : hi;
    unsigned keep = 255 - pixel->k;
    // n / 255 is (n * 0x8081) >> 23 for every n up to 255 * 255.
    unsigned brightest = (255 - lo) * keep * 0x8081 >> 23;     // the channel of the least ink
    unsigned darkest = (255 - hi) * keep * 0x8081 >> 23;       // the channel of the most ink
    return (unsigned char)((brightest + darkest) >> 1);
}

bool FrameProbeFaults(const void *p, bool write)
{
    MEMORY_BASIC_INFORMATION mbi;
    if (!VirtualQuery(p, &mbi, sizeof mbi) || mbi.State != MEM_COMMIT)
        return true;
    DWORD protect = mbi.Protect & 0xFF;
    if ((mbi.Protect & PAGE_GUARD) || protect == PAGE_NOACCESS)
        return true;
    if (write)
        return protect == PAGE_READONLY || protect == PAGE_EXECUTE_READ;
    return false;
}
