// TQVFRM40: the host's frame library, as the Engrave engine and the reference host use it.
//
// A CFrame holds one image of a pixel type (1, 3 or 4 bytes a pixel for grey, RGB
// and CMYK) in rows with a stride. Pixels are reached through BuildLine, which hands
// out a pointer to contiguous pixels of one row, and through a CFrameWindow, which
// hands out the lines of a rectangle of rows.
//
// In checked mode (FRAME_CHECKED) nothing handed out points into the frame's own
// storage: every line is a copy that ends exactly at a no-access page, so touching
// one byte past what was asked for faults at once. Lines asked for writing are
// copied back into the frame at the next BuildLine for writing, at Flush,
// whenever the host reaches the rows directly and when the frame is destroyed;
// after that the old line is no longer accessible.
#pragma once

#include <windows.h>

#ifdef TQVFRM40_BUILD
#define TQVFRM_API __declspec(dllexport)
#else
#define TQVFRM_API __declspec(dllimport)
#endif

struct _cmyk {
    unsigned char c, m, y, k;
};

// What a frame window does with the part of its rectangle that lies off the frame.
enum OFF_FRAME_MODE {
    OFF_FRAME_REFUSE = 0,   // the rectangle must lie inside the frame
    OFF_FRAME_CLAMP  = 1,   // off-frame pixels repeat the nearest edge pixel
};

class CSnapshot_object;
class CFrame;

// BuildLine modes.
enum { FRAME_READ = 0, FRAME_WRITE = 1 };

// Creation flags.
enum { FRAME_CHECKED = 0x0001 };

// What a trace hook is told about, one call per request a frame answers.
enum FrameTraceEvent {
    TRACE_BUILD_LINE,      // x, y, mode, count as asked
    TRACE_WINDOW_CREATE,   // x = left, y = top, mode = right, count = bottom
    TRACE_WINDOW_LINE,     // y = line index k, x = column
    TRACE_WINDOW_DESTROY,
};
typedef void (*FrameTraceProc)(void *context, const CFrame *frame, FrameTraceEvent event,
                               int x, int y, int mode, int count);

class TQVFRM_API CFrame {
public:
    // A new frame of the pixel type and size, its pixels zero; null when the type is
    // unknown, a size is not positive or no memory can be had.
    static CFrame *Create(int pixelType, int width, int height, unsigned flags = 0);
    static void Destroy(CFrame *frame);

    // Bytes a pixel of the given type takes: 1 for types 0 and 1, 2 for type 2,
    // 3 for RGB, 4 for CMYK and for any other type from 5 to 15; 0 when unknown.
    static int PixelSizeOf(int pixelType);

    // A pointer to the pixels of row y from column x on, readable (mode 0) or
    // writable (mode 1) for *count pixels; *count becomes the number of pixels
    // the line holds: to the row's end, or in checked mode exactly those asked for. Null when (x, y) lies off the frame, the count is
    // negative or runs past the row's end, the mode is neither 0 nor 1, count is
    // null, or (checked mode) no memory can be had. In checked mode a line for
    // reading is read-only and stays valid until the next line for reading; a
    // line for writing stays valid until it is written back.
    unsigned char *BuildLine(int x, int y, int mode, int *count);

    // Writes back a line handed out for writing in checked mode; nothing otherwise.
    void Flush();

