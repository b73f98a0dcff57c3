// The effect window's renders: the plug-in run on the full image, exactly as
// OK runs it, on a worker thread with its own effect record and frames.
//
//   Request   the newest parameters and rectangle. A render under way for
//             older ones is stopped through the progress callback, so changes
//             that come while one runs fold into a single render and the
//             window never waits behind renders nobody wants any more.
//   visible   when a whole render has taken longer than VISIBLE_FIRST_MS, the
//             part of the rectangle on screen is rendered first and shown,
//             then the rest
//   Final     the OK run: Engrave() from IN to OUT, in bands as the command
//             line runs it, its progress read with Progress(); Cancel stops
//             it and nothing is written
//   results   the newest finished render's image (and its reduced picture
//             for the fit zoom), read between Lock and Unlock; RENDER_DONE
//             tells the window, with the render's generation
#pragma once

#include "host/fxhost/window/display.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/run/engrave.h"

enum {
    RENDER_DONE = WM_APP + 20,      // wParam generation, lParam 1 for the visible part only
    RENDER_FINISHED,                // wParam an exit status, lParam 1 when stopped
    VISIBLE_FIRST_MS = 100,
};

struct RenderJob {
    char text[128];                 // the parameter text
    int left, top, right, bottom;   // the rectangle, inclusive
    int fitW, fitH;                 // the size of the fit picture, or 0
    bool hasVisible;
    int visible[4];                 // the image pixels on screen, inclusive
    int holdAtRow;                  // the OK run waits here until stopped, or -1
};

struct RenderShared;

class Renderer {
public:
    Renderer();
    ~Renderer();
    // Starts the worker on a copy of the input's pixels; 1 on success.
    int Start(const Plugin *plugin, const Image *input, HWND notify);
    // Asks for a render; returns its generation.
    LONG Request(const RenderJob &job);
    // The OK run from the files' IN to their OUT, through a temporary file
    // beside it, with the settings but for the job's text and rectangle.
    void Final(const RenderJob &job, const RunSettings &settings, const RunJob &files);
    void StopFinal();
    // The OK run's progress in percent. The window reads it on its timer:
    // a message a step would queue ahead of the keys that stop the run.
    int Progress() const;

    void Lock();
    void Unlock();
    // Under the lock: the newest finished result, its picture for the fit
    // zoom (of the size its job asked for), and its generation (0 before any).
    const Image *Result() const;
    const ScreenImage *Fit() const;
    LONG Shown() const;
    // How long the last whole render took, in seconds.
    double LastSeconds() const;

    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;

private:
    std::unique_ptr<RenderShared> s;
};
