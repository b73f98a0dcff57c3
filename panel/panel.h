// The parameter panel: its life between FXBeginParms and FXEndParms, the
// dialog template with the host's font put in, and the dialog procedure.
#pragma once

#include <windows.h>
#include "base/records.h"

extern FXParmsInfo *currentParmsInfo;
extern HWND panelWindow;
extern int panelRegisteredDialogClass;

// Registers "fxdialog" and sets the buttons' UiSettings with the label font.
int RegisterFxDialogClass(HINSTANCE instance, HFONT labelFont);
int UnregisterFxDialogClass(HINSTANCE instance);
int CreatePanel(FXParmsInfo *info);

// The template copy is the resource's size plus this many zero bytes, which
// take a face name longer than the placeholder.
enum { PANEL_TEMPLATE_SPARE_BYTES = 64 };
HGLOBAL LoadPanelTemplate(int resourceId, const char *faceName, WORD pointSize);
// Patches a copy of resourceSize + PANEL_TEMPLATE_SPARE_BYTES bytes in place; a
// face that does not fit is cut, and nothing is written past the copy.
void SetTemplateFont(BYTE *dialogTemplate, DWORD resourceSize, const char *face, WORD pointSize);

// The dialog procedure and its helpers.
extern "C" INT_PTR CALLBACK DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int SetUpSlider(HWND dialog, int id, int position, int minimum, int maximum);
int GetSliderPosition(HWND dialog, int id);
void ForwardSliderScroll(HWND slider, int scrollCode);
int ShowHelpBox(HWND dialog, int id);

extern "C" {
int __cdecl FXBeginParms(FXParmsInfo *info, const char *text);
int __cdecl FXEndParms(FXParmsInfo *info);
}
