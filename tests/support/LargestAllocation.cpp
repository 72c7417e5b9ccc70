/*
 * Records the size of the largest allocation through AddressSanitizer's malloc hook while an
 * object is active. Without that sanitizer no hook is installed and the result stays zero.
 */
#include "tests/support/LargestAllocation.h"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*iMallocHook)(const volatile void*, size_t),
                                                         void (*iFreeHook)(const volatile void*));
#endif

namespace
{
std::atomic<bool> gActive{false};
std::atomic<size_t> gLargest{0};

[[maybe_unused]] void OnMalloc(const volatile void*, size_t iSize)
{
    if (!gActive)
        return;
    size_t seen = gLargest.load();
    // A failed exchange reloads the recorded value, so the loop ends once that is at least iSize.
    while (iSize > seen && !gLargest.compare_exchange_weak(seen, iSize))
    {
    }
}

[[maybe_unused]] void OnFree(const volatile void*)
{
}
} // namespace

CLargestAllocation::CLargestAllocation()
{
#if defined(__SANITIZE_ADDRESS__)
    // Static, so that later objects reuse the hooks instead of installing them again.
    static const bool sInstalled = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    mKnown = sInstalled;
#endif
    gLargest = 0;
    gActive = true;
}

CLargestAllocation::~CLargestAllocation()
{
    gActive = false;
}

size_t CLargestAllocation::Get() const
{
    return gLargest;
}
