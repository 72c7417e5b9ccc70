// The "sound" table over a level world with a sound object in its room, sound data of 1 to 10 s and a
// sound manager whose voices record their gains.

#include "scriptlib/ScriptTables.h"
#include "sound/SoundFader.h"
#include "sound/SoundObject.h"
#include "tests/audio/SoundTestSupport.h"
#include "tests/level/ScriptTableTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Joins the script world of the base class with a sound world: scripts act through the "sound"
// table, and the tests then look at the manager, its faders and its voices directly. Time for
// sounds moves only when a test calls mSound.Advance, so whatever a script starts or stops can be
// examined before the next update.
class SoundTable : public CScriptTableTest
{
protected:
    void SetUp() override
    {
        // The kind is registered before the room is opened because the room's markup contains a
        // SOUNDOBJECT.
        RegisterSoundObjectKind();
        // 'clock' carries a looping sound of 10 s. 'box' is an object that exists but has no
        // sound, for the lookups that must fail on it.
        OpenRoom("<SOUNDOBJECT name=\"clock\"><SOUND data=\"d10\" loop=\"1\"/></SOUNDOBJECT>"
                 "<OBJECT name=\"box\"/>",
                 {"clock", "box"});
        // The two volumes differ so that a voice's gain shows which one was applied: 0.25 for a
        // sound, 0.5 for music.
        mSound.mSoundMan->SetSoundVolume(0.25f);
        mSound.mSoundMan->SetMusicVolume(0.5f);
    }

    // The sound of the ID the expression gives.
    CSound* Sound(const std::string& iExpression)
    {
        // The number goes through the unsigned type because scripts see IDs up to 4294967295,
        // which do not fit int32_t directly; that value becomes -1 here.
        return mSound.mSoundMan->FindSound(static_cast<int32_t>(static_cast<uint32_t>(Number(iExpression))));
    }

    // As a member of the derived class, it is constructed after the base class's members and
    // destroyed before them.
    CSoundWorld mSound;
};

TEST_F(SoundTable, HasItsThirtyEntriesInOrder)
{
    // The list is compared as a whole, so an entry added, dropped, renamed or moved in the table
    // fails here.
    EXPECT_EQ(EntryNames(CSoundLib::kEntries), (std::vector<std::string>{"getSystemVolume",
                                                                         "setSystemVolume",
                                                                         "getSoundVolume",
                                                                         "setSoundVolume",
                                                                         "getMusicVolume",
                                                                         "setMusicVolume",
                                                                         "playSound",
                                                                         "playMusic",
                                                                         "load",
                                                                         "isLoaded",
                                                                         "unload",
                                                                         "unloadAll",
                                                                         "stopAll",
                                                                         "getIDFromLocation",
                                                                         "getIDFromGUI",
                                                                         "isValid",
                                                                         "play",
                                                                         "stop",
                                                                         "resume",
                                                                         "isPlaying",
                                                                         "playMusicByID",
                                                                         "getPlayingMusic",
                                                                         "getPlayingSound",
                                                                         "getDuration",
                                                                         "getProgress",
                                                                         "setProgress",
                                                                         "getVolume",
                                                                         "setVolume",
                                                                         "getLoop",
                                                                         "setLoop"}));
}

