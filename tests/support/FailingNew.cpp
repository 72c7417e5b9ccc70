/*
 * Replaces the program's global operator new and delete with malloc and free, plus a size
 * threshold from which allocations fail. The threshold and the failure count are process-wide
 * atomics, set by the guard object or by the environment at start-up, so allocations on all
 * threads are affected.
 */
#include "tests/support/FailingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

const char* const kFailingNewVariable = "VELLOMIRE_TEST_FAILING_NEW";

namespace
{
// 0: none fails.
std::atomic<size_t> gFailingFrom{0};
// Both atomics are constant-initialised, so allocations made by static initialisers find them
// ready.
std::atomic<size_t> gFailures{0};

// The failures a started program is told of: set before main runs.
[[maybe_unused]] const bool gFromEnvironment = []
{
    // Text without leading digits parses as 0, which leaves failing off.
    if (const char* bytes = std::getenv(kFailingNewVariable))
        gFailingFrom = std::strtoull(bytes, nullptr, 10);
    return true;
}();
} // namespace

void* operator new(size_t iSize)
{
    const size_t from = gFailingFrom.load(std::memory_order_relaxed);
    if (from != 0 && iSize >= from)
    {
        ++gFailures;
        // Thrown without asking the new handler, which serves real shortage below.
        throw std::bad_alloc();
    }
    for (;;)
    {
        // malloc(0) may return null, which would look like a lack of memory.
        if (void* block = std::malloc(iSize != 0 ? iSize : 1))
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        // The handler may free memory, throw or remove itself; if it returns, the allocation is
        // tried again.
        handler();
    }
}

// Every other form of plain new and delete too, so that each block is freed by the allocator that made it.
void* operator new[](size_t iSize)
{
    return operator new(iSize);
}

void* operator new(size_t iSize, const std::nothrow_t&) noexcept
{
    // Going through the throwing form applies the threshold and the count here too.
    try
    {
        return operator new(iSize);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* operator new[](size_t iSize, const std::nothrow_t&) noexcept
{
    return operator new(iSize, std::nothrow);
}

void operator delete(void* iBlock) noexcept
{
    std::free(iBlock);
}

void operator delete[](void* iBlock) noexcept
{
    std::free(iBlock);
}

void operator delete(void* iBlock, size_t) noexcept
{
    std::free(iBlock);
}

void operator delete[](void* iBlock, size_t) noexcept
{
    std::free(iBlock);
}

void operator delete(void* iBlock, const std::nothrow_t&) noexcept
{
    std::free(iBlock);
}

void operator delete[](void* iBlock, const std::nothrow_t&) noexcept
{
    std::free(iBlock);
}

CFailingNew::CFailingNew(size_t iBytes)
{
    // Reset before the threshold is set, so that no new failure is wiped from the count.
    gFailures = 0;
    gFailingFrom = iBytes;
}

CFailingNew::~CFailingNew()
{
    gFailingFrom = 0;
}

size_t CFailingNew::GetFailures() const
{
    return gFailures;
}
