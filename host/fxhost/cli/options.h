// The command line, described once in the option table.
#pragma once

#include <windows.h>
#include <stddef.h>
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
// What helpFor holds for the manual page and the completion (manual.h).
enum { HELP_MANUAL_PAGE = 1u << 30, HELP_COMPLETION = 1u << 31 };
// Prints the help of a command, or of all of them for 0.
void PrintHelp(unsigned command);
// The names of the eight directions, index 0 to 7.
extern const wchar_t *const kDirections[8];

// The table itself, as the parser and the help (options.cpp) and the manual
// page and the completion (manual.cpp) read it.
struct OptionRow {
    const wchar_t *name;
    const wchar_t *value;     // the value's placeholder; null for a switch
    unsigned commands;        // the commands it belongs to
    bool (*parse)(const wchar_t *value, Options *o);
    // Told when the parser refuses: a format of the name and the value as given.
    const wchar_t *refusal;
    const wchar_t *help;
};

struct CommandRow {
    Command command;
    const wchar_t *name;         // as typed; null for IN OUT
    const wchar_t *arguments;    // what its line shows before the options, or null
    int maxArguments;
    // Told when a command that takes nothing is given something: a format of
    // the first extra argument.
    const wchar_t *takesNothing;
    const wchar_t *about;
};

// The rows of one table, to walk or index.
template <typename Row> struct TableRows {
    const Row *rows;
    size_t count;
    const Row *begin() const { return rows; }
    const Row *end() const { return rows + count; }
    size_t size() const { return count; }
    const Row &operator[](size_t i) const { return rows[i]; }
};

extern const TableRows<OptionRow> kOptionRows;     // in the order the overview lists them
extern const TableRows<CommandRow> kCommandRows;   // the same order
extern const TableRows<const wchar_t *> kFormatNames;   // what --format takes
extern const wchar_t kOverview[];      // the overview's paragraphs
extern const wchar_t kExitStatus[];    // what every exit status means
