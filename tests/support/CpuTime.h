#pragma once

#include <ctime>
#include <functional>

// The processor time the calling thread has used, in seconds: work that other processes do on a busy
// machine does not count, so costs can be compared between runs.
inline double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The thread's processor time of the fastest of iRuns runs of iWork: what interruptions add falls away.
inline double FastestRun(const std::function<void()>& iWork, int iRuns = 3)
{
    double fastest = 0.0;
    for (int run = 0; run < iRuns; ++run)
    {
        const double start = ThreadCpuSeconds();
        iWork();
        const double spent = ThreadCpuSeconds() - start;
        if (run == 0 || spent < fastest)
            fastest = spent;
    }
    return fastest;
}

// The ratio of the fastest runs of iWork and of iReference, run in turn iRounds times each: on a busy
// machine both then have their runs in the same quiet spells, where runs of one after all of the other
// may each see a different load.
inline double FastestRatio(const std::function<void()>& iWork, const std::function<void()>& iReference,
                           int iRounds = 5)
{
    double work = 0.0;
    double reference = 0.0;
    for (int round = 0; round < iRounds; ++round)
    {
        const double workRun = FastestRun(iWork, 1);
        const double referenceRun = FastestRun(iReference, 1);
        work = round == 0 || workRun < work ? workRun : work;
        reference = round == 0 || referenceRun < reference ? referenceRun : reference;
    }
    return work / reference;
}
