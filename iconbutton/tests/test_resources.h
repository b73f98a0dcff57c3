// Resource IDs of the IconButton test program.
#pragma once

#define TEST_FACE_BITMAP    300     // the face of the button with control ID 300
#define TEST_ICON_ONE       1       // the icon a button with a control ID shows
#define TEST_ICON_OWN       5       // the icon named by a button's IBW_ICONID
