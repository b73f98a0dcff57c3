// Ctrl+C: the console's handler and what it has seen. Below the console and
// the quick stop, which both ask it.
#pragma once

#include <windows.h>

// Installs the Ctrl+C handler; Interrupted() turns true once it has fired.
void InstallInterruptHandler();
bool Interrupted();
// What the first Ctrl+C does besides, on the handler's own thread: the quick
// stop sets it when it is armed.
void SetInterruptAction(void (*action)());
// The handler as the console calls it: Ctrl+C and Ctrl+Break are taken (TRUE),
// other events left to the next handler.
BOOL WINAPI OnConsoleControl(DWORD event);
