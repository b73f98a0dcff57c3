// The host's threads against the real plug-in: strips give the one call's
// result bit for bit, and separate records run at once over shared and
// separate frames, checked ones included, under load.
#include <gtest/gtest.h>
#include <string.h>
#include <memory>
#include <string>
#include <vector>

#include "host/fxhost/run/strips.h"
#include "host/fxhost/core/threads.h"
#include "tqvfrm40.h"

namespace {

// A frame made by CFrame::Create has to go back through CFrame::Destroy; the default deleter of
// unique_ptr would use delete instead.
struct FrameDeleter {
    void operator()(CFrame *f) const { CFrame::Destroy(f); }
};
typedef std::unique_ptr<CFrame, FrameDeleter> FramePtr;

// Loads the plug-in by its bare name, so the DLL search path must reach Engrave.dll. The entries
// point into the loaded library, so a Module must outlive each run and thread that uses them. It
// is passed by reference: a copy would call FreeLibrary a second time.
struct Module {
    HMODULE module;
    EffectEntries entries;
    Module() : module(LoadLibraryA("Engrave.dll"))
    {
        entries.begin = (BeginEffectProc)GetProcAddress(module, "FXBeginEffect");
        entries.apply = (EffectProc)GetProcAddress(module, "FXApplyEffect");
        entries.end = (EffectProc)GetProcAddress(module, "FXEndEffect");
    }
    ~Module() { FreeLibrary(module); }
    // Tests assert this before they use an entry, since a failed load or lookup leaves null
    // pointers here.
    bool Ok() const { return module && entries.begin && entries.apply && entries.end; }
};

// One step of a linear congruential generator, modulo 2^32 through unsigned wrap-around. The
// caller holds the state, so one seed gives the same pixels on each run and a failure can be
// repeated.
unsigned Next(unsigned *state)
{
    *state = *state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat soonest: multiplier and increment are both odd, so
    // the lowest bit flips at every step. Dropping eight bits keeps that pattern out of the
    // pixels.
    return *state >> 8;
}

// Flat patches, soft ramps and noise: every pixel decision of the pass shows up.
FramePtr MakeSource(int type, int width, int height, unsigned seed, unsigned flags = 0)
{
    FramePtr f(CFrame::Create(type, width, height, flags));
    if (!f)
        return f;
    const int size = f->PixelSize();
    for (int y = 0; y < height; y++) {
        unsigned char *row = f->Row(y);
        for (int x = 0; x < width; x++)
            for (int i = 0; i < size; i++) {
                unsigned v = Next(&seed);
                // The base is 0, 110 or 220, in patches 5 pixels wide and 4 rows high, shifted by
                // one step for each byte of the pixel. At x 12, y 9, byte 1 it is (2 + 2 + 1) % 3
                // = 2, so 220.
                int patch = ((x / 5 + y / 4 + i) % 3) * 110;
                // Values divisible by 7 become noise, cut to a byte by the cast. The others add 0
                // to 22 to the patch, at most 242, so they never wrap.
                row[x * size + i] = (unsigned char)(v % 7 == 0 ? v >> 4 : patch + (v % 23));
            }
    }
    return f;
}

// A frame with the same pixels as another.
FramePtr Copy(CFrame *from, unsigned flags = 0)
{
    // The flags are the new frame's own and are not taken over from the old one: copying a checked
    // frame without flags asks for a plain frame, and a plain one can be copied into a checked
    // one.
    FramePtr f(CFrame::Create(from->PixelType(), from->Width(), from->Height(), flags));
    if (f)
        for (int y = 0; y < from->Height(); y++)
            memcpy(f->Row(y), from->Row(y), (size_t)from->Width() * from->PixelSize());
    return f;
}

// The first differing byte of two frames, as a message; empty when equal.
std::string Difference(CFrame *want, CFrame *got)
{
    // The sizes come from the expected frame alone, so both frames must agree in width, height and
    // pixel size. Bytes beyond a row's pixels are not compared.
    const int bytes = want->Width() * want->PixelSize();
    for (int y = 0; y < want->Height(); y++) {
        const unsigned char *a = want->Row(y), *b = got->Row(y);
        for (int i = 0; i < bytes; i++)
            if (a[i] != b[i])
                return "row " + std::to_string(y) + " byte " + std::to_string(i) + ": expected " +
                       std::to_string(a[i]) + ", got " + std::to_string(b[i]);
    }
    return "";
}

// Zero lets the pass go on, as in StripProgress. The reference call is therefore never asked to
// stop, and a 0 from FXApplyEffect can count as a failure.
int __cdecl GoOn(int, int, int)
{
    return 0;
}

// The one call over the rectangle, on this thread.
bool OneCall(const EffectEntries &e, int type, CFrame *source, CFrame *dest, const RECT &r,
             const char *text)
{
    host::EffectRecord record;
    PrepareEffectRecord(&record, type, source, dest, r.left, r.top, r.right, r.bottom, GoOn);
    bool ok = e.begin(&record, text) && e.apply(&record);
    e.end(&record);
    // Checked after FXEndEffect, so that host data written by any of the three entries counts. A
    // negative offset means that no damage was found.
    return ok && host::FindDamagedEffectRecord(&record) < 0;
}

// Holds plain pointers to the frames and the text, which must stay alive until RunStrips returns.
StripRun MakeRun(const Module &m, int type, CFrame *source, CFrame *dest, const RECT &r,
                 const char *text, int strips)
{
    StripRun run;
    // Leaves both callbacks null, which RunStrips takes as no progress reports and no stop polls.
    // A test that wants them sets them afterwards.
    memset(&run, 0, sizeof run);
    run.entries = m.entries;
    run.pixelType = type;
    run.left = r.left;
    run.top = r.top;
    run.right = r.right;
    run.bottom = r.bottom;
    run.parmsText = text;
    run.source = source;
    run.destination = dest;
    run.strips = strips;
    // Gives 1 to 5 threads: 5 strips get one thread, 7 get three. 4 strips ask for five, which
    // RunStrips cuts to the number of strips.
    run.threads = 1 + strips % 5;   // fewer threads than strips too, and one alone
    return run;
}

TEST(Strips, EqualTheOneCallOverEveryLayoutDirectionAndCount)
{
    Module m;
    ASSERT_TRUE(m.Ok());
    const int W = 29, H = 13;
    // Rectangles as {left, top, right, bottom}: the whole frame, off the origin,
    // one, two and three rows high, one and two pixels wide.
    const RECT rects[] = {
        {0, 0, W - 1, H - 1}, {3, 2, 25, 11}, {4, 9, 20, 9}, {1, 5, 27, 6},
        {0, 10, W - 1, 12}, {7, 1, 7, 11}, {12, 3, 13, H - 1}, {2, 0, W - 1, H - 2},
    };
    const int types[] = {0, 3, 4, 2};
    int checked = 0;
    for (int type : types) {
        FramePtr source = MakeSource(type, W, H, 100u + type);
        ASSERT_TRUE(source);
        for (int direction = 0; direction < 8; direction++) {
            // Stays within 1 to 25 and varies with direction and type: direction 3 with type 3
            // gives 1 + 24 % 25 = 25, direction 7 with type 4 gives 1 + 53 % 25 = 4.
            const int depth = 1 + (direction * 7 + type) % 25;
            char text[16];
            wsprintfA(text, "%d %d", direction, depth);
            for (const RECT &r : rects) {
                // Both results start as copies of the source and are compared over the whole
                // frame, so a write outside the rectangle shows up as well.
                FramePtr want = Copy(source.get());
                ASSERT_TRUE(OneCall(m.entries, type, source.get(), want.get(), r, text));
                const int rows = r.bottom - r.top + 1;
                // Goes past one strip a row to cover the cap in StripCount: the rectangle of one
                // row is run with 1 to 4 strips asked for and uses one each time.
                for (int strips = 1; strips <= rows + 3; strips++) {
                    FramePtr got = Copy(source.get());
                    StripRun run = MakeRun(m, type, source.get(), got.get(), r, text, strips);
                    wchar_t why[256] = L"";
                    ASSERT_EQ(RUN_OK, RunStrips(&run, why, 256)) << "type " << type;
                    ASSERT_EQ("", Difference(want.get(), got.get()))
                        << "type " << type << ", direction " << direction << ", rect "
                        << r.left << "," << r.top << "," << r.right << "," << r.bottom << ", "
                        << strips << " strips";
                    checked++;
                }
            }
        }
    }
    // Guards against loops that compare nothing. The eight rectangles have 62 rows together, so
    // they give 62 + 8 * 3 = 86 runs for each of 32 type and direction pairs, 2752 in all.
    EXPECT_GT(checked, 1500);
}

// A large image in many strips, many times over: every strip's rows stay its
// own however the threads are scheduled.
TEST(Strips, EqualTheOneCallUnderLoad)
{
    Module m;
    ASSERT_TRUE(m.Ok());
    FramePtr source = MakeSource(3, 640, 480, 7);
    const RECT r = {5, 3, 630, 470};
    FramePtr want = Copy(source.get());
    ASSERT_TRUE(OneCall(m.entries, 3, source.get(), want.get(), r, "5 20"));
    for (int round = 0; round < 40; round++) {
        // Runs through 2 to 32 strips, then starts again at 2 in round 31. MakeRun varies the
        // thread count along with it.
        const int strips = 2 + round % 31;
        FramePtr got = Copy(source.get());
        StripRun run = MakeRun(m, 3, source.get(), got.get(), r, "5 20", strips);
        wchar_t why[256];
        ASSERT_EQ(RUN_OK, RunStrips(&run, why, 256));
        ASSERT_EQ("", Difference(want.get(), got.get())) << strips << " strips, round " << round;
    }
}

struct Seen {
    // Starting at -1 lets a first report of any count from 0 up pass as an increase.
    int calls = 0, last = -1, rows = 0;
    bool ordered = true;
};

// Needs no lock of its own, because AddRows calls it inside the run's critical section. Each
// report must be higher than the one before: CountRowsAbove stays silent when it has no new rows,
// so a repeated count means a row total went wrong.
void Watch(void *context, int done, int rows)
{
    Seen *seen = (Seen *)context;
    seen->calls++;
    seen->ordered = seen->ordered && done > seen->last && done <= rows;
    seen->last = done;
    seen->rows = rows;
}

volatile LONG stopPolls;
// Strips poll this from several threads, hence the interlocked count. It is true from the 61st
// poll on and stays true until the test resets the counter.
bool StopAfterSomeRows(void *)
{
    return InterlockedIncrement(&stopPolls) > 60;
}

TEST(Strips, ReportRowsInOrderAndStopEveryStrip)
{
    Module m;
    ASSERT_TRUE(m.Ok());
    FramePtr source = MakeSource(4, 50, 300, 3);
    const RECT r = {0, 0, 49, 299};
    for (int strips : {1, 2, 7, 16}) {
        FramePtr dest = Copy(source.get());
        StripRun run = MakeRun(m, 4, source.get(), dest.get(), r, NULL, strips);
        Seen seen;
        run.progress = Watch;
        run.progressContext = &seen;
        wchar_t why[256];
        ASSERT_EQ(RUN_OK, RunStrips(&run, why, 256));
        EXPECT_TRUE(seen.ordered) << strips << " strips";
        // The total includes the rows where strips meet, which are added after the threads are
        // done. With 7 strips the first one keeps rows 0 to 41 but counts only 0 to 40; row 41 is
        // counted when it is engraved alone.
        EXPECT_EQ(300, seen.last) << "every row is counted once, " << strips << " strips";
        EXPECT_EQ(300, seen.rows);

        // Ctrl+C: every strip stops, none waits for ever, and the run says so.
        stopPolls = 0;
        run.stopAsked = StopAfterSomeRows;
        // Without a progress callback AddRows counts by interlocked addition instead of under the
        // lock, so this run covers that path too.
        run.progress = NULL;
        ASSERT_EQ(RUN_STOPPED, RunStrips(&run, why, 256)) << strips << " strips";
        EXPECT_STREQ(L"stopped", why);
    }
}

TEST(Strips, CheckedFramesRunAsOneStrip)
{
    Module m;
    ASSERT_TRUE(m.Ok());
    FramePtr source = MakeSource(3, 40, 30, 9, FRAME_CHECKED);
    // The same seed gives the same pixels as the checked source, so the result of plain frames can
    // serve as the expected one below.
    FramePtr plain = MakeSource(3, 40, 30, 9);
    FramePtr dest = Copy(source.get(), FRAME_CHECKED);
    // One checked frame, on either side, is enough to force a single strip; two plain frames get
    // what was asked, up to one strip a row.
    EXPECT_EQ(1, StripCount(8, 30, source.get(), dest.get()));
    EXPECT_EQ(1, StripCount(8, 30, plain.get(), dest.get()));
    EXPECT_EQ(8, StripCount(8, 30, plain.get(), plain.get()));
    EXPECT_EQ(30, StripCount(99, 30, plain.get(), plain.get()));
    const RECT r = {0, 0, 39, 29};
    FramePtr want = Copy(plain.get());
    ASSERT_TRUE(OneCall(m.entries, 3, plain.get(), want.get(), r, "1 9"));
    StripRun run = MakeRun(m, 3, source.get(), dest.get(), r, "1 9", 8);
    wchar_t why[256];
    ASSERT_EQ(RUN_OK, RunStrips(&run, why, 256));
    EXPECT_EQ("", Difference(want.get(), dest.get()));
}

// ---- separate records at once ----

struct Job {
    const EffectEntries *entries;
    int type;
    CFrame *source;           // shared with other jobs, or this job's own
    // Set only for jobs with checked frames, where source points to it; otherwise empty.
    FramePtr ownSource;
    FramePtr dest;
    CFrame *want;
    const char *text;
    int rounds;
    // Written by the job's thread without a lock. The test reads it, and the message below, only
    // after waiting for that thread.
    int failures;
    std::string first;
};

DWORD WINAPI RunJob(void *parameter)
{
    Job *job = (Job *)parameter;
    // Must match the rectangle the test used for the expected frames: {1, 1, 98, 68} for a frame
    // of 100 by 70.
    const RECT r = {1, 1, job->source->Width() - 2, job->source->Height() - 2};
    for (int i = 0; i < job->rounds; i++) {
        // Begin and end on every round: the plug-in's blocks are taken and
        // given back from several threads at once.
        for (int y = 0; y < job->dest->Height(); y++)
            memcpy(job->dest->Row(y), job->source->Row(y),
                   (size_t)job->source->Width() * job->source->PixelSize());
        if (!OneCall(*job->entries, job->type, job->source, job->dest.get(), r, job->text)) {
            job->failures++;
            continue;
        }
        std::string d = Difference(job->want, job->dest.get());
        if (!d.empty()) {
            if (job->first.empty())
                job->first = d;
            job->failures++;
        }
    }
    return 0;
}

TEST(Concurrent, SeparateRecordsOverSharedAndCheckedFrames)
{
    Module m;
    ASSERT_TRUE(m.Ok());
    const int types[] = {0, 3, 4};
    const char *texts[] = {"0 20", "3 11", "7 25", "4 5"};
    const int W = 100, H = 70;
    FramePtr shared[3], want[3][4];
    for (int t = 0; t < 3; t++) {
        shared[t] = MakeSource(types[t], W, H, 50u + t);
        const RECT r = {1, 1, W - 2, H - 2};
        for (int p = 0; p < 4; p++) {
            want[t][p] = Copy(shared[t].get());
            ASSERT_TRUE(OneCall(m.entries, types[t], shared[t].get(), want[t][p].get(), r, texts[p]));
        }
    }
    // Twice as many threads as processors: jobs are switched in the middle of rows.
    const int count = 2 * ProcessorCount() < 8 ? 8 : 2 * ProcessorCount();
    std::vector<std::unique_ptr<Job>> jobs;
    std::vector<HANDLE> threads;
    for (int j = 0; j < count; j++) {
        std::unique_ptr<Job> job(new Job);
        // Type changes with each job and text with every third, so any 12 jobs in a row cover all
        // 12 pairs. Job 7 takes type index 1 and text index 2.
        const int t = j % 3, p = (j / 3) % 4;
        const bool checked = j % 4 == 3;   // its own checked frames
        job->entries = &m.entries;
        job->type = types[t];
        // Checked frames stage lines per frame and must not be shared between threads, so such a
        // job gets its own source. Plain sources are only read and can be shared.
        if (checked) {
            job->ownSource = Copy(shared[t].get(), FRAME_CHECKED);
            job->source = job->ownSource.get();
        } else {
            job->source = shared[t].get();
        }
        job->dest = Copy(shared[t].get(), checked ? FRAME_CHECKED : 0);
        job->want = want[t][p].get();
        job->text = texts[p];
        job->rounds = checked ? 2 : 30;
        job->failures = 0;
        ASSERT_TRUE(job->dest && job->source);
        // The thread keeps the Job's address. Moving the unique_ptr into the vector, or the vector
        // growing, moves only the pointer and leaves the Job in place.
        HANDLE h = CreateThread(NULL, 0, RunJob, job.get(), 0, NULL);
        ASSERT_TRUE(h != NULL);
        threads.push_back(h);
        jobs.push_back(std::move(job));
    }
    // Waiting one by one sets no limit on the threads, while WaitForMultipleObjects takes at most
    // 64 handles and 40 processors already give 80 threads.
    for (HANDLE h : threads) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
    for (int j = 0; j < count; j++)
        EXPECT_EQ(0, jobs[j]->failures) << "job " << j << ": " << jobs[j]->first;
}

} // namespace
