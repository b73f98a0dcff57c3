// The kept pool behind PoolFor: a queue of calls, each a count of items that
// any thread takes one at a time; a call stays queued until its items are out.
#include "host/fxhost/image/pool.h"
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct Call {
    const std::function<void(int)> *work;
    int count;
    std::atomic<int> next{0};
    int done = 0;     // items finished, under the lock
    int active = 0;   // pool threads inside this call, under the lock
    std::condition_variable finished;
};

class Pool {
public:
    void Ready(int threads)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Grow(threads - 1);
    }

    void For(int threads, int count, const std::function<void(int)> &work)
    {
        Call call;
        call.work = &work;
        call.count = count;
        std::unique_lock<std::mutex> lock(mutex_);
        Grow(std::min(threads, count) - 1);
        calls_.push_back(&call);
        wake_.notify_all();
        lock.unlock();
        const int mine = Take(&call);
        lock.lock();
        Unqueue(&call);
        call.done += mine;
        call.finished.wait(lock, [&] { return call.active == 0 && call.done == call.count; });
    }

private:
    // Threads up to 'helpers', made once.
    void Grow(int helpers)
    {
        for (; made_ < helpers; made_++)
            std::thread(&Pool::Serve, this).detach();
    }

    static int Take(Call *call)
    {
        int n = 0;
        for (int i; (i = call->next.fetch_add(1)) < call->count; n++)
            (*call->work)(i);
        return n;
    }

    void Unqueue(Call *call)
    {
        auto at = std::find(calls_.begin(), calls_.end(), call);
        if (at != calls_.end())
            calls_.erase(at);
    }

    void Serve()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !calls_.empty(); });
            Call *call = calls_.front();
            call->active++;
            lock.unlock();
            const int n = Take(call);
            lock.lock();
            Unqueue(call);   // its items are all taken
            call->done += n;
            if (--call->active == 0 && call->done == call->count)
                call->finished.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Call *> calls_;
    int made_ = 0;
};

}   // namespace

// Kept for the process's life: its threads wait in it until the end.
static Pool *Kept()
{
    static Pool *pool = new Pool;
    return pool;
}

void PoolFor(int threads, int count, const std::function<void(int)> &work)
{
    if (count <= 0)
        return;
    if (threads <= 1 || count == 1) {
        for (int i = 0; i < count; i++)
            work(i);
        return;
    }
    Kept()->For(threads, count, work);
}

void PoolReady(int threads)
{
    if (threads > 1)
        Kept()->Ready(threads);
}
