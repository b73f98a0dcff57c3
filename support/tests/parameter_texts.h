// Parameter texts as a host stores them, and the direction and depth each one
// reads as: token 0 plus 210, then token 1 (0 when missing). A null text keeps
// the defaults. The token routines' tests and the effect entries' tests share them.
#pragma once

#include <windows.h>

struct ParameterText {
    const char *text;
    UINT32 direction, depth;
};

inline const ParameterText PARAMETER_TEXTS[] = {
    {NULL, 212, 11},
    {"2 11", 212, 11},
    {"  3   7", 213, 7},
    {"\"3\" 7", 210, 7},
    {"-2 30", 208, 30},
    {"7 25 9", 217, 25},
    {"5", 215, 0},
    {"5 ", 215, 0},
    {"", 210, 0},
    {"x", 210, 0},
    {"3\t7", 247, 0},
    {"1-2 3", 198, 3},
    {"+3 7", 210, 7},
    {"4294967295 4294967295", 209, 0xFFFFFFFFu},
};
