#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <functional>

// The bytes of memory the calling thread touched for the first time while iWork ran (its minor page faults):
// where fresh pages are dear, what a piece of work costs is mostly how much of them it touches.
inline size_t TouchedMemory(const std::function<void()>& iWork)
{
    auto faults = []
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    };
    const long before = faults();
    iWork();
    return static_cast<size_t>(faults() - before) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}
