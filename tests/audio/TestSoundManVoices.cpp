// The sound manager over OpenAL Soft's null driver (ALSOFT_DRIVERS=null): the gains of its voices read
// back from the OpenAL sources, a voice taken for a more important sound, and a pause that a resume
// continues.

#include "audio/OpenALSoundDevice.h"
#include "audio/OpenALSoundSample.h"
#include "audio/SoundSamplePool.h"
#include "platform/audio/OpenAL.h"
#include "sound/SoundMan.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Drives the sound manager through a CSoundWorld built over an OpenAL device and judges it by what
// the OpenAL sources report: gain, state and byte offset. Open has to come first in a test,
// because it builds the device and hands it to the world. SourceOf then leads from a sound through
// its voice to the source's name. A name kept in a local variable can still be queried after the
// sound has lost its voice, which several tests rely on.
class SoundManOnOpenAL : public ::testing::Test
{
protected:
    // A world over an OpenAL device of iVoices voices with stream buffers of iBufferSize bytes.
    void Open(int32_t iVoices, int32_t iBufferSize = 0x18000)
    {
        auto device = std::make_unique<COpenALSoundDevice>(iVoices, iBufferSize);
        ASSERT_TRUE(device->Init());
        mWorld = std::make_unique<CSoundWorld>(std::move(device));
    }
    void TearDown() override
    {
        // Tests that open one world per buffer size have already reset it, so nothing is left to
        // check here.
        if (mWorld)
        {
            EXPECT_EQ(mWorld->mMessages.GetTexts(), std::vector<std::string>());
        }
        mWorld.reset();
    }

    static TAlName SourceOf(const CSound* iSound)
    {
        // The cast holds because Open always builds the world on a COpenALSoundDevice. A sound
        // without a voice gives a null pointer, which becomes the name 0.
        auto* voice = static_cast<COpenALSoundSample*>(iSound->GetVoice());
        return voice ? voice->GetSourceName() : 0;
    }
    static float Gain(const CSound* iSound) { return AlGetSourcef(SourceOf(iSound), AlGain); }
    static int32_t State(const CSound* iSound) { return AlGetSourcei(SourceOf(iSound), AlSourceState); }

    std::unique_ptr<CSoundWorld> mWorld;
};

TEST_F(SoundManOnOpenAL, TheSourcesGainIsTheSoundsVolumeTimesTheVolumeOfItsGroup)
{
    Open(4);
    CSound* effect = mWorld->PlayTemporary("d10", 3);
    ASSERT_NE(SourceOf(effect), 0u);
    EXPECT_EQ(State(effect), AlPlaying);
    effect->SetVolume(0.8f);
    EXPECT_FLOAT_EQ(Gain(effect), 0.8f);
    mWorld->mSoundMan->SetMusicVolume(0.3f);
    EXPECT_FLOAT_EQ(Gain(effect), 0.8f) << "the music volume does not touch an effect";
    // A new group volume reaches a source that is already playing: 0.8 x 0.5 = 0.4.
    mWorld->mSoundMan->SetSoundVolume(0.5f);
    EXPECT_FLOAT_EQ(Gain(effect), 0.4f);

    CSound* music = mWorld->PlayTemporary("d10", 0);
    // The music starts after its group volume was set, so 1.0 x 0.3 has to be applied when the
    // voice is bound.
    EXPECT_FLOAT_EQ(Gain(music), 0.3f);
    mWorld->mSoundMan->SetSoundVolume(1.0f);
    EXPECT_FLOAT_EQ(Gain(music), 0.3f);
    EXPECT_FLOAT_EQ(Gain(effect), 0.8f);
    // The system volume goes to the listener's gain, which OpenAL applies on top of the gain of
    // each source.
    mWorld->mSoundMan->SetSystemVolume(0.5f);
    EXPECT_FLOAT_EQ(AlGetListenerGain(), 0.5f);
}

TEST_F(SoundManOnOpenAL, AfterAStealTheInterruptedSoundHasNoVoiceAndItsStopLeavesTheNewSoundPlaying)
{
    // Both voices go to priority-4 sounds, so the music can start only by taking one of them. The
    // sound started first loses its voice.
    Open(2);
    CSound* first = mWorld->PlayTemporary("d10", 4);
    CSound* second = mWorld->PlayTemporary("d10", 4);
    // Read before the music starts, since afterwards the first sound has no voice and SourceOf
    // would give 0.
    const TAlName source = SourceOf(first);
    CSound* music = mWorld->PlayTemporary("d5", 0);
    EXPECT_EQ(first->GetVoice(), nullptr);
    EXPECT_TRUE(first->IsPlaying()) << "it plays on by its clock";
    EXPECT_EQ(SourceOf(music), source);
    EXPECT_NE(SourceOf(second), 0u);
    EXPECT_EQ(music->GetVoice()->GetData(), music->GetSource());

    // If the first sound still held its old voice, the music's gain would fall to 0.1 here and the
    // Stop would end it.
    first->SetVolume(0.1f);
    first->Stop();
    EXPECT_EQ(State(music), AlPlaying) << "the new sound plays on";
    EXPECT_FLOAT_EQ(Gain(music), 1.0f);
    EXPECT_TRUE(mWorld->mSoundMan->GetDevice()->GetPool()->IsBusy(music->GetVoice()));
}

