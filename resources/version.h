// The version of Engrave.dll, for its version resource and the release archive.
#pragma once

#define ENGRAVE_VERSION_MAJOR   1
#define ENGRAVE_VERSION_MINOR   0
#define ENGRAVE_VERSION_PATCH   0
#define ENGRAVE_VERSION_TEXT    "1.0.0"
