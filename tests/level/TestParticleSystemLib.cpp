// The "particleSystem" table and the particle-system helpers behind it, on a location of the level (the
// particle system plays no effect here: its settings are its own).
#include "scene/ParticleSystem.h"
#include "scriptlib/ScriptTables.h"
#include "tests/level/ScriptTableTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The particle system hangs below one sprite while the other sprite stands beside that one. This
// gives the tests an ancestor, an object that is no ancestor, and two objects that are not
// particle systems.
const char* const kObjects = "<SPRITE name='holder'><PARTICLE_SYSTEM name='ps'/></SPRITE>"
                             "<SPRITE name='other'/>";

// Gives each test a room with one particle system, reachable from Lua as ps and from C++ as
// mSystem. A test can then set a value through the script table and confirm it on the object
// itself.
class ParticleSystemTable : public CScriptTableTest
{
protected:
    // The assertions here are fatal, and GoogleTest does not run the test body after a fatal
    // failure in SetUp, so tests may use mSystem without checking it for null.
    void SetUp() override
    {
        OpenRoom(kObjects, {"holder", "other"});
        // The Lua snippets use holder, other and ps as globals. The particle system is nested one
        // level deeper than the two sprites, so its global is assigned here from its full path.
        ASSERT_TRUE(mWorld.Run("ps = " + std::to_string(mWorld.Id("Room/L/holder/ps"))));
        mSystem = dynamic_cast<CParticleSystem*>(mWorld.Find("Room/L/holder/ps"));
        ASSERT_NE(mSystem, nullptr);
    }

    // Points at an object of the room and does not own it.
    CParticleSystem* mSystem = nullptr;
};

// Compared element by element with the library's own table, so a new entry has to be added here at
// the same position. The expected argument counts are derived from these names too, which makes
// their prefixes matter.
const char* const kEntryNames[] = {"start",
                                   "stop",
                                   "isPlaying",
                                   "getInterrupt",
                                   "setInterrupt",
                                   "getUseRandomDelay",
                                   "setUseRandomDelay",
                                   "getRandomDelayMin",
                                   "setRandomDelayMin",
                                   "getRandomDelayMax",
                                   "setRandomDelayMax",
                                   "getSpacePath",
                                   "setSpacePath",
                                   "setSpace",
                                   "getParticleSystem",
                                   "setParticleSystem",
                                   "getEmitter",
                                   "setEmitter",
                                   "getEmitterScale",
                                   "setEmitterScale",
                                   "getMoveParticlesTogether",
                                   "setMoveParticlesTogether",
                                   "getRotateParticlesTogether",
                                   "setRotateParticlesTogether",
                                   "getProgress",
                                   "setProgress",
                                   "getInterval1",
                                   "setInterval1",
                                   "getInterval2",
                                   "setInterval2",
                                   "getRandom",
                                   "setRandom",
                                   "getLoopMode",
                                   "setLoopMode",
                                   "getColorMode",
                                   "setColorMode",
                                   "getTint",
                                   "setTint",
                                   "getTintStrength",
                                   "setTintStrength"};
} // namespace

// Checks the order of the names first, then the number of arguments each entry takes, and finally
// the message for one argument too many.
TEST_F(ParticleSystemTable, EntriesInTableOrderWithTheirCounts)
{
    std::vector<std::pair<std::string, int>> entries;
    for (const char* name : kEntryNames)
    {
        const std::string entry = name;
        // True only when the name begins with "set", because rfind with position 0 cannot match
        // further on. "start" and "stop" are therefore not setters.
        const bool setter = entry.rfind("set", 0) == 0;
        // The ID always counts as one argument. A getter such as getTint expects 1, a setter such
        // as setEmitter expects 2 for ID and value, and setTint expects 4 for ID and three
        // channels. A new setter with several values needs its own exception here.
        entries.emplace_back(entry, entry == "setTint" ? 4 : setter ? 2 : 1);
    }
    std::vector<std::string> names(std::begin(kEntryNames), std::end(kEntryNames));
    EXPECT_EQ(names, EntryNames(CParticleSystemLib::kEntries));
    ExpectCounts("particleSystem", entries, "ps");
    EXPECT_EQ("particleSystem.getEmitterScale: Invalid number of arguments",
              Try("particleSystem.getEmitterScale, ps, 1"));
}

