// fxhost: the command line. Parses what the user asked for, reads the image,
// runs the plug-in over it as the host does and writes the result.
#include "host/fxhost/fxhost.h"
#include "tqvfrm40.h"
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// Turns the command line into one run: engraving a file, timing the effect, showing the panel,
// registering the plug-in, listing effects or printing this text. wmain sets the defaults and
// picks the command, and ParseOptions fills one Options that the run functions only read.
// EngraveFile checks the output, loads the plug-in and the image, and lets WriteEngraved run the
// effect and replace the output through a temporary file. A step that fails reports through Fail
// and returns an exit status, which becomes the program's own.
static const wchar_t kUsage[] =
    L"usage:\n"
    L"  engrave IN OUT [--direction NAME|INDEX] [--depth N] [--params TEXT]\n"
    L"                 [--rect LEFT,TOP,RIGHT,BOTTOM] [--mode grey|rgb|cmyk]\n"
    L"                 [--progress-range FROM,TO,TOTAL] [--quiet] [--plugin PATH]\n"
    L"  engrave --demo\n"
    L"  engrave list\n"
    L"  engrave register [--plugin PATH]\n"
    L"  engrave bench [--mode grey|rgb|cmyk] [--size WxH] [--input FILE] [--noise] [--repeat N]\n"
    L"  engrave panel [IN] [OUT] [--params TEXT] [--screenshot FILE]\n"
    L"  engrave --help\n"
    L"\n"
    L"Engraves IN into OUT with the Engrave plug-in. Directions: upper-left, up,\n"
    L"upper-right, left, right, lower-left, down, lower-right (or 0 to 7); depth 1 to 25.\n"
    L"Without either the plug-in's defaults apply (upper-right, depth 11). --params hands\n"
    L"its text to the plug-in exactly as given. --rect takes inclusive pixel edges; pixels\n"
    L"outside it are left as they are.\n"
    L"\n"
    L"Images in: PNG, JPEG, BMP, TIFF. Grey images run as grey, colour as RGB, CMYK\n"
    L"files as CMYK. --mode converts first: grey = (77 R + 150 G + 29 B + 128) >> 8;\n"
    L"K = 255 - max(R,G,B), C = ((255 - R - K) * 255 + (255 - K) / 2) / (255 - K), M\n"
    L"and Y alike; and back R = ((255 - C) * (255 - K) + 127) / 255. Images out by the\n"
    L"extension of OUT: .png, .tif/.tiff, .bmp, .jpg/.jpeg; CMYK goes to TIFF as CMYK\n"
    L"and to the others as RGB. An alpha channel is kept (PNG and TIFF).\n"
    L"\n"
    L"bench times the effect on a synthetic photograph (4000x3000 unless --size says),\n"
    L"random noise, or the image of --input, which --size scales first.\n"
    L"\n"
    L"Exit status: 0 done, 1 the plug-in refused or failed, 2 bad arguments or files,\n"
    L"130 stopped with Ctrl+C.\n";

// A name's place here is the number handed to the plug-in, so the order must not change;
// ParameterText's default of 2 is upper-right.
static const wchar_t *const kDirections[8] = {
    L"upper-left", L"up", L"upper-right", L"left", L"right", L"lower-left", L"down", L"lower-right",
};

// The format must take exactly one %ls. Callers with nothing to insert end their text with %ls and
// pass an empty string.
static int Usage(const wchar_t *format, const wchar_t *argument)
{
    wchar_t message[512];
    _snwprintf(message, 512, format, argument);
    // _snwprintf leaves no terminator when the text fills the buffer, so a long argument is cut
    // here at 511 characters.
    message[511] = L'\0';
    Fail(L"%ls (engrave --help tells more)", message);
    return EXIT_USAGE;
}

