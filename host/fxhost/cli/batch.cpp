// Many files in one run: the inputs (files, and the image files of folders)
// are engraved by a few workers at once into one output folder, with the
// plug-in loaded once and each worker holding its own records and frames.
// A file that fails is told in one line and the others go on.
#include "host/fxhost/cli/batch.h"
#include "host/fxhost/core/threads.h"
#include "host/fxhost/core/owners.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/interrupt.h"
#include "host/fxhost/core/progress.h"
#include "host/fxhost/core/stop.h"
#include "host/fxhost/core/paths.h"
#include "host/fxhost/image/image.h"
#include "host/fxhost/image/convert.h"
#include "host/fxhost/files/files.h"
#include "host/fxhost/image/writer.h"
#include "host/fxhost/files/stream.h"
#include "host/fxhost/image/rect.h"
#include "host/fxhost/run/plugin.h"
#include "host/fxhost/run/bands.h"
#include "host/fxhost/run/strips.h"
#include "host/fxhost/cli/settings.h"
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
    bool kept = false;            // --no-clobber: its result exists and is left alone
    unsigned long long bytes;     // the input's size
    double weight;                // its share of the time: pixels, or bytes
    bool known = false;           // the input exists and has this identity
    FileIdentity identity;
};

// Whether a folder's file is taken, by its extension: every format read
// here (ReadableExtensions), so a folder gives what a single file may be.
bool IsImageName(const wchar_t *name, const std::vector<std::wstring> &extensions)
{
    const wchar_t *dot = wcsrchr(name, L'.');
    if (!dot)
        return false;
    for (const std::wstring &e : extensions)
        if (!_wcsicmp(dot, e.c_str()))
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
    std::vector<Item> *skipped;        // the files of the output folder's tree
    std::vector<std::wstring> *subfolders;
    std::vector<std::wstring> extensions;   // the files a folder gives
};

// Whether a subfolder is listed: not one of the folders it is in (a link that
// leads back up). The output folder is entered only as 'skipped'.
bool EntersFolder(const std::wstring &folder, const Listing &listing, FileIdentity *identity,
                  bool *skipped)
{
    if (!IdentityOf(folder, identity))
        return false;
    *skipped = *skipped || (listing.outDirKnown && *identity == listing.outDir);
    return std::find(listing.open.begin(), listing.open.end(), *identity) == listing.open.end();
}

// The image files of a folder, sorted by name; subfolders too when recursive.
// 'relative' is the folder's path below the input folder, with '\' between.
// A skipped folder (the output folder's tree) gives no work, only files that
// no result may replace.
void ListFolder(const std::wstring &folder, const std::wstring &given,
                const std::wstring &relative, bool skipped, Listing *listing)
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
        else if (IsImageName(name, listing->extensions))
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
        (skipped ? listing->skipped : listing->items)->push_back(item);
    }
    if (!listing->recursive)
        return;
    for (const std::wstring &name : folders) {
        std::wstring path = Join(folder, name, L'\\'), below = Join(relative, name, L'\\');
        FileIdentity identity;
        bool skip = skipped;
        if (!EntersFolder(path, *listing, &identity, &skip))
            continue;
        if (!skip)
            listing->subfolders->push_back(below);
        listing->open.push_back(identity);
        ListFolder(path, Join(given, name, L'/'), below, skip, listing);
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
    OutFormat written;
    if (o.format)
        extension = std::wstring(L".") + o.format;
    else if (!OutFormatFromName(relative.c_str(), &written))
        extension = L".png";   // read but not written here (GIF, ...): as PNG
    return name + extension;
}

