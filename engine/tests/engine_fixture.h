// Shared pieces of the engine tests: pixel buffers, checked frames, a recorder
// for the progress callback and for the frame library's calls, and an effect
// record set up over two frames.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "engine/engrave.h"
#include "tqvfrm40.h"

// A picture held apart from any frame, row by row without padding.
struct Pixels {
    int width = 0, height = 0, bytes = 0;
    std::vector<BYTE> data;

    Pixels() {}
    Pixels(int w, int h, int b) : width(w), height(h), bytes(b), data((size_t)w * h * b) {}
    BYTE *At(int x, int y) { return &data[((size_t)y * width + x) * bytes]; }
    const BYTE *At(int x, int y) const { return &data[((size_t)y * width + x) * bytes]; }
};

inline void StorePixels(CFrame *frame, const Pixels &pixels)
{
    for (int y = 0; y < pixels.height; ++y)
        memcpy(frame->Row(y), pixels.At(0, y), (size_t)pixels.width * pixels.bytes);
}

inline Pixels LoadPixels(CFrame *frame)
{
    Pixels pixels(frame->Width(), frame->Height(), frame->PixelSize());
    for (int y = 0; y < pixels.height; ++y)
        memcpy(pixels.At(0, y), frame->Row(y), (size_t)pixels.width * pixels.bytes);
    return pixels;
}

inline std::string PixelText(const BYTE *px, int bytes)
{
    std::string s = "(";
    char part[8];
    for (int i = 0; i < bytes; ++i) {
        snprintf(part, sizeof part, i ? ",%d" : "%d", px[i]);
        s += part;
    }
    return s + ")";
}

// Every call the frames answer and every progress report, in order.
enum { EV_PROGRESS = 100 };

struct Event {
    char who;           // 'S' source frame, 'D' destination frame, 'P' progress; 0 ends a table
    int what;           // a FrameTraceEvent, or EV_PROGRESS
    int x, y, mode, count;  // progress: done, total, flag in x, y, mode
};

struct Recorder {
    const CFrame *source = nullptr;
    std::vector<Event> events;
    std::vector<Event> progress;
    int stopAtCall = 0;   // the progress call (from 1) that asks to stop; 0 never
};

inline Recorder g_recorder;

inline int __cdecl RecordProgress(int done, int total, int flag)
{
    Event e = {'P', EV_PROGRESS, done, total, flag, 0};
    g_recorder.events.push_back(e);
    g_recorder.progress.push_back(e);
    return g_recorder.stopAtCall && (int)g_recorder.progress.size() == g_recorder.stopAtCall;
}

inline void RecordFrameCall(void *, const CFrame *frame, FrameTraceEvent event, int x, int y,
                            int mode, int count)
{
    Event e = {frame == g_recorder.source ? 'S' : 'D', (int)event, x, y, mode, count};
    g_recorder.events.push_back(e);
}

inline std::string EventText(const Event &e)
{
    char s[96];
    switch (e.what) {
    case EV_PROGRESS:
        snprintf(s, sizeof s, "progress(%d,%d,%d)", e.x, e.y, e.mode);
        break;
    case TRACE_BUILD_LINE:
        snprintf(s, sizeof s, "%c BuildLine(%d,%d,%d,%d)", e.who, e.x, e.y, e.mode, e.count);
        break;
    case TRACE_WINDOW_CREATE:
        snprintf(s, sizeof s, "%c Window(%d,%d,%d,%d)", e.who, e.x, e.y, e.mode, e.count);
        break;
    case TRACE_WINDOW_LINE:
        snprintf(s, sizeof s, "%c GetLine(k=%d,x=%d)", e.who, e.y, e.x);
        break;
    case TRACE_WINDOW_DESTROY:
        snprintf(s, sizeof s, "%c ~Window", e.who);
        break;
    default:
        snprintf(s, sizeof s, "%c event %d", e.who, e.what);
    }
    return s;
}

// The fields that tell two events apart: a window line is known by its index and
// column, a destroyed window by nothing more.
inline bool SameEvent(const Event &a, const Event &b)
{
    if (a.who != b.who || a.what != b.what)
        return false;
    switch (a.what) {
    case TRACE_WINDOW_LINE:
        return a.x == b.x && a.y == b.y;
    case TRACE_WINDOW_DESTROY:
        return true;
    case EV_PROGRESS:
        return a.x == b.x && a.y == b.y && a.mode == b.mode;
    default:
        return a.x == b.x && a.y == b.y && a.mode == b.mode && a.count == b.count;
    }
}

// Compares what was recorded with a {0}-terminated table; reports the first difference.
inline void ExpectEvents(const Event *expected, const std::vector<Event> &got, const char *what)
{
    size_t i = 0;
    for (; expected[i].who; ++i) {
        if (i >= got.size()) {
            ADD_FAILURE() << what << ": call " << i << " expected " << EventText(expected[i])
                          << ", got nothing more";
            return;
        }
        if (!SameEvent(expected[i], got[i])) {
            ADD_FAILURE() << what << ": call " << i << " expected " << EventText(expected[i])
                          << ", got " << EventText(got[i]);
            return;
        }
    }
    if (i < got.size())
        ADD_FAILURE() << what << ": " << got.size() - i << " calls too many, the first "
                      << EventText(got[i]);
}

// An effect record over a checked source and destination frame of one pixel type,
// the rectangle the whole frame, progress recorded.
struct Effect {
    FXEffectInfo info;
    EngraveParms parms;
    FXProgressRange range;
    CFrame *source;
    CFrame *dest;

    Effect(int pixelType, int width, int height)
    {
        memset(&info, 0, sizeof info);
        info.progress = RecordProgress;
        source = CFrame::Create(pixelType, width, height, FRAME_CHECKED);
        dest = CFrame::Create(pixelType, width, height, FRAME_CHECKED);
        info.source = source;
        info.destination = dest;
        info.pixelType = pixelType;
        SetRect(0, 0, width - 1, height - 1);
        parms.direction = IDC_DIR_UPPER_RIGHT;
        parms.depth = 11;
        info.parms = &parms;
        g_recorder = Recorder();
    }
    ~Effect()
    {
        CFrame::Destroy(source);
        CFrame::Destroy(dest);
        g_recorder = Recorder();
    }
    bool Ready() const { return source && dest; }

    void SetRect(int left, int top, int right, int bottom)
    {
        info.left = left;
        info.top = top;
        info.right = right;
        info.bottom = bottom;
    }
    void SetRange(int from, int to, int total)
    {
        range.from = from;
        range.to = to;
        range.total = total;
        info.progressRange = &range;
    }
    void Trace()
    {
        g_recorder.source = source;
        source->SetTrace(RecordFrameCall, nullptr);
        dest->SetTrace(RecordFrameCall, nullptr);
    }
    // Runs the pass with fresh records of the progress reports and frame calls.
    int Run()
    {
        g_recorder.events.clear();
        g_recorder.progress.clear();
        int result = EngravePass(&info, &parms);
        source->SetTrace(nullptr, nullptr);
        dest->SetTrace(nullptr, nullptr);
        return result;
    }
};
