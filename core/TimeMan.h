#pragma once

#include "core/Serializable.h"
#include "core/Singleton.h"

#include <cstdint>
#include <functional>

// Reads a monotonic counter; counts per second are given beside it.
using CounterSource = std::function<int64_t()>;

// A stopwatch over a monotonic high-resolution counter. By default the steady clock in nanoseconds;
// tests give their own counter so frames advance without sleeping.
class CPerformanceClock
{
public:
    // The steady clock, 1e9 counts per second.
    CPerformanceClock();
    // A given counter with its counts per second; an empty counter or a frequency <= 0 falls back to the
    // steady clock.
    CPerformanceClock(CounterSource iCounter, int64_t iFrequency);

    // current := the counter now.
    void Sample();
    // last := current.
    void Rebase();
    // Seconds between the last re-base and the last sample.
    double GetElapsed() const;

private:
    CounterSource mCounter;
    int64_t mLast = 0;
    int64_t mCurrent = 0;
    int64_t mFrequency = 1;
    double mInverseFrequency = 1.0;
};

// The frame timer. Once per frame Update measures the time since the previous frame and advances four
// clocks, in seconds: real (never stops), game (stands while the game is paused), second (stands while the
// window is inactive) and idle (set back to 0 by input). Also used as a private stopwatch. Main thread only.
class CTimeMan : public CSingleton, public ISerializable
{
public:
    // All clocks and the delta 0; the game clock paused, the second clock running; the next Update
    // measures nothing.
    CTimeMan();
    // The same over a given counter (see CPerformanceClock).
    CTimeMan(CounterSource iCounter, int64_t iFrequency);

    // Measures the time since the previous update (0 for the first one after construction, Reset or Load)
    // and advances the clocks by it.
    void Update();
    // Real, game, second and idle clocks := 0, and the next Update measures nothing. Pause flags and the
    // delta are kept.
    void Reset();

    double GetRealTime() const { return mRealTime; }
    // Seconds between the last two updates.
    double GetDelta() const { return mDelta; }
    double GetGameTime() const { return mGameTime; }
    double GetSecondClockTime() const { return mSecondClockTime; }
    double GetIdleTime() const { return mIdleTime; }

    void SetGamePaused(bool iPaused) { mGamePaused = iPaused; }
    bool IsGamePaused() const { return mGamePaused; }
    void SetSecondClockPaused(bool iPaused) { mSecondClockPaused = iPaused; }
    void ResetIdleTime() { mIdleTime = 0.0; }

    // Writes real, game and second clocks as three doubles (24 bytes); stops at the first failed write.
    bool Save(CStream& iStream) override;
    // Makes the next Update measure nothing, then reads the three clocks in saved order. Stops at the first
    // failed read and returns false; clocks read before it keep their new values.
    bool Load(CStream& iStream) override;

private:
    CPerformanceClock mClock;
    double mRealTime = 0.0;
    double mDelta = 0.0;
    double mGameTime = 0.0;
    bool mGamePaused = true;
    double mSecondClockTime = 0.0;
    bool mSecondClockPaused = false;
    double mIdleTime = 0.0;
    bool mFirstUpdate = true;
};

// The shared frame timer, or null before the holder sets it.
inline CTimeMan* STimeMan()
{
    return CSingletonSlot<CTimeMan>::Get();
}
inline void SetTimeMan(CTimeMan* iTimeMan)
{
    CSingletonSlot<CTimeMan>::Set(iTimeMan);
}
