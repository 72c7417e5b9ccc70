// The sound manager's bookkeeping over recording voices: voices lent and bound, gains, the current-sound
// slots, temporary and loaded sounds, scheduled stops, faders, voices taken for more important sounds, the
// pause, the master fade and Clear.

#include "audio/SoundSamplePool.h"
#include "sound/SoundFader.h"
#include "sound/SoundMan.h"
#include "tests/audio/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace
{
// Runs the manager over a CSoundWorld whose voices record the gain, seek, loop, plays and pauses
// they are given, so results can be compared as numbers. Short cases sit in a table and are run by
// one test, each in a new world that must end without recorded messages. Cases that need a set
// number of voices, a manager without a device or a substitute fade clock are tests of their own.
// The manager deletes the sounds from PlayTemporary; those from NewSound belong to the case unless
// AddLoadedSound takes them.
struct TCase
{
    const char* mName;
    // Returns nothing, as an ASSERT macro requires. A failed ASSERT leaves only this case, and the
    // loop goes on to the next one.
    std::function<void(CSoundWorld&)> mRun;
};

// The edge cases of the manager, each in a world of its own.
const TCase kEdgeCases[] = {
    {"a priority-3 voice gets volume x sound volume; the music volume leaves it; half the sound volume "
     "halves it",
     [](CSoundWorld& w)
     {
         CSound* sound = w.PlayTemporary("d5", 3);
         CRecordingSoundSample* voice = w.VoiceOf(sound);
         ASSERT_NE(voice, nullptr);
         sound->SetVolume(0.8f);
         EXPECT_FLOAT_EQ(voice->mGain, 0.8f);
         w.mSoundMan->SetMusicVolume(0.3f);
         EXPECT_FLOAT_EQ(voice->mGain, 0.8f);
         // The voice's gain is the product of both volumes, 0.8 x 0.5 = 0.4, and it changes while
         // the sound plays.
         w.mSoundMan->SetSoundVolume(0.5f);
         EXPECT_FLOAT_EQ(voice->mGain, 0.4f);
     }},
    {"music (priority 0) follows the music volume only",
     [](CSoundWorld& w)
     {
         // Set before the start, 0.5 checks the gain given when the voice is bound. The later 0.25
         // checks a change to a voice that is already playing.
         w.mSoundMan->SetMusicVolume(0.5f);
         CSound* music = w.PlayTemporary("d5", 0);
         EXPECT_FLOAT_EQ(w.VoiceOf(music)->mGain, 0.5f);
         w.mSoundMan->SetSoundVolume(0.1f);
         EXPECT_FLOAT_EQ(w.VoiceOf(music)->mGain, 0.5f);
         w.mSoundMan->SetMusicVolume(0.25f);
         EXPECT_FLOAT_EQ(w.VoiceOf(music)->mGain, 0.25f);
     }},
    {"volumes are clamped, NaN gives 0, the system volume is the listener's gain",
     [](CSoundWorld& w)
     {
         w.mSoundMan->SetSoundVolume(-1.0f);
         EXPECT_EQ(w.mSoundMan->GetSoundVolume(), 0.0f);
         w.mSoundMan->SetSystemVolume(2.0f);
         EXPECT_EQ(w.mSoundMan->GetSystemVolume(), 1.0f);
         // The device has to receive the limited value 1, not the 2 that was given.
         EXPECT_EQ(w.mDevice->mMasterGain, 1.0f);
         w.mSoundMan->SetMusicVolume(std::numeric_limits<float>::quiet_NaN());
         EXPECT_EQ(w.mSoundMan->GetMusicVolume(), 0.0f);
         w.mSoundMan->SetSystemVolume(0.25f);
         EXPECT_EQ(w.mDevice->mMasterGain, 0.25f);
     }},
    {"a voice is bound to the sound's data, gain, loop and progress, then played",
     [](CSoundWorld& w)
     {
         CSound* sound = w.NewSound("d5");
         // Loop, progress and volume are set while the sound has no voice, so Play has to hand all
         // of them over when it binds one. The gain then comes to 0.5 x 0.5 = 0.25.
         sound->SetLoop(true);
         sound->SetProgress(1.5f);
         sound->SetVolume(0.5f);
         w.mSoundMan->SetSoundVolume(0.5f);
         ASSERT_TRUE(w.mSoundMan->Play(sound, 4));
         CRecordingSoundSample* voice = w.VoiceOf(sound);
         ASSERT_NE(voice, nullptr);
         EXPECT_EQ(voice->GetData(), sound->GetSource());
         EXPECT_FLOAT_EQ(voice->mGain, 0.25f);
         EXPECT_TRUE(voice->mLoop);
         EXPECT_EQ(voice->mSeek, 1.5f);
         EXPECT_EQ(voice->mPlays, 1);
         EXPECT_EQ(voice->GetPoolPriority(), 4);
         // Once a voice is bound, the same setters act on it directly.
         sound->SetProgress(2.0f);
         EXPECT_EQ(voice->mSeek, 2.0f);
         sound->SetLoop(false);
         EXPECT_FALSE(voice->mLoop);
         // Stop cuts the link between sound and voice, so the checks that follow go through the
         // voice pointer taken earlier.
         w.mSoundMan->Stop(sound);
         EXPECT_EQ(sound->GetVoice(), nullptr);
         EXPECT_EQ(voice->GetData(), nullptr) << "a stopped sound's voice is let go of its data";
         EXPECT_FALSE(w.mDevice->GetPool()->IsBusy(voice));
         delete sound;
     }},
    {"a temporary sound ending by its duration is stopped and deleted in the same update",
     [](CSoundWorld& w)
     {
         CSound* sound = w.PlayTemporary("d1", 4);
         // The id is kept because the second Advance reaches 0.5 + 0.5 = 1 s and deletes the
         // sound. After that only the id may be used, not the pointer.
         const int32_t id = sound->GetRegistryID();
         w.Advance(0.5);
         EXPECT_EQ(w.mSoundMan->FindSound(id), sound);
         w.Advance(0.5);
         EXPECT_EQ(w.mSoundMan->FindSound(id), nullptr);
         EXPECT_EQ(w.mDevice->GetPool()->GetBusyCount(), 0u);
     }},
    {"a temporary sound stopped by a script is deleted at the next update",
     [](CSoundWorld& w)
     {
         CSound* sound = w.PlayTemporary("d5", 4);
         const int32_t id = sound->GetRegistryID();
         // Stop only notes the sound for deletion, so the caller's pointer stays valid until the
         // next update. An update of 0 s is enough to carry the deletion out.
         sound->Stop();
         EXPECT_TRUE(w.mSoundMan->IsStopNoted(sound));
         EXPECT_EQ(w.mSoundMan->FindSound(id), sound);
         w.Advance(0.0);
         EXPECT_EQ(w.mSoundMan->FindSound(id), nullptr);
     }},
    {"the slot of a priority holds the sound started last there",
     [](CSoundWorld& w)
     {
         CSound* first = w.PlayTemporary("d5", 4);
         CSound* second = w.PlayTemporary("d5", 4);
         EXPECT_EQ(w.mSoundMan->GetPlayingSound(4), second);
         // The slot belongs to the second sound by now, so stopping the first must not empty it.
         first->Stop();
         EXPECT_EQ(w.mSoundMan->GetPlayingSound(4), second);
         second->Stop();
         EXPECT_EQ(w.mSoundMan->GetPlayingSound(4), nullptr);
         // Priorities outside the slots, below or above, give null.
         EXPECT_EQ(w.mSoundMan->GetPlayingSound(-1), nullptr);
         EXPECT_EQ(w.mSoundMan->GetPlayingSound(5), nullptr);
     }},
    {"priority 9 plays as an effect on a level-4 voice and fills no slot",
     [](CSoundWorld& w)
     {
         w.mSoundMan->SetSoundVolume(0.5f);
         CSound* sound = w.PlayTemporary("d5", 9);
         // The sound keeps its own priority of 9, while its voice is lent at level 4. The gain of
         // 0.5 shows that the sound volume applies, not the music volume.
         EXPECT_EQ(sound->GetPriority(), 9);
         EXPECT_EQ(w.VoiceOf(sound)->GetPoolPriority(), 4);
         EXPECT_FLOAT_EQ(w.VoiceOf(sound)->mGain, 0.5f);
         for (int32_t slot = 0; slot < CSoundMan::kSlotCount; ++slot)
             EXPECT_EQ(w.mSoundMan->GetPlayingSound(slot), nullptr);
     }},
    {"a scheduled stop of a looping sound is dropped at the next update without stopping it",
     [](CSoundWorld& w)
     {
         CSound* sound = w.PlayTemporary("d2", 4);
         sound->SetLoop(true);
         w.mSoundMan->ScheduleStop(sound, 0.5f, 0.0f);
         // The entry goes at 0.1 s, well before it is due at 0.5 s. The next step passes the due
         // time, and the sound still plays.
         w.Advance(0.1);
         EXPECT_TRUE(w.mSoundMan->GetScheduler().GetEntries().empty());
         w.Advance(1.0);
         EXPECT_TRUE(sound->IsPlaying());
     }},
    {"a second scheduled stop keeps the first",
     [](CSoundWorld& w)
     {
         // A temporary sound would be deleted by the update that stops it. This one is owned by
         // the case, so it can still be asked whether it plays.
         CSound* sound = w.NewSound("d10");
         w.mSoundMan->Play(sound, 4);
         w.mSoundMan->ScheduleStop(sound, 1.0f, 0.0f);
         w.mSoundMan->ScheduleStop(sound, 5.0f, 0.0f);
         ASSERT_EQ(w.mSoundMan->GetScheduler().GetEntries().size(), 1u);
         EXPECT_EQ(w.mSoundMan->GetScheduler().GetEntries().front().mDue, 1.0f);
         // 0.9 + 0.1 reaches the first due time exactly. Had the second call replaced the entry,
         // the sound would play on until 5 s.
         w.Advance(0.9);
         EXPECT_TRUE(sound->IsPlaying());
         w.Advance(0.1);
         EXPECT_FALSE(sound->IsPlaying());
         delete sound;
     }},
    {"a due stop with a fade fades the sound out",
     [](CSoundWorld& w)
     {
         CSound* sound = w.PlayTemporary("d10", 4);
         sound->SetVolume(0.8f);
         w.mSoundMan->ScheduleStop(sound, 1.0f, 2.0f);
         // The fade starts when the stop falls due at 1 s and lasts 2 s. At 2 s it is half done,
         // so 0.8 has become 0.4; at 3 s it ends and stops the sound.
         w.Advance(1.0);
         CSoundFader* fader = w.mSoundMan->GetFader(sound);
         ASSERT_NE(fader, nullptr);
         EXPECT_EQ(fader->GetType(), CSoundFader::TypeDescend);
         w.Advance(1.0);
         EXPECT_FLOAT_EQ(sound->GetVolume(), 0.4f);
         EXPECT_FLOAT_EQ(w.VoiceOf(sound)->mGain, 0.4f);
         const int32_t id = sound->GetRegistryID();
         w.Advance(1.0);
         EXPECT_EQ(w.mSoundMan->FindSound(id), nullptr) << "stopped by the fade, then deleted";
     }},
    {"a fade-in under 0.0001 s does nothing",
     [](CSoundWorld& w)
     {
         CSound* sound = w.NewSound("d5");
         // The whole call is dropped: the sound does not start at full volume instead, and it gets
         // no fader.
         w.mSoundMan->PlayWithFadeIn(sound, 4, 0.00005f);
         EXPECT_FALSE(sound->IsPlaying());
         EXPECT_EQ(w.mSoundMan->GetFader(sound), nullptr);
         delete sound;
     }},
    {"a fade-out over a fade-in finishes the fade-in first and fades from its target",
     [](CSoundWorld& w)
     {
         CSound* sound = w.NewSound("d10");
         sound->SetVolume(0.6f);
         w.mSoundMan->PlayWithFadeIn(sound, 4, 2.0f);
         // The fade-in starts from 0 and takes the sound's volume of 0.6 as its target, so 1 s of
         // 2 s gives 0.3.
         EXPECT_EQ(sound->GetVolume(), 0.0f);
         w.Advance(1.0);
         EXPECT_FLOAT_EQ(sound->GetVolume(), 0.3f);
         // The volume jumps from 0.3 to the target of 0.6 before the new fader begins. Half of the
         // 1 s fade-out then gives 0.3 again.
         w.mSoundMan->FadeOut(sound, 1.0f);
         EXPECT_FLOAT_EQ(sound->GetVolume(), 0.6f);
         EXPECT_EQ(w.mSoundMan->GetFader(sound)->GetType(), CSoundFader::TypeDescend);
         w.Advance(0.5);
         EXPECT_FLOAT_EQ(sound->GetVolume(), 0.3f);
         w.Advance(0.5);
         EXPECT_FALSE(sound->IsPlaying());
         // After the fade has stopped the sound, its volume is put back to 0.6, so a later Play is
         // not silent.
         EXPECT_FLOAT_EQ(sound->GetVolume(), 0.6f);
         EXPECT_EQ(w.mSoundMan->GetFader(sound), nullptr);
         delete sound;
     }},
    {"sounds of no registry here are refused",
     [](CSoundWorld& w)
     {
         // Built directly instead of through the manager, this sound has no registry id here and
         // no listener. Each call on the manager has to turn it down and keep no pointer to it.
         CSound stranger;
         stranger.SetData(w.Data("d5"));
         EXPECT_FALSE(w.mSoundMan->Play(&stranger, 4));
         EXPECT_FALSE(stranger.IsPlaying());
         EXPECT_FALSE(w.mSoundMan->Stop(&stranger));
         w.mSoundMan->PlayWithFadeIn(&stranger, 4, 1.0f);
         EXPECT_FALSE(stranger.IsPlaying());
         w.mSoundMan->ScheduleStop(&stranger, 1.0f, 0.0f);
         EXPECT_TRUE(w.mSoundMan->GetScheduler().GetEntries().empty());
         EXPECT_FALSE(w.mSoundMan->AddTemporarySound(&stranger));
         EXPECT_FALSE(w.mSoundMan->AddLoadedSound(&stranger));
         stranger.Play(4);
         EXPECT_EQ(stranger.GetVoice(), nullptr) << "without a listener nothing reaches a voice";
     }},
    {"the sets take a sound once, and unloading deletes the loaded ones",
     [](CSoundWorld& w)
     {
         CSound* loaded = w.NewSound("d5");
         EXPECT_TRUE(w.mSoundMan->AddLoadedSound(loaded));
         // Taking the sound twice would leave two entries for one object that UnloadAll deletes.
         EXPECT_FALSE(w.mSoundMan->AddLoadedSound(loaded));
         EXPECT_TRUE(w.mSoundMan->IsLoaded(loaded));
         const int32_t id = loaded->GetRegistryID();
         // The sound is playing when it is unloaded, so its deletion also has to clear the playing
         // list and free the voice.
         loaded->Play(4);
         w.mSoundMan->UnloadAll();
         EXPECT_EQ(w.mSoundMan->FindSound(id), nullptr);
         EXPECT_TRUE(w.mSoundMan->GetPlayingList().Empty());
         EXPECT_EQ(w.mDevice->GetPool()->GetBusyCount(), 0u);
     }},
    {"StopAll stops every playing sound",
     [](CSoundWorld& w)
     {
         CSound* a = w.PlayTemporary("d5", 4);
         CSound* b = w.PlayTemporary("d5", 0);
         w.mSoundMan->StopAll();
         // Both temporary sounds are stopped but still exist, because no update has run since
         // StopAll. Their pointers may be used here.
         EXPECT_FALSE(a->IsPlaying());
         EXPECT_FALSE(b->IsPlaying());
         EXPECT_EQ(w.mDevice->GetPool()->GetBusyCount(), 0u);
     }},
    {"deleting a playing sound gives its voice back and drops its slot, fader and scheduled stop",
     [](CSoundWorld& w)
     {
         CSound* sound = w.NewSound("d10");
         // The fade-in and the scheduled stop make the manager refer to the sound from its voice,
         // slot 2, playing list, fader and scheduler at once. The destructor has to clear all of
         // them.
         w.mSoundMan->PlayWithFadeIn(sound, 2, 1.0f);
         w.mSoundMan->ScheduleStop(sound, 5.0f, 1.0f);
         EXPECT_EQ(w.mDevice->GetPool()->GetBusyCount(), 1u);
         delete sound;
         EXPECT_EQ(w.mDevice->GetPool()->GetBusyCount(), 0u);
         EXPECT_EQ(w.mSoundMan->GetPlayingSound(2), nullptr);
         EXPECT_TRUE(w.mSoundMan->GetPlayingList().Empty());
         EXPECT_TRUE(w.mSoundMan->GetScheduler().GetEntries().empty());
         EXPECT_EQ(w.mSoundMan->GetRegistry().GetCount(), 0u);
         // An update after the deletion would run into any pointer to the sound that was left
         // behind.
         w.Advance(1.0);
     }},
    {"pausing twice pauses once; resuming continues every paused voice",
     [](CSoundWorld& w)
     {
         CSound* a = w.PlayTemporary("d5", 4);
         CSound* b = w.PlayTemporary("d5", 0);
         // This sound was never started, so neither the pause nor the resume may give it a voice.
         CSound* silent = w.NewSound("d5");
         w.mSoundMan->Pause(true);
         w.mSoundMan->Pause(true);
         EXPECT_TRUE(w.mSoundMan->IsPaused());
         for (CSound* sound : {a, b})
         {
             EXPECT_EQ(w.VoiceOf(sound)->mPauses, 1);
             EXPECT_TRUE(w.VoiceOf(sound)->mPaused);
         }
         w.mSoundMan->Pause(false);
         w.mSoundMan->Pause(false);
         for (CSound* sound : {a, b})
         {
             EXPECT_EQ(w.VoiceOf(sound)->mResumes, 1);
             EXPECT_EQ(w.VoiceOf(sound)->mPlays, 1) << "resumed, not started again";
         }
         EXPECT_EQ(silent->GetVoice(), nullptr);
         delete silent;
     }},
    {"Clear deletes the manager's sounds and lets go of the others",
     [](CSoundWorld& w)
     {
         CSound* temporary = w.PlayTemporary("d5", 4);
         CSound* loaded = w.NewSound("d5");
         w.mSoundMan->AddLoadedSound(loaded);
         // Neither temporary nor loaded, this sound stays the property of the case. Clear may stop
         // it and detach it, but must not delete it.
         CSound* owned = w.NewSound("d5"); // as a sound object's
         owned->Play(0);
         w.mSoundMan->FadeOut(owned, 3.0f);
         w.mSoundMan->ScheduleStop(owned, 4.0f, 0.0f);
         // The ids are read first because Clear deletes both sounds.
         const int32_t ids[] = {temporary->GetRegistryID(), loaded->GetRegistryID()};
         w.mSoundMan->Clear();
         for (int32_t id : ids)
             EXPECT_EQ(w.mSoundMan->FindSound(id), nullptr);
         EXPECT_EQ(w.mSoundMan->GetRegistry().GetCount(), 0u);
         EXPECT_FALSE(owned->IsPlaying());
         // With the id at -1 and no listener, the sound no longer refers to the manager, and its
         // owner can delete it later.
         EXPECT_EQ(owned->GetRegistryID(), -1);
         EXPECT_EQ(owned->GetListener(), nullptr);
         EXPECT_EQ(owned->GetVoice(), nullptr);
         EXPECT_EQ(w.mSoundMan->GetFader(owned), nullptr);
         EXPECT_TRUE(w.mSoundMan->GetScheduler().GetEntries().empty());
         EXPECT_EQ(w.mSoundMan->GetPlayingSound(0), nullptr);
         EXPECT_EQ(w.mDevice->GetPool()->GetBusyCount(), 0u);
         delete owned;
     }},
};

TEST(SoundManager, EdgeCases)
{
    for (const TCase& edge : kEdgeCases)
    {
        SCOPED_TRACE(edge.mName);
        // A new world for each case keeps volumes, slots and lent voices from carrying over into
        // the next.
        CSoundWorld world;
        edge.mRun(world);
        EXPECT_EQ(world.mMessages.GetTexts(), std::vector<std::string>());
    }
}

TEST(SoundManager, ANewManagerHasNoVolumeUntilItsSettingsComeIn)
{
    CSoundMan soundMan;
    EXPECT_EQ(soundMan.GetSystemVolume(), 0.0f);
    EXPECT_EQ(soundMan.GetSoundVolume(), 0.0f);
    EXPECT_EQ(soundMan.GetMusicVolume(), 0.0f);
    EXPECT_FALSE(soundMan.IsPaused());
    EXPECT_EQ(soundMan.GetDevice(), nullptr);
    CSound* sound = soundMan.CreateSound();
    EXPECT_EQ(sound->GetListener(), &soundMan);
    // Play counts as successful even though no voice can be lent; a missing device is not a
    // failure.
    EXPECT_TRUE(soundMan.Play(sound, 4)) << "without a device the sound plays by its clock alone";
    EXPECT_EQ(sound->GetVoice(), nullptr);
    // The sound is neither temporary nor loaded, so the test deletes it, while the manager it
    // reports to still exists.
    delete sound;
}

TEST(SoundManager, ASoundWhoseVoiceIsTakenPlaysOnSilentlyAndItsStopLeavesTheNewSoundAlone)
{
    // With two voices, the two priority-4 sounds fill the pool, and the music has to take one of
    // them.
    CSoundWorld w(2);
    CSound* first = w.PlayTemporary("d2", 4);
    CSound* second = w.PlayTemporary("d5", 4);
    // Kept because the first sound loses its link to this voice once the music starts.
    CRecordingSoundSample* taken = w.VoiceOf(first);
    ASSERT_NE(taken, nullptr);
    w.Advance(0.5);
    CSound* music = w.PlayTemporary("d5", 0);
    EXPECT_EQ(w.VoiceOf(music), taken) << "the oldest voice of the least important level";
    EXPECT_EQ(first->GetVoice(), nullptr);
    EXPECT_TRUE(first->IsPlaying());
    EXPECT_NE(w.VoiceOf(second), nullptr);

    first->SetVolume(0.1f);
    // Each setter that would normally reach a voice is tried on the interrupted sound. The voice
    // keeps the gain of 1 and the seek of 0 that the music gave it.
    first->SetProgress(1.0f);
    first->SetLoop(true);
    first->SetLoop(false);
    EXPECT_EQ(taken->mGain, 1.0f) << "the interrupted sound reaches no voice";
    EXPECT_EQ(taken->mSeek, 0.0f);
    // The pause and the resume also have to cope with a playing sound that has no voice.
    w.mSoundMan->Pause(true);
    w.mSoundMan->Pause(false);
    first->Stop();
    EXPECT_TRUE(taken->IsPlaying()) << "stopping the interrupted sound leaves the new one playing";
    EXPECT_TRUE(w.mDevice->GetPool()->IsBusy(taken));
    EXPECT_EQ(music->GetVoice(), taken);
    EXPECT_EQ(w.mMessages.GetTexts(), std::vector<std::string>());
}

TEST(SoundManager, AnInterruptedSoundEndsByItsOwnClock)
{
    // The only voice goes to the priority-3 sound after 0.5 s, since 3 is more important than 4.
    CSoundWorld w(1);
    CSound* first = w.PlayTemporary("d2", 4);
    const int32_t id = first->GetRegistryID();
    w.Advance(0.5);
    CSound* second = w.PlayTemporary("d5", 3);
    EXPECT_EQ(first->GetVoice(), nullptr);
    w.Advance(1.0);
    // The clock of the interrupted sound did not stop when the voice was taken: 0.5 + 1.0 = 1.5 s.
    // The next 0.5 s brings it to its end.
    EXPECT_NEAR(first->GetProgress(), 1.5f, 1e-5);
    w.Advance(0.5);
    EXPECT_EQ(w.mSoundMan->FindSound(id), nullptr) << "ended at 2 s and deleted";
    EXPECT_NE(second->GetVoice(), nullptr);
    EXPECT_TRUE(second->GetVoice()->IsPlaying());
}

TEST(SoundManager, TheMasterFadeLowersTheSystemVolumeInStepsOfFiftyMilliseconds)
{
    CSoundWorld w;
    int64_t clock = 0;
    std::vector<float> volumes;
    // The fade gets a substitute clock of 1000 ticks per second and a wait that moves this clock
    // forward, so the test takes no real time. Each wait first records the master gain, which
    // gives the volume before that step.
    w.mSoundMan->SetMasterFadeClock([&] { return clock; }, 1000,
                                    [&](int iMilliseconds)
                                    {
                                        volumes.push_back(w.mDevice->mMasterGain);
                                        clock += iMilliseconds;
                                    });
    w.mSoundMan->FadeOutMaster(1.0f);
    // One second in steps of 50 ms makes 20 waits. The first sees 1.0, the one at index 10 comes
    // at 500 ms and sees 0.5, and the last comes at 950 ms and sees 0.05. The final 0 is set after
    // the last wait.
    ASSERT_EQ(volumes.size(), 20u);
    EXPECT_FLOAT_EQ(volumes.front(), 1.0f);
    EXPECT_FLOAT_EQ(volumes[10], 0.5f);
    EXPECT_FLOAT_EQ(volumes.back(), 0.05f);
    EXPECT_EQ(w.mSoundMan->GetSystemVolume(), 0.0f);
    EXPECT_EQ(w.mDevice->mMasterGain, 0.0f);

    volumes.clear();
    // The volume is raised again so that the drop to 0 by the short fade can be seen.
    w.mSoundMan->SetSystemVolume(1.0f);
    w.mSoundMan->FadeOutMaster(0.00005f);
    EXPECT_TRUE(volumes.empty()) << "too short a fade goes straight to 0";
    EXPECT_EQ(w.mSoundMan->GetSystemVolume(), 0.0f);
}
} // namespace
