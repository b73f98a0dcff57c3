// fxhost: the reference host. It loads an effect plug-in the way the host
// application does and runs it over real image files.
#pragma once

#include <windows.h>
#include <stdlib.h>
#include <memory>
#include <string>
#include <vector>
#include "host/hostrecords.h"
#include "host/fxhost/hostio.h"

class CFrame;

// Exit statuses.
enum {
    EXIT_OK          = 0,
    EXIT_REFUSED     = 1,     // the plug-in refused or failed a run
    EXIT_USAGE       = 2,     // bad arguments, unreadable or unwritable files
    EXIT_INTERRUPTED = 130,   // Ctrl+C, or the host's own stop request
};

// Pixel types of the host's frames that fxhost produces.
enum { PT_GREY = 0, PT_RGB = 3, PT_CMYK = 4 };

// ---- owners: everything the host takes is given back by its destructor ----

struct FreeMemory {
    void operator()(void *block) const { free(block); }
};
struct CloseRegistryKey {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
struct FreeModule {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
struct CloseFileHandle {
    void operator()(HANDLE file) const { CloseHandle(file); }
};
struct DeleteGdiObject {
    void operator()(void *object) const { DeleteObject((HGDIOBJ)object); }
};
struct DestroyFrame {
    void operator()(CFrame *frame) const;   // CFrame::Destroy
};

typedef std::unique_ptr<BYTE[], FreeMemory> Bytes;          // malloc'd, null without memory
typedef std::unique_ptr<char[], FreeMemory> Text;
typedef std::unique_ptr<HKEY__, CloseRegistryKey> RegistryKey;
typedef std::unique_ptr<HINSTANCE__, FreeModule> Module;
typedef std::unique_ptr<void, CloseFileHandle> FileHandle;  // null, never INVALID_HANDLE_VALUE
typedef std::unique_ptr<HFONT__, DeleteGdiObject> Font;
typedef std::unique_ptr<HBITMAP__, DeleteGdiObject> Bitmap;
typedef std::unique_ptr<CFrame, DestroyFrame> Frame;

inline Bytes AllocateBytes(size_t count)
{
    return Bytes((BYTE *)malloc(count ? count : 1));
}

// ---- console.cpp: output, the terminal, Ctrl+C ----

// Formatted output; file names go out whole (UTF-8 to pipes and files,
// wide characters to a console).
void Out(const wchar_t *format, ...);
void Err(const wchar_t *format, ...);
// "engrave: " and the message, as one line on stderr.
void Fail(const wchar_t *format, ...);
// What a run tells besides its result ("wrote OUT", --verbose): on stdout,
// or on stderr once SendInfoToStderr has said so (OUT is standard output).
void Info(const wchar_t *format, ...);
void SendInfoToStderr(bool toStderr);
// The one progress line on stderr, redrawn in place over the last one; the
// lines above clear it before they print.
void ProgressLine(const wchar_t *format, ...);
void ClearProgressLine();

// True when stderr is a console that a person watches.
bool StderrIsTerminal();

// Installs the Ctrl+C handler; Interrupted() turns true once it has fired.
void InstallInterruptHandler();
bool Interrupted();
// With --hold-in PHASE the host waits in that phase (read, write) until Ctrl+C,
// telling "holding in PHASE" on stdout first; for tests of the stop.
void HoldIn(const wchar_t *phase);
void SetHoldPhase(const wchar_t *phase);

// ---- convert.cpp: pixel types, their conversions and the one scaler ----

// Bytes a pixel of the type: 1, 3 or 4.
int PixelSize(int pixelType);
// "grey", "RGB", "CMYK" as messages print it; the lower-case word --mode takes.
const wchar_t *PixelTypeName(int pixelType);
const wchar_t *PixelTypeWord(int pixelType);
// The pixel type that a --mode word names ("gray" too), or -1.
int PixelTypeFromWord(const wchar_t *word);

struct Image {
    int width = 0;
    int height = 0;
    int pixelType = PT_RGB;   // PT_GREY, PT_RGB or PT_CMYK
    int pixelSize = 3;        // PixelSize(pixelType)
    Bytes pixels;             // rows of width * pixelSize bytes, top row first
    Bytes alpha;              // width * height bytes, or null
    double dpiX = 96.0, dpiY = 96.0;
    Metadata metadata;        // the file's colour profile and orientation, written out again

