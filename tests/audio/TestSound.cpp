// Sounds and faders on a second clock the test moves: progress, the end by duration, looping, the clamped
// properties and their notifications, the registry names, and both faders.

#include "sound/Sound.h"
#include "sound/SoundFader.h"
#include "tests/audio/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{
// A listener that writes down what it is told, one word each.
class CNoteListener : public ISoundListener
{
public:
    void OnSoundDestroyed(CSound*) override { mNotes.push_back("destroyed"); }
    void OnPlay(CSound*, int32_t iPriority) override
    {
        // The priority goes into the note, so one comparison checks both the call and its
        // argument.
        mNotes.push_back("play " + std::to_string(iPriority));
    }
    void OnStop(CSound*) override { mNotes.push_back("stop"); }
    void OnProgressChanged(CSound*) override { mNotes.push_back("progress"); }
    void OnLoopChanged(CSound*) override { mNotes.push_back("loop"); }
    void OnVolumeChanged(CSound*) override { mNotes.push_back("volume"); }
    void OnDataChanged(CSound*) override { mNotes.push_back("data"); }
    void OnRecordLoading(CSound*) override { mNotes.push_back("record"); }

    // Swapping empties the log, so each call returns only what happened since the one before.
    // Tests also call it just to discard the notes of their setup.
    std::vector<std::string> Take()
    {
        std::vector<std::string> notes;
        notes.swap(mNotes);
        return notes;
    }

    std::vector<std::string> mNotes;
};

using TNotes = std::vector<std::string>;

class SoundTest : public ::testing::Test
{
protected:
    // A sound of its own (not registered) on the world's clock, bound to the data, told to mListener.
    std::unique_ptr<CSound> Make(const std::string& iDataId)
    {
        auto sound = std::make_unique<CSound>();
        sound->SetData(mWorld.Data(iDataId));
        // The listener comes last, so binding the data leaves no note: the first Take() after
        // Make("d25") holds just what the test did itself.
        sound->SetListener(&mListener);
        return sound;
    }

    // The world holds the clock and the recorded messages. Sounds are locals of the test bodies,
    // so they are destroyed before the world and the listener.
    CSoundWorld mWorld;
    CNoteListener mListener;
};

TEST_F(SoundTest, ANewSoundHasTheDefaultsAndNoData)
{
    CSound sound;
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(sound.GetProgress(), 0.0f);
    EXPECT_EQ(sound.GetVolume(), 1.0f);
    EXPECT_FALSE(sound.GetLoop());
    EXPECT_EQ(sound.GetDataId(), "");
    EXPECT_EQ(sound.GetDuration(), 0.0f);
    // -1 is the priority of a sound that is not playing; Stop() puts it back.
    EXPECT_EQ(sound.GetPriority(), -1);
    EXPECT_EQ(sound.GetRegistryID(), -1);
    EXPECT_EQ(sound.GetVoice(), nullptr);
    EXPECT_EQ(sound.GetListener(), nullptr);
    // Both the names and their order are checked, so adding, renaming or moving a property fails
    // here.
    std::vector<std::string> names;
    for (const CProperty* property : sound.GetProperties())
        names.push_back(property->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"playing", "progress", "volume", "loop", "data"}));
}

TEST_F(SoundTest, ASoundStartedAtOneSecondOfTwoAndAHalfEndsOneAndAHalfSecondsLater)
{
    auto sound = Make("d25");
    EXPECT_FLOAT_EQ(sound->GetDuration(), 2.5f);
    // Set before Play(), which takes it as the start progress. Update() then computes start
    // progress plus the time since the start.
    sound->SetProgress(1.0f);
    mWorld.Tick(7.0); // the start time is the second clock's, not 0
    sound->Play(3);
    EXPECT_EQ(mListener.Take(), (TNotes{"progress", "play 3"}));
    EXPECT_EQ(sound->GetStartTime(), 7.0f);
    EXPECT_EQ(sound->GetStartProgress(), 1.0f);
    EXPECT_EQ(sound->GetPriority(), 3);

    mWorld.Tick(1.4);
    EXPECT_TRUE(sound->Update());
    // 1.0 + (8.4 - 7.0) = 2.4, still below the duration of 2.5.
    EXPECT_NEAR(sound->GetProgress(), 2.4f, 1e-5);
    mWorld.Tick(0.1);
    EXPECT_FALSE(sound->Update()) << "1.5 s after the start it has ended";
    // Exact equality, since the progress is held at the duration when the end is reached. Update()
    // only reports the end by returning false; the caller has to call Stop().
    EXPECT_EQ(sound->GetProgress(), 2.5f);
    EXPECT_TRUE(sound->IsPlaying()) << "its manager stops it";
    EXPECT_EQ(mListener.Take(), TNotes{}) << "progress moves without notification";
    sound->Stop();
    EXPECT_EQ(mListener.Take(), TNotes{"stop"});
    EXPECT_EQ(sound->GetPriority(), -1);
    EXPECT_TRUE(sound->Update()) << "a stopped sound has nothing to end";
}