// Paths as a Linux user writes them: "/home/x/a.png" lies on drive Z:, and
// forward slashes become backslashes.
static void WindowsPath(const wchar_t *given, wchar_t *path, int length)
{
    wchar_t joined[MAX_PATH * 2];
    _snwprintf(joined, MAX_PATH * 2, given[0] == L'/' ? L"Z:%ls" : L"%ls", given);
    joined[MAX_PATH * 2 - 1] = L'\0';
    for (wchar_t *p = joined; *p; p++)
        if (*p == L'/')
            *p = L'\\';
    DWORD n = GetFullPathNameW(joined, (DWORD)length, path, NULL);
    // GetFullPathNameW gives 0 on failure and the size it needs when the buffer is too small. In
    // both cases the path stays as joined, cut to fit.
    if (n == 0 || n >= (DWORD)length)
        wcsncpy(path, joined, length - 1), path[length - 1] = L'\0';
}

// A whole decimal number, nothing after it.
static bool ParseInt(const wchar_t *text, int *value)
{
    if (!text || !*text)
        return false;
    wchar_t *end;
    errno = 0;
    long v = wcstol(text, &end, 10);
    // Where long has 32 bits, an overflow shows only in errno; where it is wider, the comparison
    // with the limits catches it. Text such as "12x" stops at the x and fails on *end, while
    // leading blanks and a sign pass.
    if (*end || errno || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    *value = (int)v;
    return true;
}

// Several numbers separated by a character, e.g. "1,2,3,4" or "4000x3000".
static bool ParseList(const wchar_t *text, wchar_t separator, int *values, int count)
{
    // Separators are overwritten with terminators below, so the work is done on a copy; text of
    // 128 characters or more is refused.
    wchar_t copy[128];
    if (!text || wcslen(text) >= 128)
        return false;
    wcscpy(copy, text);
    wchar_t *p = copy;
    for (int i = 0; i < count; i++) {
        wchar_t *next = wcschr(p, separator);
        // A separator must follow each number but the last. For four values, "1,2,3" fails at the
        // third and "1,2,3,4,5" at the fourth. The values before a failure are already stored, so
        // callers must not use them after false.
        if ((i < count - 1) != (next != NULL))
            return false;
        if (next)
            *next = L'\0';
        if (!ParseInt(p, &values[i]))
            return false;
        p = next ? next + 1 : p;
    }
    return true;
}

static int ParseMode(const wchar_t *text)
{
    if (!text)
        return -2;
    if (!_wcsicmp(text, L"grey") || !_wcsicmp(text, L"gray"))
        return PT_GREY;
    if (!_wcsicmp(text, L"rgb"))
        return PT_RGB;
    if (!_wcsicmp(text, L"cmyk"))
        return PT_CMYK;
    // -2 marks a word that is no mode, since -1 in Options stands for no --mode at all.
    return -2;
}

static int ParseDirection(const wchar_t *text)
{
    int index;
    // A number is settled here: "8" gives -1 and isn't tried as a name. Null text fails ParseInt
    // and matches no name, so it gives -1 too.
    if (ParseInt(text, &index))
        return index >= 0 && index <= 7 ? index : -1;
    for (int i = 0; i < 8; i++)
        if (text && !_wcsicmp(text, kDirections[i]))
            return i;
    return -1;
}

// The parameter text in the system's ANSI code page, as a host keeps it.
static char *AnsiText(const wchar_t *text)
{
    // The length -1 makes the count include the terminator. When the conversion gives nothing, the
    // one byte allocated below still makes a valid empty string. The result is released with free.
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, NULL, 0, NULL, NULL);
    char *ansi = (char *)malloc(bytes > 0 ? bytes : 1);
    if (!ansi)
        return NULL;
    ansi[0] = '\0';
    if (bytes > 0)
        WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, bytes, NULL, NULL);
    return ansi;
}

