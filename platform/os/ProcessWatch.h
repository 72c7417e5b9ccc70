#pragma once

#include <sys/types.h>

// The monotonic clock, in seconds.
double MonotonicSeconds();

// The processor time process iProcess has used; -1 when it cannot be read.
double ProcessCpuSeconds(pid_t iProcess);

// The process's state letter from /proc ('R' running or waiting to run, 'S' and 'D' blocked, 'T' stopped,
// 't' stopped by a tracer, 'Z' ended); 0 when it cannot be read.
char ProcessState(pid_t iProcess);

// Whether a process makes progress: it uses processor time, writes, or waits to run. Only the time the
// watching process looks counts, each look at most a tenth of a second, so that a stop or a starvation of the
// watcher (which stops or starves the watched process as well, or not) is never taken for the watched one's.
class CStallWatch
{
public:
    // iLimit: the seconds it may go without progress; 0 for no limit.
    CStallWatch(pid_t iProcess, double iLimit);

    // True once it has made no progress for longer than its limit. iCpuSeconds: the processor time it has
    // used, as last seen; iWrote: whether it wrote anything since the last look.
    bool IsStalled(double iCpuSeconds, bool iWrote);

private:
    pid_t mProcess;
    double mLimit;
    double mLastLook;
    double mLastCpu = -1.0;
    double mStalled = 0.0;
};
