// The command line, described once in the option table.
#pragma once

#include <windows.h>
#include <vector>

// The commands, one bit each, for the option table.
enum Command {
    CMD_ENGRAVE  = 1 << 0,   // engrave IN OUT
    CMD_DEMO     = 1 << 1,
    CMD_LIST     = 1 << 2,
    CMD_REGISTER = 1 << 3,
    CMD_BENCH    = 1 << 4,
    CMD_PANEL    = 1 << 5,
    CMD_HELP     = 1 << 6,
    CMD_UNREGISTER = 1 << 7,
    CMD_VERSION  = 1 << 8,
};

// Everything the command line can say, as parsed; unset values are -1 or null.
struct Options {
    Command command = CMD_ENGRAVE;
    const wchar_t *in = nullptr, *out = nullptr;
    const wchar_t *plugin = nullptr;
    int direction = -1, depth = -1;
    const wchar_t *params = nullptr;
    bool rect = false;
    int rectEdges[4] = {0, 0, 0, 0};
    int mode = -1;
    bool range = false;
    int rangeValues[3] = {0, 0, 0};
    bool quiet = false;
    bool traceProgress = false;
    int abortAtCall = -1, holdAtCall = -1;
    bool checked = false;
    // bench
    int size[2] = {4000, 3000};
    bool sized = false;   // --size given
    const wchar_t *input = nullptr;
    bool noise = false;
    int repeat = 5;
    // panel
    const wchar_t *screenshot = nullptr;
    bool reportLatency = false;
    // help: the command whose options to print, or 0 for all commands
    unsigned helpFor = 0;
    // many files: every argument is an input when --out-dir is given
    std::vector<const wchar_t *> inputs;
    const wchar_t *outDir = nullptr;
    const wchar_t *suffix = nullptr;
    const wchar_t *format = nullptr;
    bool recursive = false;
    int jobs = 0;
    int threads = 0;          // 0: automatic
    bool timings = false;
    int quality = 0;          // --quality, 1 to 100; 0: IN's own, else 92
    bool noClobber = false;   // an existing OUT is left as it is
    bool verbose = false;
    bool dryRun = false;      // tell what would be written, write nothing
};

// Parses the whole command line. 0 on success; else the exit status, with
// the reason told on stderr.
int ParseCommandLine(int argc, wchar_t **argv, Options *options);
// Prints the help of a command, or of all of them for 0, or (for these two)
// the manual page in roff or the bash completion script.
enum { HELP_MANUAL_PAGE = 1u << 30, HELP_COMPLETION = 1u << 31 };
void PrintHelp(unsigned command);
// The names of the eight directions, index 0 to 7.
extern const wchar_t *const kDirections[8];
