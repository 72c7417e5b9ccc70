// The sound section of saved games: its byte layout, what a round trip restores, damaged and cut-short
// sections, and the sounds of sound objects read with the game before the section.

#include "core/MemoryStream.h"
#include "scene/GameObjectFactory.h"
#include "sound/SoundFader.h"
#include "sound/SoundMan.h"
#include "sound/SoundObject.h"
#include "tests/audio/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Little-endian bytes as the streams write them.
class CBytes
{
public:
    CBytes& I(int32_t iValue) { return Raw(&iValue, 4); }
    CBytes& F(float iValue) { return Raw(&iValue, 4); }
    CBytes& B(uint8_t iValue) { return Raw(&iValue, 1); }
    // Text is written as a four-byte length and then its characters without a terminator: "d2"
    // gives 02 00 00 00 64 32.
    CBytes& S(const std::string& iText)
    {
        I(static_cast<int32_t>(iText.size()));
        mBytes += iText;
        return *this;
    }
    const std::string& Get() const { return mBytes; }

private:
    // The bytes are copied as they lie in memory, so the little-endian layout relies on a
    // little-endian machine. Returning the object lets the calls be chained in the order of the
    // layout.
    CBytes& Raw(const void* iData, size_t iSize)
    {
        mBytes.append(static_cast<const char*>(iData), iSize);
        return *this;
    }
    std::string mBytes;
};

std::string Save(CSoundMan& iSoundMan)
{
    CMemoryStream stream;
    EXPECT_TRUE(iSoundMan.Save(stream));
    return StreamBytes(stream);
}

// The result is handed back unchecked, because several tests expect the load to fail.
bool Load(CSoundMan& iSoundMan, const std::string& iBytes)
{
    CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
    return iSoundMan.Load(stream);
}

TEST(SoundState, TheSectionHasItsExactLayoutWithTheFaderTypeWrittenTwice)
{
    CSoundWorld w;
    // The clock stands at 10 from here on, and every time in the expected bytes is counted from
    // it.
    w.Tick(10.0);
    CSound* loaded = w.NewSound("d2");
    loaded->SetVolume(0.5f);
    ASSERT_TRUE(w.mSoundMan->AddLoadedSound(loaded));
    CSound* temporary = w.NewSound("d5");
    ASSERT_TRUE(w.mSoundMan->AddTemporarySound(temporary));
    w.mSoundMan->PlayWithFadeIn(temporary, 4, 2.0f);
    w.mSoundMan->ScheduleStop(temporary, 3.0f, 1.0f);
    w.mSoundMan->SetMusicVolume(0.25f);
    // The registry hands out the IDs at run time, so the expected bytes take them from the sounds.
    const int32_t l = loaded->GetRegistryID();
    const int32_t t = temporary->GetRegistryID();

    CBytes expected;
    expected.I(1); // loaded sounds
    // 0.5 is the volume set above and 2.0 is the duration of d2. The closing -1 is the priority of
    // a sound that has never been played.
    expected.I(l).I(5).B(0).B(0).B(1).F(0.5f).B(0).B(1).S("d2").F(0.0f).F(0.0f).F(2.0f).I(-1);
    expected.I(1); // temporary sounds
    // The volume is 0 because the fade-in has just begun. Of the last values, 10.0 is the start
    // time, 5.0 the duration of d5 and 4 the priority given to PlayWithFadeIn.
    expected.I(t).I(5).B(1).B(1).B(0).B(1).F(0.0f).B(0).B(1).S("d5").F(10.0f).F(0.0f).F(5.0f).I(4);
    expected.I(0);                                    // stopped, not yet deleted
    expected.I(1).I(t);                               // playing
    expected.I(1).I(1).I(t);                          // one fader: type, sound
    // 2.0 is the length of the fade, 1.0 the volume it climbs to and 10.0 the time it began.
    expected.I(1).F(2.0f).F(1.0f).F(10.0f).B(1).I(4); // its record: type again, ..., priority
    // The stop is saved as a point in time, not as a delay: 10 plus 3 gives 13. The 1.0 is the
    // last argument of ScheduleStop, unchanged.
    expected.I(1).I(t).F(13.0f).F(1.0f);              // the scheduled stop
    expected.F(1.0f).F(1.0f).F(0.25f);                // system, sound, music
    EXPECT_EQ(Save(*w.mSoundMan), expected.Get());
}

