// fxhost: the commands. Reads what the user asked for, runs the plug-in over
// the image as the host does and writes the result.
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/interrupt.h"
#include "host/fxhost/core/progress.h"
#include "host/fxhost/core/paths.h"
#include "host/fxhost/core/stop.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/convert.h"
#include "host/fxhost/image/rect.h"
#include "host/fxhost/image/writer.h"
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/cli/manual.h"
#include "host/fxhost/cli/registry.h"
#include "host/fxhost/cli/version.h"
#include "host/fxhost/cli/batch.h"
#include "host/fxhost/cli/bench.h"
#include "host/fxhost/window/window.h"
#include "host/fxhost/cli/options.h"
#include "host/fxhost/cli/settings.h"
#include "host/fxhost/core/stdstreams.h"
#include "base/records.h"
#include "tqvfrm40.h"
#include <string.h>
#include <wchar.h>

// --plugin, or Engrave.dll beside this program, or else in the home folder
// (where a release keeps it, above the host's own folder).
// A module loads and is shown by its plain path.
static void PluginPath(const Options &o, wchar_t *path)
{
    wchar_t there[MAX_PATH];
    if (o.plugin) {
        WindowsPath(o.plugin, there, MAX_PATH);
        wcscpy(path, WithoutLongPrefix(there));
        return;
    }
    ProgramFolder(path, MAX_PATH);
    wcsncat(path, L"Engrave.dll", MAX_PATH - wcslen(path) - 1);
    if (FileExists(path))
        return;
    wchar_t home[MAX_PATH], given[MAX_PATH];
    HomeFolder(home, given, MAX_PATH);
    _snwprintf(there, MAX_PATH, L"%ls\\Engrave.dll", home);
    there[MAX_PATH - 1] = L'\0';
    if (FileExists(there))
        wcscpy(path, WithoutLongPrefix(there));
}

// The Windows form of a path from the command line, at most 'limit'
// characters; false with the reason told.
static bool PathOf(const wchar_t *given, std::wstring *path, size_t limit = kLongPathMax)
{
    wchar_t why[512];
    if (!WindowsPath(given, path, why, 512)) {
        Fail(L"%ls: %ls", given, why);
        return false;
    }
    if (path->size() >= limit) {
        Fail(L"%ls: is too long here: %u characters in its Windows form, at most %u", given,
             (unsigned)path->size(), (unsigned)limit - 1);
        return false;
    }
    return true;
}

static int LoadPluginFor(const Options &o, Plugin *plugin)
{
    wchar_t path[MAX_PATH], why[512];
    PluginPath(o, path);
    if (!PluginLoad(path, plugin, why, 512)) {
        Fail(L"%ls: %ls", o.plugin ? o.plugin : path, why);
        return EXIT_USAGE;
    }
    return 0;
}

static int UnknownOutputType(const wchar_t *given)
{
    Fail(L"%ls: unknown output type; use .png, .tif, .tiff, .bmp, .jpg or .jpeg", given);
    return EXIT_USAGE;
}

// Whether a result can go to out: not a folder, a type we write, in a folder
// that exists. Says what is wrong when not.
static bool CheckOutput(const wchar_t *out, const wchar_t *given)
{
    OutFormat format;
    if (IsDirectory(out)) {
        Fail(L"%ls: is a directory; give the output file's name", given);
        return false;
    }
    if (!OutFormatFromName(out, &format)) {
        UnknownOutputType(given);
        return false;
    }
    std::wstring folder = FolderOf(out);
    if (!folder.empty() && !IsDirectory(folder.c_str())) {
        Fail(L"%ls: its folder does not exist", given);
        return false;
    }
    return true;
}

// ---- --timings ----

// Seconds since 1970 of a FILETIME.
static double UnixSeconds(const FILETIME &t)
{
    ULARGE_INTEGER u;
    u.LowPart = t.dwLowDateTime;
    u.HighPart = t.dwHighDateTime;
    return (double)(u.QuadPart - 116444736000000000ULL) / 1e7;
}

static double UnixNow()
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return UnixSeconds(now);
}

// When the launcher started (ENGRAVE_LAUNCHED, its EPOCHREALTIME), or 0.
static double LaunchedAt()
{
    wchar_t text[64];
    DWORD n = GetEnvironmentVariableW(L"ENGRAVE_LAUNCHED", text, 64);
    if (n == 0 || n >= 64)
        return 0;
    for (wchar_t *p = text; *p; p++)
        if (*p == L',')
            *p = L'.';   // a locale's decimal comma
    return wcstod(text, NULL);
}

