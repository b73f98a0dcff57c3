// The option table in process: command lines through ParseCommandLine, each
// giving the options parsed or the status and the reason it is refused.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

#include "host/fxhost/cli/options.h"
#include "host/fxhost/core/status.h"

namespace {

// Each character is cut to one byte, which holds for the plain ASCII words of the tables below.
// Null gives an empty string.
std::string Narrow(const wchar_t *text)
{
    std::string s;
    for (; text && *text; text++)
        s += (char)*text;
    return s;
}

// What a parse set, as "name=value" words in the order of Options, naming only
// what differs from an Options left as it is.
std::string Summary(const Options &o)
{
    // Gives the first word of the summary. A command without an entry here leaves that word out,
    // so a row for a new command fails until its name is added.
    static const struct {
        Command command;
        const char *name;
    } kCommands[] = {{CMD_ENGRAVE, "engrave"},   {CMD_DEMO, "demo"},   {CMD_LIST, "list"},
                     {CMD_REGISTER, "register"}, {CMD_BENCH, "bench"}, {CMD_PANEL, "panel"},
                     {CMD_HELP, "help"},         {CMD_UNREGISTER, "unregister"},
                     {CMD_VERSION, "version"}};
    // Numbers are compared with the values of an untouched Options, so the defaults are not
    // repeated here. An option set to its own default would not show. The rows expecting
    // "direction=0" and "mode=0" therefore also check that 0 is not what stands for unset.
    const Options d;
    std::string s;
    for (const auto &c : kCommands)
        if (c.command == o.command)
            s = c.name;
    auto add = [&s](const std::string &word) { s += " " + word; };
    // A pointer that is not null counts as set, so an empty value would still show, as "name=".
    auto text = [&](const char *name, const wchar_t *v) {
        if (v)
            add(std::string(name) + "=" + Narrow(v));
    };
    auto number = [&](const char *name, int v, int unset) {
        if (v != unset)
            add(std::string(name) + "=" + std::to_string(v));
    };
    auto flag = [&](const char *name, bool v) {
        if (v)
            add(name);
    };
    // The separator goes before each number but the first: 1, 2, -3, 4 with "," becomes
    // "rect=1,2,-3,4".
    auto list = [&](const char *name, const int *v, int count, const char *between) {
        std::string word = std::string(name) + "=";
        for (int i = 0; i < count; i++)
            word += (i ? between : "") + std::to_string(v[i]);
        add(word);
    };
    // From here on the order of the calls fixes the order of the words, whatever the order on the
    // command line. "--direction Lower-Right a.png b.png" still gives in, out and then direction.
    // Moving a call means rewriting the rows that name its option.
    text("in", o.in);
    text("out", o.out);
    text("plugin", o.plugin);
    number("direction", o.direction, d.direction);
    number("depth", o.depth, d.depth);
    text("params", o.params);
    // The edges are read only when the flag says they were given; range and size below work the
    // same way.
    if (o.rect)
        list("rect", o.rectEdges, 4, ",");
    number("mode", o.mode, d.mode);
    if (o.range)
        list("range", o.rangeValues, 3, ",");
    flag("quiet", o.quiet);
    flag("trace", o.traceProgress);
    number("abort-at", o.abortAtCall, d.abortAtCall);
    number("hold-at", o.holdAtCall, d.holdAtCall);
    flag("checked", o.checked);
    if (o.sized)
        list("size", o.size, 2, "x");
    text("input", o.input);
    flag("noise", o.noise);
    number("repeat", o.repeat, d.repeat);
    text("screenshot", o.screenshot);
    flag("latency", o.reportLatency);
    // Told as the bare number of the Command value: the rows expect 16 for bench and 1 for a line
    // without a command word. Renumbering the enum breaks them.
    number("help-for", (int)o.helpFor, (int)d.helpFor);
    // The inputs are listed only along with an output folder, one "input=" word for each in the
    // order given. The word is the same as for --input above.
    if (o.outDir)
        for (const wchar_t *in : o.inputs)
            text("input", in);
    text("out-dir", o.outDir);
    text("suffix", o.suffix);
    text("format", o.format);
    flag("recursive", o.recursive);
    number("jobs", o.jobs, d.jobs);
    number("threads", o.threads, d.threads);
    flag("timings", o.timings);
    number("quality", o.quality, d.quality);
    flag("no-clobber", o.noClobber);
    flag("verbose", o.verbose);
    flag("dry-run", o.dryRun);
    return s;
}

struct Parsed {
    // What ParseCommandLine returned: the tests expect 0 for a line it takes and EXIT_USAGE for
    // one it refuses.
    int status;
    std::string summary, told;   // told: what went to stderr
};

// The command line (after the program's name) parsed with stderr caught.
Parsed Parse(const std::vector<const wchar_t *> &arguments)
{
    // The first word stands where the program's name would be. The casts only fit the literals to
    // the type of argv; code that wrote into these words would write into string literals.
    std::vector<wchar_t *> argv{(wchar_t *)L"engrave"};
    for (const wchar_t *a : arguments)
        argv.push_back((wchar_t *)a);
    HANDLE read, write, saved = GetStdHandle(STD_ERROR_HANDLE);
    // Nothing reads the pipe until the parse is over, so whatever is told must fit its buffer,
    // here asked for as 65536 bytes. A write beyond that would block for good.
    EXPECT_TRUE(CreatePipe(&read, &write, NULL, 1 << 16));
    // Err and Fail look the handle up at each write, so replacing it here is enough to catch them.
    // The pipe has no console mode, so their text arrives as UTF-8 bytes.
    SetStdHandle(STD_ERROR_HANDLE, write);
    Options options;
    Parsed parsed;
    parsed.status = ParseCommandLine((int)argv.size(), argv.data(), &options);
    // The old handle goes back before the pipe's end is closed, so stderr does not name a closed
    // handle in between.
    SetStdHandle(STD_ERROR_HANDLE, saved);
    // This must come before the loop: ReadFile reports the end of the pipe only once its last
    // write handle is closed, and would otherwise wait forever.
    CloseHandle(write);
    char buffer[4096];
    DWORD got;
    while (ReadFile(read, buffer, sizeof buffer, &got, NULL) && got)
        parsed.told.append(buffer, got);
    CloseHandle(read);
    // Taken after a refusal as well, when it shows whatever had been set by then; the refusal test
    // does not look at it.
    parsed.summary = Summary(options);
    return parsed;
}

// Serves the failure messages only. Words are not quoted, so the single argument "2 11" reads like
// two.
std::string Line(const std::vector<const wchar_t *> &arguments)
{
    std::string line = "engrave";
    for (const wchar_t *a : arguments)
        line += " " + Narrow(a);
    return line;
}

// Each row must pass three checks: status 0, the exact summary, and nothing on stderr.
TEST(Options, CommandLinesAndWhatTheyParseTo)
{
    // Besides plain values the rows hold some rules of the parser: names match in any case (TIFF
    // comes out as "tiff"), a value may start with a dash ("--suffix -e"), and a request for help
    // wins even after an unknown option.
    const struct {
        std::vector<const wchar_t *> line;
        // The whole of what Summary returns, so an option set by mistake fails the row too.
        const char *parsed;
    } rows[] = {
        {{L"a.png", L"b.png"}, "engrave in=a.png out=b.png"},
        {{L"a.png", L"b.png", L"--direction", L"up", L"--depth", L"25"},
         "engrave in=a.png out=b.png direction=1 depth=25"},
        {{L"--direction", L"Lower-Right", L"a.png", L"b.png"},
         "engrave in=a.png out=b.png direction=7"},
        {{L"a.png", L"b.png", L"--direction", L"0", L"--depth", L"1"},
         "engrave in=a.png out=b.png direction=0 depth=1"},
        {{L"a.png", L"b.png", L"--params", L"2 11"}, "engrave in=a.png out=b.png params=2 11"},
        {{L"a.png", L"b.png", L"--rect", L"1,2,-3,4", L"--mode", L"gray"},
         "engrave in=a.png out=b.png rect=1,2,-3,4 mode=0"},
        {{L"a.png", L"b.png", L"--mode", L"CMYK", L"--progress-range", L"0,50,100"},
         "engrave in=a.png out=b.png mode=4 range=0,50,100"},
        {{L"a.png", L"b.jpg", L"--quality", L"100", L"-n", L"-q"},
         "engrave in=a.png out=b.jpg quiet quality=100 no-clobber"},
        {{L"a.png", L"-", L"--format", L"TIFF"}, "engrave in=a.png out=- format=tiff"},
        {{L"a.png", L"b.png", L"c.png", L"--out-dir", L"out", L"--suffix", L"-e", L"--format",
          L"jpg", L"--quality", L"1", L"--jobs", L"64", L"--recursive", L"-v", L"--dry-run"},
         "engrave input=a.png input=b.png input=c.png out-dir=out suffix=-e format=jpg recursive "
         "jobs=64 quality=1 verbose dry-run"},
        {{L"a.png", L"b.png", L"--threads", L"1", L"--timings", L"--checked", L"--trace-progress",
          L"--abort-at-call", L"3", L"--hold-at-call", L"2"},
         "engrave in=a.png out=b.png trace abort-at=3 hold-at=2 checked threads=1 timings"},
        {{L"bench", L"--size", L"3x3", L"--noise", L"--repeat", L"1000", L"--mode", L"rgb"},
         "bench mode=3 size=3x3 noise repeat=1000"},
        {{L"bench", L"--input", L"x.tif", L"--threads", L"64"}, "bench input=x.tif threads=64"},
        {{L"panel"}, "panel"},
        {{L"panel", L"a.png", L"b.png", L"--screenshot", L"s.png", L"--report-latency"},
         "panel in=a.png out=b.png screenshot=s.png latency"},
        {{L"register", L"--plugin", L"x.8bf", L"--quiet"}, "register plugin=x.8bf quiet"},
        {{L"unregister"}, "unregister"},
        {{L"list"}, "list"},
        {{L"--demo"}, "demo"},
        {{L"--version"}, "version"},
        {{L"--help"}, "help"},
        {{L"--help", L"bench"}, "help help-for=16"},
        {{L"bench", L"--help"}, "help help-for=16"},
        {{L"a.png", L"--nonsense", L"-h"}, "help help-for=1"},
    };
    for (const auto &r : rows) {
        const Parsed p = Parse(r.line);
        EXPECT_EQ(0, p.status) << Line(r.line) << ": " << p.told;
        EXPECT_EQ(r.parsed, p.summary) << Line(r.line);
        EXPECT_EQ("", p.told) << Line(r.line);
    }
}

// Many rows sit just outside a limit whose inner side the test above accepts: depth 0 and 26
// around 1 to 25, quality 0 and 101 around 1 to 100, jobs 65 after 64, size 2x3 below 3x3. When a
// limit moves, both tables change.
TEST(Options, RefusalsAndTheirReasons)
{
    const struct {
        std::vector<const wchar_t *> line;
        const char *told;   // what stderr says after "engrave: "
    } rows[] = {
        {{}, "no input and output file given"},
        {{L"a.png"}, "no output file given"},
        {{L"a.png", L"b.png", L"c.png"}, "c.png: one argument too many"},
        {{L"a.png", L"b.png", L"--nonsense"}, "--nonsense: unknown option"},
        {{L"a.png", L"b.png", L"--direction", L"8"}, "--direction 8"},
        {{L"a.png", L"b.png", L"--direction", L"sideways"}, "--direction sideways"},
        {{L"a.png", L"b.png", L"--depth", L"0"}, "--depth 0"},
        {{L"a.png", L"b.png", L"--depth", L"26"}, "--depth 26"},
        {{L"a.png", L"b.png", L"--depth", L"3x"}, "--depth 3x"},
        {{L"a.png", L"b.png", L"--depth"}, "--depth"},
        {{L"a.png", L"b.png", L"--rect", L"1,2,3"}, "--rect 1,2,3"},
        {{L"a.png", L"b.png", L"--rect", L"1,2,3,4,5"}, "--rect 1,2,3,4,5"},
        {{L"a.png", L"b.png", L"--mode", L"hsv"}, "--mode hsv"},
        {{L"a.png", L"b.png", L"--params", L"2 11", L"--depth", L"3"},
         "--params cannot be combined with --direction or --depth"},
        {{L"a.png", L"b.png", L"--suffix", L"x"}, "--suffix works with --out-dir only"},
        {{L"a.png", L"b.png", L"--jobs", L"2"}, "--jobs works with --out-dir only"},
        {{L"a.png", L"b.png", L"--format", L"png"}, "--format works with --out-dir or - as OUT only"},
        {{L"a.png", L"-"}, "- as OUT writes to standard output: give its format with --format"},
        {{L"--out-dir", L"out"}, "no input given for --out-dir"},
        {{L"-", L"--out-dir", L"out"}, "- (standard input) is one image"},
        {{L"a.png", L"b.png", L"-q", L"-v"}, "--quiet cannot be combined with --verbose"},
        {{L"a.png", L"b.png", L"--quality", L"90"}, "--quality works with a JPEG OUT"},
        {{L"a.png", L"b.jpg", L"--quality", L"0"}, "--quality 0"},
        {{L"a.png", L"b.jpg", L"--quality", L"101"}, "--quality 101"},
        {{L"a.png", L"--out-dir", L"o", L"--quality", L"9"}, "--quality works with --format jpg"},
        {{L"a.png", L"--out-dir", L"o", L"--jobs", L"65"}, "--jobs 65"},
        {{L"a.png", L"b.png", L"--threads", L"0"}, "--threads 0"},
        {{L"bench", L"--size", L"2x3"}, "--size 2x3"},
        {{L"bench", L"--repeat", L"0"}, "--repeat 0"},
        {{L"bench", L"--out-dir", L"o"}, "--out-dir does not belong to bench"},
        {{L"a.png", L"b.png", L"--size", L"9x9"}, "--size does not belong to engrave IN OUT"},
        {{L"list", L"x"}, "x: list takes no arguments"},
        {{L"--demo", L"x"}, "--demo takes no further arguments"},
        {{L"panel", L"a", L"b", L"c"}, "c: one argument too many"},
    };
    for (const auto &r : rows) {
        const Parsed p = Parse(r.line);
        EXPECT_EQ(EXIT_USAGE, p.status) << Line(r.line);
        // Position 0 means that the text begins with the reason. The rest of the message, after
        // "--depth 26" for example, is left open and may be reworded.
        EXPECT_EQ(0u, p.told.find(std::string("engrave: ") + r.told))
            << Line(r.line) << " told: " << p.told;
        // Exactly one newline: a second message, or a usage text after the reason, fails the row.
        EXPECT_EQ(1, std::count(p.told.begin(), p.told.end(), '\n')) << Line(r.line);
    }
}

} // namespace
