// The parsed options as a run's settings, and the console as its front end.
#include "host/fxhost/cli/settings.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/interrupt.h"
#include "host/fxhost/core/progress.h"
#include "host/fxhost/core/stop.h"
#include "tqvfrm40.h"
#include "base/records.h"
#include <stdio.h>
#include <string.h>

// The parameter text in the system's ANSI code page, as a host keeps it.
static std::string AnsiText(const wchar_t *text)
{
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, NULL, 0, NULL, NULL);
    std::string ansi(bytes > 0 ? bytes : 1, '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_ACP, 0, text, -1, &ansi[0], bytes, NULL, NULL);
    ansi.resize(strlen(ansi.c_str()));
    return ansi;
}

RunSettings SettingsFrom(const Options &o)
{
    RunSettings s;
    // --params as given, or the two numbers of --direction and --depth (the
    // plug-in's defaults for the one not given), or none: the plug-in's own.
    if (o.params) {
        s.hasParms = true;
        s.parms = AnsiText(o.params);
    } else if (o.direction >= 0 || o.depth >= 0) {
        char text[32];
        snprintf(text, sizeof text, "%d %d",
                 o.direction >= 0 ? o.direction : ENGRAVE_DEFAULT_DIRECTION - IDC_DIR_UPPER_LEFT,
                 o.depth >= 0 ? o.depth : (int)ENGRAVE_DEFAULT_DEPTH);
        s.hasParms = true;
        s.parms = text;
    }
    s.mode = o.mode;
    s.rect = o.rect;
    memcpy(s.rectEdges, o.rectEdges, sizeof s.rectEdges);
    s.frameFlags = o.checked ? FRAME_CHECKED : 0;
    s.threads = o.threads;
    s.quality = o.quality;
    s.range = o.range;
    memcpy(s.rangeValues, o.rangeValues, sizeof s.rangeValues);
    s.trace = o.traceProgress;
    s.abortAtCall = o.abortAtCall;
    s.holdAtCall = o.holdAtCall;
    return s;
}

void ConsoleFrontEnd::Progress(int done, int total)
{
    if (bar_)
        DrawBar(done, total, &shown_);
}

bool ConsoleFrontEnd::StopAsked()
{
    return Interrupted();
}

void ConsoleFrontEnd::Reached(const wchar_t *phase)
{
    HoldIn(phase);
}

void ConsoleFrontEnd::Traced(int done, int total, int flag)
{
    Out(L"progress %d %d %d\n", done, total, flag);
}

void ConsoleFrontEnd::Told(const wchar_t *line)
{
    Fail(L"%ls", line);
}

void ConsoleFrontEnd::Clear()
{
    if (shown_ >= 0)
        ClearProgressLine();
    shown_ = -1;
}

void TellFailure(const RunReport &report)
{
    wchar_t message[1024];
    report.Message(message, 1024);
    if (report.status == EXIT_INTERRUPTED)
        TellStop(L"%ls", message);
    else
        Fail(L"%ls", message);
}
