/*
 * Steps one shared generator state atomically, and swaps the C library's random state for the
 * lifetime of an object.
 */
#include "core/Random.h"

#include "platform/os/LibraryRandom.h"

#include <atomic>

namespace
{
std::atomic<uint32_t> gState{1};

uint32_t Step(uint32_t iState)
{
    return iState * 214013u + 2531011u;
}
} // namespace

void SeedRandom(uint32_t iSeed)
{
    gState.store(iSeed, std::memory_order_relaxed);
}

int Random()
{
    uint32_t old = gState.load(std::memory_order_relaxed);
    // A failed exchange reloads old with the current state, so each retry steps from the latest
    // value and no update is lost.
    while (!gState.compare_exchange_weak(old, Step(old), std::memory_order_relaxed))
    {
    }
    // From state 1 the step gives 2745024, which yields 41.
    return static_cast<int>((Step(old) >> 16) & kRandomMax);
}

// rand() draws from random()'s state, and switching states keeps each one's place.
CSeparateLibraryRandom::CSeparateLibraryRandom() : mReplaced(SwitchLibraryRandom(mState, sizeof(mState), 1))
{
}

CSeparateLibraryRandom::~CSeparateLibraryRandom()
{
    if (mReplaced)
        RestoreLibraryRandom(mReplaced);
}
