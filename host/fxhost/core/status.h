// Exit statuses and the reasons that go with a failure.
#pragma once

#include <windows.h>

enum {
    EXIT_OK          = 0,
    EXIT_REFUSED     = 1,     // the plug-in refused or failed a run
    EXIT_USAGE       = 2,     // bad arguments, unreadable or unwritable files
    EXIT_INTERRUPTED = 130,   // Ctrl+C, or the host's own stop request
};

// Formats what went wrong into a buffer of the given length, always terminated.
void SetWhy(wchar_t *why, int length, const wchar_t *format, ...);
// The system's text for an error code, without the trailing line break or
// full stop, starting in lower case.
void SystemMessage(DWORD code, wchar_t *text, int length);
