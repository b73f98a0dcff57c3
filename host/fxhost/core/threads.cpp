// The thread pool and the processor count.
#include "host/fxhost/core/threads.h"
#include "host/fxhost/core/owners.h"
#include <memory>
#include <new>

namespace {

// Threads that stay for the next run: making a thread under Wine costs about
// a millisecond, as much as a small image's whole effect. One run at a time
// has them; another run at once makes threads of its own.
class ThreadPool {
public:
    ThreadPool() : take(NULL), context(NULL), remaining(0), made(0)
    {
        InitializeCriticalSection(&lock);
        wake = CreateSemaphoreW(NULL, 0, kMost, NULL);
        done = CreateEventW(NULL, FALSE, FALSE, NULL);
    }
    // Runs the work on 'helpers' pool threads and this one; false when the
    // pool is busy or cannot grow, and nothing ran.
    bool Run(LPTHREAD_START_ROUTINE work, void *workContext, int helpers)
    {
        if (!wake || !done || helpers >= kMost || !TryEnterCriticalSection(&lock))
            return false;
        // A call from inside the pool's own work (the lock is this thread's
        // already) makes threads of its own.
        if (take) {
            LeaveCriticalSection(&lock);
            return false;
        }
        while (made < helpers) {
            HANDLE thread = CreateThread(NULL, 0, Serve, this, 0, NULL);
            if (!thread)
                break;
            CloseHandle(thread);
            made++;
        }
        if (made < helpers) {
            LeaveCriticalSection(&lock);
            return false;
        }
        take = work;
        context = workContext;
        remaining = helpers;
        if (helpers)
            ReleaseSemaphore(wake, helpers, NULL);
        work(workContext);
        if (helpers)
            WaitForSingleObject(done, INFINITE);
        take = NULL;
        LeaveCriticalSection(&lock);
        return true;
    }

private:
    enum { kMost = 64 };
    static DWORD WINAPI Serve(void *parameter)
    {
        ThreadPool *pool = (ThreadPool *)parameter;
        for (;;) {
            WaitForSingleObject(pool->wake, INFINITE);
            pool->take(pool->context);
            if (InterlockedDecrement(&pool->remaining) == 0)
                SetEvent(pool->done);
        }
    }
    CRITICAL_SECTION lock;
    HANDLE wake, done;
    LPTHREAD_START_ROUTINE volatile take;
    void *volatile context;
    volatile LONG remaining;
    int made;
};

} // namespace

void RunOnThreads(LPTHREAD_START_ROUTINE work, void *context, int threads)
{
    static ThreadPool pool;
    if (threads <= 1) {
        work(context);
        return;
    }
    if (pool.Run(work, context, threads - 1))
        return;
    std::unique_ptr<FileHandle[]> helpers(new (std::nothrow) FileHandle[threads - 1]);
    for (int t = 1; helpers && t < threads; t++)
        helpers[t - 1].reset(CreateThread(NULL, 0, work, context, 0, NULL));
    work(context);
    for (int t = 1; helpers && t < threads; t++)
        if (helpers[t - 1])
            WaitForSingleObject(helpers[t - 1].get(), INFINITE);
}

int ProcessorCount()
{
    DWORD_PTR process, system;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
        int count = 0;
        for (; process; process &= process - 1)
            count++;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? (int)info.dwNumberOfProcessors : 1;
}