TEST(SoundState, ARoundTripRestoresPlayingSoundsPendingDeletionsFadesAndStops)
{
    CSoundWorld w;
    // Starting at 100 makes saved clock times easy to tell from delays and durations in the checks
    // below.
    w.Tick(100.0);
    CSound* playing = w.PlayTemporary("d5", 3);
    CSound* ended = w.PlayTemporary("d5", 4);
    CSound* fading = w.NewSound("d10");
    w.mSoundMan->AddTemporarySound(fading);
    // The volume held before PlayWithFadeIn becomes the target of the fade, which is why the fader
    // is expected to aim at 0.8 after loading.
    fading->SetVolume(0.8f);
    w.mSoundMan->PlayWithFadeIn(fading, 2, 2.0f);
    CSound* stopping = w.PlayTemporary("d10", 4);
    // The stop falls due at 100 plus 4, so at 104.
    w.mSoundMan->ScheduleStop(stopping, 4.0f, 0.0f);
    CSound* kept = w.NewSound("d2");
    w.mSoundMan->AddLoadedSound(kept);
    // The clock is now at 101. The playing sound has a progress of 1 second, and the fade of 2
    // seconds is half done.
    w.Advance(1.0);
    ended->Stop(); // by a script: not deleted before the next update
    w.mSoundMan->SetSoundVolume(0.5f);
    // UnloadAll below destroys the sounds, so only their IDs can be used to find their successors
    // after the load.
    const int32_t ids[] = {playing->GetRegistryID(), ended->GetRegistryID(), fading->GetRegistryID(),
                           stopping->GetRegistryID(), kept->GetRegistryID()};
    const std::string saved = Save(*w.mSoundMan);

    // The game goes on and changes everything; then the save is loaded.
    w.mSoundMan->UnloadAll();
    w.PlayTemporary("d1", 0);
    w.mSoundMan->SetSoundVolume(0.1f);
    ASSERT_TRUE(Load(*w.mSoundMan, saved));
    // Five is the number of sounds saved. The d1 sound started after saving is gone, so loading
    // replaces the sounds and does not add to them.
    EXPECT_EQ(w.mSoundMan->GetRegistry().GetCount(), 5u);
    EXPECT_EQ(w.mSoundMan->GetSoundVolume(), 0.5f);

    playing = w.mSoundMan->FindSound(ids[0]);
    ended = w.mSoundMan->FindSound(ids[1]);
    fading = w.mSoundMan->FindSound(ids[2]);
    stopping = w.mSoundMan->FindSound(ids[3]);
    kept = w.mSoundMan->FindSound(ids[4]);
    for (CSound* sound : {playing, ended, fading, stopping, kept})
        ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(w.mSoundMan->IsTemporary(playing));
    EXPECT_TRUE(playing->IsPlaying());
    EXPECT_EQ(playing->GetPriority(), 3);
    EXPECT_EQ(playing->GetStartTime(), 100.0f);
    ASSERT_NE(w.VoiceOf(playing), nullptr);
    // The seek is the clock less the start time, 101 - 100 = 1, since no time has passed between
    // saving and loading.
    EXPECT_FLOAT_EQ(w.VoiceOf(playing)->mSeek, 1.0f) << "bound at its progress";
    EXPECT_FLOAT_EQ(w.VoiceOf(playing)->mGain, 0.5f) << "the gain follows the loaded volumes";
    EXPECT_EQ(w.mSoundMan->GetPlayingSound(3), playing);
    EXPECT_TRUE(w.mSoundMan->IsStopNoted(ended));
    EXPECT_TRUE(w.mSoundMan->IsLoaded(kept));
    EXPECT_FALSE(kept->IsPlaying());

    CSoundFader* fader = w.mSoundMan->GetFader(fading);
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(fader->GetType(), CSoundFader::TypeAscend);
    EXPECT_TRUE(fader->IsActive());
    EXPECT_EQ(fader->GetTarget(), 0.8f);

    // An advance by zero runs one update without moving the clock, which is enough to carry out
    // the pending deletion and to set the volume of the fade.
    w.Advance(0.0);
    EXPECT_EQ(w.mSoundMan->FindSound(ids[1]), nullptr) << "the pending deletion comes at the first update";
    // Half of the fade is over, so the volume is 0.8 * 1 / 2 = 0.4.
    EXPECT_FLOAT_EQ(fading->GetVolume(), 0.4f) << "the fade-in goes on from its start time";
    w.Advance(1.0);
    EXPECT_FLOAT_EQ(fading->GetVolume(), 0.8f);
    // At 102 the full 2 seconds have passed, and a finished fader is removed.
    EXPECT_EQ(w.mSoundMan->GetFader(fading), nullptr);
    // This brings the clock to 103.9, just short of the stop at 104, which the next advance
    // reaches.
    w.Advance(1.9);
    EXPECT_TRUE(stopping->IsPlaying());
    w.Advance(0.1);
    EXPECT_EQ(w.mSoundMan->FindSound(ids[3]), nullptr) << "stopped at its time, then deleted";
    // The clock reaches 105, which is the start at 100 plus the 5 seconds of d5.
    w.Advance(1.0);
    EXPECT_EQ(w.mSoundMan->FindSound(ids[0]), nullptr) << "the playing temporary ended and was deleted";
    EXPECT_EQ(w.mMessages.GetTexts(), std::vector<std::string>());
}

