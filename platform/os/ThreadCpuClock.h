#pragma once

// Tells whether the calling thread has used more than a given processor time (of GetThreadCpuSeconds) at
// about the cost of the monotonic clock, which is read without entering the kernel, where the thread's
// processor clock is a system call: asked between every two calls of a script, the call cost a load of many
// small calls more than their own work. A thread uses no more processor time than passes, so while its last
// reading plus the monotonic time since stays at or below the point, it has not passed it; only then is the
// processor clock read again. For the thread that asks only.
class CThreadCpuClock
{
public:
    bool IsPast(double iCpuSeconds);

private:
    bool mRead = false;
    double mCpuSeconds = 0.0; // the last reading
    double mMonotonic = 0.0;  // the monotonic clock just before it
};