static void PrintTimings(double readFrom, double readTo, double pluginWait, const double *phases)
{
    FILETIME creation, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &creation, &exited, &kernel, &user);
    const double created = UnixSeconds(creation), launched = LaunchedAt();
    const double end = UnixNow();
    // The start is Wine's and the host's own, up to the read; the plug-in
    // loads beside the read, and the wait is what the read left of its load.
    wchar_t check[64] = L"";
    if (launched > 0 && launched <= created)
        _snwprintf(check, 64, L"launcher %.3f s, ", created - launched);
    Err(L"timings: %lsstart %.3f s, read %.3f s, plug-in wait %.3f s, effect %.3f s, "
        L"write %.3f s, total %.3f s\n",
        check, readFrom - created, readTo - readFrom, pluginWait, phases[0], phases[1],
        end - (launched > 0 && launched <= created ? launched : created));
}

static int EngraveFiles(const Options &o);

// --verbose: what the plug-in's own parser makes of the text it is handed,
// so that a text it reads otherwise than meant shows.
static void TellParameters(const Options &o, const char *text)
{
    EngraveParms parms;
    ParseEngraveParms(text, &parms);
    const int index = (int)parms.direction - IDC_DIR_UPPER_LEFT;
    wchar_t direction[64], given[160];
    if (index >= 0 && index < 8)
        _snwprintf(direction, 64, L"%ls (%d)", kDirections[index], index);
    else
        _snwprintf(direction, 64, L"%d (none of the eight)", index);
    direction[63] = L'\0';
    if (o.params)
        _snwprintf(given, 160, L"--params \"%ls\"", o.params);
    else if (text)
        _snwprintf(given, 160, L"the text \"%hs\"", text);
    else
        _snwprintf(given, 160, L"no text (the plug-in's defaults)");
    given[159] = L'\0';
    const unsigned depth = parms.depth;
    Info(L"parameters: %ls gives direction %ls, depth %u%ls\n", given, direction, depth,
         depth >= 1 && depth <= 25 ? L"" : L" (outside 1 to 25)");
}

// IN, as a file: "-" is standard input, copied into 'held'; false with the
// reason told.
static bool InputPath(const Options &o, StreamFile *held, std::wstring *in)
{
    wchar_t why[512];
    if (!wcscmp(o.in, L"-")) {
        if (!held->FromStdin(why, 512)) {
            Fail(L"-: %ls", why);
            return false;
        }
        *in = held->Path();
        return true;
    }
    if (!PathOf(o.in, in))
        return false;
    if (IsDirectory(in->c_str())) {
        Fail(L"%ls: is a directory; --out-dir DIR engraves its image files into DIR", o.in);
        return false;
    }
    if (IsMissing(in->c_str())) {
        Fail(L"%ls: does not exist", o.in);
        return false;
    }
    return true;
}

// OUT, as a file: "-" is a temporary file named in 'held' with --format's
// extension, sent to standard output once written; false with the reason told.
static bool OutputPath(const Options &o, StreamFile *held, std::wstring *out)
{
    wchar_t why[512];
    if (wcscmp(o.out, L"-"))
        return PathOf(o.out, out) && CheckOutput(out->c_str(), o.out);
    if (!held->Name(o.format, why, 512)) {
        Fail(L"-: %ls", why);
        return false;
    }
    *out = held->Path();
    SendInfoToStderr(true);   // standard output holds the image alone
    return true;
}

static int EngraveOne(const Options &o, const wchar_t *in, const wchar_t *out);

static int EngraveFile(const Options &o)
{
    if (o.outDir)
        return EngraveFiles(o);
    StreamFile heldIn, heldOut;
    std::wstring in, out;
    // Everything about the output is checked before any work is done.
    const bool fromStdin = !wcscmp(o.in, L"-"), toStdout = !wcscmp(o.out, L"-");
    if ((!fromStdin && !InputPath(o, &heldIn, &in)) || !OutputPath(o, &heldOut, &out))
        return EXIT_USAGE;
    if (o.noClobber && !toStdout && FileExists(out.c_str())) {
        if (!o.quiet)
            Info(L"%ls: exists; left as it is\n", o.out);
        return EXIT_OK;
    }
    if (o.dryRun) {
        Info(L"%ls -> %ls; nothing written (--dry-run)\n", o.in, o.out);
        return EXIT_OK;
    }
    if (fromStdin && !InputPath(o, &heldIn, &in))
        return EXIT_USAGE;
    int status = EngraveOne(o, in.c_str(), out.c_str());
    wchar_t why[512];
    if (status == EXIT_OK && toStdout && !heldOut.ToStdout(why, 512)) {
        Fail(L"-: %ls", why);
        return Interrupted() ? EXIT_INTERRUPTED : EXIT_USAGE;
    }
    return status;
}

