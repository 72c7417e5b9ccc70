#pragma once

#include <cstddef>

// The largest single allocation made while it lives. Only known in sanitizer builds, where the allocator
// reports every allocation; IsKnown() says whether Get() means anything. One at a time.
class CLargestAllocation
{
public:
    CLargestAllocation();
    ~CLargestAllocation();
    CLargestAllocation(const CLargestAllocation&) = delete;
    CLargestAllocation& operator=(const CLargestAllocation&) = delete;

    bool IsKnown() const { return mKnown; }
    size_t Get() const;

private:
    bool mKnown = false;
};
