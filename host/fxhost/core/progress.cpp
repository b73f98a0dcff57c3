// The clock, the progress bar and the batch's estimate of the time left.
#include "host/fxhost/core/progress.h"
#include "host/fxhost/core/console.h"
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

// The counter's zero point is arbitrary, so only the difference between two readings means
// anything; TimeLeft subtracts its start for that reason.
double Now()
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

void DrawBar(int done, int total, int *shown)
{
    if (total <= 0)
        return;
    // Widened before the multiplication: in 32 bits, done above 21,474,836 would overflow when
    // multiplied by 100.
    int percent = (int)((long long)done * 100 / total);
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    // The clamped value is never -1, so a caller starting there gets its first bar even at 0%.
    if (percent == *shown)
        return;
    *shown = percent;
    enum { WIDTH = 40 };
    wchar_t bar[WIDTH + 1];
    int filled = percent * WIDTH / 100;
    for (int i = 0; i < WIDTH; i++)
        bar[i] = i < filled ? L'#' : L'.';
    bar[WIDTH] = L'\0';
    ProgressLine(L"engraving [%ls] %3d%%", bar, percent);
}

enum { kFewFiles = 3 };
static const double kFewSeconds = 5.0;

TimeLeft::TimeLeft(double total, int files, int jobs, double started)
    : total_(total), started_(started), files_(files), jobs_(jobs > 0 ? jobs : 1)
{
}

void TimeLeft::Finished(double weight)
{
    done_ += weight;
    finished_++;
}

double TimeLeft::Share() const
{
    // Weight decides when there is any, capped at 1; a total of zero falls back to counting files,
    // and an empty batch counts as complete.
    if (total_ > 0)
        return done_ < total_ ? done_ / total_ : 1.0;
    return files_ ? (double)finished_ / files_ : 1.0;
}

double TimeLeft::Left(double now) const
{
    const double elapsed = now - started_, share = Share();
    // The first files finish together, one a worker: a rate needs more than those.
    const int enough = (jobs_ < files_ ? jobs_ : files_) + kFewFiles - 1;
    // With 4 jobs and 50 files, enough is 4 + 3 - 1 = 6; a slow batch is told sooner, from 5
    // seconds on with one file finished.
    const bool told = finished_ >= enough || (finished_ >= 1 && elapsed >= kFewSeconds);
    if (!told || share <= 0 || share >= 1.0 || elapsed <= 0)
        return -1;
    // Takes the remaining weight to go at the average rate so far: 10 s for a share of 0.25 leaves
    // 10 * 0.75 / 0.25 = 30 s.
    return elapsed * (1.0 - share) / share;
}

void ProgressText(double share, int filesDone, int files, double megapixels, double left,
                  wchar_t *text, int length)
{
    enum { WIDTH = 30 };
    wchar_t bar[WIDTH + 1];
    int filled = (int)(share * WIDTH);
    for (int i = 0; i < WIDTH; i++)
        bar[i] = i < filled ? L'#' : L'.';
    bar[WIDTH] = L'\0';
    wchar_t time[32] = L"";
    if (left >= 0) {
        int seconds = (int)(left + 0.5);
        _snwprintf(time, 32, L", %d:%02d left", seconds / 60, seconds % 60);
        time[31] = L'\0';
    }
    _snwprintf(text, length, L"[%ls] %d/%d files, %.1f Mpx%ls", bar, filesDone, files,
               megapixels, time);
    text[length - 1] = L'\0';
}
