// The voice pool, the sound thread and the silent device, over voices that only count (no OpenAL).

#include "audio/NullSoundDevice.h"
#include "audio/SoundSamplePool.h"
#include "audio/SoundThread.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/WaveFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace
{
// Tests compare the whole captured output with this text, so the newline at its end counts.
const char* const kStealLine = "--not enough free samples. Interrupting sound with lower priority...\n";

// Remembers whose voice was taken, and what the pool said about it at that moment.
class CHolder : public ISoundSampleHolder
{
public:
    explicit CHolder(CSoundSamplePool* iPool) : mPool(iPool) {}
    void OnSampleStolen(CSoundSample* iVoice) override
    {
        mStolen.push_back(iVoice);
        // The pool has to be asked inside the callback, since by the time Acquire returns the
        // voice already belongs to the new holder. Only the answer of the latest steal is kept.
        mWasStillMine = mPool->IsBusy(iVoice) && mPool->GetHolder(iVoice) == this;
    }
    CSoundSamplePool* mPool;
    std::vector<CSoundSample*> mStolen;
    bool mWasStillMine = false;
};

// The pool of the silent device, 16 voices as the sound manager makes them.
class SoundSamplePoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // device that did not start.
        ASSERT_TRUE(mDevice.Init());
        // The thread's first line is out before any test captures the console.
        ASSERT_TRUE(WaitUntil([&] { return mDevice.GetThread()->GetPassCount() >= 1; }));
    }
    CSoundSamplePool& Pool() { return *mDevice.GetPool(); }

    // Each test gets a new device, so all 16 voices are free at its start.
    CNullSoundDevice mDevice{16, 0x18000};
};

TEST_F(SoundSamplePoolTest, AFullLevelFourGivesItsOldestVoiceToALevelFourRequest)
{
    // One holder has only the first voice and the other has the remaining 15, so the test can tell
    // whose voice was taken.
    CHolder first(&Pool());
    CHolder others(&Pool());
    std::vector<CSoundSample*> lent;
    lent.push_back(mDevice.Acquire(4, &first));
    for (int i = 1; i < 16; ++i)
        lent.push_back(mDevice.Acquire(4, &others));
    EXPECT_EQ(lent.front(), mDevice.GetVoices().front()) << "voices are lent in their order";
    // Play is called on the voice itself, not through the device, because a pass of the thread
    // would end a silent voice that is in its list.
    for (CSoundSample* voice : lent)
        voice->Play(); // outside the thread's list, so they stay playing
    EXPECT_EQ(Pool().GetFreeCount(), 0u);

    CHolder newcomer(&Pool());
    CSoundSample* taken = nullptr;
    const std::string output = CaptureStdout([&] { taken = mDevice.Acquire(4, &newcomer); });
    EXPECT_EQ(output, kStealLine);
    EXPECT_EQ(taken, lent.front());
    EXPECT_EQ(first.mStolen, std::vector<CSoundSample*>{taken});
    EXPECT_TRUE(first.mWasStillMine) << "the old holder hears of it before the voice changes hands";
    EXPECT_TRUE(others.mStolen.empty());
    EXPECT_EQ(Pool().GetHolder(taken), &newcomer);
    EXPECT_FALSE(taken->IsPlaying()) << "stopped before it is lent again";
    EXPECT_TRUE(lent[1]->IsPlaying());
    // A steal only changes the holder, so the number of busy voices stays at 16.
    EXPECT_EQ(Pool().GetBusyCount(), 16u);

    // The next steal takes the voice lent longest ago now: the second one.
    CSoundSample* next = nullptr;
    // The voice stolen before now counts as the newest, which leaves lent[1] as the oldest. The
    // request has no holder, and the capture only keeps the steal line out of the test output.
    CaptureStdout([&] { next = mDevice.Acquire(0, nullptr); });
    EXPECT_EQ(next, lent[1]);
    // A stolen voice takes the level of the new request, here 0, and does not keep its old level
    // 4.
    EXPECT_EQ(next->GetPoolPriority(), 0);
}