// Refuses, before anything is written, each result that would land on an
// input of the run (or a file of the input tree the run skips) or on an
// earlier file's result; files are told apart by their identities, so no
// spelling (case, "." and "..", links) hides a clash.
void RefuseClashes(std::vector<Item> *items, const std::vector<Item> &skipped)
{
    std::map<FileIdentity, std::wstring> inputs;   // each input file, as first given
    for (Item &item : *items) {
        item.known = !item.in.empty() && IdentityOf(item.in, &item.identity);
        if (item.known)
            inputs.emplace(item.identity, item.inGiven);
    }
    for (const Item &file : skipped) {
        FileIdentity identity;
        if (IdentityOf(file.in, &identity))
            inputs.emplace(identity, file.inGiven);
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
                           input->second + L"; give another --suffix or --out-dir";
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

// What the finished files add up to; everything under the lock.
struct Progress {
    CRITICAL_SECTION lock;
    bool bar;
    int files, filesDone, failed, kept;
    double megapixels;                     // of the finished files
    double phases[3];                      // read, effect, write, summed over the files
    double started, shown;
    TimeLeft *left;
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
    wchar_t text[160];
    ProgressText(p->left->Share(), p->filesDone, p->files, p->megapixels, p->left->Left(now),
                 text, 160);
    ProgressLine(L"%ls", text);
}

// ---- the workers ----

struct Batch {
    const Plugin *plugin;
    const BatchOptions *options;
    RunSettings settings;         // the options' run, shared out among the workers
    std::vector<Item> *items;
    volatile LONG next;           // the next item to take
    int jobs;                     // workers at once
    Progress progress;
};

// What one file took: its size and the seconds of each phase.
struct ItemResult {
    int width = 0, height = 0;
    double phases[3] = {0, 0, 0};   // read, effect, write
};

// Engraves one file through Engrave(), a band per worker; 0 when it was
// written, else the reason in why.
int EngraveItem(Batch *batch, const Item &item, wchar_t *why, int whyLength, bool *stopped,
                ItemResult *r)
{
    const RunJob job = {item.in.c_str(), item.inGiven.c_str(), item.out.c_str(),
                        item.outGiven.c_str()};
    ConsoleFrontEnd front(false);
    RunReport report;
    int status = Engrave(*batch->plugin, batch->settings, job, front, &report);
    r->width = report.shape.width;
    r->height = report.shape.height;
    r->phases[0] = report.readSeconds;
    r->phases[1] = report.effectSeconds;
    r->phases[2] = report.writeSeconds;
    *stopped = status == EXIT_INTERRUPTED;
    SetWhy(why, whyLength, L"%ls", report.why);
    return status == EXIT_OK;
}

// The file's line for --verbose: where it went, its size and its seconds.
void TellFinished(const Item &item, const ItemResult &r)
{
    Info(L"%ls -> %ls (%dx%d): read %.3f s, effect %.3f s, write %.3f s\n",
         item.inGiven.c_str(), item.outGiven.c_str(), r.width, r.height, r.phases[0],
         r.phases[1], r.phases[2]);
}

DWORD WINAPI Worker(void *parameter)
{
    Batch *batch = (Batch *)parameter;
    wchar_t why[512];
    for (;;) {
        if (Interrupted())
            break;
        LONG index = InterlockedIncrement(&batch->next) - 1;
        if (index >= (LONG)batch->items->size())
            break;
        const Item &item = (*batch->items)[index];
        bool stopped = false;
        int ok = 0;
        ItemResult r;
        if (!item.problem.empty())
            SetWhy(why, 512, L"%ls", item.problem.c_str());
        else if (item.kept)
            ok = 1;
        else
            ok = EngraveItem(batch, item, why, 512, &stopped, &r);
        Progress *p = &batch->progress;
        EnterCriticalSection(&p->lock);
        if (!ok && !stopped)
            Fail(L"%ls: %ls", item.inGiven.c_str(), why);
        else if (item.kept && !batch->options->quiet)
            Info(L"%ls: exists; left as it is\n", item.outGiven.c_str());
        else if (ok && batch->options->verbose)
            TellFinished(item, r);
        if (!stopped) {
            p->filesDone++;
            p->failed += !ok;
            p->kept += item.kept;
            p->megapixels += (double)r.width * r.height / 1e6;
            for (int i = 0; i < 3; i++)
                p->phases[i] += r.phases[i];
            p->left->Finished(item.weight);
        }
        DrawProgress(p, !ok || item.kept || batch->options->verbose);
        LeaveCriticalSection(&p->lock);
        if (stopped)
            break;
    }
    return 0;
}

// The batch's stop line, with the results that stand.
int batchFiles;

void TellBatchStopped(int written)
{
    TellStop(L"stopped; %d of %d files written, none of them partly", written, batchFiles);
}

// The pixels a file's header states, or 0 when it does not tell.
double HeaderPixels(const std::wstring &path)
{
    wchar_t why[256];
    HANDLE file = OpenForReading(path.c_str(), why, 256);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    Metadata metadata;
    ImageHeader header;
    ReadMetadata(file, &metadata, &header);
    CloseHandle(file);
    return (double)header.width * header.height;
}

// Every file's share of the time: its pixels when every header tells them,
// else its bytes.
void WeighItems(std::vector<Item> *items)
{
    bool pixels = true;
    for (Item &item : *items) {
        item.weight = item.problem.empty() ? HeaderPixels(item.in) : 0;
        pixels = pixels && (item.weight > 0 || !item.problem.empty());
    }
    if (!pixels)
        for (Item &item : *items)
            item.weight = (double)item.bytes;
}

// Makes the folder and every missing one above it, as mkdir -p; true when it
// is there at the end. 'made' tells whether any was made.
bool MakeFolders(const std::wstring &folder, bool *made)
{
    if (IsDirectory(folder.c_str()))
        return true;
    size_t slash = folder.find_last_of(L'\\');
    if (slash != std::wstring::npos && slash > 0 && folder[slash - 1] != L'\\' &&
        folder[slash - 1] != L':' && folder[slash - 1] != L'?' &&
        !MakeFolders(folder.substr(0, slash), made))
        return false;
    if (!CreateDirectoryW(folder.c_str(), NULL) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    *made = true;
    return true;
}

// --dry-run: each file's line, and what the run would do; writes nothing.
int TellWhatWouldBeDone(const std::vector<Item> &items, const BatchOptions &o)
{
    int problems = 0, kept = 0;
    for (const Item &item : items) {
        if (!item.problem.empty()) {
            Fail(L"%ls: %ls", item.inGiven.c_str(), item.problem.c_str());
            problems++;
        } else if (item.kept) {
            Info(L"%ls: exists; would be left as it is\n", item.outGiven.c_str());
            kept++;
        } else {
            Info(L"%ls -> %ls\n", item.inGiven.c_str(), item.outGiven.c_str());
        }
    }
    const int written = (int)items.size() - problems - kept;
    Info(L"would engrave %d of %d files into %ls; nothing written (--dry-run)\n", written,
         (int)items.size(), o.outDir);
    return problems ? EXIT_REFUSED : EXIT_OK;
}

// What the run will do, before anything is written.
struct Plan {
    std::wstring outDir;                   // the output folder, as Windows names it
    std::vector<Item> items;               // the files to engrave, each with its result
    std::vector<Item> skipped;             // the output folder's tree below an input folder
    std::vector<std::wstring> subfolders;  // the folders below the inputs, with '\' between
};

// The items of the inputs, in the order given; the files of a folder sorted by
// name.
void ListInputs(const BatchOptions &o, Plan *plan)
{
    wchar_t why[512];
    Listing listing;
    listing.recursive = o.recursive;
    listing.outDirKnown = IdentityOf(plan->outDir, &listing.outDir);
    listing.items = &plan->items;
    listing.skipped = &plan->skipped;
    listing.subfolders = &plan->subfolders;
    listing.extensions = ReadableExtensions();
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
            ListFolder(in, o.inputs[i], L"", false, &listing);
            continue;
        } else if (IsMissing(in.c_str()))
            item.problem = L"does not exist";
        item.in = in;
        item.inGiven = o.inputs[i];
        item.out = in.substr(in.rfind(L'\\') + 1);   // a name Windows cannot hold: none
        item.bytes = FileBytes(item.in);
        plan->items.push_back(item);
    }
}

// Checks the options, lists the inputs and names each result; EXIT_OK, or
// the status the run ends with, told.
int PlanBatch(const BatchOptions &o, Plan *plan)
{
    wchar_t why[512];
    if (o.run.rect && !RectFits(o.run.rectEdges, nullptr, why, 512)) {
        Fail(L"%ls", why);
        return EXIT_USAGE;
    }
    if (!WindowsPath(o.outDir, &plan->outDir, why, 512)) {
        Fail(L"%ls: %ls", o.outDir, why);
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
    ListInputs(o, plan);
    if (plan->items.empty()) {
        Fail(L"no image files to engrave (folders give the files of every format read here, "
             L".png, .jpg, .tif, .bmp, .gif and others%ls)",
             o.recursive ? L"" : L"; --recursive takes their subfolders too");
        return EXIT_USAGE;
    }
    for (Item &item : plan->items) {
        std::wstring name = OutputName(item.out, o);
        item.out = Join(plan->outDir, name, L'\\');
        std::wstring shown = name;
        std::replace(shown.begin(), shown.end(), L'\\', L'/');
        item.outGiven = Join(o.outDir, shown, L'/');
    }
    return EXIT_OK;
}

// Makes the output folder for a run that has a file to write (--dry-run
// tells it instead); false, told, when it cannot be made.
bool MakeOutputFolder(const BatchOptions &o, const Plan &plan)
{
    const bool there = IsDirectory(plan.outDir.c_str()) ||
        std::none_of(plan.items.begin(), plan.items.end(),
                     [](const Item &i) { return i.problem.empty(); });
    if (there)
        return true;
    if (o.dryRun) {
        Info(L"would make the folder %ls\n", o.outDir);
        return true;
    }
    bool made = false;
    if (!MakeFolders(plan.outDir, &made)) {
        Fail(L"%ls: the output folder does not exist and cannot be made", o.outDir);
        return false;
    }
    if (made && !o.quiet)
        Info(L"made the folder %ls\n", o.outDir);
    return true;
}

// Engraves the plan's items on a few workers at once, the bar drawn when
// stderr is a terminal; 'batch' keeps the tally, and 'wall' the seconds.
void RunItems(const Plugin &plugin, const BatchOptions &o, Plan *plan, Batch *batch,
              double *wall)
{
    std::vector<Item> &items = plan->items;
    for (const std::wstring &folder : plan->subfolders)
        CreateDirectoryW(Join(plan->outDir, folder, L'\\').c_str(), NULL);
    // Only the bar tells the time left: without one no header is read for it.
    const bool bar = !o.quiet && StderrIsTerminal();
    if (bar)
        WeighItems(&items);
    else
        for (Item &item : items)
            item.weight = (double)item.bytes;

    batch->plugin = &plugin;
    batch->options = &o;
    batch->items = &items;
    batch->next = 0;
    int jobs = std::min(o.jobs > 0 ? o.jobs : ProcessorCount(), (int)items.size());
    batch->jobs = jobs;
    batch->settings = o.run;
    batch->settings.jobs = jobs;
    Progress &p = batch->progress;
    InitializeCriticalSection(&p.lock);
    p.bar = bar;
    p.files = (int)items.size();
    p.filesDone = p.failed = p.kept = 0;
    p.megapixels = 0;
    p.phases[0] = p.phases[1] = p.phases[2] = 0;
    double total = 0;
    for (const Item &item : items)
        total += item.weight;
    p.started = Now();
    TimeLeft left(total, p.files, jobs, p.started);
    p.left = &left;
    p.shown = 0;

    std::vector<HANDLE> threads;
    for (int j = 1; j < jobs; j++) {
        HANDLE thread = CreateThread(NULL, 0, Worker, batch, 0, NULL);
        if (!thread)
            break;   // fewer workers: the others take their files
        threads.push_back(thread);
    }
    Worker(batch);
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    p.left = nullptr;
    DeleteCriticalSection(&p.lock);
    ClearProgressLine();
    *wall = Now() - p.started;
}

// The batch's last line (the stop line after Ctrl+C) and its status.
int ReportBatch(const BatchOptions &o, const Batch &batch, double wall)
{
    const Progress &p = batch.progress;
    const int done = p.filesDone - p.failed - p.kept;
    if (Interrupted()) {
        TellBatchStopped(done);
        return EXIT_INTERRUPTED;
    }
    wchar_t keptText[64] = L"";
    if (p.kept)
        _snwprintf(keptText, 64, L"; %d left as they were", p.kept);
    if (!o.quiet || p.failed)
        Info(L"engraved %d of %d files into %ls%ls%ls\n", done, p.files, o.outDir, keptText,
             p.failed ? L"; the others failed as told above" : L"");
    if (o.timings)
        Err(L"timings: read %.3f s, effect %.3f s, write %.3f s, summed over %d files; "
            L"wall %.3f s on %d workers\n",
            p.phases[0], p.phases[1], p.phases[2], done, wall, batch.jobs);
    return p.failed ? EXIT_REFUSED : EXIT_OK;
}

} // namespace

int RunBatch(const Plugin &plugin, const BatchOptions &o)
{
    Plan plan;
    int status = PlanBatch(o, &plan);
    if (status != EXIT_OK)
        return status;
    batchFiles = (int)plan.items.size();
    ArmQuickStop(TellBatchStopped);
    if (!MakeOutputFolder(o, plan))
        return EXIT_USAGE;
    // With the folder there, no result replaces an input or another's result.
    RefuseClashes(&plan.items, plan.skipped);
    for (Item &item : plan.items)
        item.kept = item.problem.empty() && o.noClobber && FileExists(item.out.c_str());
    if (o.dryRun)
        return TellWhatWouldBeDone(plan.items, o);
    Batch batch;
    double wall = 0;
    RunItems(plugin, o, &plan, &batch, &wall);
    return ReportBatch(o, batch, wall);
}
