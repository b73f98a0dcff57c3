// What a run reaches of whoever started it: the command line fills it with
// the console's bar and Ctrl+C, the effect window with its progress bar and
// Cancel. Progress and StopAsked may be called from the run's threads.
#pragma once

class RunFrontEnd {
public:
    virtual ~RunFrontEnd() {}
    // Rows done out of total: the call's own while one band runs, else the bands'.
    virtual void Progress(int done, int total) { (void)done, (void)total; }
    // True once the run is to stop; asked between bands and at every callback.
    virtual bool StopAsked() { return false; }
    // The run has reached a phase ("read"), for tests that hold it there.
    virtual void Reached(const wchar_t *phase) { (void)phase; }
    // A line the run tells besides its result, once, naming its file: what
    // IN carries that OUT will not (a profile its library rejected, or one
    // too large for a JPEG).
    virtual void Told(const wchar_t *line) { (void)line; }
    // Every progress callback as the plug-in made it, when the run traces them.
    virtual void Traced(int done, int total, int flag) { (void)done, (void)total, (void)flag; }
};