// wmain clears this with memset, so it must stay a plain struct. The texts point into argv and are
// null when not given.
struct Options {
    const wchar_t *in, *out;
    const wchar_t *plugin;
    // -1 when not given, as 0 is a real direction; mode below follows the same rule.
    int direction, depth;
    const wchar_t *params;
    // A separate flag, because edges of 0,0,0,0 are a valid one-pixel rectangle.
    bool rect;
    int rectEdges[4];
    int mode;
    bool range;
    int rangeValues[3];
    bool quiet;
    bool traceProgress;
    int abortAtCall, holdAtCall;
    bool checked;
    // bench
    int size[2];
    // Tells a size that was asked for from the default 4000x3000, which matters when an input
    // image might be scaled.
    bool sized;           // --size given
    const wchar_t *input;
    bool noise;
    int repeat;
    // panel
    const wchar_t *screenshot;
};

// Takes the options from argument `first` on. 0 on success, else an exit status.
// The text handed to the plug-in: --params as given, or the two numbers of
// --direction and --depth (the plug-in's defaults for the one not given), or
// null for the plug-in's own defaults. The caller frees it.
static char *ParameterText(const Options &o)
{
    if (o.params)
        return AnsiText(o.params);
    // Null only when neither is given; one alone is completed with the other's default, so --depth
    // 5 becomes "2 5".
    if (o.direction < 0 && o.depth < 0)
        return NULL;
    // Two ints take at most 11 characters each, so with the blank and the terminator 24 bytes are
    // enough.
    char *text = (char *)malloc(32);
    if (text)
        wsprintfA(text, "%d %d", o.direction >= 0 ? o.direction : 2, o.depth >= 0 ? o.depth : 11);
    return text;
}

enum Command { CMD_EFFECT, CMD_BENCH, CMD_PANEL };