TEST_F(SoundTable, TakesOnlyItsArgumentCounts)
{
    // Counts are listed one by one, not as a range, and each count from 0 to 5 that is not listed
    // must be refused. A new optional argument therefore needs its count added here.
    const struct
    {
        const char* mName;
        std::vector<int> mCounts;
    } entries[] = {
        {"getSystemVolume", {0}},
        {"setSystemVolume", {1}},
        {"getSoundVolume", {0}},
        {"setSoundVolume", {1}},
        {"getMusicVolume", {0}},
        {"setMusicVolume", {1}},
        {"playSound", {1, 2, 3, 4}},
        {"playMusic", {1, 2, 3}},
        {"load", {1}},
        {"isLoaded", {1}},
        {"unload", {1, 2}},
        {"unloadAll", {0}},
        {"stopAll", {0}},
        {"getIDFromLocation", {1}},
        {"getIDFromGUI", {1}},
        {"isValid", {1}},
        {"play", {1, 2, 3, 4}},
        {"stop", {1, 2}},
        {"resume", {1, 2, 3, 4}},
        {"isPlaying", {1}},
        {"playMusicByID", {1, 2, 3}},
        {"getPlayingMusic", {0}},
        {"getPlayingSound", {1}},
        {"getDuration", {1}},
        {"getProgress", {1}},
        {"setProgress", {2}},
        {"getVolume", {1}},
        {"setVolume", {2}},
        {"getLoop", {1}},
        {"setLoop", {2}},
    };
    for (const auto& entry : entries)
    {
        // The limit of 5 is one more than the largest accepted count, 4, so each function is also
        // tried with too many arguments.
        for (int count = 0; count <= 5; ++count)
        {
            // Builds the function and then its arguments, each a zero: with a count of 2, play
            // gives "sound.play, 0, 0".
            std::string call = "sound." + std::string(entry.mName);
            for (int i = 0; i < count; ++i)
                call += ", 0";
            SCOPED_TRACE(call);
            const bool accepted =
                std::find(entry.mCounts.begin(), entry.mCounts.end(), count) != entry.mCounts.end();
            const std::string refused = "sound." + std::string(entry.mName) + ": Invalid number of arguments";
            // An accepted count may still fail for another reason, such as an ID without a sound,
            // so only the refusal message is ruled out. The calls do run: setSystemVolume, for
            // one, really sets 0.
            if (accepted)
                EXPECT_NE(Try(call), refused);
            else
                EXPECT_EQ(Try(call), refused);
        }
    }
}

TEST_F(SoundTable, FailsWithTheReasonsOfTheTable)
{
    // These take an ID as their one required argument and fail when no sound has it. isValid and
    // unload are left out because they accept such an ID: the first answers false and the second
    // does nothing, as checked at the end.
    for (const char* function : {"isLoaded", "play", "stop", "resume", "isPlaying", "playMusicByID",
                                 "getDuration", "getProgress", "getVolume", "getLoop"})
    {
        SCOPED_TRACE(function);
        EXPECT_EQ(Try(std::string("sound.") + function + ", 4294967295"),
                  std::string("sound.") + function + " failed: Sound not found");
    }
    // The setters need a second argument here; with the ID alone they would be refused for their
    // count before any sound is looked up.
    for (const char* function : {"setProgress", "setVolume", "setLoop"})
        EXPECT_EQ(Try(std::string("sound.") + function + ", 4294967295, 1"),
                  std::string("sound.") + function + " failed: Sound not found");
    for (const char* function : {"playSound", "playMusic", "load"})
        EXPECT_EQ(Try(std::string("sound.") + function + ", 'no such sound'"),
                  std::string("sound.") + function + " failed: Sound data not found");
    EXPECT_EQ(Try("sound.playSound, 'broken'"), "sound.playSound failed: Sound data not found")
        << "data that does not load counts as unknown";
    EXPECT_EQ(Try("sound.getIDFromLocation, box"), "sound.getIDFromLocation failed: Sound object not found");
    EXPECT_EQ(Try("sound.getIDFromLocation, 4294967295"),
              "sound.getIDFromLocation failed: Sound object not found");
    // clock has a sound, but it is an object of the location, and the GUI lookup does not find it
    // by its ID.
    EXPECT_EQ(Try("sound.getIDFromGUI, clock"), "sound.getIDFromGUI failed: Sound object not found");
    EXPECT_EQ(Value("sound.isValid(4294967295)"), "false");
    EXPECT_EQ(Try("sound.unload, 4294967295"), "ok");
}

TEST_F(SoundTable, TheVolumesAreTheManagersClampedVolumes)
{
    EXPECT_EQ(Value("sound.getSoundVolume(), sound.getMusicVolume(), sound.getSystemVolume()"), "0.25,0.5,1");
    // Volumes are clamped to 0..1 without an error: 2 becomes 1 and -1 becomes 0, while 0.75 is
    // kept.
    ASSERT_EQ(Try("sound.setSystemVolume, 2"), "ok");
    ASSERT_EQ(Try("sound.setSoundVolume, -1"), "ok");
    ASSERT_EQ(Try("sound.setMusicVolume, 0.75"), "ok");
    EXPECT_EQ(Value("sound.getSystemVolume(), sound.getSoundVolume(), sound.getMusicVolume()"), "1,0,0.75");
    // An argument that is no number reads as 0, so this call silences the music instead of leaving
    // its volume alone.
    ASSERT_EQ(Try("sound.setMusicVolume, 'not a number'"), "ok");
    EXPECT_EQ(Value("sound.getMusicVolume()"), "0");
    // Numbers beyond any range clamp too: they are no default 0.
    ASSERT_EQ(Try("sound.setMusicVolume, 1e300"), "ok");
    ASSERT_EQ(Try("sound.setSoundVolume, math.huge"), "ok");
    // 0/0 is not a number and compares false with any bound, so it needs a defined result: 0. The
    // two huge values above end at the upper bound, 1.
    ASSERT_EQ(Try("sound.setSystemVolume, 0/0"), "ok");
    EXPECT_EQ(Value("sound.getSystemVolume(), sound.getSoundVolume(), sound.getMusicVolume()"), "0,1,1");
}

