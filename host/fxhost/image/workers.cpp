// Work shared out as the host says, else on the calling thread.
#include "host/fxhost/image/workers.h"

static ShareOut shareOut = nullptr;
static int workerThreads = 1;

void SetWorkers(ShareOut share, int threads)
{
    shareOut = share;
    workerThreads = threads < 1 ? 1 : threads;
}

int WorkerThreads()
{
    return workerThreads;
}

void ShareWork(int threads, int count, void (*work)(void *context, int i), void *context)
{
    if (shareOut) {
        shareOut(threads, count, work, context);
        return;
    }
    for (int i = 0; i < count; i++)
        work(context, i);
}