// Goes through the arguments once, stopping at the first error with o partly filled. A repeated
// option replaces the earlier one. An option of another command matches no branch and ends as
// unknown. The register command comes through here too, as CMD_BENCH.
static int ParseOptions(int argc, wchar_t **argv, int first, Command command, Options *o)
{
    const bool bench = command == CMD_BENCH, panel = command == CMD_PANEL;
    const wchar_t **positional[2] = {&o->in, &o->out};
    int positionals = 0;
    for (int i = first; i < argc; i++) {
        const wchar_t *a = argv[i];
        // Null after the last argument. The parsers refuse null with their own message, and
        // options that store the text as it is are caught after the chain.
        const wchar_t *value = i + 1 < argc ? argv[i + 1] : NULL;
        bool takesValue = true;
        if (!wcscmp(a, L"--plugin")) {
            o->plugin = value;
        } else if (!bench && !wcscmp(a, L"--direction")) {
            o->direction = ParseDirection(value);
            if (o->direction < 0)
                return Usage(L"--direction %ls: not a direction (upper-left, up, upper-right, "
                             L"left, right, lower-left, down, lower-right, or 0 to 7)",
                             value ? value : L"");
        } else if (!bench && !wcscmp(a, L"--depth")) {
            // The range is tested only once ParseInt has stored a number; the same order holds for
            // --size and --repeat.
            if (!ParseInt(value, &o->depth) || o->depth < 1 || o->depth > 25)
                return Usage(L"--depth %ls: the depth is a whole number from 1 to 25",
                             value ? value : L"");
        } else if (!wcscmp(a, L"--params")) {
            if (!value)
                return Usage(L"--params needs a text%ls", L"");
            o->params = value;
        } else if (!bench && !wcscmp(a, L"--rect")) {
            if (!ParseList(value, L',', o->rectEdges, 4))
                return Usage(L"--rect %ls: give LEFT,TOP,RIGHT,BOTTOM in whole pixels",
                             value ? value : L"");
            o->rect = true;
        } else if (!wcscmp(a, L"--mode")) {
            o->mode = ParseMode(value);
            // Only -2 is an error here.
            if (o->mode < -1)
                return Usage(L"--mode %ls: the mode is grey, rgb or cmyk", value ? value : L"");
        } else if (!bench && !wcscmp(a, L"--progress-range")) {
            if (!ParseList(value, L',', o->rangeValues, 3))
                return Usage(L"--progress-range %ls: give FROM,TO,TOTAL as whole numbers",
                             value ? value : L"");
            o->range = true;
        } else if (!wcscmp(a, L"--abort-at-call")) {
            if (!ParseInt(value, &o->abortAtCall))
                return Usage(L"--abort-at-call %ls: not a number", value ? value : L"");
        } else if (!wcscmp(a, L"--hold-at-call")) {
            if (!ParseInt(value, &o->holdAtCall))
                return Usage(L"--hold-at-call %ls: not a number", value ? value : L"");
        } else if (bench && !wcscmp(a, L"--size")) {
            if (!ParseList(value, L'x', o->size, 2) || o->size[0] < 3 || o->size[1] < 3)
                return Usage(L"--size %ls: give WIDTHxHEIGHT, each 3 or more", value ? value : L"");
            o->sized = true;
        } else if (panel && !wcscmp(a, L"--screenshot")) {
            o->screenshot = value;
        } else if (bench && !wcscmp(a, L"--input")) {
            o->input = value;
        } else if (bench && !wcscmp(a, L"--repeat")) {
            if (!ParseInt(value, &o->repeat) || o->repeat < 1 || o->repeat > 1000)
                return Usage(L"--repeat %ls: give a count from 1 to 1000", value ? value : L"");
        } else {
            // What matches no option with a value is a flag, then an unknown option, then a file
            // name. A lone "-" counts as a file name.
            takesValue = false;
            if (!wcscmp(a, L"--quiet"))
                o->quiet = true;
            else if (!wcscmp(a, L"--trace-progress"))
                o->traceProgress = true;
            else if (!wcscmp(a, L"--checked"))
                o->checked = true;
            else if (bench && !wcscmp(a, L"--noise"))
                o->noise = true;
            else if (a[0] == L'-' && a[1])
                return Usage(L"%ls: unknown option", a);
            else if (bench || positionals == 2)
                return Usage(L"%ls: one argument too many", a);
            else
                *positional[positionals++] = a;
        }
        if (takesValue) {
            if (!value)
                return Usage(L"%ls needs a value", a);
            // Steps over the value so that it isn't read as an argument itself; it may therefore
            // begin with a dash.
            i++;
        }
    }
    // Tested after the loop, so the order in which the options were given doesn't matter.
    if (o->params && (o->direction >= 0 || o->depth >= 0))
        return Usage(L"--params cannot be combined with --direction or --depth%ls", L"");
    // Only the plain engrave command needs both files; the panel checks its input itself and can
    // do without an output.
    if (command == CMD_EFFECT && positionals < 2)
        return Usage(positionals ? L"no output file given%ls" : L"no input and output file given%ls",
                     L"");
    return 0;
}

// --plugin, or Engrave.dll beside this program.
static void PluginPath(const Options &o, wchar_t *path)
{
    if (o.plugin) {
        WindowsPath(o.plugin, path, MAX_PATH);
    } else {
        ProgramFolder(path, MAX_PATH);
        // The name is appended without a separator, so the folder has to end in one. The count is
        // the room left, less the terminator.
        wcsncat(path, L"Engrave.dll", MAX_PATH - wcslen(path) - 1);
    }
}

// On failure the callers return at once without unloading, so nothing may be left loaded for them
// to release.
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

// Running out of memory shares status 2 with bad arguments and files; any result not named here
// counts as the plug-in's refusal, status 1.
static int StatusOf(RunResult result)
{
    switch (result) {
    case RUN_OK: return EXIT_OK;
    case RUN_STOPPED: return EXIT_INTERRUPTED;
    case RUN_NO_MEMORY: return EXIT_USAGE;
    default: return EXIT_REFUSED;
    }
}