TEST_F(SoundTable, PlaySoundMakesATemporarySoundAtPriorityFourOrTheOneGiven)
{
    CSound* effect = Sound("sound.playSound('d5')");
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(mSound.mSoundMan->IsTemporary(effect));
    EXPECT_EQ(effect->GetPriority(), 4);
    // The gain is the sound volume of 0.25, as the system volume and the sound's own volume are
    // both 1.
    EXPECT_FLOAT_EQ(mSound.VoiceOf(effect)->mGain, 0.25f);

    // An explicit nil counts as an argument: it is read as 0 and does not bring back the default
    // priority of 4.
    CSound* music = Sound("sound.playSound('d5', nil)");
    EXPECT_EQ(music->GetPriority(), 0) << "nil reads as 0: music";
    EXPECT_FLOAT_EQ(mSound.VoiceOf(music)->mGain, 0.5f) << "with the music volume";
    EXPECT_EQ(Value("sound.getPlayingMusic()"), std::to_string(music->GetRegistryID()));

    CSound* nine = Sound("sound.playSound('d5', 9)");
    EXPECT_EQ(nine->GetPriority(), 9) << "not clamped by the table";
    // The sound keeps the 9 it was given, while the voice's priority in the pool stops at 4.
    EXPECT_EQ(mSound.VoiceOf(nine)->GetPoolPriority(), 4);
    // 2^32 cut down to 32 bits would be 0, the music priority; the gain below confirms that it is
    // treated as a sound.
    CSound* huge = Sound("sound.playSound('d5', 2^32)");
    EXPECT_NE(huge->GetPriority(), 0) << "a huge priority does not wrap round to music";
    EXPECT_FLOAT_EQ(mSound.VoiceOf(huge)->mGain, 0.25f) << "with the sound volume";

    CSound* tune = Sound("sound.playMusic('d2')");
    EXPECT_EQ(tune->GetPriority(), 0);
    EXPECT_TRUE(mSound.mSoundMan->IsTemporary(tune));

    // No Advance has run in this test, so no temporary sound has been deleted and effect can still
    // be read.
    const std::string id = std::to_string(effect->GetRegistryID());
    EXPECT_EQ(Value("sound.isLoaded(" + id + ")"), "false");
    // The call reports success although nothing is unloaded; a script can tell the difference only
    // through isValid.
    ASSERT_EQ(Try("sound.unload, " + id), "ok");
    EXPECT_EQ(Value("sound.isValid(" + id + ")"), "true") << "unload leaves a playSound sound alone";
}

TEST_F(SoundTable, AFadeOutOfTwoSecondsOnAFiveSecondSoundFadesFromThreeAndStopsAtFive)
{
    // The arguments are the data, the priority, the fade-in and the fade-out, both in seconds. The
    // fade-out is measured back from the end: 5 - 2 = 3 s.
    CSound* sound = Sound("sound.playSound('d5', 4, 0, 2)");
    ASSERT_NE(sound, nullptr);
    // The ID is kept because the pointer must not be used once the sound is deleted; the last
    // check looks it up by ID.
    const int32_t id = sound->GetRegistryID();
    mSound.Advance(2.9);
    // At 2.9 s no fader exists yet; it is made when the progress reaches 3 s.
    EXPECT_EQ(mSound.mSoundMan->GetFader(sound), nullptr);
    mSound.Advance(0.1);
    ASSERT_NE(mSound.mSoundMan->GetFader(sound), nullptr);
    EXPECT_EQ(mSound.mSoundMan->GetFader(sound)->GetType(), CSoundFader::TypeDescend);
    mSound.Advance(1.0);
    // At 4 s, half of the two-second fade is over, so the volume has dropped from 1 to 0.5.
    EXPECT_FLOAT_EQ(sound->GetVolume(), 0.5f);
    mSound.Advance(1.0);
    EXPECT_EQ(mSound.mSoundMan->FindSound(id), nullptr) << "stopped at 5 s, then deleted";
}

