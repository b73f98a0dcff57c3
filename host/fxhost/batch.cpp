// Many files in one run: the inputs (files, and the image files of folders)
// are engraved by a few workers at once into one output folder, with the
// plug-in loaded once and each worker holding its own records and frames.
// A file that fails is told in one line and the others go on.
#include "host/fxhost/fxhost.h"
#include "host/fxhost/strips.h"
#include "tqvfrm40.h"
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// One file of the batch: where it is read, where its result goes.
struct Item {
    std::wstring in, inGiven;     // Windows path, and as the user sees it
    std::wstring out, outGiven;
    std::wstring problem;         // refused before any work, or empty
    unsigned long long bytes;     // the input's size: the weight of its share of the time
    bool known = false;           // the input exists and has this identity
    FileIdentity identity;
};

const wchar_t *const kImageExtensions[] = {L".png", L".jpg", L".jpeg", L".tif", L".tiff", L".bmp"};

bool IsImageName(const wchar_t *name)
{
    const wchar_t *dot = wcsrchr(name, L'.');
    if (!dot)
        return false;
    for (const wchar_t *e : kImageExtensions)
        if (!_wcsicmp(dot, e))
            return true;
    return false;
}

unsigned long long FileBytes(const std::wstring &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return ((unsigned long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// Joins a folder and a name the way each side writes paths.
std::wstring Join(const std::wstring &folder, const std::wstring &name, wchar_t separator)
{
    if (folder.empty() || folder.back() == separator)
        return folder + name;
    return folder + separator + name;
}

// What a folder's listing gathers, and the folders it does not enter.
struct Listing {
    bool recursive;
    bool outDirKnown;
    FileIdentity outDir;               // its tree holds results, not inputs
    std::vector<FileIdentity> open;    // the folders being listed: a link back up is not entered
    std::vector<Item> *items;
    std::vector<std::wstring> *subfolders;
};

// Whether a subfolder is listed: not the output folder, nor one of the
// folders it is in (a link that leads back up).
bool EntersFolder(const std::wstring &folder, const Listing &listing, FileIdentity *identity)
{
    if (!IdentityOf(folder, identity))
        return false;
    if (listing.outDirKnown && *identity == listing.outDir)
        return false;
    return std::find(listing.open.begin(), listing.open.end(), *identity) == listing.open.end();
}

// The image files of a folder, sorted by name; subfolders too when recursive.
// 'relative' is the folder's path below the input folder, with '\' between.
void ListFolder(const std::wstring &folder, const std::wstring &given,
                const std::wstring &relative, Listing *listing)
{
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(Join(folder, L"*", L'\\').c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::wstring> files, folders;
    do {
        const wchar_t *name = found.cFileName;
        if (!wcscmp(name, L".") || !wcscmp(name, L".."))
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            folders.push_back(name);
        else if (IsImageName(name))
            files.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::wstring &name : files) {
        Item item;
        item.in = Join(folder, name, L'\\');
        item.inGiven = Join(given, name, L'/');
        item.out = Join(relative, name, L'\\');   // completed by the caller
        item.bytes = FileBytes(item.in);
        listing->items->push_back(item);
    }
    if (!listing->recursive)
        return;
    for (const std::wstring &name : folders) {
        std::wstring path = Join(folder, name, L'\\'), below = Join(relative, name, L'\\');
        FileIdentity identity;
        if (!EntersFolder(path, *listing, &identity))
            continue;
        listing->subfolders->push_back(below);
        listing->open.push_back(identity);
        ListFolder(path, Join(given, name, L'/'), below, listing);
        listing->open.pop_back();
    }
}

// NAME + suffix + the extension of --format or of the input.
std::wstring OutputName(const std::wstring &relative, const BatchOptions &o)
{
    std::wstring name = relative;
    size_t slash = name.find_last_of(L'\\');
    size_t dot = name.find_last_of(L'.');
    std::wstring extension;
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) {
        extension = name.substr(dot);
        name.erase(dot);
    }
    if (o.suffix)
        name += o.suffix;
    if (o.format)
        extension = std::wstring(L".") + o.format;
    return name + extension;
}

// Refuses, before anything is written, each result that would land on an
// input of the run or on an earlier file's result; files are told apart by
// their identities, so no spelling (case, "." and "..", links) hides a clash.
void RefuseClashes(std::vector<Item> *items)
{
    std::map<FileIdentity, size_t> inputs;   // each input file, by the first item reading it
    for (size_t i = 0; i < items->size(); i++) {
        Item &item = (*items)[i];
        item.known = !item.in.empty() && IdentityOf(item.in, &item.identity);
        if (item.known)
            inputs.emplace(item.identity, i);
    }
    std::map<Place, size_t> results;
    for (Item &item : *items) {
        Place place;
        if (!item.problem.empty() || !PlaceOf(item.out, &place))
            continue;   // nowhere Windows can write: the write tells why
        // Only a result that exists already can be an input.
        auto input = place.below.empty() ? inputs.find(place.identity) : inputs.end();
        if (input != inputs.end() && item.known && place.identity == item.identity)
            item.problem = L"the result would replace the input; give --suffix or another "
                           L"--out-dir";
        else if (input != inputs.end())
            item.problem = L"its result " + item.outGiven + L" would overwrite the input " +
                           (*items)[input->second].inGiven + L"; give another --suffix or --out-dir";
        else {
            auto taken = results.emplace(place, &item - items->data());
            if (!taken.second)
                item.problem = L"its result would overwrite the one of " +
                               (*items)[taken.first->second].inGiven + L" (" + item.outGiven +
                               L")";
        }
    }
}

// ---- the progress bar over all files ----

struct Progress {
    CRITICAL_SECTION lock;
    bool bar;
    int files, filesDone, failed;
    unsigned long long bytes, bytesDone;   // of the inputs, done files only
    double megapixels;                     // of the files read so far
    double started, shown;
    bool drawn;
};

// Redraws the bar, at most ten times a second unless forced; under the lock.
void DrawProgress(Progress *p, bool force)
{
    if (!p->bar)
        return;
    double now = Now();
    if (!force && now - p->shown < 0.1)
        return;
    p->shown = now;
    double share = p->bytes ? (double)p->bytesDone / (double)p->bytes
                            : (p->files ? (double)p->filesDone / p->files : 1.0);
    enum { WIDTH = 30 };
    wchar_t bar[WIDTH + 1];
    int filled = (int)(share * WIDTH);
    for (int i = 0; i < WIDTH; i++)
        bar[i] = i < filled ? L'#' : L'.';
    bar[WIDTH] = L'\0';
    wchar_t left[32] = L"";
    if (share > 0.02 && share < 1.0) {
        int seconds = (int)((now - p->started) * (1.0 - share) / share + 0.5);
        _snwprintf(left, 32, L", %d:%02d left", seconds / 60, seconds % 60);
        left[31] = L'\0';
    }
    Err(L"\r[%ls] %d/%d files, %.1f Mpx%ls   ", bar, p->filesDone, p->files, p->megapixels, left);
    p->drawn = true;
}

// A line of its own above the bar.
void TellAboveBar(Progress *p, const wchar_t *format, const wchar_t *name, const wchar_t *why)
{
    EnterCriticalSection(&p->lock);
    if (p->drawn)
        Err(L"\r%*ls\r", 79, L"");
    Fail(format, name, why);
    p->drawn = false;
    DrawProgress(p, true);
    LeaveCriticalSection(&p->lock);
}

// ---- the workers ----

struct Batch {
    const Plugin *plugin;
    const BatchOptions *options;
    std::vector<Item> *items;
    volatile LONG next;           // the next item to take
    int jobs;                     // workers at once
    Progress progress;
};

// Engraves one file; 0 when it was written, else the reason in why.
int EngraveItem(Batch *batch, const Item &item, wchar_t *why, int whyLength, bool *stopped)
{
    const BatchOptions &o = *batch->options;
    *stopped = false;
    OutFormat format;
    if (!OutFormatFromName(item.out.c_str(), &format)) {
        SetWhy(why, whyLength, L"unknown output type; use .png, .tif, .tiff, .bmp, .jpg or .jpeg");
        return 0;
    }
    Image image;
    if (!LoadImageFile(item.in.c_str(), &image, why, whyLength))
        return 0;
    if (o.mode >= 0 && !ConvertImage(&image, o.mode)) {
        SetWhy(why, whyLength, L"no memory to convert the image");
        return 0;
    }
    EnterCriticalSection(&batch->progress.lock);
    batch->progress.megapixels += (double)image.width * image.height / 1e6;
    LeaveCriticalSection(&batch->progress.lock);

    EffectRun run = WholeImageRun(image, o.parmsText);
    run.frameFlags = o.checked ? FRAME_CHECKED : 0;
    if (o.rect && !ApplyRect(o.rectEdges, image, &run, why, whyLength))
        return 0;
    Frames frames;
    if (!MakeFrames(image, run.frameFlags, &frames)) {
        SetWhy(why, whyLength, L"no memory for the frames of a %dx%d image", image.width,
               image.height);
        return 0;
    }
    int threads = EffectThreads(o.threads, image, batch->jobs);
    double seconds;
    RunResult result =
        RunEffectThreaded(*batch->plugin, run, frames, threads, &seconds, why, whyLength);
    if (result != RUN_OK) {
        *stopped = result == RUN_STOPPED;
        return 0;
    }
    if (Interrupted()) {
        *stopped = true;
        return 0;
    }
    FramesToImage(frames.destination.get(), &image);
    frames.source.reset();
    frames.destination.reset();
    if (!SaveImageFile(item.out.c_str(), format, image, why, whyLength)) {
        *stopped = Interrupted();
        return 0;
    }
    return 1;
}

DWORD WINAPI Worker(void *parameter)
{
    Batch *batch = (Batch *)parameter;
    Imaging imaging;
    wchar_t why[512];
    bool imagingOk = imaging.Start(why, 512) != 0;
    for (;;) {
        if (Interrupted())
            break;
        LONG index = InterlockedIncrement(&batch->next) - 1;
        if (index >= (LONG)batch->items->size())
            break;
        const Item &item = (*batch->items)[index];
        bool stopped = false;
        int ok = 0;
        if (!item.problem.empty())
            SetWhy(why, 512, L"%ls", item.problem.c_str());
        else if (imagingOk)
            ok = EngraveItem(batch, item, why, 512, &stopped);
        Progress *p = &batch->progress;
        if (!ok && !stopped)
            TellAboveBar(p, L"%ls: %ls", item.inGiven.c_str(), why);
        EnterCriticalSection(&p->lock);
        if (!stopped) {
            p->filesDone++;
            p->failed += !ok;
            p->bytesDone += item.bytes;
        }
        DrawProgress(p, false);
        LeaveCriticalSection(&p->lock);
        if (stopped)
            break;
    }
    return 0;
}

} // namespace

int RunBatch(const Plugin &plugin, const BatchOptions &o)
{
    std::wstring outDir;
    wchar_t why[512];
    if (o.rect && !RectFits(o.rectEdges, nullptr, why, 512)) {
        Fail(L"%ls", why);
        return EXIT_USAGE;
    }
    if (!WindowsPath(o.outDir, &outDir, why, 512)) {
        Fail(L"%ls: %ls", o.outDir, why);
        return EXIT_USAGE;
    }
    if (!IsDirectory(outDir.c_str()) && !CreateDirectoryW(outDir.c_str(), NULL)) {
        Fail(L"%ls: the output folder does not exist and cannot be made", o.outDir);
        return EXIT_USAGE;
    }
    if (o.format) {
        OutFormat format;
        std::wstring probe = std::wstring(L"x.") + o.format;
        if (!OutFormatFromName(probe.c_str(), &format)) {
            Fail(L"--format %ls: use png, tif, tiff, bmp, jpg or jpeg", o.format);
            return EXIT_USAGE;
        }
    }

    // Every input, in the order given; the files of a folder sorted by name.
    std::vector<Item> items;
    std::vector<std::wstring> subfolders;
    Listing listing;
    listing.recursive = o.recursive;
    listing.outDirKnown = IdentityOf(outDir, &listing.outDir);
    listing.items = &items;
    listing.subfolders = &subfolders;
    for (int i = 0; i < o.inputCount; i++) {
        std::wstring in;
        Item item;
        if (!WindowsPath(o.inputs[i], &in, why, 512))
            item.problem = why;
        else if (IsDirectory(in.c_str())) {
            FileIdentity identity;
            listing.open.clear();
            if (IdentityOf(in, &identity))
                listing.open.push_back(identity);
            ListFolder(in, o.inputs[i], L"", &listing);
            continue;
        }
        item.in = in;
        item.inGiven = o.inputs[i];
        item.out = in.substr(in.rfind(L'\\') + 1);   // a name Windows cannot hold: none
        item.bytes = FileBytes(item.in);
        items.push_back(item);
    }
    if (items.empty()) {
        Fail(L"no image files to engrave (folders give their .png, .jpg, .jpeg, .tif, .tiff "
             L"and .bmp files%ls)", o.recursive ? L"" : L"; --recursive takes their subfolders too");
        return EXIT_USAGE;
    }
    // Where each result goes; none replaces an input or another's result.
    for (Item &item : items) {
        std::wstring name = OutputName(item.out, o);
        item.out = Join(outDir, name, L'\\');
        std::wstring shown = name;
        std::replace(shown.begin(), shown.end(), L'\\', L'/');
        item.outGiven = Join(o.outDir, shown, L'/');
    }
    RefuseClashes(&items);
    for (const std::wstring &folder : subfolders)
        CreateDirectoryW(Join(outDir, folder, L'\\').c_str(), NULL);

    Batch batch;
    batch.plugin = &plugin;
    batch.options = &o;
    batch.items = &items;
    batch.next = 0;
    Progress &p = batch.progress;
    InitializeCriticalSection(&p.lock);
    p.bar = !o.quiet && StderrIsTerminal();
    p.files = (int)items.size();
    p.filesDone = p.failed = 0;
    p.bytes = p.bytesDone = 0;
    for (const Item &item : items)
        p.bytes += item.bytes;
    p.megapixels = 0;
    p.started = Now();
    p.shown = 0;
    p.drawn = false;

    int jobs = std::min(o.jobs > 0 ? o.jobs : ProcessorCount(), (int)items.size());
    batch.jobs = jobs;
    std::vector<HANDLE> threads;
    for (int j = 1; j < jobs; j++) {
        HANDLE thread = CreateThread(NULL, 0, Worker, &batch, 0, NULL);
        if (!thread)
            break;   // fewer workers: the others take their files
        threads.push_back(thread);
    }
    Worker(&batch);
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    DeleteCriticalSection(&p.lock);
    if (p.drawn) {
        DrawProgress(&p, true);   // the last count, whatever the throttle skipped
        Err(L"\n");
    }

    const int done = p.filesDone - p.failed;
    if (Interrupted()) {
        Fail(L"stopped; %d of %d files written, none of them partly", done, p.files);
        return EXIT_INTERRUPTED;
    }
    if (!o.quiet || p.failed)
        Out(L"engraved %d of %d files into %ls%ls\n", done, p.files, o.outDir,
            p.failed ? L"; the others failed as told above" : L"");
    return p.failed ? EXIT_REFUSED : EXIT_OK;
}