// Runs the effect on frames made from the image, puts the result back into that image, and saves
// it. After a successful run the caller's image therefore holds the engraved pixels, even if
// saving fails. The path out is used for the files, outGiven only for messages.
int WriteEngraved(const Plugin *plugin, EffectRun *run, Image *image, const wchar_t *out,
                  const wchar_t *outGiven)
{
    wchar_t temp[MAX_PATH + 32], why[512];
    OutFormat format;
    // Settled before the frames are made, so an unknown extension costs no work.
    if (!OutFormatFromName(out, &format)) {
        Fail(L"%ls: unknown output type; use .png, .tif, .tiff, .bmp, .jpg or .jpeg", outGiven);
        return EXIT_USAGE;
    }
    CFrame *source, *destination;
    if (!MakeFrames(image, run->frameFlags, &source, &destination)) {
        Fail(L"%ls: no memory for the frames of a %dx%d image", outGiven, image->width,
             image->height);
        return EXIT_USAGE;
    }
    double seconds;
    RunResult result = RunEffect(plugin, run, source, destination, 1, &seconds, why, 512);
    int status = StatusOf(result);
    // A stopped or failed run writes nothing and still reaches the frames' release below.
    if (result != RUN_OK) {
        Fail(result == RUN_STOPPED ? L"%ls: %ls; no output written" : L"%ls: %ls", outGiven, why);
    } else {
        FramesToImage(destination, image);
        // Written beside the result first, so an existing file is never damaged.
        TempPathBeside(out, temp, MAX_PATH + 32);
        // The format comes from the final name and is passed on, so the temporary name needs no
        // matching extension.
        if (!SaveImageFile(temp, format, image, why, 512)) {
            DeleteFileW(temp);
            Fail(L"%ls: %ls", outGiven, why);
            status = EXIT_USAGE;
        } else if (!MoveIntoPlace(temp, out, why, 512)) {
            Fail(L"%ls: %ls", outGiven, why);
            status = EXIT_USAGE;
        }
    }
    // Both frames exist from MakeFrames on, and each path after it ends here; an early return in
    // between would leak them.
    CFrame::Destroy(source);
    CFrame::Destroy(destination);
    return status;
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
        Fail(L"%ls: unknown output type; use .png, .tif, .tiff, .bmp, .jpg or .jpeg", given);
        return false;
    }
    wchar_t folder[MAX_PATH];
    lstrcpynW(folder, out, MAX_PATH);
    wchar_t *slash = wcsrchr(folder, L'\\');
    if (slash) {
        // Keeps the backslash: "Z:\a.png" leaves "Z:\", the root, where "Z:" would mean the
        // drive's current folder. A name without a backslash has no folder to check.
        slash[1] = L'\0';
        if (!IsDirectory(folder)) {
            Fail(L"%ls: its folder does not exist", given);
            return false;
        }
    }
    return true;
}

