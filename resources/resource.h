// Resource IDs of Engrave.dll, shared by engrave.rc and the code.
#pragma once

// Strings
#define IDS_PARMS_FORMAT        102     // "%d %d": the parameter text
#define IDS_EFFECT_NAME         9998    // "Texture>Engrave": category>display name
#define IDS_EFFECT_CATEGORY     9999    // "Texture"
#define IDS_HELP_CAPTION        30001   // title button's ID + 1
#define IDS_HELP_TEXT           30002   // title button's ID + 2

// Dialog template of the parameter panel
#define IDD_PANEL               101

// Panel controls; the direction buttons 209 to 217 are in plugin/records.h
#define IDC_TITLE               30000
#define IDC_DEPTH_SLIDER        218
#define IDC_DEPTH_READOUT       219

// Cursor shown over the title button
#define IDC_HELP_CURSOR         30000

// Face bitmaps: one per direction button, named by its control ID
#define IDB_BULB                209
#define IDB_FIRST_DIRECTION     210
#define IDB_LAST_DIRECTION      217
