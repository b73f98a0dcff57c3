// The parsed options as a run's settings, and the console as its front end.
#pragma once

#include "host/fxhost/cli/options.h"
#include "host/fxhost/run/bands.h"

// Everything of the options that decides how an image is engraved, written once.
RunSettings SettingsFrom(const Options &o);

// The console as a run's front end: its progress bar (when asked and stderr
// is a terminal), Ctrl+C as the stop, --hold-in's phases, --trace-progress,
// and what the run tells on a line of stderr.
class ConsoleFrontEnd : public RunFrontEnd {
public:
    explicit ConsoleFrontEnd(bool bar) : bar_(bar) {}
    void Progress(int done, int total) override;
    bool StopAsked() override;
    void Reached(const wchar_t *phase) override;
    void Traced(int done, int total, int flag) override;
    void Told(const wchar_t *line) override;
    // Takes the bar away once the run has ended.
    void Clear();

private:
    bool bar_;
    int shown_ = -1;
};

// A failed run's reason, under the name it concerns, on one line.
void TellFailure(const RunReport &report);