TEST_F(SoundTest, ALoopingSoundGoesRoundItsDuration)
{
    auto sound = Make("d2");
    sound->SetLoop(true);
    sound->Play(4);
    mWorld.Tick(5.3);
    EXPECT_TRUE(sound->Update());
    // 5.3 s are two rounds of 2 s and a rest of 1.3 s. A looping sound has no end, so Update()
    // returns true.
    EXPECT_NEAR(sound->GetProgress(), 1.3f, 1e-4);
}

TEST_F(SoundTest, PlayAndStopHappenOnce)
{
    auto sound = Make("d2");
    mListener.Take();
    sound->Play(2);
    // A second Play() is ignored altogether: it neither notifies nor replaces the priority 2 by 1.
    sound->Play(1);
    EXPECT_EQ(sound->GetPriority(), 2);
    sound->Stop();
    sound->Stop();
    EXPECT_EQ(mListener.Take(), (TNotes{"play 2", "stop"}));
}

TEST_F(SoundTest, APlayingSoundWithoutDataEndsAtItsFirstUpdate)
{
    auto sound = Make("gone");
    EXPECT_EQ(sound->GetDataId(), "") << "an ID whose data cannot be read binds nothing";
    EXPECT_EQ(sound->GetDuration(), 0.0f);
    sound->Play(4);
    // With a duration of 0 the end is reached at once, without any tick of the clock.
    EXPECT_FALSE(sound->Update());
    EXPECT_EQ(sound->GetProgress(), 0.0f);
}

TEST_F(SoundTest, PropertiesAreClampedAndNotifyOnlyWhenTheyChange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto sound = Make("d25");
    mListener.Take();
    // The rows run in order on one sound, so each depends on the volume the row before left. The
    // NaN row follows 0.25 so that its fall to 0 is a change and is notified.
    const struct
    {
        float mGiven;
        float mStored;
        TNotes mNotes;
    } volumes[] = {
        {1.7f, 1.0f, {}}, // already 1: nothing to tell
        {0.5f, 0.5f, {"volume"}},   {0.5f, 0.5f, {}},        {-2.0f, 0.0f, {"volume"}},
        {0.25f, 0.25f, {"volume"}}, {nan, 0.0f, {"volume"}},
    };
    for (const auto& volume : volumes)
    {
        SCOPED_TRACE(volume.mGiven);
        sound->SetVolume(volume.mGiven);
        EXPECT_EQ(sound->GetVolume(), volume.mStored);
        EXPECT_EQ(mListener.Take(), volume.mNotes);
    }
    // The range is 0 to the 2.5 s duration, and NaN becomes 0. The last two rows both store 0, yet
    // each notifies.
    const float progresses[][2] = {{1.0f, 1.0f}, {9.0f, 2.5f}, {-3.0f, 0.0f}, {nan, 0.0f}};
    for (const auto& progress : progresses)
    {
        SCOPED_TRACE(progress[0]);
        sound->SetProgress(progress[0]);
        EXPECT_EQ(sound->GetProgress(), progress[1]);
        EXPECT_EQ(mListener.Take(), TNotes{"progress"}) << "progress tells also an equal value";
    }
    // The loop flag is false by default, so of these three calls only the second changes it, and
    // one note is expected.
    sound->SetLoop(false);
    sound->SetLoop(true);
    sound->SetLoop(true);
    EXPECT_EQ(mListener.Take(), TNotes{"loop"});
}

