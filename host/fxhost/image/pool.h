// Work shared out over a pool of threads that stays for the next call, and
// that several callers may use at once: each call's items are taken by the
// pool's threads and by the caller, and the call returns when all are done.
// Portable (std::thread); making a thread under Wine costs about a
// millisecond, so the threads are made once and kept.
#pragma once

#include <functional>

// Runs work(i) for i in [0, count) on up to 'threads' threads, this one among them.
void PoolFor(int threads, int count, const std::function<void(int)> &work);

// Makes the threads for a call on 'threads' threads before it comes, so that
// they start while this one does other work; returns at once.
void PoolReady(int threads);
