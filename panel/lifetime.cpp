// The panel's life: FXBeginParms opens it as a child of the host's window,
// FXEndParms closes it. Also the "fxdialog" class, registered at load together
// with setting what the icon buttons paint with, and the template copy with the
// panel's font put in.
#include <string.h>
#include "panel/panel.h"
#include "base/module.h"
#include "iconbutton/iconbutton.h"
#include "iconbutton/ui_settings.h"
#include "resources/resource.h"
#include "support/blocks.h"

FXParmsInfo *currentParmsInfo;
HWND panelWindow;
int panelRegisteredDialogClass;

static const char FX_DIALOG_CLASS[] = "fxdialog";

enum {
    SYSTEM_DIALOG_ATOM = 0x8002,
    UNHANDLED_PANEL_MESSAGE = WM_USER,
    PANEL_EXTRA_STYLE = WS_SYSMENU | DS_CONTEXTHELP | DS_SETFONT,
    FACE_WORK_BYTES = 256,
    DBCS_FACE_POINTS = 9,
};

// MS Gothic in Shift-JIS: fullwidth M and S, a blank and four katakana.
static const char DBCS_FACE[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

// A copy of the system dialog class under the name "fxdialog". A failed
// registration leaves the settings as they are, so only the first call sets them.
int RegisterFxDialogClass(HINSTANCE instance, HFONT labelFont)
{
    WNDCLASSA wc;
    if (GetClassInfoA(NULL, MAKEINTRESOURCEA(SYSTEM_DIALOG_ATOM), &wc)) {
        wc.lpszClassName = FX_DIALOG_CLASS;
        wc.hInstance = instance;
        wc.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
        if (!RegisterClassA(&wc))
            return 0;
    }
    SetUiSettings(instance, labelFont, NULL, 0);
    return 1;
}

int UnregisterFxDialogClass(HINSTANCE instance)
{
    return UnregisterClassA(FX_DIALOG_CLASS, instance) ? 1 : 0;
}

HGLOBAL LoadPanelTemplate(int resourceId, const char *faceName, WORD pointSize)
{
    HRSRC found = FindResourceA(ModuleInstance, MAKEINTRESOURCEA(resourceId), (LPCSTR)RT_DIALOG);
    if (!found)
        return NULL;
    DWORD size = SizeofResource(ModuleInstance, found);
    HGLOBAL loaded = size ? LoadResource(ModuleInstance, found) : NULL;
    const void *resource = loaded ? LockResource(loaded) : NULL;
    if (!resource)
        return NULL;

    HGLOBAL copy = GlobalAlloc(GHND, size + PANEL_TEMPLATE_SPARE_BYTES);
    BYTE *t = copy ? static_cast<BYTE *>(GlobalLock(copy)) : NULL;
    if (!t) {
        if (copy)
            GlobalFree(copy);
        return NULL;
    }
    memcpy(t, resource, size);

    // Double-byte systems always get MS Gothic at 9 points.
    char face[FACE_WORK_BYTES];
    if (GetSystemMetrics(SM_DBCSENABLED)) {
        lstrcpynA(face, DBCS_FACE, sizeof face);
        pointSize = DBCS_FACE_POINTS;
    } else {
        lstrcpynA(face, faceName ? faceName : "", sizeof face);
    }
    SetTemplateFont(t, size, face, pointSize);

    DWORD style;
    memcpy(&style, t, sizeof style);
    style |= PANEL_EXTRA_STYLE;
    memcpy(t, &style, sizeof style);
    GlobalUnlock(copy);
    return copy;
}

int CreatePanel(FXParmsInfo *info)
{
    if (panelWindow) {
        SendMessageA(panelWindow, UNHANDLED_PANEL_MESSAGE, 0, 0);
        return 0;
    }
    if (!panelRegisteredDialogClass) {
        RegisterFxDialogClass(ModuleInstance, info->hostFont);
        panelRegisteredDialogClass = 1;
    }
    // The host's face field need not hold a terminator.
    char face[sizeof info->faceName + 1];
    memcpy(face, info->faceName, sizeof info->faceName);
    face[sizeof info->faceName] = '\0';

    HGLOBAL copy = LoadPanelTemplate(IDD_PANEL, face, info->pointSize);
    if (!copy)
        return 0;
    const DLGTEMPLATE *t = static_cast<const DLGTEMPLATE *>(GlobalLock(copy));
    panelWindow = t ? CreateDialogIndirectParamA(ModuleInstance, t, info->hostWindow, DlgProc, 0)
                    : NULL;
    if (panelWindow)
        SetWindowPos(panelWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    GlobalUnlock(copy);
    GlobalFree(copy);
    return panelWindow != NULL;
}

extern "C" int __cdecl FXBeginParms(FXParmsInfo *info, const char *text)
{
    if (!info)
        return 0;
    currentParmsInfo = info;
    // The panel edits the record from its first message on, so without a
    // parameter block there is no panel.
    info->parms = ParseEngraveParms(text, NULL);
    if (!info->parms)
        return 0;
    if (!RegisterIconButtonClass(ModuleInstance, 0))
        return 0;
    return CreatePanel(info) ? 1 : 0;
}

extern "C" int __cdecl FXEndParms(FXParmsInfo *info)
{
    if (panelWindow)
        DestroyWindow(panelWindow);
    panelWindow = NULL;
    if (panelRegisteredDialogClass)
        UnregisterFxDialogClass(ModuleInstance);
    if (info && info->parms) {
        BlockFree(info->parms);
        info->parms = NULL;
    }
    UnregisterIconButtonClass(ModuleInstance);
    return 1;
}
