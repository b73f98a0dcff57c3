// The quick stop after Ctrl+C. A run stops at its next check, but a codec call
// (a PNG's whole decode, a band's encode) cannot be stopped part-way: a run
// that has not ended 0.2 s after Ctrl+C is ended here, with its temporary
// files removed and its one stop line told, status 130. Output that nobody
// reads (a full pipe) holds the line, never the end: at most a second more.
#pragma once

#include <windows.h>

// Arms the quick stop for a run; 'tell' prints its stop line (through
// TellStop), given how many results were committed by then. From then on a
// Ctrl+C waits the grace on the handler's thread and ends the process.
void ArmQuickStop(void (*tell)(int committed));

// The run's stop line, told once: later calls, and the quick stop, say nothing more.
void TellStop(const wchar_t *format, ...);

// The grace a run has after Ctrl+C before the quick stop ends it: 0.2 s;
// tests take it away to see the stop meet a step in progress.
void SetQuickStopGrace(DWORD ms);

// A temporary file the quick stop removes; it must be open with FILE_SHARE_DELETE.
void RemoveAtStop(const wchar_t *path);
void ForgetAtStop(const wchar_t *path);

// Held around a step that must complete whole or not at all (a result's
// rename): the quick stop waits for it, and counts the commits.
class Unstoppable {
public:
    Unstoppable();
    ~Unstoppable();
    // The step completed: one more result stands.
    void Committed();

private:
    Unstoppable(const Unstoppable &) = delete;
    Unstoppable &operator=(const Unstoppable &) = delete;
};