// A single run's stop line: OUT as the user named it, and whether it stands.
static const wchar_t *stopName;

static void TellRunStopped(int written)
{
    TellStop(written ? L"%ls: stopped once written" : L"%ls: stopped; no output written", stopName);
}

// IN into OUT, both files by now.
static int EngraveOne(const Options &o, const wchar_t *in, const wchar_t *out)
{
    const RunSettings settings = SettingsFrom(o);
    stopName = o.out;
    ArmQuickStop(TellRunStopped);
    if (o.verbose)
        TellParameters(o, settings.ParmsText());
    // The plug-in loads on another thread while IN is opened and read.
    wchar_t path[MAX_PATH];
    PluginPath(o, path);
    LoadingPlugin plugin(path);
    const double readFrom = UnixNow();
    const RunJob job = {in, o.in, out, o.out};
    ConsoleFrontEnd front(!o.quiet && StderrIsTerminal());
    RunReport r;
    int status = Engrave(plugin, settings, job, front, &r);
    front.Clear();
    if (!plugin.Wait() && status != EXIT_INTERRUPTED) {
        Fail(L"%ls: %ls", o.plugin ? o.plugin : path, plugin.Why());
        return EXIT_USAGE;
    }
    if (status) {
        TellFailure(r);
        return status;
    }
    if (!o.quiet && wcscmp(o.out, L"-"))
        Info(L"wrote %ls (%dx%d %ls)\n", o.out, r.shape.width, r.shape.height,
             PixelTypeName(r.shape.pixelType));
    double phases[2] = {r.effectSeconds, r.writeSeconds};
    if (o.timings || o.verbose)
        PrintTimings(readFrom, readFrom + r.readSeconds, r.pluginWaitSeconds, phases);
    return status;
}

// IN... --out-dir DIR: every input in one run.
static int EngraveFiles(const Options &o)
{
    Plugin plugin;
    int status = LoadPluginFor(o, &plugin);
    if (status)
        return status;
    BatchOptions b;
    b.inputs = o.inputs.data();
    b.inputCount = (int)o.inputs.size();
    b.outDir = o.outDir;
    b.suffix = o.suffix;
    b.format = o.format;
    b.recursive = o.recursive;
    b.jobs = o.jobs;
    b.run = SettingsFrom(o);
    b.quiet = o.quiet;
    b.noClobber = o.noClobber;
    b.verbose = o.verbose;
    b.dryRun = o.dryRun;
    b.timings = o.timings;
    if (o.verbose)
        TellParameters(o, b.run.ParmsText());
    return RunBatch(plugin, b);
}

static int RunBench(const Options &o)
{
    Plugin plugin;
    int status = LoadPluginFor(o, &plugin);
    if (status)
        return status;
    std::wstring input;
    BenchOptions b;
    b.pixelType = o.mode >= 0 ? o.mode : (o.input ? -1 : PT_RGB);
    b.width = o.size[0];
    b.height = o.size[1];
    if (o.input) {
        if (!PathOf(o.input, &input))
            return EXIT_USAGE;
        b.input = input.c_str();
        b.inputGiven = o.input;
    }
    b.noise = o.noise;
    b.scaleInput = o.sized;
    b.repeat = o.repeat;
    b.run = SettingsFrom(o);
    return Bench(plugin, b);
}

// The bundled sample photograph, as a path and as it is printed.
static void SamplePath(wchar_t *path, wchar_t *given)
{
    wchar_t home[MAX_PATH], homeGiven[MAX_PATH];
    HomeFolder(home, homeGiven, MAX_PATH);
    const wchar_t *slash = homeGiven[0] == L'/' ? L"/" : L"\\";
    _snwprintf(path, MAX_PATH, L"%ls\\samples\\coffee.png", home);
    _snwprintf(given, MAX_PATH, L"%ls%lssamples%lscoffee.png", homeGiven, slash, slash);
    path[MAX_PATH - 1] = given[MAX_PATH - 1] = L'\0';
}

