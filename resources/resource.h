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

// Panel controls
#define IDC_TITLE               30000
#define IDC_DEPTH_SLIDER        218
#define IDC_DEPTH_READOUT       219

// Cursor shown over the title button
#define IDC_HELP_CURSOR         30000

// Direction buttons, row by row over the 3 by 3 grid; 209 is the disabled centre
#define IDC_DIR_CENTRE          209
#define IDC_DIR_UPPER_LEFT      210
#define IDC_DIR_UP              211
#define IDC_DIR_UPPER_RIGHT     212
#define IDC_DIR_LEFT            213
#define IDC_DIR_RIGHT           214
#define IDC_DIR_LOWER_LEFT      215
#define IDC_DIR_DOWN            216
#define IDC_DIR_LOWER_RIGHT     217

// Face bitmaps: one per direction button, named by its control ID
#define IDB_BULB                IDC_DIR_CENTRE
#define IDB_FIRST_DIRECTION     IDC_DIR_UPPER_LEFT
#define IDB_LAST_DIRECTION      IDC_DIR_LOWER_RIGHT
