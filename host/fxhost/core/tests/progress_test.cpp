// The batch's time left, on a clock of its own: 50 files of mixed sizes on
// four workers, each file's time following its pixels with some spread.
#include <gtest/gtest.h>
#include <math.h>
#include <algorithm>
#include <string>
#include <vector>
#include "host/fxhost/core/progress.h"

namespace {

struct Finish {
    double at;
    double weight;
};

// When each file finishes: workers take the next file as each frees up.
std::vector<Finish> Simulate(const std::vector<double> &weights, const std::vector<double> &cost,
                             int jobs)
{
    // The time at which each worker is next idle; on a tie the lowest index takes the file.
    std::vector<double> freeAt(jobs, 0.0);
    std::vector<Finish> done;
    for (size_t i = 0; i < weights.size(); i++) {
        int w = 0;
        for (int j = 1; j < jobs; j++)
            if (freeAt[j] < freeAt[w])
                w = j;
        // A file starts the moment its worker is free, so it finishes at that time plus its cost.
        freeAt[w] += cost[i];
        done.push_back({freeAt[w], weights[i]});
    }
    // Files were added in starting order, but a short one may overtake a long one; TimeLeft has to
    // hear of them in order of time.
    std::sort(done.begin(), done.end(), [](const Finish &a, const Finish &b) { return a.at < b.at; });
    return done;
}

TEST(TimeLeft, ToldOnceItCanBeAndCloseByTheMiddle)
{
    const struct {
        int jobs;
        unsigned seed;
    } rows[] = {{1, 1}, {4, 2}, {4, 3}, {8, 4}};
    for (const auto &r : rows) {
        std::vector<double> weights, cost;
        unsigned x = r.seed;
        double total = 0;
        for (int i = 0; i < 50; i++) {
            // Unsigned arithmetic wraps, so a seed gives the same files on every run.
            x = x * 1103515245u + 12345u;
            double megapixels = 0.5 + (x >> 16) % 1000 / 400.0;   // 0.5 to 3
            x = x * 1103515245u + 12345u;
            double spread = 0.8 + (x >> 16) % 1000 / 2500.0;     // 0.8 to 1.2
            weights.push_back(megapixels * 1e6);
            // 0.3 s a megapixel, off by up to a fifth either way, so pixels predict the time only
            // roughly.
            cost.push_back(megapixels * 0.3 * spread);
            total += megapixels * 1e6;
        }
        std::vector<Finish> finishes = Simulate(weights, cost, r.jobs);
        const double end = finishes.back().at;
        TimeLeft left(total, 50, r.jobs, 0.0);
        EXPECT_LT(left.Left(0.01), 0) << "before any file, jobs " << r.jobs;
        for (size_t i = 0; i < finishes.size(); i++) {
            left.Finished(finishes[i].weight);
            const double now = finishes[i].at, told = left.Left(now);
            const int finished = (int)i + 1;
            // Mirrors the threshold in Left: with 4 jobs, the first 5 finishes must stay untold if
            // they come before 5 s.
            if (finished < r.jobs + 2 && now < 5.0) {
                EXPECT_LT(told, 0) << finished << " files done, jobs " << r.jobs;
            }
            // Half the files is past the threshold even for 8 jobs (10 files), so an estimate is
            // due, within 30% of the true remainder.
            if (finished == 25) {
                ASSERT_GE(told, 0) << "jobs " << r.jobs;
                EXPECT_LT(fabs(told - (end - now)), 0.3 * (end - now))
                    << "told " << told << " s, " << end - now << " s left, jobs " << r.jobs;
            }
        }
        // With all the weight done the share is 1, and Left answers -1 rather than 0.
        EXPECT_LT(left.Left(end), 0) << "at the end";
        EXPECT_DOUBLE_EQ(1.0, left.Share());
    }
}

TEST(TimeLeft, TheLineShowsTheTimeOnlyWhenTold)
{
    wchar_t text[160];
    ProgressText(0.5, 25, 50, 75.0, -1, text, 160);
    EXPECT_EQ(std::wstring(L"[###############...............] 25/50 files, 75.0 Mpx"), text);
    // 83.4 rounds to 83 seconds, shown as 1:23; a share of 0.5 fills 15 of the 30 marks.
    ProgressText(0.5, 25, 50, 75.0, 83.4, text, 160);
    EXPECT_EQ(std::wstring(L"[###############...............] 25/50 files, 75.0 Mpx, 1:23 left"),
              text);
}

} // namespace