TEST_F(SoundManOnOpenAL, AResumedVoiceGoesOnWhereItWasPaused)
{
    for (int32_t bufferSize : {0x18000, 32768})
    {
        SCOPED_TRACE(bufferSize == 32768 ? "streamed" : "uploaded whole");
        Open(2, bufferSize);
        CSound* sound = mWorld->PlayTemporary("d10", 4);
        const TAlName source = SourceOf(sound);
        ASSERT_NE(source, 0u);
        // The null driver mixes in real time: wait until the source has moved on.
        ASSERT_TRUE(WaitUntil([&] { return AlGetSourcei(source, AlByteOffset) > 1000; }));
        mWorld->mSoundMan->Pause(true);
        EXPECT_EQ(AlGetSourcei(source, AlSourceState), AlPaused);
        const int32_t paused = AlGetSourcei(source, AlByteOffset);
        // Pauses do not add up: a single resume has to undo both calls.
        mWorld->mSoundMan->Pause(true);
        mWorld->mSoundMan->Pause(false);
        EXPECT_EQ(AlGetSourcei(source, AlSourceState), AlPlaying);
        // The source may have moved on since the resume, so the offset is compared as not smaller
        // than the paused one rather than equal to it.
        EXPECT_GE(AlGetSourcei(source, AlByteOffset), paused) << "not back at the start";
        EXPECT_GT(AlGetSourcei(source, AlByteOffset), 0);
        // Resetting here closes the old device before Open builds the next one; assigning over it
        // would keep both alive for a moment.
        mWorld.reset();
    }
}

TEST_F(SoundManOnOpenAL, AVoiceEndedByItsClockPlaysOnIsLentLastAndAStopOrAClearEndsIt)
{
    for (int32_t bufferSize : {0x18000, 32768})
    {
        SCOPED_TRACE(bufferSize == 32768 ? "streamed" : "uploaded whole");
        Open(2, bufferSize);
        CSoundDevice* device = mWorld->mSoundMan->GetDevice();
        // The clock reaches the end of 10 s of sound at once; the output, in real time, is far from it.
        CSound* ended = mWorld->PlayTemporary("d10", 4);
        const TAlName endedSource = SourceOf(ended);
        ASSERT_NE(endedSource, 0u);
        mWorld->Advance(10.0);
        EXPECT_TRUE(mWorld->mSoundMan->GetPlayingList().Empty());
        // A sound that ends by its clock frees its voice without stopping the source, so a clock
        // that runs ahead of the output does not cut off the end of the sound.
        EXPECT_EQ(device->GetPool()->GetBusyCount(), 0u) << "the voice is given back";
        EXPECT_EQ(AlGetSourcei(endedSource, AlSourceState), AlPlaying) << "and plays on";

        CSound* second = mWorld->PlayTemporary("d10", 4);
        const TAlName secondSource = SourceOf(second);
        EXPECT_NE(secondSource, endedSource) << "a quiet voice is lent first";
        EXPECT_EQ(AlGetSourcei(endedSource, AlSourceState), AlPlaying);
        // With two voices and one lent to the second sound, only the voice still playing out its
        // end is left to lend.
        CSound* third = mWorld->PlayTemporary("d10", 4);
        EXPECT_EQ(SourceOf(third), endedSource) << "then the one playing out its end";

        // Stopped on purpose, a voice stops at once; so does one playing out its end when all is cleared.
        third->Stop();
        EXPECT_EQ(AlGetSourcei(endedSource, AlSourceState), AlStopped);
        // The second sound now ends by its clock as well, so its source plays on while no sound
        // holds the voice. Clear therefore has to stop voices that are already back in the pool.
        mWorld->Advance(10.0);
        ASSERT_EQ(AlGetSourcei(secondSource, AlSourceState), AlPlaying);
        mWorld->mSoundMan->Clear();
        EXPECT_NE(AlGetSourcei(secondSource, AlSourceState), AlPlaying);
        mWorld.reset();
    }
}
} // namespace