TEST(SoundState, LoadingSilencesOverOneSecondThenRestoresTheSystemVolume)
{
    CSoundWorld w;
    w.mSoundMan->SetSystemVolume(0.75f);
    const std::string saved = Save(*w.mSoundMan);
    // The volume is moved away from the saved 0.75, so the silencing starts from 1.0 and the
    // restored value can only come from the save.
    w.mSoundMan->SetSystemVolume(1.0f);
    // The trace is emptied so that it holds only what the load itself adds.
    w.mMasterTrace.clear();
    ASSERT_TRUE(Load(*w.mSoundMan, saved));
    // Twenty even steps of 0.05 lead down from 1.0, and the last is 1 - 19 / 20 = 0.05. Only the
    // number of steps and the two ends are checked.
    ASSERT_EQ(w.mMasterTrace.size(), 20u);
    EXPECT_FLOAT_EQ(w.mMasterTrace.front(), 1.0f);
    EXPECT_FLOAT_EQ(w.mMasterTrace.back(), 0.05f);
    EXPECT_EQ(w.mSoundMan->GetSystemVolume(), 0.75f);
    EXPECT_EQ(w.mDevice->mMasterGain, 0.75f);
}

TEST(SoundState, ASoundWhoseDataIsGoneLoadsWithoutDurationAndEndsAtTheFirstUpdate)
{
    CSoundWorld w;
    CSound* sound = w.PlayTemporary("d5", 4);
    const int32_t id = sound->GetRegistryID();
    std::string saved = Save(*w.mSoundMan);
    // The section holds a single sound, so the first match is its data ID.
    const size_t at = saved.find("d5");
    ASSERT_NE(at, std::string::npos);
    // The replacement has the same length as the original ID, so the length written before the
    // text stays right and only the ID becomes unknown.
    saved.replace(at, 2, "zz");
    ASSERT_TRUE(Load(*w.mSoundMan, saved));
    sound = w.mSoundMan->FindSound(id);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetDuration(), 0.0f);
    EXPECT_EQ(sound->GetDataId(), "");
    EXPECT_TRUE(sound->IsPlaying());
    // With a duration of 0 the sound is at its end without any time passing, so this update ends
    // it and deletes it as a temporary sound.
    w.Advance(0.0);
    EXPECT_EQ(w.mSoundMan->FindSound(id), nullptr);
}

// A saved state with every part of the section: sounds, a pending deletion, playing sounds, a fader and a
// scheduled stop.
std::string FullState(CSoundWorld& w)
{
    w.mSoundMan->AddLoadedSound(w.NewSound("d2"));
    CSound* ended = w.PlayTemporary("d5", 4);
    // A stopped temporary sound is deleted at the next update, so no update may run between this
    // line and the save.
    ended->Stop();
    CSound* fading = w.NewSound("d10");
    w.mSoundMan->AddTemporarySound(fading);
    w.mSoundMan->PlayWithFadeIn(fading, 1, 2.0f);
    w.mSoundMan->ScheduleStop(w.PlayTemporary("d10", 0), 4.0f, 1.0f);
    return Save(*w.mSoundMan);
}

TEST(SoundState, ASectionCutShortFailsWithoutLeavingSoundsBehind)
{
    CSoundWorld w;
    const std::string saved = FullState(w);
    // The object lives through the whole loop, so its sound has to survive every failed load.
    CSoundObject object("clock");
    CMemoryStream record;
    ASSERT_TRUE(object.GetSound()->Serialize(record));
    // Every shorter piece is tried, from an empty section to one that lacks only its last byte, so
    // the cut falls inside every kind of field.
    for (size_t size = 0; size < saved.size(); ++size)
    {
        SCOPED_TRACE(size);
        // A sound object read with the game waits for the section.
        record.Seek(0, 0);
        // This is repeated in each round because a failed load empties the waiting list.
        ASSERT_TRUE(object.GetSound()->Deserialize(record));
        ASSERT_EQ(w.mSoundMan->GetWaitingSounds().Size(), 1u);
        // Loading lowers the system volume first, so a failed load has to bring back this 0.5.
        w.mSoundMan->SetSystemVolume(0.5f);
        EXPECT_FALSE(Load(*w.mSoundMan, saved.substr(0, size)));
        EXPECT_TRUE(w.mSoundMan->GetWaitingSounds().Empty());
        EXPECT_NE(object.GetSound()->GetRegistryID(), -1) << "the sound object's sound stays playable";
        // The sound must be registered again under whatever ID it ends up with. The check does not
        // demand the saved one.
        EXPECT_EQ(w.mSoundMan->FindSound(object.GetSound()->GetRegistryID()), object.GetSound());
        EXPECT_EQ(w.mSoundMan->GetSystemVolume(), 0.5f);
    }
    w.mMessages.Clear();
    ASSERT_TRUE(Load(*w.mSoundMan, saved)) << "the manager still loads a whole section";
}