// Each row calls a setter and then reads the value back through the matching getter, which shows
// both the storing and the conversion of unsuitable arguments.
TEST_F(ParticleSystemTable, SettersFollowTheirReaders)
{
    // Tint channels are clamped and cut to whole numbers: 300 gives 255, -1 gives 0, 2.7 gives 2,
    // and the text 'x' gives 0. Flags become true only for a real true, so 1 and 'yes' read back
    // as false. The loop mode 2.9 is cut to 2, while the colour mode keeps -1 without clamping.
    const struct
    {
        const char* mSet;
        const char* mGet;
        const char* mValue;
    } cases[] = {
        {"particleSystem.setTint, ps, 300, 128, -1", "particleSystem.getTint(ps)", "255,128,0"},
        {"particleSystem.setTint, ps, 'x', 2.7, 3", "particleSystem.getTint(ps)", "0,2,3"},
        {"particleSystem.setRandom, ps, 1", "particleSystem.getRandom(ps)", "false"},
        {"particleSystem.setRandom, ps, true", "particleSystem.getRandom(ps)", "true"},
        {"particleSystem.setUseRandomDelay, ps, true", "particleSystem.getUseRandomDelay(ps)", "true"},
        {"particleSystem.setUseRandomDelay, ps, 'yes'", "particleSystem.getUseRandomDelay(ps)", "false"},
        {"particleSystem.setMoveParticlesTogether, ps, true", "particleSystem.getMoveParticlesTogether(ps)",
         "true"},
        {"particleSystem.setRotateParticlesTogether, ps, nil",
         "particleSystem.getRotateParticlesTogether(ps)", "false"},
        {"particleSystem.setEmitter, ps, 12", "particleSystem.getEmitter(ps)", "12"},
        {"particleSystem.setEmitter, ps, nil", "particleSystem.getEmitter(ps)", ""},
        {"particleSystem.setParticleSystem, ps, 'none'", "particleSystem.getParticleSystem(ps)", "none"},
        {"particleSystem.setEmitterScale, ps, 2.5", "particleSystem.getEmitterScale(ps)", "2.5"},
        {"particleSystem.setProgress, ps, 'a'", "particleSystem.getProgress(ps)", "0"},
        {"particleSystem.setInterval1, ps, 0.25", "particleSystem.getInterval1(ps)", "0.25"},
        {"particleSystem.setInterval2, ps, 4", "particleSystem.getInterval2(ps)", "4"},
        {"particleSystem.setRandomDelayMax, ps, 3", "particleSystem.getRandomDelayMax(ps)", "3"},
        {"particleSystem.setRandomDelayMin, ps, 1.5", "particleSystem.getRandomDelayMin(ps)", "1.5"},
        {"particleSystem.setLoopMode, ps, 2.9", "particleSystem.getLoopMode(ps)", "2"},
        {"particleSystem.setColorMode, ps, -1", "particleSystem.getColorMode(ps)", "-1"},
        {"particleSystem.setTintStrength, ps, 0.5", "particleSystem.getTintStrength(ps)", "0.5"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mSet);
        // Fatal, because reading the value back would mean nothing if the setter itself had
        // failed.
        ASSERT_EQ("ok", Try(c.mSet));
        EXPECT_EQ(c.mValue, Value(c.mGet));
    }
    // All rows work on the same particle system, so this sees the tint of the last setTint row. A
    // tint row added after it would change the expected colour.
    EXPECT_EQ(mSystem->GetTint(), CRGBA(0, 2, 3, 255)) << "alpha 255";
}

TEST_F(ParticleSystemTable, PlayingInterruptAndSpace)
{
    EXPECT_EQ("false", Value("particleSystem.isPlaying(ps)"));
    ASSERT_EQ("ok", Try("particleSystem.start, ps"));
    EXPECT_EQ("true", Value("particleSystem.isPlaying(ps)"));
    ASSERT_EQ("ok", Try("particleSystem.stop, ps"));
    EXPECT_EQ("false", Value("particleSystem.isPlaying(ps)"));
    EXPECT_EQ("false", Value("particleSystem.getInterrupt(ps)")) << "no emitter";
    // Without an emitter the call is still accepted and raises no error; only that is checked, not
    // a value read back.
    ASSERT_EQ("ok", Try("particleSystem.setInterrupt, ps, true"));

    ASSERT_EQ("ok", Try("particleSystem.setSpace, ps, holder"));
    EXPECT_EQ("Room/L/holder", Value("particleSystem.getSpacePath(ps)"));
    // The space is set by object ID but reported as a path, so the object behind it is compared as
    // well.
    EXPECT_EQ(mSystem->GetSpaceObject(), mWorld.Find("Room/L/holder"));
    ASSERT_EQ("ok", Try("particleSystem.setSpace, ps, other"));
    EXPECT_EQ("", Value("particleSystem.getSpacePath(ps)")) << "not an ancestor";
    // Sets a valid space again first. The sibling has just cleared it, and without this step the
    // unknown ID below would have nothing left to clear.
    ASSERT_EQ("ok", Try("particleSystem.setSpace, ps, holder"));
    ASSERT_EQ("ok", Try("particleSystem.setSpace, ps, 'x'"));
    EXPECT_EQ("", Value("particleSystem.getSpacePath(ps)")) << "an unknown ID clears the space";
    EXPECT_EQ(mSystem->GetSpaceObject(), nullptr);
    // This setter takes a path instead of an ID. The layer is an ancestor two levels up, so the
    // space need not be the direct parent.
    ASSERT_EQ("ok", Try("particleSystem.setSpacePath, ps, 'Room/L'"));
    EXPECT_EQ("Room/L", Value("particleSystem.getSpacePath(ps)"));
}

// An ID that finds no object and the ID of an object of another type lead to the same message,
// which carries the name of the called entry. Getters, setters and plain actions are each tried.
TEST_F(ParticleSystemTable, OnlyParticleSystemsAreFound)
{
    EXPECT_EQ("particleSystem.start failed: Particle system not found", Try("particleSystem.start, 5000"));
    EXPECT_EQ("particleSystem.getTint failed: Particle system not found",
              Try("particleSystem.getTint, holder"));
    EXPECT_EQ("particleSystem.setEmitterScale failed: Particle system not found",
              Try("particleSystem.setEmitterScale, other, 2"));
    // The sprite would do as a space for ps, but here it also stands in the first place, and that
    // argument is the one that must be a particle system.
    EXPECT_EQ("particleSystem.setSpace failed: Particle system not found",
              Try("particleSystem.setSpace, holder, holder"));
}
