// Module load and unload. The lead-byte ranges and the buttons' shared GDI
// objects are static objects, so they are built before this code runs at
// attach and released after it at detach.
#include "base/module.h"
#include "panel/panel.h"
#include "iconbutton/iconbutton.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        ModuleInstance = instance;
        // The panel's settings come with the class; loading never fails.
        RegisterFxDialogClass(ModuleInstance, NULL);
        break;
    case DLL_PROCESS_DETACH:
        UnregisterFxDialogClass(ModuleInstance);
        // A host that unloads us with a panel still open would leave the
        // button class pointing into freed code; nothing is done when
        // FXEndParms has removed it already.
        UnregisterIconButtonClass(ModuleInstance);
        break;
    case DLL_THREAD_ATTACH:
    case DLL_THREAD_DETACH:
        break;
    }
    return TRUE;
}
