#include "tests/support/FailingRealloc.h"

#include <atomic>

namespace
{
// 0: none fails.
std::atomic<size_t> gFailingFrom{0};
std::atomic<size_t> gFailures{0};
} // namespace

// The linker's --wrap=realloc sends the program's calls here, and __real_realloc to the allocator's.
extern "C" void* __real_realloc(void* iBlock, size_t iSize);

extern "C" void* __wrap_realloc(void* iBlock, size_t iSize)
{
    const size_t from = gFailingFrom.load(std::memory_order_relaxed);
    if (from != 0 && iSize >= from)
    {
        ++gFailures;
        return nullptr;
    }
    return __real_realloc(iBlock, iSize);
}

CFailingRealloc::CFailingRealloc(size_t iBytes)
{
    gFailures = 0;
    gFailingFrom = iBytes;
}

CFailingRealloc::~CFailingRealloc()
{
    gFailingFrom = 0;
}

size_t CFailingRealloc::GetFailures() const
{
    return gFailures;
}