TEST_F(SoundSamplePoolTest, ARequestTakesNoVoiceOfAMoreImportantLevel)
{
    for (int i = 0; i < 16; ++i)
    {
        // The remainder deals out levels 0, 1 and 2 in turn: voices 0, 3, 6 and so on get level 0,
        // and voices 2, 5, 8, 11 and 14 get level 2. Levels 3 and 4 stay empty.
        CSoundSample* voice = mDevice.Acquire(i % 3);
        ASSERT_NE(voice, nullptr);
        voice->Play();
    }
    CHolder holder(&Pool());
    // The pointer starts out as something other than null and is never dereferenced, so the null
    // checked below must have come from Acquire.
    CSoundSample* voice = reinterpret_cast<CSoundSample*>(1);
    // A level 3 request may take only from levels 3 and 4. Both are empty, so it gets nothing,
    // prints nothing and stops no voice.
    const std::string output = CaptureStdout([&] { voice = mDevice.Acquire(3, &holder); });
    EXPECT_EQ(voice, nullptr);
    EXPECT_EQ(output, "");
    EXPECT_EQ(Pool().GetBusyCount(), 16u);
    for (CSoundSample* voice : mDevice.GetVoices())
        EXPECT_TRUE(voice->IsPlaying());

    // Level 2 may take from levels 2 to 4: the oldest level-2 voice (the third lent).
    CSoundSample* taken = nullptr;
    CaptureStdout([&] { taken = mDevice.Acquire(2); });
    EXPECT_EQ(taken, mDevice.GetVoices()[2]);
}

TEST_F(SoundSamplePoolTest, PrioritiesAreClampedToTheFiveLevels)
{
    // Values below 0 become 0 and values above 4 become 4. The two int32_t limits check that the
    // clamping itself does not overflow.
    const struct
    {
        int32_t mAsked, mLevel;
    } cases[] = {{7, 4}, {-1, 0}, {4, 4}, {0, 0}, {2, 2}, {INT32_MAX, 4}, {INT32_MIN, 0}};
    for (const auto& c : cases)
    {
        // The voices are not given back, but the seven rows need only 7 of the 16, so no steal can
        // disturb the levels.
        CSoundSample* voice = mDevice.Acquire(c.mAsked);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->GetPoolPriority(), c.mLevel) << c.mAsked;
    }
}

TEST_F(SoundSamplePoolTest, ReleasingAFreeVoiceChangesNothing)
{
    CSoundSample* lent = mDevice.Acquire(1);
    // Voice 5 was never lent, because the single Acquire above took the first voice.
    CSoundSample* free = mDevice.GetVoices()[5];
    // It is set playing so that a wrongful release would show: Release stops a voice that is
    // really lent.
    free->Play();
    EXPECT_FALSE(Pool().Release(free));
    EXPECT_FALSE(mDevice.Release(nullptr));
    EXPECT_EQ(Pool().GetBusyCount(), 1u);
    EXPECT_EQ(Pool().GetFreeCount(), 15u);
    EXPECT_TRUE(free->IsPlaying());
    EXPECT_TRUE(mDevice.Release(lent));
    // The second release of the same voice must be refused, otherwise it would enter the free list
    // twice and could be lent to two holders.
    EXPECT_FALSE(mDevice.Release(lent));
    EXPECT_EQ(Pool().GetFreeCount(), 16u);
    EXPECT_EQ(mDevice.Acquire(1), lent) << "the first free voice is lent next";
}

TEST(SoundDevice, StopAllFreesEveryVoiceAndEmptiesTheThreadsList)
{
    CCountingSoundDevice mDevice(16);
    ASSERT_TRUE(mDevice.Init());
    CSoundSamplePool& pool = *mDevice.GetPool();
    // One voice is played at each of the levels 0 to 4, so StopAll has to go through every level
    // of the pool as well as the thread's list.
    for (int i = 0; i < 5; ++i)
        mDevice.Play(mDevice.Acquire(i));
    EXPECT_EQ(mDevice.GetThread()->GetCount(), 5u);
    mDevice.StopAll();
    EXPECT_EQ(mDevice.GetThread()->GetCount(), 0u);
    EXPECT_EQ(pool.GetFreeCount(), 16u);
    EXPECT_EQ(pool.GetBusyCount(), 0u);
    // Exactly one stop is expected per voice, although each one was both lent by the pool and held
    // in the thread's list.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(mDevice.Voice(i)->mStops.load(), 1);
}

