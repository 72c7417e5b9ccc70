/*
 * Drives the frame timer with a counter moved by hand, so each frame has an exact length and the
 * clocks can be compared with known sums. A frame moves the counter and then calls Update, which
 * feeds the real, game, second and idle clocks unless one is paused. The first Update after
 * construction, Reset or Load measures nothing, so most tests spend an empty frame before the ones
 * they measure. Saving and loading go through a stream held in memory that can be made too short
 * on purpose. The last tests cover the shared timer's accessor and the default counter.
 */
#include "core/Stream.h"
#include "core/TimeMan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// A growable stream over a byte vector; writes beyond mCapacity fail, and every write is counted.
class TVectorStream : public CStream
{
public:
    // Fills in the base class's open flag and size itself; the size must follow the vector, as
    // seeking from the end relies on it.
    explicit TVectorStream(std::vector<uint8_t> iBytes = {}, size_t iCapacity = SIZE_MAX)
        : mBytes(std::move(iBytes)), mCapacity(iCapacity)
    {
        mOpen = true;
        mSize = static_cast<uint32_t>(mBytes.size());
    }
    void Seek(int32_t iOffset, int32_t iOrigin) override
    {
        // From the end, the offset counts backwards: 4 from the end of 10 bytes gives position 6.
        // The other origins add it. The sum is made in 64 bits, so a negative offset works on the
        // unsigned position.
        int64_t base = iOrigin == SeekSet ? 0 : iOrigin == SeekCur ? int64_t(mPosition) : int64_t(mSize);
        mPosition = static_cast<uint32_t>(iOrigin == SeekEnd ? base - iOffset : base + iOffset);
    }
    bool Read(void* oBuffer, uint32_t iLength) override
    {
        // All or nothing: a read longer than what remains copies no bytes and leaves the position
        // where it was.
        if (GetRemaining() < iLength)
            return false;
        std::memcpy(oBuffer, mBytes.data() + mPosition, iLength);
        mPosition += iLength;
        return true;
    }
    bool Write(const void* iData, uint32_t iLength) override
    {
        // Counted before the capacity check, so refused writes are included; the save test depends
        // on that.
        ++mWrites;
        if (mPosition + size_t(iLength) > mCapacity)
            return false;
        // Grows only when the write passes the end, so a write in the middle replaces bytes in
        // place.
        if (mPosition + iLength > mBytes.size())
            mBytes.resize(mPosition + iLength);
        std::memcpy(mBytes.data() + mPosition, iData, iLength);
        mPosition += iLength;
        mSize = static_cast<uint32_t>(mBytes.size());
        return true;
    }
    const std::vector<uint8_t>& Bytes() const { return mBytes; }
    int Writes() const { return mWrites; }

private:
    std::vector<uint8_t> mBytes;
    size_t mCapacity;
    int mWrites = 0;
};

// Gives the doubles' bytes as they lie in memory, so comparing with a stream checks every bit and
// not just nearly equal values.
std::vector<uint8_t> BytesOf(std::initializer_list<double> iValues)
{
    std::vector<uint8_t> bytes;
    for (double value : iValues)
    {
        uint8_t raw[sizeof(double)];
        std::memcpy(raw, &value, sizeof raw);
        bytes.insert(bytes.end(), raw, raw + sizeof raw);
    }
    return bytes;
}

// A frame timer over a counter the test moves by hand, in milliseconds.
class TimeManTest : public testing::Test
{
protected:
    // Declared before the timer, whose counter function reads it, so it has its value first.
    int64_t mNow = 1000;
    // 1000 counts make a second, so one count is a millisecond.
    CTimeMan mTime{[this] { return mNow; }, 1000};

    // Moves the counter on, then runs one frame.
    void Frame(int64_t iMilliseconds)
    {
        mNow += iMilliseconds;
        mTime.Update();
    }
};
} // namespace

TEST_F(TimeManTest, StartsWithGamePausedAndClocksAtZero)
{
    EXPECT_TRUE(mTime.IsGamePaused());
    EXPECT_EQ(0.0, mTime.GetRealTime());
    EXPECT_EQ(0.0, mTime.GetDelta());
    EXPECT_EQ(0.0, mTime.GetGameTime());
    EXPECT_EQ(0.0, mTime.GetSecondClockTime());
    EXPECT_EQ(0.0, mTime.GetIdleTime());
}

