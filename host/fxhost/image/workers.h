// Work shared out among threads by whoever runs the image layer: the host
// gives its pool of threads (files/files.h, UseHostThreads); until someone
// does, the work runs on the calling thread.
//
//   OnWorkers(threads, count, work)   work(i) for each i in [0, count)
#pragma once

typedef void (*ShareOut)(int threads, int count, void (*work)(void *context, int i),
                         void *context);
// The way work is shared out, and the threads the encoders ask for.
void SetWorkers(ShareOut share, int threads);
int WorkerThreads();
void ShareWork(int threads, int count, void (*work)(void *context, int i), void *context);

template <class Work> void OnWorkers(int threads, int count, const Work &work)
{
    struct Call {
        static void Run(void *context, int i) { (*(const Work *)context)(i); }
    };
    ShareWork(threads, count, Call::Run, (void *)&work);
}