TEST_F(SoundTable, AFadeInStartsSilentlyAndRises)
{
    // playMusic takes no priority, so its second argument is already the fade-in.
    CSound* sound = Sound("sound.playMusic('d5', 2)");
    ASSERT_NE(sound, nullptr);
    // The sound counts as playing from the start, although its volume is still 0.
    EXPECT_TRUE(sound->IsPlaying());
    EXPECT_EQ(sound->GetVolume(), 0.0f);
    mSound.Advance(1.0);
    EXPECT_FLOAT_EQ(sound->GetVolume(), 0.5f);
    // The fade and the music volume multiply: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(mSound.VoiceOf(sound)->mGain, 0.25f);
}

TEST_F(SoundTable, PlayStartsFromTheBeginningAndResumeFromTheProgress)
{
    // load gives a sound that stays until it is unloaded, so s and the pointer remain usable
    // through all the stops below.
    ASSERT_TRUE(mWorld.Run("s = sound.load('d10')"));
    CSound* sound = Sound("s");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(Value("sound.isLoaded(s), sound.isPlaying(s), sound.getDuration(s)"), "true,false,10");

    ASSERT_EQ(Try("sound.play, s, nil"), "ok");
    // play clamps its priority to 1..4, so it cannot start a sound as music; playMusicByID does
    // that further down.
    EXPECT_EQ(sound->GetPriority(), 1) << "nil reads as 0, clamped to 1";
    ASSERT_EQ(Try("sound.play, s, 9"), "ok");
    EXPECT_EQ(sound->GetPriority(), 4);
    ASSERT_EQ(Try("sound.play, s"), "ok");
    EXPECT_EQ(sound->GetPriority(), 4);

    mSound.Advance(3.0);
    // The progress counts from the last play, which came before the Advance of 3 s.
    EXPECT_EQ(Value("sound.getProgress(s)"), "3");
    ASSERT_EQ(Try("sound.resume, s, 9"), "ok");
    EXPECT_EQ(sound->GetPriority(), 9) << "resume keeps the priority given";
    EXPECT_EQ(mSound.VoiceOf(sound)->GetPoolPriority(), 4);
    // resume starts at the progress already reached, and the voice has to seek to the same 3 s, or
    // the sound heard and the progress reported would differ.
    EXPECT_EQ(sound->GetStartProgress(), 3.0f);
    EXPECT_EQ(mSound.VoiceOf(sound)->mSeek, 3.0f);
    // A play after the resume goes back to 0, even though the sound was under way.
    ASSERT_EQ(Try("sound.play, s, 2"), "ok");
    EXPECT_EQ(sound->GetStartProgress(), 0.0f);

    ASSERT_EQ(Try("sound.stop, s"), "ok");
    EXPECT_EQ(Value("sound.isPlaying(s)"), "false");
    ASSERT_EQ(Try("sound.playMusicByID, s"), "ok");
    EXPECT_EQ(sound->GetPriority(), 0);
    EXPECT_EQ(Value("sound.getPlayingMusic() == s"), "true");
    // The second argument is a fade in seconds. The sound goes on until the fade is over, so
    // isPlaying is asked only after an Advance of the same length.
    ASSERT_EQ(Try("sound.stop, s, 1"), "ok");
    EXPECT_NE(mSound.mSoundMan->GetFader(sound), nullptr) << "a stop with a fade fades out";
    mSound.Advance(1.0);
    EXPECT_EQ(Value("sound.isPlaying(s)"), "false");
    EXPECT_EQ(Value("sound.isValid(s)"), "true") << "a loaded sound stays";
}

