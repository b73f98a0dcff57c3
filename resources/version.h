// The project's version for the version resources of Engrave.dll and
// fxhost.exe. The numbers come from the one version in CMakeLists.txt's
// project(), which hands them to the resource compiler.
#pragma once

#if !defined(ENGRAVE_VERSION_MAJOR) || !defined(ENGRAVE_VERSION_MINOR) || \
    !defined(ENGRAVE_VERSION_PATCH)
#error "ENGRAVE_VERSION_MAJOR, _MINOR and _PATCH come from CMake"
#endif

#define ENGRAVE_TEXT_OF(x)      #x
#define ENGRAVE_TEXT(x)         ENGRAVE_TEXT_OF(x)
#define ENGRAVE_VERSION_TEXT    ENGRAVE_TEXT(ENGRAVE_VERSION_MAJOR.ENGRAVE_VERSION_MINOR.ENGRAVE_VERSION_PATCH)
