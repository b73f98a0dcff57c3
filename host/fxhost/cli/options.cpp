// The command line, described once. Each option is a row of kOptions: its
// name, the placeholder of its value (none for a switch), the commands it
// belongs to, its parser and its help line. Parsing, the refusal of an option
// given to a command it does not belong to, and every help text are made from
// these rows and kCommands.
//
//   engrave [COMMAND] [ARGUMENT | OPTION [VALUE] | OPTION=VALUE]...
//   COMMAND   list | register | bench | panel | --demo | help | --help | -h;
//             none means IN OUT: engrave IN into OUT
//   --help    anywhere (or -h) prints the command's own help and nothing runs
#include "host/fxhost/cli/options.h"
#include "host/fxhost/core/format.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/paths.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/writer.h"
#include <errno.h>
#include <string>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

// Turns the command line into an Options record, and prints the help, the manual page and the bash
// completion from the tables that also drive the parsing. ParseCommandLine settles the command
// first, answers a request for help next, then hands each argument to TakeOption or to the list of
// inputs, and last lets CheckTogether judge the combination. TakeOption finds the option's row
// through FindOption and calls its parser, which writes straight into the Options. A parser
// answers true or false, while the functions above it return 0 to go on or an exit status once the
// reason has been told. The strings kept in Options point into argv.
const wchar_t *const kDirections[8] = {
    L"upper-left", L"up", L"upper-right", L"left", L"right", L"lower-left", L"down", L"lower-right",
};

// ---- value parsers: true when the value is one the option takes ----