static int RunPanel(const Options &o)
{
    wchar_t in[MAX_PATH], inGiven[MAX_PATH], plugin[MAX_PATH];
    std::wstring given, out, shot;
    PanelOptions p;
    // Without an image the panel previews the bundled sample. The window keeps
    // its paths in MAX_PATH.
    if (o.in) {
        if (!PathOf(o.in, &given, MAX_PATH))
            return EXIT_USAGE;
        wcscpy(in, given.c_str());
        lstrcpynW(inGiven, o.in, MAX_PATH);
    } else {
        SamplePath(in, inGiven);
    }
    p.in = in;
    p.inGiven = inGiven;
    if (o.out) {
        if (!PathOf(o.out, &out, MAX_PATH) || !CheckOutput(out.c_str(), o.out))
            return EXIT_USAGE;
        p.out = out.c_str();
        p.outGiven = o.out;
    }
    if (o.screenshot) {
        if (!PathOf(o.screenshot, &shot))
            return EXIT_USAGE;
        p.screenshot = shot.c_str();
    }
    PluginPath(o, plugin);
    p.pluginGiven = o.plugin ? o.plugin : plugin;
    p.plugin = plugin;
    p.run = SettingsFrom(o);
    p.reportLatency = o.reportLatency;
    p.askForIn = !o.in && !o.screenshot;
    return RunPanelWindow(p);
}

// The bundled sample, engraved upper-left at depth 20 into demo/ under the
// current folder, where the user can write (an installed copy's own folder
// may be read-only) and finds it. A folder it made stays only with the result.
static int RunDemo(const Options &)
{
    wchar_t home[MAX_PATH], homeGiven[MAX_PATH], in[MAX_PATH], inGiven[MAX_PATH];
    HomeFolder(home, homeGiven, MAX_PATH);
    SamplePath(in, inGiven);
    const bool unix = homeGiven[0] == L'/';
    const wchar_t *folder = L"demo",
                  *outGiven = unix ? L"demo/coffee-engraved.png" : L"demo\\coffee-engraved.png";
    bool made = FileExists(in) && CreateDirectoryW(folder, NULL);
    Options o;
    o.in = inGiven;
    o.out = outGiven;
    o.direction = 0;
    o.depth = 20;
    o.quiet = true;
    int status = EngraveFile(o);
    if (status == EXIT_OK)
        Out(L"engraved %ls (upper-left, depth 20) into %ls\n",
            unix ? L"samples/coffee.png" : inGiven, outGiven);
    else if (made)
        RemoveDirectoryW(folder);
    return status;
}

static int RunRegister(const Options &o)
{
    wchar_t path[MAX_PATH];
    PluginPath(o, path);
    return RegisterPlugin(path, o.quiet);
}

static int RunUnregister(const Options &o)
{
    wchar_t path[MAX_PATH];
    PluginPath(o, path);
    return UnregisterPlugin(path, o.quiet);
}

static int RunVersion(const Options &o)
{
    wchar_t path[MAX_PATH];
    PluginPath(o, path);
    return PrintVersions(path);
}

static int RunList(const Options &)
{
    return ListEffects();
}

static int RunHelp(const Options &o)
{
    if (o.helpFor == HELP_MANUAL_PAGE)
        PrintManualPage();
    else if (o.helpFor == HELP_COMPLETION)
        PrintCompletion();
    else
        PrintHelp(o.helpFor);
    return EXIT_OK;
}

static const struct {
    Command command;
    int (*run)(const Options &o);
} kRunners[] = {
    {CMD_ENGRAVE, EngraveFile}, {CMD_DEMO, RunDemo},   {CMD_LIST, RunList}, {CMD_REGISTER, RunRegister},
    {CMD_BENCH, RunBench},      {CMD_PANEL, RunPanel}, {CMD_HELP, RunHelp},
    {CMD_UNREGISTER, RunUnregister}, {CMD_VERSION, RunVersion},
};

int wmain(int argc, wchar_t **argv)
{
    InstallInterruptHandler();
    Options o;
    int status = ParseCommandLine(argc, argv, &o);
    if (status)
        return status;
    for (const auto &r : kRunners)
        if (r.command == o.command)
            return r.run(o);
    return EXIT_USAGE;
}
