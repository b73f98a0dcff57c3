// Work on several threads at once: the processors there are, and one pool
// of threads that stays for the next call (under Wine a new thread costs
// about a millisecond, as much as a small image's whole effect).
#pragma once

#include <windows.h>

// The processors this process may run on.
int ProcessorCount();

// Runs work(context) on 'threads' threads at once, this one among them, and
// returns when every one has returned. The threads stay for the next call;
// a call while another runs makes threads of its own.
void RunOnThreads(LPTHREAD_START_ROUTINE work, void *context, int threads);

// Runs work(i) for i in [0, count) on up to 'threads' threads, this one among them.
template <class Work> void OnThreads(int threads, int count, const Work &work)
{
    struct Loop {
        const Work *work;
        LONG count;
        volatile LONG next;
        static DWORD WINAPI Take(void *parameter)
        {
            Loop *loop = (Loop *)parameter;
            for (LONG i; (i = InterlockedIncrement(&loop->next) - 1) < loop->count;)
                (*loop->work)((int)i);
            return 0;
        }
    };
    if (count <= 0)
        return;
    Loop loop = {&work, count, 0};
    RunOnThreads(Loop::Take, &loop, threads < count ? threads : count);
}