// A whole decimal number, nothing after it.
static bool ParseInt(const wchar_t *text, int *value)
{
    // An empty text has to be refused here: wcstol would stop at its end at once, and the test
    // below would take it for a valid 0.
    if (!text || !*text)
        return false;
    wchar_t *end;
    // wcstol sets errno on overflow but leaves it alone on success, so an old value would make a
    // good number look bad.
    errno = 0;
    long v = wcstol(text, &end, 10);
    // Text left over at end refuses "5x" and "5 ", though wcstol itself skips leading blanks and
    // takes a sign, so " 5" and "+5" pass. The bounds matter where long is wider than int; where
    // it is not, errno catches the overflow. The lower bound is written as a difference because
    // 2147483648 does not fit a 32-bit long.
    if (*end || errno || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    *value = (int)v;
    return true;
}

// Several numbers separated by a character, e.g. "1,2,3,4" or "4000x3000".
static bool ParseList(const wchar_t *text, wchar_t separator, int *values, int count)
{
    // The separators are overwritten in this copy, so the text in argv stays whole for the refusal
    // message. A text of 128 characters or more is refused, as it would not fit with its
    // terminator.
    wchar_t copy[128];
    if (!text || wcslen(text) >= 128)
        return false;
    wcscpy(copy, text);
    wchar_t *p = copy;
    for (int i = 0; i < count; i++) {
        wchar_t *next = wcschr(p, separator);
        // A separator must follow each number but the last, and none may follow the last. For four
        // numbers, "1,2,3" fails at i = 2 where a separator is missing, and "1,2,3,4,5" fails at i
        // = 3 where one is left.
        if ((i < count - 1) != (next != NULL))
            return false;
        if (next)
            *next = L'\0';
        // Numbers already read stay in values when a later one fails, so the array counts only
        // when the result is true.
        if (!ParseInt(p, &values[i]))
            return false;
        p = next ? next + 1 : p;
    }
    return true;
}

static bool ParseDirection(const wchar_t *v, Options *o)
{
    // A number is tried first, then a name without regard to case. The position in kDirections is
    // the direction's number, so "left" and "3" both store 3; reordering that table would change
    // what the numbers mean.
    int index;
    if (ParseInt(v, &index)) {
        // A number outside 0 to 7 is stored as -1, the value that stands for no direction, and the
        // sign then decides the result: "8" stores -1 and is refused without being tried as a
        // name.
        o->direction = index >= 0 && index <= 7 ? index : -1;
        return o->direction >= 0;
    }
    for (int i = 0; i < 8; i++)
        if (v && !_wcsicmp(v, kDirections[i])) {
            o->direction = i;
            return true;
        }
    return false;
}

static bool ParseDepth(const wchar_t *v, Options *o)
{
    // The number is stored before its range is tested, so a refused 26 is still left in depth.
    // That does no harm as long as a refusal ends the parsing, which it does in TakeOption.
    return ParseInt(v, &o->depth) && o->depth >= 1 && o->depth <= 25;
}

static bool ParseRect(const wchar_t *v, Options *o)
{
    // The assignment is also the result: rect becomes true exactly when all four edges were read,
    // so rectEdges means something only while rect is set.
    return o->rect = ParseList(v, L',', o->rectEdges, 4);
}

static bool ParseMode(const wchar_t *v, Options *o)
{
    // A negative pixel type means the word is unknown. RunBench reads mode the same way, with a
    // negative one as not given.
    return (o->mode = PixelTypeFromWord(v)) >= 0;
}

static bool ParseRange(const wchar_t *v, Options *o)
{
    return o->range = ParseList(v, L',', o->rangeValues, 3);
}

static bool ParseAbortAt(const wchar_t *v, Options *o) { return ParseInt(v, &o->abortAtCall); }
static bool ParseHoldAt(const wchar_t *v, Options *o) { return ParseInt(v, &o->holdAtCall); }

static bool ParseSize(const wchar_t *v, Options *o)
{
    // The separator is a small x only, so "4000X3000" is refused. The flag sized is set as soon as
    // two numbers are read, before the sides are tested, and RunBench uses it to scale the input.
    return o->sized = ParseList(v, L'x', o->size, 2) && o->size[0] >= 3 && o->size[1] >= 3;
}

static bool ParseRepeat(const wchar_t *v, Options *o)
{
    return ParseInt(v, &o->repeat) && o->repeat >= 1 && o->repeat <= 1000;
}

static bool ParseCount(const wchar_t *v, int *count)
{
    // Shared by --jobs and --threads. As 0 is refused, a 0 in jobs can stand for "not given",
    // which is how CheckTogether reads it.
    return ParseInt(v, count) && *count >= 1 && *count <= 64;
}
static bool ParseJobs(const wchar_t *v, Options *o) { return ParseCount(v, &o->jobs); }
static bool ParseQuality(const wchar_t *v, Options *o)
{
    // Zero is refused, so CheckTogether can take any quality other than 0 as one the user gave.
    return ParseInt(v, &o->quality) && o->quality >= 1 && o->quality <= 100;
}
static bool ParseThreads(const wchar_t *v, Options *o) { return ParseCount(v, &o->threads); }

static const wchar_t *const kFormats[] = {L"png", L"tif", L"tiff", L"bmp", L"jpg", L"jpeg"};

static bool ParseFormat(const wchar_t *v, Options *o)
{
    // The table's own spelling is stored, not the user's: "PNG" gives L"png". CheckTogether can
    // therefore build a file name from it, and the pointer stays valid for the whole run.
    for (const wchar_t *f : kFormats)
        if (v && !_wcsicmp(v, f))
            return (o->format = f) != NULL;
    return false;
}

static bool ParseHoldIn(const wchar_t *v, Options *o)
{
    // Unlike directions and formats, the two words are matched with their case, so "Read" is
    // refused.
    if (!v || (wcscmp(v, L"read") && wcscmp(v, L"write")))
        return false;
    // The one parser that leaves Options alone: the phase is set at once, during parsing, even if
    // a later argument is refused.
    SetHoldPhase(v);
    return true;
}

// The Take functions keep the pointer into argv without copying, so argv must outlive the Options.
// TakeOption has refused a missing value before they run; comparing with NULL merely turns the
// pointer into the bool the row's parser returns.
static bool TakeOutDir(const wchar_t *v, Options *o) { return (o->outDir = v) != NULL; }
static bool TakeSuffix(const wchar_t *v, Options *o) { return (o->suffix = v) != NULL; }
// A switch gets a null value and ignores it. The assignment itself yields true, so a switch cannot
// be refused here, and that is why the rows of switches can leave their refusal null.
static bool SetRecursive(const wchar_t *, Options *o) { return o->recursive = true; }
static bool SetTimings(const wchar_t *, Options *o) { return o->timings = true; }
static bool TakePlugin(const wchar_t *v, Options *o) { return (o->plugin = v) != NULL; }
static bool TakeParams(const wchar_t *v, Options *o) { return (o->params = v) != NULL; }
static bool TakeInput(const wchar_t *v, Options *o) { return (o->input = v) != NULL; }
static bool SetReportLatency(const wchar_t *, Options *o) { return o->reportLatency = true; }
static bool TakeScreenshot(const wchar_t *v, Options *o) { return (o->screenshot = v) != NULL; }
static bool SetQuiet(const wchar_t *, Options *o) { return o->quiet = true; }
static bool SetVerbose(const wchar_t *, Options *o) { return o->verbose = true; }
static bool SetNoClobber(const wchar_t *, Options *o) { return o->noClobber = true; }
static bool SetDryRun(const wchar_t *, Options *o) { return o->dryRun = true; }
static bool SetTrace(const wchar_t *, Options *o) { return o->traceProgress = true; }
static bool SetChecked(const wchar_t *, Options *o) { return o->checked = true; }
static bool SetNoise(const wchar_t *, Options *o) { return o->noise = true; }

// ---- the tables ----

enum {
    FILES = CMD_ENGRAVE,
    RUNS = CMD_ENGRAVE | CMD_PANEL,   // what runs the effect on an image
    PARAMETERS = RUNS | CMD_BENCH,    // what hands the plug-in a parameter text
};

// Used in two ways: TakeOption tells it when a value is missing, and rows whose text is taken as
// it comes name it as their refusal. It formats the name alone, so the value passed after it in
// the second case is ignored.
static const wchar_t kNeedsValue[] = L"%ls needs a value";

// In the order the overview lists them.
static const OptionRow kOptions[] = {
    {L"--direction", L"NAME|INDEX", PARAMETERS, ParseDirection,
     L"%ls %ls: not a direction (upper-left, up, upper-right, left, right, lower-left, down, "
     L"lower-right, or 0 to 7)",
     L"the lighting direction: upper-left, up, upper-right, left, right, lower-left, down, "
     L"lower-right, or 0 to 7"},
    {L"--depth", L"N", PARAMETERS, ParseDepth,
     L"%ls %ls: the depth is a whole number from 1 to 25", L"how much turns black, 1 to 25"},
    {L"--params", L"TEXT", PARAMETERS, TakeParams, kNeedsValue,
     L"the parameter text handed to the plug-in exactly as given; not with --direction or "
     L"--depth"},
    {L"--rect", L"LEFT,TOP,RIGHT,BOTTOM", RUNS, ParseRect,
     L"%ls %ls: give LEFT,TOP,RIGHT,BOTTOM in whole pixels",
     L"the rectangle to engrave, inclusive pixel edges; outside it nothing changes"},
    {L"--mode", L"grey|rgb|cmyk", RUNS | CMD_BENCH, ParseMode,
     L"%ls %ls: the mode is grey, rgb or cmyk", L"convert the image to this pixel type first"},
    {L"--progress-range", L"FROM,TO,TOTAL", FILES, ParseRange,
     L"%ls %ls: give FROM,TO,TOTAL as whole numbers",
     L"the progress range the effect record carries"},
    {L"--out-dir", L"DIR", FILES, TakeOutDir, kNeedsValue,
     L"engrave every IN (files, and the image files of folders) into DIR, as NAME.EXT; "
     L"several at once, a failing file told in its line while the others go on; a result "
     L"that would replace an input or another's result is refused before any is written; "
     L"DIR and the folders above it are made when missing (mkdir -p), told once"},
    {L"--recursive", NULL, FILES, SetRecursive, NULL,
     L"with --out-dir: folders give the files of their subfolders too, written to the same "
     L"subfolders of DIR; DIR's own tree is not read"},
    {L"--suffix", L"TEXT", FILES, TakeSuffix, kNeedsValue,
     L"with --out-dir: NAME + TEXT + .EXT"},
    {L"--format", L"png|tif|bmp|jpg", FILES, ParseFormat,
     L"%ls %ls: the format is png, tif, tiff, bmp, jpg or jpeg",
     L"with --out-dir: write this format instead of each input's own (formats read but not "
     L"written, GIF and others, go out as PNG); the format of - as OUT"},
    {L"--quality", L"1..100", FILES, ParseQuality,
     L"%ls %ls: the quality is a whole number from 1 to 100",
     L"a JPEG OUT's quality (with --out-dir: --format jpg); by default IN's own when IN is a "
     L"JPEG (estimated from its quantisation tables), else 92"},
    {L"--jobs", L"N", FILES, ParseJobs, L"%ls %ls: give a count from 1 to 64",
     L"with --out-dir: files engraved at once (the processors by default)"},
    {L"--timings", NULL, FILES, SetTimings, NULL,
     L"print the seconds of each phase: launcher, start, read, effect, write"},
    {L"--no-clobber", NULL, FILES, SetNoClobber, NULL,
     L"-n: an OUT that exists is left as it is and named in one line (status 0); without it "
     L"OUT is replaced"},
    {L"--dry-run", NULL, FILES, SetDryRun, NULL,
     L"tell what would be written where (and which folders made), and write nothing"},
    {L"--quiet", NULL, FILES | CMD_REGISTER | CMD_UNREGISTER, SetQuiet, NULL,
     L"-q: print nothing on success, and no progress bar"},
    {L"--verbose", NULL, FILES, SetVerbose, NULL,
     L"-v: the direction and depth the parameter text gives, as the plug-in reads it, and "
     L"each file with its seconds as it finishes"},
    {L"--plugin", L"PATH", FILES | CMD_REGISTER | CMD_UNREGISTER | CMD_BENCH | CMD_PANEL | CMD_VERSION,
     TakePlugin, kNeedsValue, L"the plug-in module; Engrave.dll beside the host by default"},
    {L"--size", L"WxH", CMD_BENCH, ParseSize,
     L"%ls %ls: give WIDTHxHEIGHT, each 3 or more",
     L"the image's size (4000x3000 by default); scales --input to it"},
    {L"--input", L"FILE", CMD_BENCH, TakeInput, kNeedsValue,
     L"time the effect on this image file"},
    {L"--noise", NULL, CMD_BENCH, SetNoise, NULL,
     L"random noise instead of the synthetic photograph"},
    {L"--repeat", L"N", CMD_BENCH, ParseRepeat,
     L"%ls %ls: give a count from 1 to 1000", L"timed runs after the warm-up, 1 to 1000 (5)"},
    {L"--threads", L"N", FILES | CMD_BENCH, ParseThreads,
     L"%ls %ls: give a count from 1 to 64",
     L"threads on one image, in horizontal strips, bit for bit the result of one; by default "
     L"every processor for images above 4 megapixels (bench: also times one thread)"},
    {L"--screenshot", L"FILE", CMD_PANEL, TakeScreenshot, kNeedsValue,
     L"write a PNG of the window once painted, then exit"},
    {L"--trace-progress", NULL, FILES, SetTrace, NULL,
     L"print every progress callback on stdout"},
    {L"--abort-at-call", L"N", FILES, ParseAbortAt, L"%ls %ls: not a number",
     L"the progress callback asks to stop at its Nth call (from 0)"},
    {L"--hold-at-call", L"N", FILES | CMD_PANEL, ParseHoldAt, L"%ls %ls: not a number",
     L"the progress callback waits for Ctrl+C (the panel's OK run: for Cancel) at its Nth "
     L"call (from 0)"},
    {L"--report-latency", NULL, CMD_PANEL, SetReportLatency, NULL,
     L"print the time from each input to the repainted preview"},
    {L"--hold-in", L"read|write", FILES, ParseHoldIn, L"%ls %ls: the phase is read or write",
     L"wait in that phase until Ctrl+C (after reading; before the rename)"},
    {L"--checked", NULL, FILES | CMD_BENCH, SetChecked, NULL,
     L"frames that check every access the plug-in makes"},
};

// In the order the overview lists them.
static const CommandRow kCommands[] = {
    {CMD_ENGRAVE, NULL, L"IN OUT", 2, NULL,
     L"Engraves IN into OUT with the Engrave plug-in; OUT is written whole or not at all.\n"
     L"With --out-dir every IN (files, and folders' image files) goes into DIR in one run.\n"
     L"- as IN reads the image from standard input, - as OUT writes it to standard output\n"
     L"in the format --format names; nothing else goes to standard output then.\n"},
    {CMD_DEMO, L"--demo", NULL, 0, L"--demo takes no further arguments",
     L"Engraves the bundled sample samples/coffee.png (upper-left, depth 20) into\n"
     L"demo/coffee-engraved.png under the current folder.\n"},
    {CMD_LIST, L"list", NULL, 0, L"%ls: list takes no arguments",
     L"Lists the effects registered under the host's keys.\n"},
    {CMD_REGISTER, L"register", NULL, 0, NULL,
     L"Registers the plug-in through its DllRegisterServer.\n"},
    {CMD_UNREGISTER, L"unregister", NULL, 0, NULL,
     L"Removes the plug-in's registry entries through its DllUnregisterServer.\n"},
    {CMD_BENCH, L"bench", NULL, 0, NULL,
     L"Times FXApplyEffect on a synthetic photograph (4000x3000 unless --size says),\n"
     L"random noise, or the image of --input (through in bands as IN OUT takes it),\n"
     L"which --size scales first; the effect runs with --direction and --depth or\n"
     L"--params, as IN OUT does.\n"},
    {CMD_PANEL, L"panel", L"[IN] [OUT]", 2, NULL,
     L"Opens the host's effect window: the plug-in's panel beside the preview of IN;\n"
     L"without IN an Open dialog asks, offering the bundled sample. The preview is the\n"
     L"plug-in's result on the whole image. Ctrl+0 fits it, Ctrl+1 and Ctrl+2 show 100 %\n"
     L"and 200 %, Ctrl++ and Ctrl+- or the wheel zoom; a middle or right drag and the\n"
     L"scroll bars pan; hold O (or press Original) to see the input. Drag on the image to\n"
     L"choose the rectangle (its handles resize it, a click off it or Escape clears it;\n"
     L"--rect sets it); the status line gives its edges. Ctrl+O opens another image,\n"
     L"Ctrl+S chooses OUT.\n"
     L"OK (Enter) engraves with a progress bar, writes OUT when given, prints the\n"
     L"parameter text and exits with status 0 (or 1 or 2 when the plug-in or the file\n"
     L"fails). While it runs, Cancel or Escape stops it: nothing is written and the\n"
     L"window stays. Otherwise Cancel, Escape (with no rectangle) and closing the window\n"
     L"print \"cancelled\" and exit with status 1; closing during OK's run stops it first.\n"},
    {CMD_VERSION, L"--version", NULL, 0, NULL,
     L"Prints the host's version and the plug-in's file version, with its path.\n"},
    {CMD_HELP, L"--help", NULL, 1, NULL,
     L"Prints every command, or with a command's name that command's options.\n"},
};

const wchar_t kOverview[] =
    L"Engraves IN into OUT with the Engrave plug-in. Directions: upper-left, up,\n"
    L"upper-right, left, right, lower-left, down, lower-right (or 0 to 7); depth 1 to 25.\n"
    L"Without either the plug-in's defaults apply (upper-right, depth 11). --params hands\n"
    L"its text to the plug-in exactly as given. --rect takes inclusive pixel edges; pixels\n"
    L"outside it are left as they are.\n"
    L"\n"
    L"Images in, each through its format's own library (BMP through our own reader):\n"
    L"PNG, JPEG, TIFF, GIF and BMP. Grey images run as grey, colour as RGB, CMYK\n"
    L"files as CMYK; grey with alpha (or a tRNS colour) and all-grey palettes as grey,\n"
    L"written as grey+alpha PNG or grey TIFF with an extra alpha sample. A 16-bit\n"
    L"sample keeps its high byte (v >> 8), in either byte order; a palette index past\n"
    L"the palette reads as opaque black. A GIF is its first image on its logical\n"
    L"screen, transparent around it and where its transparent index is; an RLE BMP's\n"
    L"skipped pixels are its palette's first colour. Not read: 12-bit JPEG, signed or\n"
    L"floating-point TIFF samples, TIFF CIE L*a*b*, a GIF without a colour table.\n"
    L"--mode converts first: grey = (77 R + 150 G + 29 B + 128) >> 8;\n"
    L"K = 255 - max(R,G,B), C = ((255 - R - K) * 255 + (255 - K) / 2) / (255 - K), M\n"
    L"and Y alike; and back R = ((255 - C) * (255 - K) + 127) / 255. Images out by the\n"
    L"extension of OUT: .png, .tif/.tiff, .bmp, .jpg/.jpeg; CMYK goes to TIFF as CMYK\n"
    L"and to the others as RGB. OUT keeps what IN carries: an alpha channel (PNG and\n"
    L"TIFF), the ICC colour profile when it describes the colours written, the EXIF\n"
    L"orientation and the resolution (PNG, JPEG and TIFF; BMP keeps the resolution).\n"
    L"A resolution goes over exactly in its own unit (a TIFF's fraction too) and is\n"
    L"rounded into another (300 dpi stays 300); an IN without one gives none.\n"
    L"A JPEG OUT is written at IN's quality when IN is a JPEG (estimated from its\n"
    L"quantisation tables), else at 92; --quality 1..100 sets it.\n"
    L"OUT is written beside itself under a new name, renamed into place once complete;\n"
    L"paths are taken whole, long ones and names Windows would change included.\n"
    L"\n"
    L"Sizes: IN OUT, --out-dir and the panel's OK go a band of rows at a time, so\n"
    L"memory follows the band: up to 2000 megapixels. Where a codec holds the whole\n"
    L"image (interlaced PNG, multi-scan JPEG, GIF and RLE BMP in) those share\n"
    L"1200 MiB (a progressive colour JPEG 200 megapixels). A TIFF holds at most\n"
    L"4 GiB of pixels, a JPEG 65500 pixels a side, a BMP 4 GiB. What holds the image\n"
    L"whole (the panel's preview, bench's synthetic image, and one call:\n"
    L"--progress-range, --trace-progress, --abort-at-call, --hold-at-call) takes up\n"
    L"to 240 megapixels.\n"
    L"\n"
    L"bench times the effect on a synthetic photograph (4000x3000 unless --size says),\n"
    L"random noise, or the image of --input, which --size scales first.\n"
    L"\n"
    L"An option's value follows it as the next argument or after an =: --depth 5 or\n"
    L"--depth=5.\n"
    L"\n";

const wchar_t kExitStatus[] =
    L"Exit status: 0 done, 1 the plug-in refused or failed, 2 bad arguments or files,\n"
    L"130 stopped with Ctrl+C, within half a second, no OUT replaced by a part of one.\n";

const TableRows<OptionRow> kOptionRows = {kOptions, std::size(kOptions)};
const TableRows<CommandRow> kCommandRows = {kCommands, std::size(kCommands)};
const TableRows<const wchar_t *> kFormatNames = {kFormats, std::size(kFormats)};

// The one-letter names of a few switches, as cp and mogrify users type them.
static const struct {
    // FindOption swaps the letter for the long name before it searches, so both spellings share
    // one row, its checks and its messages. -h is not among them, because help has no option row;
    // IsHelp and FindCommand know it.
    const wchar_t *letter, *name;
} kShortNames[] = {
    {L"-n", L"--no-clobber"},
    {L"-q", L"--quiet"},
    {L"-v", L"--verbose"},
};

// Returns null for an unknown name. It expects the bare name: with "=5" still attached nothing
// matches, which AsksForHelp makes use of.
static const OptionRow *FindOption(const wchar_t *name)
{
    for (const auto &s : kShortNames)
        if (!wcscmp(name, s.letter))
            name = s.name;
    for (const OptionRow &o : kOptions)
        if (!wcscmp(name, o.name))
            return &o;
    return NULL;
}

// Brings the three spellings of help down to the one in the table. Null means the argument is no
// command, and ParseCommandLine then takes it as part of IN OUT.
static const CommandRow *FindCommand(const wchar_t *name)
{
    if (!wcscmp(name, L"-h") || !wcscmp(name, L"help"))
        name = L"--help";
    for (const CommandRow &c : kCommands)
        if (c.name && !wcscmp(name, c.name))
            return &c;
    return NULL;
}

// Looks a row up by its bit instead of its name, the only way to reach the row that has none.
// ParseCommandLine uses the result for CMD_ENGRAVE without a test, so that row must exist.
static const CommandRow *CommandOf(unsigned command)
{
    for (const CommandRow &c : kCommands)
        if ((unsigned)c.command == command)
            return &c;
    return NULL;
}

// The bare word help is left out on purpose: past the first place it is an ordinary argument, such
// as a file's name.
static bool IsHelp(const wchar_t *a)
{
    return !wcscmp(a, L"--help") || !wcscmp(a, L"-h");
}

// ---- help ----

// The command's line: "engrave NAME ARGUMENTS [OPTION VALUE]...", every
// option it takes, wrapped under its arguments.
static void PrintCommandLine(const CommandRow &c)
{
    enum { WIDTH = 90 };
    wchar_t line[512];
    int used = _snwprintf(line, 512, L"  %ls%ls%ls%ls%ls", ProgramName(), c.name ? L" " : L"",
                          c.name ? c.name : L"", c.arguments ? L" " : L"",
                          c.arguments ? c.arguments : L"");
    // The column where the first option starts, one space past the command and its arguments. With
    // engrave as the program's name, "  engrave bench" is 15 characters, so its options line up at
    // column 16.
    const int indent = used + 1;
    for (const OptionRow &o : kOptions) {
        if (!(o.commands & c.command))
            continue;
        wchar_t item[128];
        int n = _snwprintf(item, 128, L"[%ls%ls%ls]", o.name, o.value ? L" " : L"",
                           o.value ? o.value : L"");
        // The 1 is the space before the item; an item that ends exactly at WIDTH still goes on
        // this line.
        if (used + 1 + n > WIDTH) {
            Out(L"%ls\n", line);
            // Padding an empty string to indent writes that many spaces, so the item that did not
            // fit starts under the first option. The new line replaces the printed one, and used
            // restarts at its length.
            used = _snwprintf(line, 512, L"%*ls%ls", indent, L"", item);
        } else {
            used += _snwprintf(line + used, 512 - used, L" %ls", item);
        }
    }
    // The loop prints a line only when the next item does not fit, so the last one, or the only
    // one of a command without options, is still waiting here.
    Out(L"%ls\n", line);
}

static void PrintOverview()
{
    Out(L"usage:\n");
    for (const CommandRow &c : kCommands)
        PrintCommandLine(c);
    Out(L"\n");
    Out(L"%ls", kOverview);
    Out(L"%ls COMMAND --help prints the command's options.\n\n", ProgramName());
    Out(L"%ls", kExitStatus);
}

// "  NAME VALUE  help", the help wrapped at 80 columns under itself.
static void PrintWrapped(const wchar_t *left, int width, const wchar_t *help)
{
    enum { COLUMNS = 80 };
    // The 4 is the two spaces before the name and the two after it. For IN OUT the widest name is
    // "--progress-range FROM,TO,TOTAL" with 30 characters, which leaves 80 - 34 = 46 for the help.
    // The width must stay below 76, or there is no room and the loop makes no progress.
    const int room = COLUMNS - (width + 4);
    const wchar_t *p = help;
    bool first = true;
    while (*p) {
        int n = (int)wcslen(p);
        if (n > room) {
            n = room;
            // p[n] is the first character past the room, so a space there means the words fill it
            // exactly. Otherwise n moves back to the space before the word that would be cut.
            while (n > 0 && p[n] != L' ')
                n--;
            // No space was found, so one word is longer than the room. It is cut at the edge, as
            // printing nothing would leave the loop standing still.
            if (n == 0)
                n = room;
        }
        Out(L"  %-*ls  %.*ls\n", width, first ? left : L"", n, p);
        first = false;
        p += n;
        // The spaces at the break are dropped so that the next line begins with a word under the
        // column.
        while (*p == L' ')
            p++;
    }
}

static void PrintCommandHelp(const CommandRow &c)
{
    Out(L"usage:\n");
    PrintCommandLine(c);
    Out(L"\n%ls", c.about);
    // A first pass finds the widest name with its value, so the second can put every help text in
    // one column. The width stays 0 for a command without options, such as list, and the heading
    // is then left out.
    int width = 0;
    for (const OptionRow &o : kOptions)
        if (o.commands & c.command) {
            int n = (int)wcslen(o.name) + (o.value ? 1 + (int)wcslen(o.value) : 0);
            width = n > width ? n : width;
        }
    if (width) {
        Out(L"\noptions:\n");
        for (const OptionRow &o : kOptions) {
            if (!(o.commands & c.command))
                continue;
            wchar_t left[128];
            _snwprintf(left, 128, L"%ls%ls%ls", o.name, o.value ? L" " : L"",
                       o.value ? o.value : L"");
            left[127] = L'\0';
            PrintWrapped(left, width, o.help);
        }
    }
    Out(L"\n%ls", kExitStatus);
}

void PrintHelp(unsigned command)
{
    const CommandRow *c = command ? CommandOf(command) : NULL;
    if (c)
        PrintCommandHelp(*c);
    else
        PrintOverview();
}

// ---- parsing ----

// "engrave: " the message and where the command's own help is, on stderr; EXIT_USAGE.
static int Refuse(const CommandRow &c, const wchar_t *format, ...)
{
    wchar_t message[512];
    va_list args;
    va_start(args, format);
    FormatInto(message, 512, format, args);
    va_end(args);
    Fail(L"%ls (%ls %ls%ls--help tells more)", message, ProgramName(), c.name ? c.name : L"",
         c.name ? L" " : L"");
    return EXIT_USAGE;
}

// Whether --help or -h stands among the arguments as an option (not as the
// value of one).
static bool AsksForHelp(int argc, wchar_t **argv, int first)
{
    for (int i = first; i < argc; i++) {
        if (IsHelp(argv[i]))
            return true;
        // The argument after an option that takes a value is skipped, so "--params --help" hands
        // over the text "--help" and shows no help. "--depth=5" finds no row here and skips
        // nothing, which is right because its value is in the same argument.
        const OptionRow *o = FindOption(argv[i]);
        if (o && o->value)
            i++;
    }
    return false;
}

// One option and its value at argv[*i], given as OPTION VALUE or
// OPTION=VALUE; 0 or an exit status.
static int TakeOption(const CommandRow &c, int argc, wchar_t **argv, int *i, Options *o)
{
    // The split is at the first =, so a value may hold more of them: "--params=a=b" gives the name
    // --params and the value "a=b".
    const wchar_t *a = argv[*i], *equals = wcschr(a, L'=');
    const std::wstring name(a, equals ? equals - a : wcslen(a));
    const wchar_t *value = equals ? equals + 1 : NULL;
    const OptionRow *option = FindOption(name.c_str());
    if (!option)
        return Refuse(c, L"%ls: unknown option", name.c_str());
    // The option exists but its row lacks this command's bit, which is told apart from an unknown
    // name. A command without a name is called by the program's name and IN OUT.
    if (!(option->commands & c.command)) {
        Fail(L"%ls does not belong to %ls%ls%ls (%ls %ls%ls--help tells its options)", name.c_str(),
             c.name ? L"" : ProgramName(), c.name ? L"" : L" ", c.name ? c.name : L"IN OUT",
             ProgramName(), c.name ? c.name : L"", c.name ? L" " : L"");
        return EXIT_USAGE;
    }
    if (!option->value && value)
        return Refuse(c, L"%ls takes no value", name.c_str());
    // The next argument is taken whatever it looks like: in "--depth --quiet" the value is
    // "--quiet", which ParseDepth then refuses. Moving *i on keeps the caller's loop from reading
    // the value again as an argument.
    if (option->value && !value && *i + 1 < argc)
        value = argv[++*i];
    // A TEXT may be empty; every other value is something.
    if (option->value && (!value || (!*value && wcscmp(option->value, L"TEXT"))))
        return Refuse(c, kNeedsValue, name.c_str());
    // The parser overwrites what an earlier use of the option stored, so "--depth 5 --depth 9"
    // leaves 9. The refusal gets both the name and the value, and may use only the first.
    if (!option->parse(value, o))
        return Refuse(c, option->refusal, name.c_str(), value);
    return 0;
}

// The rules between options and arguments, once all are read.
static int CheckTogether(const CommandRow &c, int arguments, const Options &o)
{
    // Below 0 means not given, so direction 0, upper-left, counts as given and clashes with
    // --params.
    if (o.params && (o.direction >= 0 || o.depth >= 0))
        return Refuse(c, L"--params cannot be combined with --direction or --depth");
    // Only IN OUT needs its arguments; the panel also passes here without any.
    if (c.command == CMD_ENGRAVE && o.outDir && arguments < 1)
        return Refuse(c, L"no input given for --out-dir");
    if (c.command == CMD_ENGRAVE && !o.outDir && arguments < 2)
        return Refuse(c, arguments ? L"no output file given" : L"no input and output file given");
    // ParseCommandLine sets out only when there is no --out-dir, so this is false for a run into a
    // folder.
    const bool toStdout = o.out && !wcscmp(o.out, L"-");
    // One message serves three options and names the first one given, in the order of the test.
    if (!o.outDir && (o.recursive || o.suffix || o.jobs))
        return Refuse(c, L"%ls works with --out-dir only",
                     o.recursive ? L"--recursive" : o.suffix ? L"--suffix" : L"--jobs");
    // For an ordinary OUT the extension decides the type, so a format beside it could contradict
    // the name. Standard output has no name, and the next test therefore demands one.
    if (!o.outDir && o.format && !toStdout)
        return Refuse(c, L"--format works with --out-dir or - as OUT only");
    if (toStdout && !o.format)
        return Refuse(c, L"- as OUT writes to standard output: give its format with --format");
    // A lone - is collected among the inputs like a file, so it has to be looked for here.
    if (o.outDir)
        for (const wchar_t *in : o.inputs)
            if (!wcscmp(in, L"-"))
                return Refuse(c, L"- (standard input) is one image: give it as IN without --out-dir");
    if (o.quiet && o.verbose)
        return Refuse(c, L"--quiet cannot be combined with --verbose");
    // --quality is for a JPEG result: by OUT's extension, or by --format (with
    // --out-dir, or for - as OUT).
    if (o.quality) {
        const bool byFormat = o.outDir || toStdout;
        // The format is turned into a file name, "jpeg" into "x.jpeg", so that OutFormatFromName
        // judges it by the same rule as a real OUT.
        const std::wstring result = byFormat ? (o.format ? std::wstring(L"x.") + o.format : L"")
                                             : std::wstring(o.out ? o.out : L"");
        OutFormat format;
        // The order matters: format is read only once OutFormatFromName has succeeded and filled
        // it in.
        if (!OutFormatFromName(result.c_str(), &format) || format != OUT_JPEG)
            return Refuse(c, byFormat ? L"--quality works with --format jpg or jpeg only"
                                      : L"--quality works with a JPEG OUT (.jpg or .jpeg) only");
    }
    return 0;
}

// Returns 0 with the Options ready to run, or an exit status after telling why not. The Options
// must come in with their defaults, since only what the user gave is written.
int ParseCommandLine(int argc, wchar_t **argv, Options *o)
{
    // A command is recognised in the first place only, and goes before a file of the same name: an
    // input file called list has to be written as ./list.
    const CommandRow *c = argc > 1 ? FindCommand(argv[1]) : NULL;
    const int first = c ? 2 : 1;
    if (!c)
        c = CommandOf(CMD_ENGRAVE);
    o->command = c->command;
    if (c->command == CMD_HELP) {
        // The name is looked up as a command, so "help bench" shows the bench's options, while
        // "help help", an unknown name or none at all gives 0, the overview.
        const CommandRow *of = argc > 2 ? FindCommand(argv[2]) : NULL;
        o->helpFor = of && of->command != CMD_HELP ? of->command : 0;
        return 0;
    }
    if (c->command == CMD_ENGRAVE && argc == 2) {
        // Unlisted: what the build makes the manual page and the completion from.
        const unsigned made = !wcscmp(argv[1], L"--manual-page")      ? (unsigned)HELP_MANUAL_PAGE
                              : !wcscmp(argv[1], L"--bash-completion") ? (unsigned)HELP_COMPLETION
                                                                       : 0;
        if (made) {
            // Run as the help command, so that main's table needs no entry of its own: RunHelp
            // passes the value on to PrintHelp.
            o->command = CMD_HELP;
            o->helpFor = made;
            return 0;
        }
    }
    // Done before any option is parsed, so help is shown even when other arguments are wrong, and
    // no parser has acted yet.
    if (AsksForHelp(argc, argv, first)) {
        o->command = CMD_HELP;
        o->helpFor = c->command;
        return 0;
    }
    // Quotes the first extra argument, option or not. Commands without such a message go on, and
    // get the general refusals below.
    if (c->takesNothing && argc > first)
        return Refuse(*c, c->takesNothing, argv[first]);
    // Arguments are counted once all options are read: --out-dir, wherever it
    // stands, lets IN OUT take any number of inputs.
    for (int i = first; i < argc; i++) {
        const wchar_t *a = argv[i];
        // A single dash has nothing after it and so counts as an argument, standard input or
        // output. Whatever else starts with a dash must be an option.
        if (a[0] == L'-' && a[1]) {
            // TakeOption may move i on by one when the value stands in the next argument.
            int status = TakeOption(*c, argc, argv, &i, o);
            if (status)
                return status;
        } else {
            o->inputs.push_back(a);
        }
    }
    const int arguments = (int)o->inputs.size();
    // With a limit of 2, the input at index 2 is the third and the first one too many, so that is
    // the one named.
    if (!o->outDir && arguments > c->maxArguments)
        return Refuse(*c, L"%ls: one argument too many", o->inputs[c->maxArguments]);
    // With --out-dir in and out keep their defaults and the whole list is used instead;
    // EngraveFiles reads inputs directly.
    if (!o->outDir) {
        o->in = arguments > 0 ? o->inputs[0] : NULL;
        o->out = arguments > 1 ? o->inputs[1] : NULL;
    }
    // Comes last because its rules need the final in, out and count, whatever order the options
    // were given in.
    return CheckTogether(*c, arguments, *o);
}
