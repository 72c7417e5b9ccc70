#pragma once

#include <cstdint>

// The game's random generator: 15-bit values 0..kRandomMax from the classic linear congruential generator
// (state * 214013 + 2531011, bits 16 to 30), so scripts and effects see the same ranges on every platform
// whatever the C library's RAND_MAX. One process-wide state, safe to use from any thread.
constexpr int kRandomMax = 32767;

// Restarts the sequence from iSeed.
void SeedRandom(uint32_t iSeed);
// The next value, 0..kRandomMax.
int Random();

// While it lives, the C library's generator, the one Lua's math.random draws from, draws a sequence of its
// own started from seed 1; the sequence it replaced goes on afterwards where it stood. Main thread only.
class CSeparateLibraryRandom
{
public:
    CSeparateLibraryRandom();
    ~CSeparateLibraryRandom();
    CSeparateLibraryRandom(const CSeparateLibraryRandom&) = delete;
    CSeparateLibraryRandom& operator=(const CSeparateLibraryRandom&) = delete;

private:
    alignas(int32_t) char mState[128];
    char* mReplaced = nullptr;
};