TEST_F(SoundTable, PropertiesAreClamped)
{
    ASSERT_TRUE(mWorld.Run("s = sound.load('d5')"));
    // The volume is clamped to 0..1 and the progress to the sound's length, so 2 becomes 1 and -3
    // becomes 0.
    ASSERT_EQ(Try("sound.setVolume, s, 2"), "ok");
    ASSERT_EQ(Try("sound.setProgress, s, -3"), "ok");
    EXPECT_EQ(Value("sound.getVolume(s), sound.getProgress(s)"), "1,0");
    // 2.5 and 0.5 have exact binary forms, so they come back as the same text.
    ASSERT_EQ(Try("sound.setProgress, s, 2.5"), "ok");
    ASSERT_EQ(Try("sound.setVolume, s, 0.5"), "ok");
    ASSERT_EQ(Try("sound.setLoop, s, true"), "ok");
    EXPECT_EQ(Value("sound.getVolume(s), sound.getProgress(s), sound.getLoop(s)"), "0.5,2.5,true");
    // Lua itself would treat 1 as true, but the table does not: the number switches the loop off
    // that the previous call had switched on.
    ASSERT_EQ(Try("sound.setLoop, s, 1"), "ok");
    EXPECT_EQ(Value("sound.getLoop(s)"), "false") << "only a boolean is a flag";
    ASSERT_EQ(Try("sound.setVolume, s, 2^32"), "ok");
    // Infinity ends at the sound's duration, the upper bound of the progress.
    ASSERT_EQ(Try("sound.setProgress, s, math.huge"), "ok");
    EXPECT_EQ(Value("sound.getVolume(s), sound.getProgress(s) == sound.getDuration(s)"), "1,true");
}

TEST_F(SoundTable, ThePlayingSlotsGiveMinusOneWhenEmpty)
{
    // 7 and -1 are no slots, yet they answer -1 like an empty one instead of failing. Note that
    // this is -1, not the 4294967295 used above for an ID without a sound.
    EXPECT_EQ(Value("sound.getPlayingMusic(), sound.getPlayingSound(0), sound.getPlayingSound(7), "
                    "sound.getPlayingSound(-1)"),
              "-1,-1,-1,-1");
    ASSERT_TRUE(mWorld.Run("e = sound.playSound('d5', 3)"));
    EXPECT_EQ(Value("sound.getPlayingSound(3) == e, sound.getPlayingSound(4)"), "true,-1");
    ASSERT_EQ(Try("sound.stopAll"), "ok");
    // e can still be asked after the stop because a temporary sound is deleted only by the
    // manager's next update, and none has run.
    EXPECT_EQ(Value("sound.getPlayingSound(3), sound.isPlaying(e)"), "-1,false");
}

// The slot of a priority holds the sound last started there while it plays; a sound of that priority that
// stops or goes (unloaded) empties it only when it is the one the slot holds.
TEST_F(SoundTable, TheSlotOfAPriorityIsEmptiedOnlyByTheSoundItHolds)
{
    // play raises a priority of 0 to 1, and music has its own getter, so these script helpers
    // choose the function by priority and let the loop below treat all five slots alike.
    ASSERT_TRUE(
        mWorld.Run("function Start(s, p) if p == 0 then sound.playMusicByID(s) else sound.play(s, p) end end "
                   "function Current(p) if p == 0 then return sound.getPlayingMusic() end "
                   "return sound.getPlayingSound(p) end"));
    for (int priority = 0; priority < 5; ++priority)
    {
        SCOPED_TRACE(priority);
        // a starts first and b second in the same slot, so b holds it while a has lost it. c is
        // loaded but not started. The globals are set anew on each pass.
        ASSERT_TRUE(mWorld.Run(
            "p = " + std::to_string(priority) +
            " a = sound.load('d5') b = sound.load('d5') c = sound.load('d5') Start(a, p) Start(b, p)"));
        EXPECT_EQ(Value("Current(p) == b"), "true");
        ASSERT_EQ(Try("sound.unload, c"), "ok");
        EXPECT_EQ(Value("Current(p) == b"), "true") << "a sound that does not play changes nothing";
        ASSERT_EQ(Try("sound.stop, a"), "ok");
        EXPECT_EQ(Value("Current(p) == b"), "true") << "a stop empties only its own slot";
        // a was stopped above, so both are started again in the same order. This time a is
        // unloaded, not stopped, while b holds the slot.
        ASSERT_TRUE(mWorld.Run("Start(a, p) Start(b, p)"));
        ASSERT_EQ(Try("sound.unload, a"), "ok");
        EXPECT_EQ(Value("Current(p) == b, sound.isPlaying(b)"), "true,true")
            << "an unload empties only its own slot";
        // Unloading the holder empties the slot. With a and c already gone, the pass leaves none
        // of its sounds behind.
        ASSERT_EQ(Try("sound.unload, b"), "ok");
        EXPECT_EQ(Value("Current(p)"), "-1");
    }
}