// Takes the plug-in, then imaging, then the image, and releases them in the opposite order at the
// labels below. A failure must jump to the label that frees just what has been taken so far.
static int EngraveFile(const Options &o)
{
    wchar_t in[MAX_PATH], out[MAX_PATH], why[512];
    WindowsPath(o.in, in, MAX_PATH);
    WindowsPath(o.out, out, MAX_PATH);

    // Everything about the output is checked before any work is done.
    if (!CheckOutput(out, o.out))
        return EXIT_USAGE;

    Plugin plugin;
    int status = LoadPluginFor(o, &plugin);
    if (status)
        return status;
    if (!ImagingStart(why, 512)) {
        Fail(L"%ls", why);
        // The done label would also stop imaging, which did not start, so the plug-in is unloaded
        // here by hand.
        PluginUnload(&plugin);
        return EXIT_USAGE;
    }

    Image image;
    // Set to null before the first goto, so that the free at done is harmless when no text was
    // made.
    char *parmsText = NULL;
    if (!LoadImageFile(in, &image, why, 512)) {
        Fail(L"%ls: %ls", o.in, why);
        status = EXIT_USAGE;
        // Skips ImageFree, as no image was loaded.
        goto done;
    }
    // A mode of -1 leaves the image in the type it was loaded as.
    if (o.mode >= 0 && !ConvertImage(&image, o.mode)) {
        Fail(L"%ls: no memory to convert the image", o.in);
        status = EXIT_USAGE;
        goto freeImage;
    }
    {
        // These variables live in a block of their own because C++ forbids a goto past an
        // initialisation in the same scope.
        EffectRun run;
        memset(&run, 0, sizeof run);
        run.pixelType = image.pixelType;
        run.left = 0;
        run.top = 0;
        // Edges are inclusive: an image 4000 wide ends at 3999.
        run.right = image.width - 1;
        run.bottom = image.height - 1;
        if (o.rect) {
            const int *e = o.rectEdges;
            // Equal edges pass and mean a single column or row.
            if (e[2] < e[0] || e[3] < e[1]) {
                Fail(L"--rect %d,%d,%d,%d: has a negative size (right before left or bottom "
                     L"above top)", e[0], e[1], e[2], e[3]);
                status = EXIT_USAGE;
                goto freeImage;
            }
            // With the order of the edges already tested, checking left and top against 0 and
            // right and bottom against the size covers all four.
            if (e[0] < 0 || e[1] < 0 || e[2] >= image.width || e[3] >= image.height) {
                Fail(L"--rect %d,%d,%d,%d: lies outside the %dx%d image (edges 0,0,%d,%d)", e[0],
                     e[1], e[2], e[3], image.width, image.height, image.width - 1,
                     image.height - 1);
                status = EXIT_USAGE;
                goto freeImage;
            }
            run.left = e[0];
            run.top = e[1];
            run.right = e[2];
            run.bottom = e[3];
        }
        // Declared outside the block so that done can free it; run only borrows the pointer.
        parmsText = ParameterText(o);
        run.parmsText = parmsText;
        host::ProgressRange range;
        if (o.range) {
            range.from = o.rangeValues[0];
            range.to = o.rangeValues[1];
            range.total = o.rangeValues[2];
            // Points at a local of this block, which lasts until WriteEngraved has returned.
            // Without --progress-range the pointer stays null from the memset.
            run.range = &range;
        }
        // The bar is drawn only on a terminal, so redirected error output doesn't fill up with it.
        run.progress.bar = !o.quiet && StderrIsTerminal();
        run.progress.trace = o.traceProgress;
        run.progress.abortAtCall = o.abortAtCall;
        run.progress.holdAtCall = o.holdAtCall;
        run.frameFlags = o.checked ? FRAME_CHECKED : 0;

        status = WriteEngraved(&plugin, &run, &image, out, o.out);
        if (status == EXIT_OK && !o.quiet)
            Out(L"wrote %ls (%dx%d %ls)\n", o.out, image.width, image.height,
                PixelTypeName(image.pixelType));
    }
// Falls through into done, so a loaded image is freed before imaging stops and the plug-in goes
// last.
freeImage:
    ImageFree(&image);
done:
    free(parmsText);
    ImagingStop();
    PluginUnload(&plugin);
    return status;
}

static int RunBench(const Options &o)
{
    Plugin plugin;
    int status = LoadPluginFor(o, &plugin);
    if (status)
        return status;
    wchar_t why[512], input[MAX_PATH];
    if (!ImagingStart(why, 512)) {
        Fail(L"%ls", why);
        PluginUnload(&plugin);
        return EXIT_USAGE;
    }
    BenchOptions b;
    memset(&b, 0, sizeof b);
    // Without --mode, a synthetic picture is RGB, while -1 is passed on for an input file.
    b.pixelType = o.mode >= 0 ? o.mode : (o.input ? -1 : PT_RGB);
    b.width = o.size[0];
    b.height = o.size[1];
    if (o.input) {
        WindowsPath(o.input, input, MAX_PATH);
        // Borrows the local buffer, which must last until Bench returns, as must the parameter
        // text below.
        b.input = input;
    }
    b.noise = o.noise;
    b.scaleInput = o.sized;
    b.repeat = o.repeat;
    // Only --params can matter here, since ParseOptions refuses --direction and --depth for bench.
    char *text = o.params ? AnsiText(o.params) : NULL;
    b.parmsText = text;
    b.frameFlags = o.checked ? FRAME_CHECKED : 0;
    status = Bench(&plugin, &b);
    free(text);
    ImagingStop();
    PluginUnload(&plugin);
    return status;
}

