#include "platform/os/ProcessWatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace
{
// The most one look counts towards a stall: a longer gap is the watcher having been stopped or starved.
constexpr double kMostStallStep = 0.1;
} // namespace

double MonotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds(pid_t iProcess)
{
    clockid_t clock;
    timespec used{};
    if (clock_getcpuclockid(iProcess, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1.0;
    return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
}

char ProcessState(pid_t iProcess)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(iProcess));
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    char text[512];
    const ssize_t got = read(file, text, sizeof(text) - 1);
    close(file);
    if (got <= 0)
        return 0;
    text[got] = '\0';
    // The name in parentheses may hold anything, a ") " included: the state follows the last one.
    const char* end = std::strrchr(text, ')');
    return end && end[1] == ' ' ? end[2] : 0;
}

CStallWatch::CStallWatch(pid_t iProcess, double iLimit)
    : mProcess(iProcess), mLimit(iLimit), mLastLook(MonotonicSeconds())
{
}

bool CStallWatch::IsStalled(double iCpuSeconds, bool iWrote)
{
    const double now = MonotonicSeconds();
    const double step = std::min(std::max(now - mLastLook, 0.0), kMostStallStep);
    mLastLook = now;
    if (mLimit <= 0.0)
        return false;
    if (iWrote || iCpuSeconds > mLastCpu)
    {
        mLastCpu = iCpuSeconds;
        mStalled = 0.0;
        return false;
    }
    const char state = ProcessState(mProcess);
    if (state == 'R' || state == 'Z' || state == 'X' || state == 0)
    {
        mStalled = 0.0;
        return false;
    }
    mStalled += step;
    return mStalled > mLimit;
}
