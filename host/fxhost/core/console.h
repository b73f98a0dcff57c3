// Console output and the terminal; Ctrl+C itself is interrupt.h.
#pragma once

#include <windows.h>

// Formatted output; file names go out whole (UTF-8 to pipes and files,
// wide characters to a console).
void Out(const wchar_t *format, ...);
void Err(const wchar_t *format, ...);
// "engrave: " and the message, as one line on stderr.
void Fail(const wchar_t *format, ...);
// What a run tells besides its result ("wrote OUT", --verbose): on stdout,
// or on stderr once SendInfoToStderr has said so (OUT is standard output).
void Info(const wchar_t *format, ...);
void SendInfoToStderr(bool toStderr);
// The one progress line on stderr, redrawn in place over the last one; the
// lines above clear it before they print.
void ProgressLine(const wchar_t *format, ...);
void ClearProgressLine();
// Clears the bar for good; after Ctrl+C on a terminal, goes below the "^C"
// it echoed. The run's last line follows at the start of a line.
void EndProgressLines();

// True when stderr is a console that a person watches.
bool StderrIsTerminal();

// With --hold-in PHASE the host waits in that phase (read, write) until Ctrl+C,
// telling "holding in PHASE" on stdout first; for tests of the stop.
void HoldIn(const wchar_t *phase);
void SetHoldPhase(const wchar_t *phase);