// Gathers the paths and the parameter text for the panel window without loading the plug-in or
// starting imaging here. The window options only point at these local buffers, which stay valid
// until RunPanelWindow returns. Each path goes along in its full form, and in, out and the plug-in
// also as typed.
static int RunPanel(const Options &o)
{
    if (!o.in)
        return Usage(L"panel: give the image to preview%ls", L"");
    wchar_t in[MAX_PATH], out[MAX_PATH], plugin[MAX_PATH], shot[MAX_PATH];
    PanelOptions p;
    memset(&p, 0, sizeof p);
    WindowsPath(o.in, in, MAX_PATH);
    p.in = in;
    p.inGiven = o.in;
    if (o.out) {
        WindowsPath(o.out, out, MAX_PATH);
        // An output is optional, but one that is given is checked before the window opens.
        if (!CheckOutput(out, o.out))
            return EXIT_USAGE;
        p.out = out;
        p.outGiven = o.out;
    }
    if (o.screenshot) {
        WindowsPath(o.screenshot, shot, MAX_PATH);
        p.screenshot = shot;
    }
    PluginPath(o, plugin);
    p.pluginGiven = o.plugin ? o.plugin : plugin;
    p.plugin = plugin;
    p.mode = o.mode;
    char *text = ParameterText(o);
    p.parmsText = text;
    int status = RunPanelWindow(&p);
    free(text);
    return status;
}

int wmain(int argc, wchar_t **argv)
{
    InstallInterruptHandler();
    Options o;
    memset(&o, 0, sizeof o);
    // These follow the memset because 0 is a meaningful direction and can't stand for "not given".
    o.direction = o.depth = o.mode = -1;
    o.abortAtCall = o.holdAtCall = -1;
    o.size[0] = 4000;
    o.size[1] = 3000;
    o.repeat = 5;

    if (argc < 2)
        return Usage(L"no input and output file given%ls", L"");
    const wchar_t *command = argv[1];
    if (!wcscmp(command, L"--help") || !wcscmp(command, L"-h") || !wcscmp(command, L"help")) {
        Out(L"%ls", kUsage);
        return EXIT_OK;
    }
    if (!wcscmp(command, L"list")) {
        if (argc > 2)
            return Usage(L"%ls: list takes no arguments", argv[2]);
        return ListEffects();
    }
    if (!wcscmp(command, L"register")) {
        // The bench rules refuse file names, which suits register; only --plugin and --quiet are
        // read from the result.
        int status = ParseOptions(argc, argv, 2, CMD_BENCH, &o);
        if (status)
            return status;
        wchar_t path[MAX_PATH];
        PluginPath(o, path);
        return RegisterPlugin(path, o.quiet);
    }
    if (!wcscmp(command, L"bench")) {
        int status = ParseOptions(argc, argv, 2, CMD_BENCH, &o);
        return status ? status : RunBench(o);
    }
    if (!wcscmp(command, L"panel")) {
        int status = ParseOptions(argc, argv, 2, CMD_PANEL, &o);
        return status ? status : RunPanel(o);
    }
    // With no command word, argument 1 is already IN or an option, so parsing starts there. An
    // input file named exactly like a command, such as "list", has to be written with a path, as
    // "./list".
    int status = ParseOptions(argc, argv, 1, CMD_EFFECT, &o);
    return status ? status : EngraveFile(o);
}