TEST_F(TimeManTest, FirstUpdateAfterConstructionResetAndLoadMeasuresNothing)
{
    // With the game running as well, all three clocks would show a gap that was wrongly measured.
    mTime.SetGamePaused(false);
    // After a restart, a long gap (loading, the logo sequence) is not a frame; the frame after it is.
    auto expectRestartMeasuresNothing = [this](const char* iAfter)
    {
        SCOPED_TRACE(iAfter);
        double real = mTime.GetRealTime();
        double game = mTime.GetGameTime();
        double second = mTime.GetSecondClockTime();
        Frame(5000);
        EXPECT_EQ(0.0, mTime.GetDelta());
        EXPECT_EQ(real, mTime.GetRealTime());
        EXPECT_EQ(game, mTime.GetGameTime());
        EXPECT_EQ(second, mTime.GetSecondClockTime());
        Frame(250);
        EXPECT_DOUBLE_EQ(0.25, mTime.GetDelta());
        EXPECT_DOUBLE_EQ(real + 0.25, mTime.GetRealTime());
        EXPECT_DOUBLE_EQ(game + 0.25, mTime.GetGameTime());
        EXPECT_DOUBLE_EQ(second + 0.25, mTime.GetSecondClockTime());
    };

    expectRestartMeasuresNothing("construction");

    TVectorStream saved;
    ASSERT_TRUE(mTime.Save(saved));
    mTime.Reset();
    expectRestartMeasuresNothing("reset");

    // Save left the position at the end of the stream; without the rewind Load would find nothing
    // to read.
    saved.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(mTime.Load(saved));
    EXPECT_DOUBLE_EQ(0.25, mTime.GetRealTime());
    expectRestartMeasuresNothing("load");
}

TEST_F(TimeManTest, PausedClocksStandWhileOthersAdvance)
{
    // Uses up the first Update, which measures nothing, so the next frame counts in full.
    Frame(0);
    // Game paused from construction: only the game clock stands.
    Frame(200);
    Frame(300);
    // The delta is the last frame alone, while the clocks hold the sum 0.2 + 0.3.
    EXPECT_DOUBLE_EQ(0.3, mTime.GetDelta());
    EXPECT_DOUBLE_EQ(0.5, mTime.GetRealTime());
    EXPECT_EQ(0.0, mTime.GetGameTime());
    EXPECT_DOUBLE_EQ(0.5, mTime.GetSecondClockTime());
    EXPECT_DOUBLE_EQ(0.5, mTime.GetIdleTime());

    // Window inactive: the second clock stands, the game clock (now running) advances.
    mTime.SetGamePaused(false);
    EXPECT_FALSE(mTime.IsGamePaused());
    mTime.SetSecondClockPaused(true);
    Frame(100);
    EXPECT_DOUBLE_EQ(0.6, mTime.GetRealTime());
    EXPECT_DOUBLE_EQ(0.1, mTime.GetGameTime());
    EXPECT_DOUBLE_EQ(0.5, mTime.GetSecondClockTime());
    // The idle clock goes on with the second clock paused, as no input has reset it.
    EXPECT_DOUBLE_EQ(0.6, mTime.GetIdleTime());

    mTime.SetSecondClockPaused(false);
    Frame(100);
    // Goes on from 0.5 to 0.6: the 0.1 that passed while it was paused is not made up.
    EXPECT_DOUBLE_EQ(0.6, mTime.GetSecondClockTime());
}

TEST_F(TimeManTest, InputRestartsOnlyTheIdleClock)
{
    mTime.SetGamePaused(false);
    Frame(0);
    Frame(400);
    mTime.ResetIdleTime();
    EXPECT_EQ(0.0, mTime.GetIdleTime());
    EXPECT_DOUBLE_EQ(0.4, mTime.GetRealTime());
    EXPECT_DOUBLE_EQ(0.4, mTime.GetGameTime());
    Frame(150);
    EXPECT_DOUBLE_EQ(0.15, mTime.GetIdleTime());
    EXPECT_DOUBLE_EQ(0.55, mTime.GetRealTime());
}

TEST_F(TimeManTest, ResetClearsClocksButKeepsPauseFlagsAndDelta)
{
    mTime.SetGamePaused(false);
    mTime.SetSecondClockPaused(true);
    Frame(0);
    Frame(300);
    mTime.Reset();
    EXPECT_EQ(0.0, mTime.GetRealTime());
    EXPECT_EQ(0.0, mTime.GetGameTime());
    EXPECT_EQ(0.0, mTime.GetSecondClockTime());
    EXPECT_EQ(0.0, mTime.GetIdleTime());
    // Reset leaves the last frame's length to be read until the next Update replaces it.
    EXPECT_DOUBLE_EQ(0.3, mTime.GetDelta());
    EXPECT_FALSE(mTime.IsGamePaused());
    Frame(0);
    Frame(100);
    EXPECT_DOUBLE_EQ(0.1, mTime.GetGameTime());
    EXPECT_EQ(0.0, mTime.GetSecondClockTime()); // still paused
}