TEST(SoundState, DamagedCountsAndRecordsAreRefused)
{
    CSoundWorld w;
    const std::string saved = FullState(w);
    // The first two rows replace only the leading count: substr(4) drops its four bytes and keeps
    // the rest of the section. A count of 0x7FFFFFFF has to be refused rather than believed.
    const struct
    {
        const char* mName;
        std::string mBytes;
    } cases[] = {
        {"a count of sounds beyond the data", CBytes().I(0x7FFFFFFF).Get() + saved.substr(4)},
        {"a negative count", CBytes().I(-1).Get() + saved.substr(4)},
        {"a fader of an unknown type",
         [&]
         {
             std::string bytes = saved;
             const std::string fader = CBytes().I(1).I(1).Get(); // fader count 1, type 1
             // The search runs from the end because the faders come after the sounds, and the same
             // eight bytes could also occur earlier.
             const size_t at = bytes.rfind(fader);
             // Skipping the four bytes of the count changes only the first of the two type fields.
             // The one inside the fader's record stays 1.
             bytes.replace(at + 4, 4, CBytes().I(7).Get());
             return bytes;
         }()},
    };
    for (const auto& damaged : cases)
    {
        SCOPED_TRACE(damaged.mName);
        // All rows use the same manager, so it must still be usable after each refusal.
        EXPECT_FALSE(Load(*w.mSoundMan, damaged.mBytes));
    }
}

TEST(SoundState, ASoundObjectReadWithTheGameIsRegisteredUnderItsSavedIDAndPlays)
{
    CSoundWorld w;
    RegisterSoundObjectKind();
    auto object = std::make_unique<CSoundObject>("clock");
    CSound* sound = object->GetSound();
    // The data is set before Play because binding data stops a sound.
    sound->SetDataId("d10");
    sound->SetLoop(true);
    w.mSoundMan->Play(sound, 4);
    w.PlayTemporary("d5", 0);
    const int32_t saved = sound->GetRegistryID();
    CMemoryStream objectStream;
    // The object's form carries the sound itself, while the section lists playing sounds by ID.
    // Both are needed, and the ID links them.
    ASSERT_TRUE(object->Serialize(objectStream));
    const std::string section = Save(*w.mSoundMan);

    // The game goes on: the object goes, and another sound comes to hold the saved ID.
    object.reset();
    CSound* clash = new CSound();
    // The ID is set first because RegisterWithID enters the sound under the number it already
    // carries. It is free again since the object was deleted.
    clash->SetRegistryID(saved);
    ASSERT_TRUE(w.mSoundMan->GetRegistry().RegisterWithID(clash));
    ASSERT_TRUE(w.mSoundMan->AddTemporarySound(clash));
    clash->SetDataId("d2");
    clash->Play(4);

    // The saved game is loaded: its objects first, then the sound section.
    std::unique_ptr<CGameObject> loaded(CreateGameObject(GameObjectTypeSoundObject, std::string()));
    ASSERT_NE(loaded, nullptr);
    objectStream.Seek(0, 0);
    // The sound takes its saved ID here but stays out of the registry, where clash still holds
    // that number.
    ASSERT_TRUE(loaded->Deserialize(objectStream));
    CSound* restored = static_cast<CSoundObject*>(loaded.get())->GetSound();
    EXPECT_EQ(restored->GetRegistryID(), saved);
    EXPECT_EQ(w.mSoundMan->FindSound(saved), clash) << "not registered before the section";
    ASSERT_TRUE(Load(*w.mSoundMan, section));
    // Loading the section removes the sounds that were there, clash included, and then registers
    // the waiting sound under the number that has become free.
    EXPECT_EQ(w.mSoundMan->FindSound(saved), restored);
    EXPECT_EQ(restored->GetListener(), w.mSoundMan.get());
    EXPECT_TRUE(restored->IsPlaying());
    ASSERT_NE(restored->GetVoice(), nullptr) << "it was playing when saved, so it plays again";
    EXPECT_TRUE(restored->GetVoice()->IsPlaying());
    EXPECT_TRUE(restored->GetLoop());
    // Stopping and playing once more shows that the restored sound works with the manager like any
    // other, beyond the state the load gave it.
    restored->Stop();
    EXPECT_TRUE(w.mSoundMan->Play(restored, 4));
    EXPECT_NE(restored->GetVoice(), nullptr);
    EXPECT_EQ(w.mMessages.GetTexts(), std::vector<std::string>());
}
} // namespace
