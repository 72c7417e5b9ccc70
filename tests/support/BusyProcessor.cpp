/*
 * Puts load on processor 0 and moves threads onto it. Both classes go through the same static
 * function, which pins whichever thread calls it, so the spinners call it from inside their own
 * bodies. The second class keeps the earlier affinity mask as raw bytes for its destructor.
 */
#include "tests/support/BusyProcessor.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>

CBusyFirstProcessor::CBusyFirstProcessor(int iThreads)
{
    for (int i = 0; i < iThreads; ++i)
        mThreads.emplace_back(
            [this]
            {
                PinToFirstProcessor();
                while (!mStop.load())
                {
                }
            });
}

CBusyFirstProcessor::~CBusyFirstProcessor()
{
    // Must come before the joins: the spinners leave their loop only on this flag.
    mStop = true;
    for (std::thread& thread : mThreads)
        thread.join();
}

bool CBusyFirstProcessor::PinToFirstProcessor()
{
    cpu_set_t first;
    CPU_ZERO(&first);
    CPU_SET(0, &first);
    return pthread_setaffinity_np(pthread_self(), sizeof(first), &first) == 0;
}

CPinnedToFirstProcessor::CPinnedToFirstProcessor()
{
    cpu_set_t previous;
    if (pthread_getaffinity_np(pthread_self(), sizeof(previous), &previous) != 0)
        return;
    mPrevious.resize(sizeof(previous));
    std::memcpy(mPrevious.data(), &previous, sizeof(previous));
    mPinned = CBusyFirstProcessor::PinToFirstProcessor();
}

CPinnedToFirstProcessor::~CPinnedToFirstProcessor()
{
    // Empty means the mask could not be read, and then nothing was pinned either.
    if (mPrevious.empty())
        return;
    cpu_set_t previous;
    std::memcpy(&previous, mPrevious.data(), sizeof(previous));
    pthread_setaffinity_np(pthread_self(), sizeof(previous), &previous);
}