    size_t Count() const { return (size_t)width * height; }
    size_t RowBytes() const { return (size_t)width * pixelSize; }
    BYTE *Row(int y) const { return pixels.get() + (size_t)y * RowBytes(); }
};

// The most pixels an image held whole may have: the image and its two frames
// fit a large-address-aware 32-bit process (CMYK: 2.9 GB). A run in bands
// takes more (bands.h).
constexpr long long kMaxPixels = 240000000;

// A new image of the type and size, its pixels not set; 0 without memory or
// beyond the host's size limit.
int ImageAllocate(Image *image, int pixelType, int width, int height, bool alpha);

BYTE GreyFromRGB(int r, int g, int b);
void CMYKFromRGB(int r, int g, int b, BYTE *cmyk);
void RGBFromCMYK(const BYTE *cmyk, BYTE *rgb);
// One pixel of any type to R, G, B.
void PixelToRGB(int pixelType, const BYTE *pixel, BYTE *rgb);

// Converts the image in place to the pixel type; 1 on success, 0 without memory.
int ConvertImage(Image *image, int pixelType);
// The same for 'count' pixels from one buffer into another.
void ConvertPixels(int fromType, const BYTE *from, int toType, BYTE *to, size_t count);

// The image at width x height, without its alpha: the average of the pixels
// each one covers when neither side grows, else bilinear; 1 on success, 0
// without memory.
int ScaleImage(const Image &from, int width, int height, Image *to);

// Rows as a device or an encoder takes them, each padded to 4 bytes: 8-bit grey
// (the first byte of each pixel), B, G, R, or B, G, R, A with the image's alpha.
enum RowLayout { ROWS_GREY, ROWS_BGR, ROWS_BGRA };
Bytes ImageRows(const Image &image, RowLayout layout, UINT *stride);
// The same for 'count' rows of pixels 'stride' bytes apart (alpha: width a
// row, or null), into rows 'outStride' bytes apart; LayoutStride gives the padded one.
UINT LayoutStride(int width, RowLayout layout);
void RowsInLayout(int pixelType, const BYTE *pixels, size_t stride, const BYTE *alpha,
                  int width, int count, RowLayout layout, BYTE *out, UINT outStride);
// One row as R, G, B, and A after them when alpha is given.
void PackRGB(int pixelType, const BYTE *pixels, const BYTE *alpha, int width, BYTE *out);
// One row as an encoder's 'channels' samples: grey and its alpha (1 or 2) as
// they are, else R, G, B (and A) as PackRGB gives them.
void PackSamples(int pixelType, const BYTE *pixels, const BYTE *alpha, int width, int channels,
                 BYTE *out);

// ---- image.cpp: files in and out through WIC ----

enum OutFormat { OUT_PNG, OUT_TIFF, OUT_BMP, OUT_JPEG };

// WIC on this thread while it lives.
class Imaging {
public:
    Imaging() {}
    Imaging(const Imaging &) = delete;
    Imaging &operator=(const Imaging &) = delete;
    ~Imaging();
    // 1 on success; else 0 with what is wrong in why.
    int Start(wchar_t *why, int whyLength);

private:
    bool comStarted = false;
};

// Reads an image file. On failure 0, with what is wrong in why.
int LoadImageFile(const wchar_t *path, Image *image, wchar_t *why, int whyLength);

// The extensions of every format the platform's decoders read (".png", ".gif",
// ...), as they name them; WIC must be started on this thread.
std::vector<std::wstring> ReadableExtensions();

// The output format for a file name's extension; 0 when it is none we write.
int OutFormatFromName(const wchar_t *path, OutFormat *format);

// Writes an image file in the format through a temporary file beside path,
// renamed into place once complete. On failure 0, with what is wrong in why,
// and path untouched.
int SaveImageFile(const wchar_t *path, OutFormat format, const Image &image, wchar_t *why,
                  int whyLength);

// ---- plugin.cpp: the plug-in module and one effect run ----

typedef int(__cdecl *QueryProc)(int code, int arg, int *answer);
typedef int(__cdecl *BeginEffectProc)(host::EffectRecord *record, const char *text);
typedef int(__cdecl *EffectProc)(host::EffectRecord *record);
typedef int(__cdecl *BeginParmsProc)(host::ParmsRecord *record, const char *text);
typedef int(__cdecl *EndParmsProc)(host::ParmsRecord *record);
typedef char *(__cdecl *GetParmsProc)(host::ParmsRecord *record);

struct Plugin {
    Module module;
    wchar_t path[MAX_PATH];
    QueryProc query;
    BeginEffectProc beginEffect;
    EffectProc applyEffect, endEffect;
    // The panel's entries; null when the module has none.
    BeginParmsProc beginParms;
    EndParmsProc endParms;
    GetParmsProc getParms;
};

// Loads the module by its path and finds every entry. On failure 0, with
// what is wrong in why.
int PluginLoad(const wchar_t *path, Plugin *plugin, wchar_t *why, int whyLength);
// Loads a module with LoadLibraryExW's flags; on failure null, with
// "PATH: cannot be VERB: the system's reason" on stderr.
Module LoadModuleOrSay(const wchar_t *path, DWORD flags, const wchar_t *verb);

// What the host watches and does while the effect runs.
struct ProgressOptions {
    bool bar = false;       // draw a progress bar on stderr
    bool trace = false;     // print every callback call on stdout
    int abortAtCall = -1;   // the callback asks to stop at this call (0-based), or -1
    int holdAtCall = -1;    // the callback waits for Ctrl+C at this call, or -1
    // Told every call; true asks the effect to stop. For a host that watches
    // its runs from another thread (the effect window).
    bool (*watch)(void *context, int done, int total) = nullptr;
    void *watchContext = nullptr;
};

struct EffectRun {
    int pixelType = PT_RGB;
    int left = 0, top = 0, right = 0, bottom = 0;
    const char *parmsText = nullptr;          // null: the plug-in's own defaults
    host::ProgressRange *range = nullptr;     // null: none on the record
    ProgressOptions progress;
    unsigned frameFlags = 0;
};

// A run over the whole image with the text.
EffectRun WholeImageRun(const Image &image, const char *parmsText);

enum RunResult {
    RUN_OK,
    RUN_BEGIN_REFUSED,   // FXBeginEffect returned 0
    RUN_APPLY_FAILED,    // FXApplyEffect returned 0 without a stop request
    RUN_STOPPED,         // the callback asked to stop (Ctrl+C or --abort-at-row)
    RUN_BROKE_RULES,     // the plug-in wrote host data or removed its arguments
    RUN_NO_MEMORY,
};

// The two frames of an image: the destination starts as a copy of the source.
struct Frames {
    Frame source, destination;
};
int MakeFrames(const Image &image, unsigned flags, Frames *frames);
void FramesToImage(const CFrame *frame, Image *image);

// One run on frames that already hold the pixels: begin, apply, end. 'seconds'
// receives the time FXApplyEffect took. 'why' tells what went wrong.
RunResult RunEffect(const Plugin &plugin, const EffectRun &run, const Frames &frames,
                    double *seconds, wchar_t *why, int whyLength);
// The same run on 'threads' threads, in horizontal strips (strips.h); one call
// when threads is 1 or the run traces, holds or maps its progress.
RunResult RunEffectThreaded(const Plugin &plugin, const EffectRun &run, const Frames &frames,
                            int threads, double *seconds, wchar_t *why, int whyLength);
// The performance counter, in seconds.
double Now();
// The progress bar on stderr, redrawn when its percentage has changed from
// *shown (start it at -1).
void DrawBar(int done, int total, int *shown);
// The threads for one image: 'asked' when given (above 0), else every
// processor left over by 'jobs' workers for an image above a few megapixels.
int EffectThreads(int asked, const Image &image, int jobs);

// Engraves the image with the run's settings and writes it to out; an exit
// status, with any failure told on stderr under outGiven.
// 'threads' as RunEffectThreaded takes it; 'phases', when given, receives the
// seconds of the effect and of the write.
int WriteEngraved(const Plugin &plugin, const EffectRun &run, Image *image, const wchar_t *out,
                  const wchar_t *outGiven, int threads = 1, double *phases = nullptr);

// ---- registry.cpp: the host's effect keys ----

int ListEffects();
int RegisterPlugin(const wchar_t *path, bool quiet);
// Removes the plug-in's entries through its DllUnregisterServer.
int UnregisterPlugin(const wchar_t *path, bool quiet);

// ---- version.cpp ----

// --version: the host's version and the plug-in's with its path, from their
// version resources; an exit status.
int PrintVersions(const wchar_t *pluginPath);

// ---- batch.cpp: many files in one run ----

struct BatchOptions {
    const wchar_t *const *inputs;   // files and folders, as given
    int inputCount;
    const wchar_t *outDir;          // as given
    const wchar_t *suffix;          // added to each name, or null
    const wchar_t *format;          // an extension without the dot, or null: the input's
    bool recursive;                 // folders give their subfolders' files too
    int jobs;                       // workers; 0: the processors
    int threads;                    // threads per image; 0: EffectThreads decides
    int mode;                       // a pixel type to convert to, or -1
    const char *parmsText;
    bool quiet;
    bool checked;
    bool noClobber;                 // a result that exists is left as it is
    bool verbose;                   // each file's line as it finishes
    bool dryRun;                    // tell what would be written, write nothing
    bool timings;                   // the phases summed over the files, and the wall time
    bool rect;                      // rectEdges (left, top, right, bottom) apply to each file
    int rectEdges[4];
};
// Engraves every input into outDir: 0 when all were written, 1 when any failed
// (each told in its one line), 2 when nothing could start, 130 on Ctrl+C.
int RunBatch(const Plugin &plugin, const BatchOptions &options);

// ---- bench.cpp ----

struct BenchOptions {
    int pixelType;        // -1: the input's own type
    int width, height;
    const wchar_t *input; // null: the synthetic photograph, or noise
    const wchar_t *inputGiven;
    bool noise;           // random noise instead of the synthetic photograph
    bool scaleInput;      // the input is scaled to width x height first
    int repeat;
    const char *parmsText;
    unsigned frameFlags;
    int threads;          // above 1: timed on one thread and on these
};
int Bench(const Plugin &plugin, const BenchOptions &options);
// The synthetic photograph: smooth shading, texture and hard edges, the same
// every time for a size.
int MakeSyntheticPhoto(Image *image, int width, int height);

// ---- window.cpp: the host's effect window with the plug-in's panel ----

struct PanelOptions {
    const wchar_t *in, *inGiven;        // the image to preview, as a path and as given
    const wchar_t *out, *outGiven;      // where OK writes the result, or null
    const wchar_t *plugin, *pluginGiven;
    const wchar_t *screenshot;          // a PNG of the window once painted, then exit
    const char *parmsText;              // the text the panel opens on, or null
    int mode;                           // a pixel type to convert to, or -1
    bool rect;                          // rectEdges holds the starting rectangle
    int rectEdges[4];
    int holdAtCall;                     // OK's run waits at this row until Cancel, or -1
    bool askForIn;                      // IN was not given: the Open dialog offers 'in'
    bool reportLatency;                 // print each input's time to its repainted preview
};
int RunPanelWindow(const PanelOptions &options);
// Whether --rect's edges (left, top, right, bottom) lie in the image; says
// why on stderr when not.
bool RectFits(const int *edges, const Image &image);
// The same with the reason in why; without an image, whether they are in order.
bool RectFits(const int *edges, const Image *image, wchar_t *why, int whyLength);
// The edges as the run's rectangle when they fit the image; else false with why.
bool ApplyRect(const int *edges, const Image &image, EffectRun *run, wchar_t *why, int whyLength);

// ---- files.cpp: paths and folders (the file primitives are in hostio.h) ----

// A path as a Linux user writes it, in its "\\?\" Windows form: "/home/x/a.png"
// lies on drive Z:, it is made absolute, and nothing is cut or renamed (see
// LongPathFromGiven). False, with why, when Windows cannot name the file.
bool WindowsPath(const wchar_t *given, std::wstring *path, wchar_t *why, int whyLength);
// The same into a buffer; false, with the path empty, when it does not fit.
bool WindowsPath(const wchar_t *given, wchar_t *path, int length);
// The path without its "\\?\", as a module is shown and a folder compared.
const wchar_t *WithoutLongPrefix(const wchar_t *path);
// The folder of fxhost.exe, with a trailing backslash.
void ProgramFolder(wchar_t *folder, int length);
// The folder that holds samples/: ENGRAVE_HOME as the launchers set it, else
// fxhost.exe's own, as installed. 'path' gets its Windows form, 'given' the
// form to print, each without a trailing separator.
void HomeFolder(wchar_t *path, wchar_t *given, int length);
// The host's name in its help: ENGRAVE_PROGRAM as the launchers set it
// ("engrave"), else the program as it was started ("fxhost.exe").
const wchar_t *ProgramName();
bool IsDirectory(const wchar_t *path);
bool FileExists(const wchar_t *path);

// Which file or folder a path names: its volume's serial number and its index
// there, the same through any spelling (case, "." and "..", links).
struct FileIdentity {
    DWORD volume;
    unsigned long long index;
    bool operator<(const FileIdentity &other) const;
    bool operator==(const FileIdentity &other) const
    {
        return volume == other.volume && index == other.index;
    }
};
// The identity of an existing file or folder; false when it cannot be opened.
bool IdentityOf(const std::wstring &path, FileIdentity *identity);
// Names compared as Windows compares them (ordinal, case ignored): <0, 0 or >0.
int CompareNames(const std::wstring &a, const std::wstring &b);
// Where a path leads, existing or not: the identity of the file, or of its
// nearest existing folder with the rest of the path below it ("\\x\\y.png").
struct Place {
    FileIdentity identity;
    std::wstring below;   // empty when the file itself exists
    bool operator<(const Place &other) const;
};
bool PlaceOf(const std::wstring &path, Place *place);
// Nothing at all is there (not a file, a folder or a device).
bool IsMissing(const wchar_t *path);
// ---- stdstreams.cpp: "-" as IN and OUT ----

// A file in the temporary folder standing for standard input or output,
// removed when its owner goes.
class StreamFile {
public:
    StreamFile() {}
    StreamFile(const StreamFile &) = delete;
    StreamFile &operator=(const StreamFile &) = delete;
    ~StreamFile();
    // A new name with the extension, for a result to be sent out.
    bool Name(const wchar_t *extension, wchar_t *why, int whyLength);
    // Everything on standard input, into a new file.
    bool FromStdin(wchar_t *why, int whyLength);
    // The file's bytes, out on standard output.
    bool ToStdout(wchar_t *why, int whyLength);
    const std::wstring &Path() const { return path_; }

private:
    std::wstring path_;
};

// ---- options.cpp: the command line ----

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
// "engrave: " the message and where help is, on stderr; EXIT_USAGE.
int Usage(const wchar_t *format, ...);
// The names of the eight directions, index 0 to 7.
extern const wchar_t *const kDirections[8];
