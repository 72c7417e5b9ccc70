/*
 * Turns a counter into frame times and adds them to several running clocks. Each update samples
 * the counter, measures the distance to the previous sample and makes the new sample the base for
 * the next frame. Pausing stops the game clock or the second clock separately, while real and idle
 * time keep running.
 */
#include "core/TimeMan.h"

#include "core/Stream.h"

#include <chrono>

static int64_t SteadyNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

CPerformanceClock::CPerformanceClock() : CPerformanceClock(CounterSource(), 0)
{
}

CPerformanceClock::CPerformanceClock(CounterSource iCounter, int64_t iFrequency)
{
    if (iCounter && iFrequency > 0)
    {
        mCounter = std::move(iCounter);
        mFrequency = iFrequency;
    }
    else
    {
        mCounter = SteadyNanoseconds;
        mFrequency = 1000000000;
    }
    mInverseFrequency = 1.0 / static_cast<double>(mFrequency);
    // Both samples start equal, so the elapsed time is 0 until the first Sample.
    mCurrent = mLast = mCounter();
}

void CPerformanceClock::Sample()
{
    mCurrent = mCounter();
}

void CPerformanceClock::Rebase()
{
    mLast = mCurrent;
}

double CPerformanceClock::GetElapsed() const
{
    // Wrap-around subtraction: a counter from a test may be anywhere in the int64 range.
    int64_t counts = static_cast<int64_t>(static_cast<uint64_t>(mCurrent) - static_cast<uint64_t>(mLast));
    return static_cast<double>(counts) * mInverseFrequency;
}

CTimeMan::CTimeMan() = default;

CTimeMan::CTimeMan(CounterSource iCounter, int64_t iFrequency) : mClock(std::move(iCounter), iFrequency)
{
}

void CTimeMan::Update()
{
    mClock.Sample();
    if (mFirstUpdate)
    {
        // Whatever happened since the reset or load (logos, loading) does not count as a frame.
        mClock.Rebase();
        mFirstUpdate = false;
    }
    // Must be read before the rebase, which makes the difference 0. At frequency 1000, samples
    // 5000 and 5016 give 0.016 seconds.
    mDelta = mClock.GetElapsed();
    mClock.Rebase();

    mRealTime += mDelta;
    mIdleTime += mDelta;
    if (!mGamePaused)
        mGameTime += mDelta;
    if (!mSecondClockPaused)
        mSecondClockTime += mDelta;
}

void CTimeMan::Reset()
{
    mRealTime = 0.0;
    mGameTime = 0.0;
    mSecondClockTime = 0.0;
    mIdleTime = 0.0;
    // Makes the next Update yield a delta of 0; the pause flags keep their values.
    mFirstUpdate = true;
}

bool CTimeMan::Save(CStream& iStream)
{
    // Load reads in this same order, so both must change together. Idle time is not stored.
    return iStream.WriteValue(mRealTime) && iStream.WriteValue(mGameTime) &&
           iStream.WriteValue(mSecondClockTime);
}

bool CTimeMan::Load(CStream& iStream)
{
    // Set before reading, so the next frame starts from a new base even when a read fails.
    mFirstUpdate = true;
    return iStream.ReadValue(mRealTime) && iStream.ReadValue(mGameTime) &&
           iStream.ReadValue(mSecondClockTime);
}