TEST_F(SoundTest, SettingPlayingShowsThePanicAndChangesNothing)
{
    auto sound = Make("d2");
    mListener.Take();
    // The property is there for reading; a sound is started and stopped through Play() and Stop().
    // Setting it raises a panic and returns.
    static_cast<CSimpleProperty<bool>*>(sound->GetProperties().FindByName("playing"))->Set(true);
    EXPECT_FALSE(sound->IsPlaying());
    EXPECT_EQ(mListener.Take(), TNotes{});
    const std::vector<TMessage> messages = mWorld.mMessages.GetMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mText, "Playing property is read-only");
    EXPECT_EQ(messages[0].mFile, "Sound");
}

TEST_F(SoundTest, DataFollowsTheDataPropertyAndClampsTheProgress)
{
    auto sound = Make("d5");
    sound->SetProgress(4.0f);
    mListener.Take();
    // The new sound lasts 2 s, so the progress of 4 is cut to 2. The listener hears of the
    // progress first and of the data second.
    sound->SetDataId("d2");
    EXPECT_EQ(sound->GetDataId(), "d2");
    EXPECT_FLOAT_EQ(sound->GetDuration(), 2.0f);
    EXPECT_EQ(sound->GetProgress(), 2.0f);
    EXPECT_EQ(mListener.Take(), (TNotes{"progress", "data"}));
    EXPECT_TRUE(sound->GetData()->HasListener(sound.get()));
    // This handle keeps the old data alive after the sound lets go of it, so that its listeners
    // can still be asked below.
    CResourceHandle old = sound->GetData();

    sound->SetDataId("nothing of that name");
    EXPECT_EQ(sound->GetDataId(), "");
    EXPECT_EQ(sound->GetDuration(), 0.0f);
    // Without data the duration is 0, and the progress is clamped to that.
    EXPECT_EQ(sound->GetProgress(), 0.0f);
    EXPECT_FALSE(old->HasListener(sound.get())) << "the old data is no longer followed";
    EXPECT_EQ(mListener.Take(), (TNotes{"progress", "data"}));
}

TEST_F(SoundTest, DataLoadedAgainOrGoingIsTold)
{
    auto sound = Make("d2");
    mListener.Take();
    CResource* data = sound->GetData().Get();
    // The sound listens to its resource and passes both events on as the same data change, so a
    // listener has to look at the sound to tell them apart.
    data->NotifyUnloading();
    data->NotifyLoaded();
    EXPECT_EQ(mListener.Take(), (TNotes{"data", "data"}));
}

TEST_F(SoundTest, DestructionTellsTheListenerFirstAndLetsGoOfTheData)
{
    auto sound = Make("d2");
    CResourceHandle data = sound->GetData();
    EXPECT_EQ(data.GetUseCount(), 3) << "the manager's cache, the sound and this handle";
    // Only the address is kept, to ask the data whether it still lists the destroyed sound.
    const CSound* gone = sound.get();
    mListener.Take();
    sound.reset();
    // Destruction gives this one note: there is no data change for the data it lets go.
    EXPECT_EQ(mListener.Take(), TNotes{"destroyed"});
    EXPECT_EQ(data.GetUseCount(), 2);
    EXPECT_FALSE(data->HasListener(const_cast<CSound*>(gone)));
}

TEST_F(SoundTest, SoundsMadeOneAfterTheOtherGetConsecutiveHexadecimalNames)
{
    // The counter is the process's: make sounds until one ends in 9, then the next ends in a.
    std::string name;
    // Names count up by one, so 16 in a row contain one ending in 9. Each temporary sound dies at
    // the end of its statement, but its number is not used again.
    for (int i = 0; i < 16 && (name.empty() || name.back() != '9'); ++i)
        name = CSound().GetRegistryName();
    ASSERT_EQ(name.back(), '9');
    const std::string next = CSound().GetRegistryName();
    EXPECT_EQ(next, name.substr(0, name.size() - 1) + "a");
    // Read as base 16 the names differ by one, so the a that follows 9 is a digit and not a new
    // kind of suffix.
    EXPECT_EQ(std::stoul(next, nullptr, 16), std::stoul(name, nullptr, 16) + 1);
}