TEST_F(TimeManTest, SaveWritesRealGameSecondAsThreeDoubles)
{
    // Pausing in turns gives each clock its own value: real 1.123, game 0.7, second 1.0. Clocks
    // written in the wrong order would therefore change the bytes.
    mTime.SetGamePaused(false);
    Frame(0);
    Frame(700);
    mTime.SetGamePaused(true);
    mTime.SetSecondClockPaused(false);
    Frame(300);
    mTime.SetSecondClockPaused(true);
    Frame(123);

    TVectorStream stream;
    ASSERT_TRUE(mTime.Save(stream));
    EXPECT_EQ(BytesOf({mTime.GetRealTime(), mTime.GetGameTime(), mTime.GetSecondClockTime()}),
              stream.Bytes());
    EXPECT_EQ(24u, stream.Bytes().size());
    EXPECT_NE(mTime.GetRealTime(), mTime.GetGameTime());
    EXPECT_NE(mTime.GetGameTime(), mTime.GetSecondClockTime());
}

TEST_F(TimeManTest, SaveStopsAtTheFirstFailedWrite)
{
    // Room for 12 bytes: the first double takes 8, the second would end at 16 and is refused, and
    // the third must not be tried. Hence two writes and 8 bytes.
    TVectorStream stream({}, 12);
    EXPECT_FALSE(mTime.Save(stream));
    EXPECT_EQ(2, stream.Writes());
    EXPECT_EQ(8u, stream.Bytes().size());
}

TEST_F(TimeManTest, LoadRestoresSavedClocksExactlyAndKeepsIdle)
{
    // Values that a detour through text or float could change: many digits, a sum that is not
    // exactly 0.3, and a number too small for a float. They are compared for exact equality.
    const double real = 1234.5678901234567, game = 0.1 + 0.2, second = 1e-300;
    TVectorStream stream(BytesOf({real, game, second}));

    Frame(0);
    Frame(900);
    EXPECT_TRUE(mTime.Load(stream));
    EXPECT_EQ(real, mTime.GetRealTime());
    EXPECT_EQ(game, mTime.GetGameTime());
    EXPECT_EQ(second, mTime.GetSecondClockTime());
    // The idle clock is not among the saved values, so it keeps what it had before the load.
    EXPECT_DOUBLE_EQ(0.9, mTime.GetIdleTime());

    // Round trip through a second timer.
    TVectorStream copy;
    ASSERT_TRUE(mTime.Save(copy));
    EXPECT_EQ(stream.Bytes(), copy.Bytes());
}

TEST_F(TimeManTest, LoadStopsAtTheFirstFailedRead)
{
    Frame(0);
    Frame(500);
    std::vector<uint8_t> bytes = BytesOf({7.0, 8.0, 9.0});
    // 20 bytes hold two doubles and 4 bytes of the third, whose read fails whole. The two clocks
    // already read keep their new values.
    bytes.resize(20); // the third double is cut short
    TVectorStream truncated(bytes);
    EXPECT_FALSE(mTime.Load(truncated));
    EXPECT_EQ(7.0, mTime.GetRealTime());
    EXPECT_EQ(8.0, mTime.GetGameTime());
    EXPECT_DOUBLE_EQ(0.5, mTime.GetSecondClockTime()); // unread, kept
    // The failed load still makes the next frame measure nothing.
    Frame(3000);
    EXPECT_EQ(0.0, mTime.GetDelta());
    EXPECT_EQ(7.0, mTime.GetRealTime());
}

TEST(TimeMan, AccessorIsSetOnlyByItsHolder)
{
    // Needs the shared pointer to be null at the start, so no earlier test may leave one set.
    ASSERT_EQ(nullptr, STimeMan());
    CTimeMan shared;
    {
        CTimeMan stopwatch; // a private timer never becomes the shared one
        EXPECT_EQ(nullptr, STimeMan());
        SetTimeMan(&shared);
    }
    EXPECT_EQ(&shared, STimeMan());
    // Cleared before the local timer ends, so the accessor does not keep a pointer to a dead
    // object.
    SetTimeMan(nullptr);
    EXPECT_EQ(nullptr, STimeMan());

    EXPECT_FALSE(shared.IsInitialised());
    EXPECT_TRUE(shared.Init());
    EXPECT_TRUE(shared.IsInitialised());
}

TEST(TimeMan, DefaultCounterMeasuresRealTime)
{
    CTimeMan time;
    time.Update();
    // Taken after the first Update, so the timer's span may begin slightly earlier than this one;
    // the 0.001 allowed below covers that.
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    time.Update();
    double measured = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(time.GetDelta(), 0.019);
    EXPECT_LE(time.GetDelta(), measured + 0.001);
    // Exact equality holds because the clock is zero plus this single delta.
    EXPECT_EQ(time.GetDelta(), time.GetRealTime());
}
