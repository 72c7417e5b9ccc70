#include "platform/os/ThreadCpuClock.h"

#include "platform/os/Process.h"
#include "platform/os/ProcessWatch.h"

bool CThreadCpuClock::IsPast(double iCpuSeconds)
{
    // Read before the processor clock, the monotonic one makes the bound looser, never too tight.
    const double monotonic = MonotonicSeconds();
    if (mRead && mCpuSeconds + (monotonic - mMonotonic) <= iCpuSeconds)
        return false;
    mRead = true;
    mMonotonic = monotonic;
    mCpuSeconds = GetThreadCpuSeconds();
    return mCpuSeconds > iCpuSeconds;
}
