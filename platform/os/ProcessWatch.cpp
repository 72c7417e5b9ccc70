#include "platform/os/ProcessWatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace
{
// The first line of a small /proc file into oText (NUL-terminated); false when it cannot be read.
bool ReadProcFile(const char* iPath, char* oText, size_t iSize)
{
    const int file = open(iPath, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const ssize_t got = read(file, oText, iSize - 1);
    close(file);
    if (got <= 0)
        return false;
    oText[got] = '\0';
    return true;
}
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
    char text[512];
    if (!ReadProcFile(path, text, sizeof(text)))
        return 0;
    // The name in parentheses may hold anything, a ") " included: the state follows the last one.
    const char* end = std::strrchr(text, ')');
    return end && end[1] == ' ' ? end[2] : 0;
}

pid_t ThreadChild(pid_t iThread)
{
    if (iThread <= 0)
        return 0;
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/children", static_cast<int>(iThread));
    char text[32];
    return ReadProcFile(path, text, sizeof(text)) ? static_cast<pid_t>(std::atoi(text)) : 0;
}

const CSystemProcessView& CSystemProcessView::Get()
{
    static const CSystemProcessView sView;
    return sView;
}