TEST_F(SoundTable, AStoppedTemporarySoundKeepsItsIDUntilTheSoundManagersNextUpdate)
{
    ASSERT_TRUE(mWorld.Run("t = sound.playSound('d5')"));
    ASSERT_EQ(Try("sound.stop, t"), "ok");
    EXPECT_EQ(Value("sound.isValid(t), sound.isPlaying(t)"), "true,false");
    // An Advance of 0 s runs the update without moving time, and that update deletes the stopped
    // sound. From then on its ID fails like one that never existed.
    mSound.Advance(0.0);
    EXPECT_EQ(Value("sound.isValid(t)"), "false");
    EXPECT_EQ(Try("sound.stop, t"), "sound.stop failed: Sound not found");
}

TEST_F(SoundTable, LoadedSoundsStayUntilUnloaded)
{
    ASSERT_TRUE(mWorld.Run("a = sound.load('d5') b = sound.load('d2') c = sound.load('d1')"));
    EXPECT_EQ(Value("sound.isLoaded(a), sound.isPlaying(a)"), "true,false");
    // A second argument is accepted by the count check but has no effect, whatever its type.
    ASSERT_EQ(Try("sound.unload, a, 'the second argument is not read'"), "ok");
    EXPECT_EQ(Value("sound.isValid(a), sound.isValid(b)"), "false,true");
    // b is playing and c is not when unloadAll runs, so both cases are covered.
    ASSERT_EQ(Try("sound.play, b"), "ok");
    ASSERT_EQ(Try("sound.unloadAll"), "ok");
    EXPECT_EQ(Value("sound.isValid(b), sound.isValid(c)"), "false,false");
    // The voice b was using has to return to the pool; otherwise each sound unloaded while playing
    // would keep one busy.
    EXPECT_EQ(mSound.mDevice->GetPool()->GetBusyCount(), 0u);
}

TEST_F(SoundTable, TheSoundOfAGUISoundObjectIsFoundInTheGUIRegistryOnly)
{
    mWorld.WriteGUI("Bell", "<GUI><DESKTOP name=\"Bell\"><SOUNDOBJECT name=\"ring\"><SOUND data=\"d10\"/>"
                            "</SOUNDOBJECT></DESKTOP></GUI>");
    ASSERT_EQ(Try("guiPack.load, 'Bell'"), "ok");
    // The object is reached in two steps, the pack's ID by its name and then the object by its
    // path within the pack.
    ASSERT_TRUE(mWorld.Run("ring = guiPack.getObjectIDByPath(guiPack.getIDByName('Bell'), 'ring')"));
    // The duration of 10 shows that the sound found is the one made from d10 in the markup.
    EXPECT_EQ(Value("sound.getDuration(sound.getIDFromGUI(ring))"), "10");
    EXPECT_EQ(Try("sound.getIDFromLocation, ring"), "sound.getIDFromLocation failed: Sound object not found");
}

TEST_F(SoundTable, TheSoundOfALocationsSoundObjectIsFoundAndPlayed)
{
    ASSERT_TRUE(mWorld.Run("c = sound.getIDFromLocation(clock)"));
    auto* object = dynamic_cast<CSoundObject*>(mWorld.Find("Room/L/clock"));
    ASSERT_NE(object, nullptr);
    // The table must give the ID of the object's own sound and not of a copy made for the script.
    EXPECT_EQ(Number("c"), object->GetSound()->GetRegistryID());
    EXPECT_EQ(Value("sound.getDuration(c), sound.getLoop(c), sound.isPlaying(c)"), "10,true,false");
    ASSERT_EQ(Try("sound.play, c"), "ok");
    EXPECT_NE(object->GetSound()->GetVoice(), nullptr);
    // 12 s is more than the 10 s of the data, so a sound without the loop would have ended by now.
    mSound.Advance(12.0);
    EXPECT_EQ(Value("sound.isPlaying(c)"), "true") << "it loops";
    // The sound comes from the scene object and not from sound.load, so it does not count as
    // loaded, and unload reports success but leaves it in place.
    EXPECT_EQ(Value("sound.isLoaded(c)"), "false");
    ASSERT_EQ(Try("sound.unload, c"), "ok");
    EXPECT_EQ(Value("sound.isValid(c)"), "true") << "only loaded sounds unload";
}
} // namespace