TEST_F(SoundTest, AFadeOutOfTwoSecondsFromPointEightStopsTheSoundAndRestoresItsVolume)
{
    auto sound = Make("d10");
    sound->SetVolume(0.8f);
    sound->Play(4);
    // The last argument is both the volume the fade starts from and the one restored when it is
    // over.
    CSoundDescendFader fader(sound.get(), 2.0f, sound->GetVolume());
    fader.Start();
    EXPECT_TRUE(fader.IsActive());
    EXPECT_EQ(sound->GetVolume(), 0.8f);
    mWorld.Tick(1.0);
    EXPECT_TRUE(fader.Update());
    // Halfway through the 2 s, half of the 0.8 is left.
    EXPECT_FLOAT_EQ(sound->GetVolume(), 0.4f);
    mWorld.Tick(1.0);
    // The last update does three things: it stops the sound, sets the volume back to 0.8 for the
    // next play, and ends the fader.
    EXPECT_FALSE(fader.Update());
    EXPECT_FALSE(sound->IsPlaying());
    EXPECT_EQ(sound->GetVolume(), 0.8f);
    EXPECT_FALSE(fader.IsActive());
}

TEST_F(SoundTest, AFadeInOfOneSecondToPointSixStartsTheSoundSilently)
{
    auto sound = Make("d10");
    CSoundAscendFader fader(sound.get(), 1.0f, 0.6f, 2);
    mListener.Take();
    fader.Start();
    EXPECT_TRUE(sound->IsPlaying());
    EXPECT_EQ(sound->GetPriority(), 2);
    EXPECT_EQ(sound->GetVolume(), 0.0f);
    // The volume drops to 0 before the sound plays; the other way round, the start would be heard
    // at the old volume.
    EXPECT_EQ(mListener.Take(), (TNotes{"volume", "play 2"}));
    mWorld.Tick(0.5);
    EXPECT_TRUE(fader.Update());
    // 0.5 s of 1 s is half of the target 0.6.
    EXPECT_FLOAT_EQ(sound->GetVolume(), 0.3f);
    mWorld.Tick(0.5);
    EXPECT_FALSE(fader.Update());
    EXPECT_FLOAT_EQ(sound->GetVolume(), 0.6f);
    EXPECT_TRUE(sound->IsPlaying()) << "a fade-in leaves the sound playing";
}

TEST_F(SoundTest, AFaderWhoseSoundStoppedEndsWithoutFinishing)
{
    auto sound = Make("d10");
    CSoundAscendFader fader(sound.get(), 1.0f, 0.6f, 4);
    fader.Start();
    sound->Stop();
    mWorld.Tick(0.5);
    EXPECT_FALSE(fader.Update());
    // Update() returns false because the sound no longer plays, but it does not finish the fade.
    // The fader stays active and the volume stays at 0 until the owner calls Finish().
    EXPECT_TRUE(fader.IsActive());
    EXPECT_EQ(sound->GetVolume(), 0.0f);
    fader.Finish();
    EXPECT_FLOAT_EQ(sound->GetVolume(), 0.6f) << "finishing gives the target back";
}

TEST_F(SoundTest, FadersForSavedRecordsComeByType)
{
    CSound sound;
    // Type 1 fades in and type 2 fades out; any other number tried gives null, which a caller has
    // to check for.
    for (int32_t type : {0, 3, -1})
        EXPECT_EQ(CreateSoundFader(type, &sound), nullptr) << type;
    std::unique_ptr<CSoundFader> in(CreateSoundFader(1, &sound));
    ASSERT_NE(dynamic_cast<CSoundAscendFader*>(in.get()), nullptr);
    // A fader made from its type alone starts with defaults: one second, up to full volume, at
    // priority 1. It is also not active until it is started.
    EXPECT_EQ(in->GetDuration(), 1.0f);
    EXPECT_EQ(in->GetTarget(), 1.0f);
    EXPECT_EQ(static_cast<CSoundAscendFader*>(in.get())->GetPriority(), 1);
    std::unique_ptr<CSoundFader> out(CreateSoundFader(2, &sound));
    ASSERT_NE(dynamic_cast<CSoundDescendFader*>(out.get()), nullptr);
    EXPECT_FALSE(out->IsActive());
}
} // namespace