    int PixelType() const { return m_pixelType; }
    int PixelSize() const { return m_pixelSize; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Stride() const { return m_stride; }
    bool Checked() const { return (m_flags & FRAME_CHECKED) != 0; }

    // The host's direct view of row y, null when off the frame (writes back a
    // pending checked line first).
    unsigned char *Row(int y);

    void SetTrace(FrameTraceProc proc, void *context);

    // Public so that callers read it without a call: the distance in bytes
    // between neighbouring pixels of a line.
    int m_pixelSize;

private:
    friend class CFrameWindow;
    CFrame();
    ~CFrame();
    unsigned char *TracedBuildLine(int x, int y, int mode, int *count);
    unsigned char *CheckedLine(int x, int y, int mode, int pixels);
    void Trace(FrameTraceEvent event, int x, int y, int mode, int count) const;

    // Checked mode: a region whose last page is no-access; lines are placed so
    // that they end where that page begins.
    struct Staging {
        unsigned char *base;     // VirtualAlloc region, null until first used
        unsigned char *guard;    // the no-access page at its end
        unsigned char *open;     // first page before guard that is accessible now
        unsigned char *line;     // what was last handed out
        int x, y, pixels;        // where a pending write goes back to
        bool pending;
    };
    unsigned char *Stage(Staging &staging, const unsigned char *pixels, SIZE_T bytes,
                         DWORD protect);
    void WriteBack();
    static void ReleaseStaging(Staging &staging);

    unsigned m_slow;             // nonzero: checked or traced, BuildLine takes the long way
    unsigned m_fastWidth;        // the width, or 0 when m_slow sends every request the long way
    int m_pixelType;
    int m_width;
    int m_height;
    int m_stride;
    unsigned m_flags;
    unsigned char *m_pixels;
    unsigned char *m_firstRowEnd;   // just past the last pixel of row 0
    FrameTraceProc m_trace;
    void *m_traceContext;
    Staging m_read;              // lines for reading
    Staging m_write;             // lines for writing, copied back later
};

class TQVFRM_API CFrameWindow {
public:
    CFrameWindow();
    ~CFrameWindow();

    // Covers the rectangle (edges inclusive) of the frame, for reading. Only
    // frame, rect and offMode change what this stand-in does; the other arguments
    // are accepted as the host passes them. Lines point straight into the frame
    // when it is not checked and the rectangle lies inside it; otherwise each
    // line is a read-only copy that ends at a no-access page. Returns 1, or 0
    // when the rectangle is empty, lies partly off the frame with
    // OFF_FRAME_REFUSE, or no memory can be had. A window is created again by
    // another Create; it must be destroyed before its frame.
    int Create(CFrame *frame, const tagRECT *rect, bool readOnly, bool writeBack,
               OFF_FRAME_MODE offMode, bool snapshot, int border, bool tiled,
               bool direct, CSnapshot_object *snapshotObject);

    // The line accessor, set up by Create: stores in *line the address of window
    // line k at column x of the window and returns 1, or stores null and returns 0
    // (no such line or column, or no window). Lines stay valid until the window
    // is destroyed or created again.
    int (CFrameWindow::*m_pfnGetLine)(unsigned char **line, int x, int k);

private:
    int GetLineNone(unsigned char **line, int x, int k);
    int GetLineDirect(unsigned char **line, int x, int k);
    int GetLineCopied(unsigned char **line, int x, int k);
    bool LineAsked(unsigned char **line, int x, int k);
    int MakeCopies(OFF_FRAME_MODE offMode);
    void Release();

    CFrame *m_frame;             // set by Create, even when it fails, for the trace
    RECT m_rect;
    int m_lines;
    int m_pixels;
    unsigned char *m_direct;     // direct windows: line 0 at the window's left column
    int m_stride;                // direct windows: bytes from one line to the next
    unsigned char *m_region;     // copied windows: one VirtualAlloc region for all lines
    SIZE_T m_slot;               // copied windows: bytes a line and its guard page take
    SIZE_T m_first;              // copied windows: offset of a line's first pixel in its slot
};

// The lightness, 0 (black) to 255 (white), of one CMYK pixel, on the scale of
// the (largest + smallest) / 2 lightness of RGB.
TQVFRM_API unsigned char CMYKtoL(const _cmyk *pixel);

// For tests: whether reading the byte at p (or, when write is true, writing it)
// would fault, as the protection of its page says.
TQVFRM_API bool FrameProbeFaults(const void *p, bool write);
