// The effect window's renders: the plug-in run on the full-resolution pixels,
// exactly as OK runs it, on a worker thread with its own effect records. The
// worker holds no full-size result: it renders what the preview shows.
//
//   Request   the newest parameters and rectangle. A render under way for
//             older ones is stopped through the progress callback, so changes
//             that come while one runs fold into a single render and the
//             window never waits behind renders nobody wants any more.
//   fit       at the fit zoom, the whole image in bands of rows that every
//             core takes in turn, each band one call on frames of its own,
//             reduced into its own rows of the fit picture, so that only the
//             picture stays
//   zoomed    at a whole factor, only the part on screen (with the pixel
//             around it that its edges need), in bands the same way, kept as
//             the part's image
//   Final     the OK run: Engrave() from IN to OUT, in bands as the command
//             line runs it, its progress read with Progress(); Cancel stops
//             it and nothing is written
//   results   the newest finished fit picture and part, read between Lock
//             and Unlock; RENDER_DONE tells the window, with the generation
#pragma once

#include "host/fxhost/window/display.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/run/bands.h"

enum {
    RENDER_DONE = WM_APP + 20,      // wParam generation
    RENDER_FINISHED,                // wParam an exit status, lParam 1 when stopped
};

struct RenderJob {
    char text[128];                 // the parameter text
    int left, top, right, bottom;   // the rectangle, inclusive
    int fitW, fitH;                 // the size of the fit picture, or 0
    bool hasVisible;                // at a whole factor: render the part on screen
    int visible[4];                 // the image pixels on screen, inclusive
    int holdAtRow;                  // the OK run waits here until stopped, or -1
};

struct RenderShared;

class Renderer {
public:
    Renderer();
    ~Renderer();
    // Starts the worker on the input, which stays until the renderer goes;
    // 1 on success.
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
    // Under the lock: the newest fit picture (of the size its job asked
    // for), the newest part with its top left pixel in the image, and the
    // generation shown last (0 before any).
    const ScreenImage *Fit() const;
    const Image *Part(int *x, int *y) const;
    LONG Shown() const;
    // Whether what the renderer holds already shows the job: the same text
    // and rectangle, and the fit picture or a part that covers its view.
    bool Holds(const RenderJob &job);
    // How long the last render took, in seconds.
    double LastSeconds() const;

    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;

private:
    std::unique_ptr<RenderShared> s;
};
