// The clock, the progress bar of one run, and the batch's progress line with
// its estimate of the time left, told only once the finished files give a
// rate to go by.
#pragma once

// The performance counter, in seconds.
double Now();
// The progress bar on stderr, redrawn when its percentage has changed from
// *shown (start it at -1).
void DrawBar(int done, int total, int *shown);

class TimeLeft {
public:
    // 'total' is the weight of every file (pixels, or bytes where a header
    // does not tell), 'jobs' the files in work at once.
    TimeLeft(double total, int files, int jobs, double started);
    // A file of this weight has finished (written, failed or left alone).
    void Finished(double weight);
    // The seconds left, or -1 while it cannot be told: before a few files
    // (every worker's first and two more) or a few seconds with one done.
    double Left(double now) const;
    double Share() const;   // of the weight done, 0 to 1

private:
    double total_, done_ = 0, started_;
    int files_, jobs_, finished_ = 0;
};

// "[####......] 12/50 files, 36.0 Mpx, 0:41 left" into text; 'left' below 0
// leaves the time out.
void ProgressText(double share, int filesDone, int files, double megapixels, double left,
                  wchar_t *text, int length);