TEST(SoundThread, UpdatesItsVoicesAndDropsThoseThatAreDone)
{
    CCountingSoundDevice mDevice(2);
    ASSERT_TRUE(mDevice.Init());
    CSoundThread& thread = *mDevice.GetThread();
    CCountingSoundSample* staying = mDevice.Voice(0);
    CCountingSoundSample* leaving = mDevice.Voice(1);
    // This is set before Play, because the thread may update the voice as soon as it is in the
    // list.
    leaving->mKeep = false;
    mDevice.Play(staying);
    mDevice.Play(leaving);
    mDevice.Play(staying); // no duplicate: moved to the end
    // Playing a voice again starts it a second time, though the list still holds it only once.
    EXPECT_EQ(staying->mPlays.load(), 2);
    ASSERT_TRUE(WaitUntil([&] { return !thread.Contains(leaving); }));
    // The first update reports the voice as done, so it is dropped at once and not updated again.
    EXPECT_EQ(leaving->mUpdates.load(), 1);
    const uint64_t passes = thread.GetPassCount();
    // Waiting for a number of passes instead of a length of time keeps the check independent of
    // the machine's speed.
    ASSERT_TRUE(WaitUntil([&] { return thread.GetPassCount() >= passes + 2; }));
    EXPECT_TRUE(thread.Contains(staying));
    EXPECT_GE(staying->mUpdates.load(), 2);
    EXPECT_EQ(thread.GetCount(), 1u);
    mDevice.Stop(staying);
    EXPECT_FALSE(thread.Contains(staying));
    EXPECT_EQ(staying->mStops.load(), 1);
}

TEST(SoundThread, StartsAndStopsWithItsLinesAndEndsPromptlyWithVoicesInItsList)
{
    // The device is held by pointer so that it can be destroyed inside the capture, which is when
    // the thread prints its second line.
    auto device = std::make_unique<CCountingSoundDevice>(2);
    std::string output = CaptureStdout(
        [&]
        {
            ASSERT_TRUE(device->Init());
            device->Play(device->Acquire(4));
            // A completed pass shows that the thread is really running before the device is
            // destroyed.
            ASSERT_TRUE(WaitUntil([&] { return device->GetThread()->GetPassCount() >= 1; }));
            const auto start = std::chrono::steady_clock::now();
            device.reset();
            // The voice is still in the list here, so the limit of two seconds catches a thread
            // that would wait for its voices to finish.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        });
    EXPECT_EQ(output, "Sound thread started\nSound thread stopped\n");
}

TEST(NullSoundDevice, VoicesPlayUntilTheNextPassWithTheirReadersBound)
{
    CNullSoundDevice device(16, 0x18000);
    ASSERT_TRUE(device.Init());
    EXPECT_TRUE(device.IsSilent());
    EXPECT_EQ(device.GetVoices().size(), 16u);
    // 4000 samples at 8000 per second last half a second, so the seek to 0.2 below lies inside the
    // data.
    auto source = LoadSource(BuildWave(1, 8000, 8, Ramp(4000)));
    CSoundSample* voice = device.Acquire(2);
    voice->SetData(source.get());
    EXPECT_EQ(voice->GetData(), source.get());
    voice->SetVolume(0.5f);
    voice->SetLoop(true);
    voice->Seek(0.2f);
    device.Play(voice);
    EXPECT_TRUE(voice->IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return !voice->IsPlaying(); }));
    // This needs a wait of its own, because the voice stops playing before the thread has
    // necessarily taken it off its list.
    ASSERT_TRUE(WaitUntil([&] { return !device.GetThread()->Contains(voice); }));
    device.Resume(voice);
    EXPECT_TRUE(voice->IsPlaying());
    EXPECT_TRUE(device.Release(voice));
    EXPECT_FALSE(voice->IsPlaying());
    // The voice outlives the source it was bound to, so its pointer has to become null rather than
    // dangle.
    source.reset();
    EXPECT_EQ(voice->GetData(), nullptr) << "the voice lets go of a destroyed source";
}
} // namespace
