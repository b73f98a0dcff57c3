// fxhost: the reference host. It loads an effect plug-in the way the host
// application does and runs it over real image files.
#pragma once

#include <windows.h>
#include "host/hostrecords.h"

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

// ---- console.cpp: output, the terminal, Ctrl+C ----

// Formatted output; file names go out whole (UTF-8 to pipes and files,
// wide characters to a console).
void Out(const wchar_t *format, ...);
void Err(const wchar_t *format, ...);
// "engrave: " and the message, as one line on stderr.
void Fail(const wchar_t *format, ...);

// True when stderr is a console that a person watches.
bool StderrIsTerminal();

// Installs the Ctrl+C handler; Interrupted() turns true once it has fired.
void InstallInterruptHandler();
bool Interrupted();

// ---- image.cpp: files in and out through WIC ----

struct Image {
    int width;
    int height;
    int pixelType;        // PT_GREY, PT_RGB or PT_CMYK
    int pixelSize;        // 1, 3 or 4
    BYTE *pixels;         // rows of width * pixelSize bytes, top row first
    BYTE *alpha;          // width * height bytes, or null
    double dpiX, dpiY;
};

enum OutFormat { OUT_PNG, OUT_TIFF, OUT_BMP, OUT_JPEG };

// WIC for this thread; 1 on success.
int ImagingStart(wchar_t *why, int whyLength);
void ImagingStop();

int ImageAllocate(Image *image, int pixelType, int width, int height, bool alpha);
void ImageFree(Image *image);

// Reads an image file. On failure 0, with what is wrong in why.
int LoadImageFile(const wchar_t *path, Image *image, wchar_t *why, int whyLength);

// The output format for a file name's extension; 0 when it is none we write.
int OutFormatFromName(const wchar_t *path, OutFormat *format);

// Writes an image file in the format. On failure 0, with what is wrong in why.
int SaveImageFile(const wchar_t *path, OutFormat format, const Image *image, wchar_t *why,
                  int whyLength);

// ---- convert.cpp: pixel-type conversions with fixed integer formulas ----

BYTE GreyFromRGB(int r, int g, int b);
void CMYKFromRGB(int r, int g, int b, BYTE *cmyk);
void RGBFromCMYK(const BYTE *cmyk, BYTE *rgb);

// Converts the image in place to the pixel type; 1 on success, 0 without memory.
int ConvertImage(Image *image, int pixelType);

// Scales the image in place to width x height, bilinearly, and drops its alpha;
// 1 on success, 0 without memory.
int ScaleImage(Image *image, int width, int height);

const wchar_t *PixelTypeName(int pixelType);

// ---- plugin.cpp: the plug-in module and one effect run ----

struct Plugin {
    HMODULE module;
    wchar_t path[MAX_PATH];
    FARPROC query, beginEffect, applyEffect, endEffect;
};

// Loads the module by its path and finds every effect entry. On failure 0,
// with what is wrong in why.
int PluginLoad(const wchar_t *path, Plugin *plugin, wchar_t *why, int whyLength);
void PluginUnload(Plugin *plugin);

// What the host watches and does while the effect runs.
struct ProgressOptions {
    bool bar;             // draw a progress bar on stderr
    bool trace;           // print every callback call on stdout
    int abortAtCall;      // the callback asks to stop at this call (0-based), or -1
    int holdAtCall;       // the callback waits for Ctrl+C at this call, or -1
};

struct EffectRun {
    int pixelType;
    int left, top, right, bottom;
    const char *parmsText;            // null: the plug-in's own defaults
    host::ProgressRange *range;       // null: none on the record
    ProgressOptions progress;
    unsigned frameFlags;
};

enum RunResult {
    RUN_OK,
    RUN_BEGIN_REFUSED,   // FXBeginEffect returned 0
    RUN_APPLY_FAILED,    // FXApplyEffect returned 0 without a stop request
    RUN_STOPPED,         // the callback asked to stop (Ctrl+C or --abort-at-row)
    RUN_BROKE_RULES,     // the plug-in wrote host data or removed its arguments
    RUN_NO_MEMORY,
};

// Creates the two frames of the image: the destination starts as a copy of the
// source. Null frames on failure.
int MakeFrames(const Image *image, unsigned flags, CFrame **source, CFrame **destination);
void FramesToImage(CFrame *frame, Image *image);

// One run on frames that already hold the pixels: begin, apply, end. 'seconds'
// receives the time FXApplyEffect took. 'why' tells what went wrong.
RunResult RunEffect(const Plugin *plugin, const EffectRun *run, CFrame *source,
                    CFrame *destination, int applyCount, double *seconds, wchar_t *why,
                    int whyLength);

// ---- registry.cpp: the host's effect keys ----

int ListEffects();
int RegisterPlugin(const wchar_t *path, bool quiet);

// ---- bench.cpp ----

struct BenchOptions {
    int pixelType;        // -1: the input's own type
    int width, height;
    const wchar_t *input; // null: the synthetic photograph, or noise
    bool noise;           // random noise instead of the synthetic photograph
    bool scaleInput;      // the input is scaled to width x height first
    int repeat;
    const char *parmsText;
    unsigned frameFlags;
};
int Bench(const Plugin *plugin, const BenchOptions *options);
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
};
int RunPanelWindow(const PanelOptions *options);

// Engraves the image with the run's settings and writes it to out through a
// temporary file beside it; an exit status.
int WriteEngraved(const Plugin *plugin, EffectRun *run, Image *image, const wchar_t *out,
                  const wchar_t *outGiven);

// ---- files.cpp ----

// Formats what went wrong into a buffer of the given length, always terminated.
void SetWhy(wchar_t *why, int length, const wchar_t *format, ...);
// The file beside 'path' that a result is written to before it is renamed.
void TempPathBeside(const wchar_t *path, wchar_t *temp, int length);
// Renames temp onto path, replacing it; 1 on success.
int MoveIntoPlace(const wchar_t *temp, const wchar_t *path, wchar_t *why, int whyLength);
// The system's text for an error code, without the trailing line break.
void SystemMessage(DWORD code, wchar_t *text, int length);
// The folder of fxhost.exe, with a trailing backslash.
void ProgramFolder(wchar_t *folder, int length);
bool IsDirectory(const wchar_t *path);
bool FileExists(const wchar_t *path);
