// The "level" table: levels loaded from their files, their names and loader screens (over a running game),
// and the transition entries (over a location of the level).
#include "app/GUIMan.h"
#include "app/GUIPack.h"
#include "app/LoaderScreen.h"
#include "app/LocationPack.h"
#include "app/SaveMan.h"
#include "core/MemoryStream.h"
#include "scene/ObjectTransitionAlpha.h"
#include "scriptlib/ScriptTables.h"
#include "tests/level/LevelFixture.h"
#include "tests/level/ScriptTableTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The count error of the entry a call text "table.entry, arguments" calls.
std::string CountError(const std::string& iCall)
{
    // Cuts the text at its first comma, so "level.load, 'Missing', 'A', 1" gives "level.load:
    // Invalid number of arguments". A text without a comma, such as "level.unload", makes find
    // return npos, and substr then keeps the whole text.
    return iCall.substr(0, iCall.find(',')) + ": Invalid number of arguments";
}

// b starts hidden, so a test that finds both objects visible during a transition knows that the
// transition showed b.
const char* const kObjects = "<SPRITE name='a' position='10;10' size='10;10'/>"
                             "<SPRITE name='b' position='50;10' size='10;10' visible='0'/>";

// Opens a room with the two sprites before each test. The call texts name the objects as bare a
// and b, while A() and B() look the same two up by path to check what the call did to them.
class LevelTable : public CScriptTableTest
{
protected:
    void SetUp() override { OpenRoom(kObjects, {"a", "b"}); }
    // Asks the level manager again each time, because a second call replaces the transition and an
    // ended one leaves null; a pointer kept across calls or frames would go stale.
    CObjectTransition* Transition() { return mWorld.mLevelMan->GetTransition(); }
    CGameObject* A() { return mWorld.Find("Room/L/a"); }
    CGameObject* B() { return mWorld.Find("Room/L/b"); }
};
} // namespace

TEST_F(LevelTable, TransitionEntriesAndTheirCounts)
{
    // The vectors are compared element by element, so the order of the entries counts as well as
    // their names.
    const std::vector<std::string> names = {"load",
                                            "unload",
                                            "getCurrentName",
                                            "setCurrentName",
                                            "getLoaderScreen",
                                            "setLoaderScreen",
                                            "alphaObjectTransition",
                                            "moveObjectTransition"};
    EXPECT_EQ(names, EntryNames(CLevelLib::kEntries));
    // The cross-fade takes 3 arguments and an optional fourth, the move 11 and an optional
    // twelfth. The cases sit on both sides of these limits: 2 and 5 are refused for the first, 10
    // and 13 for the second.
    const struct
    {
        const char* mCall;
        bool mCountError;
    } calls[] = {
        {"level.alphaObjectTransition, a, b", true},
        {"level.alphaObjectTransition, a, b, 0", false},
        {"level.alphaObjectTransition, a, b, 0, false", false},
        {"level.alphaObjectTransition, a, b, 0, false, 0", true},
        {"level.moveObjectTransition, a, b, 0, 0, 0, 0, 0, 0, 0, 0", true},
        {"level.moveObjectTransition, a, b, 0, 0, 0, 0, 0, 0, 0, 0, 0", false},
        {"level.moveObjectTransition, a, b, 0, 0, 0, 0, 0, 0, 0, 0, 0, true", false},
        {"level.moveObjectTransition, a, b, 0, 0, 0, 0, 0, 0, 0, 0, 0, true, 0", true},
    };
    for (const auto& call : calls)
    {
        // A wrong count must give exactly the count message. A right count must run without an
        // error, even with a duration of 0.
        if (call.mCountError)
            EXPECT_EQ(CountError(call.mCall), Try(call.mCall)) << call.mCall;
        else
            EXPECT_EQ("ok", Try(call.mCall)) << call.mCall;
    }
}

TEST_F(LevelTable, UnknownObjectsFail)
{
    // The counts are right in these calls, so the object lookup is what fails: an unknown id as
    // second object, a string in place of the first id, and an unknown id as first object of a
    // move. The messages start with their own prefixes, not with "level".
    const struct
    {
        const char* mCall;
        const char* mError;
    } calls[] = {
        {"level.alphaObjectTransition, a, 9999, 1",
         "alphaTransition.alphaObjectTransition failed: Object(s) not found"},
        {"level.alphaObjectTransition, 'x', b, 1",
         "alphaTransition.alphaObjectTransition failed: Object(s) not found"},
        {"level.moveObjectTransition, 9999, b, 1, 0, 0, 0, 0, 0, 0, 0, 0",
         "moveTransition.moveObjectTransition failed: Object(s) not found"},
    };
    for (const auto& call : calls)
        EXPECT_EQ(call.mError, Try(call.mCall));
    // A refused call must leave no transition behind, not even one that has only one of its
    // objects.
    EXPECT_EQ(Transition(), nullptr);
}

TEST_F(LevelTable, ACrossFadeReplacedByAReversedOneBeforeItEnds)
{
    // Forward from a to b over 2 seconds; without a fourth argument the run is not reversed.
    ASSERT_EQ("ok", Try("level.alphaObjectTransition, a, b, 2"));
    ASSERT_NE(Transition(), nullptr);
    EXPECT_EQ(Transition()->GetKind(), ObjectTransitionKindAlpha);
    EXPECT_EQ(Transition()->GetDuration(), 2.0f);
    EXPECT_TRUE(A()->IsVisible() && B()->IsVisible()) << "both drawn while it runs";
    mWorld.Advance(1.0);
    // The alpha falls as the progress grows: it is 128 after 1 of the 2 seconds and 0 at progress
    // 2.
    EXPECT_EQ(static_cast<CObjectTransitionAlpha*>(Transition())->GetAlpha(), 128);

    // Starts while the first fade is only half done. The new one does not go on from progress 1
    // but begins at its own start.
    ASSERT_EQ("ok", Try("level.alphaObjectTransition, a, b, 2, true"));
    EXPECT_TRUE(Transition()->GetAnimator()->IsBackward());
    // A backward run begins at the full duration and counts down, so before any time has passed
    // the progress is 2 and the alpha 0.
    EXPECT_EQ(Transition()->GetProgress(), 2.0f);
    EXPECT_EQ(static_cast<CObjectTransitionAlpha*>(Transition())->GetAlpha(), 0);
    // Half a second more than the duration, so the fade is over and its transition gone.
    mWorld.Advance(2.5);
    EXPECT_EQ(Transition(), nullptr);
    EXPECT_TRUE(A()->IsVisible()) << "backward shows the first object";
    EXPECT_FALSE(B()->IsVisible());

    // Only a boolean in the fourth place reverses it.
    ASSERT_EQ("ok", Try("level.alphaObjectTransition, a, b, 2, 'yes'"));
    // In Lua the string 'yes' counts as true in a condition, yet the run goes forward.
    EXPECT_FALSE(Transition()->GetAnimator()->IsBackward());
}

TEST_F(LevelTable, TheFirstTransitionEndsWhenTheSecondStarts)
{
    // After the duration of 2 come the start and end points: a goes from (0, 0) to (100, 0), b
    // from (0, 50) to (0, -50).
    ASSERT_EQ("ok", Try("level.moveObjectTransition, a, b, 2, 0, 0, 100, 0, 0, 50, 0, -50"));
    EXPECT_EQ(Transition()->GetKind(), ObjectTransitionKindMove);
    mWorld.Advance(0.5);
    // 0.5 of 2 seconds is a quarter of the way: a has gone 25 of its 100 units, and b has come
    // down 25 of its 100, from 50 to 25.
    EXPECT_EQ(A()->GetPosition(), CVector2(25, 0));
    EXPECT_EQ(B()->GetPosition(), CVector2(0, 25));

    // The move is stopped at its end (both objects at the ends of their paths), then the cross-fade plays.
    ASSERT_EQ("ok", Try("level.alphaObjectTransition, b, a, 1"));
    // The objects are passed in the other order here, so b is now the first one and a the second.
    EXPECT_EQ(Transition()->GetKind(), ObjectTransitionKindAlpha);
    EXPECT_EQ(A()->GetPosition(), CVector2(100, 0));
    EXPECT_EQ(B()->GetPosition(), CVector2(0, -50));
    EXPECT_TRUE(A()->IsVisible() && B()->IsVisible());
    mWorld.Advance(1.1);
    EXPECT_EQ(Transition(), nullptr);
    EXPECT_FALSE(B()->IsVisible()) << "forward hides the first object (here b)";
    EXPECT_TRUE(A()->IsVisible());
}

namespace
{
// Works on level files written to the test world rather than on a single open room, so that
// level.load has something to find.
class LevelFilesTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteLevelFixture(mWorld);
        mWorld.Start();
        // Empties the messages gathered during the start, so that a test's closing check for no
        // messages sees only its own.
        mWorld.TakeMessages();
    }
    std::string Value(const std::string& iExpression) { return mWorld.Value(iExpression); }
    std::string Try(const std::string& iCall) { return mWorld.Try(iCall); }
    std::string Current() const
    {
        CLocationPack* pack = SLevelMan()->GetCurrentLocation();
        return pack ? pack->GetName() : "<none>";
    }

    CGameWorld mWorld;
};
} // namespace

TEST_F(LevelFilesTable, CountsOfTheLevelEntries)
{
    const struct
    {
        const char* mCall;
        bool mCountError;
    } calls[] = {
        {"level.load", true},
        {"level.load, 'Missing', 'A', 1", true},
        {"level.unload, 1", true},
        {"level.getCurrentName, 1", true},
        {"level.setCurrentName", true},
        {"level.setCurrentName, 'a', 'b'", true},
        {"level.getLoaderScreen, 1", true},
        {"level.setLoaderScreen", true},
        {"level.setLoaderScreen, 'a', 'b'", true},
        {"level.load, 'Missing'", false},
        {"level.load, 'Missing', 'A'", false},
        {"level.unload", false},
        {"level.getCurrentName", false},
        {"level.setLoaderScreen, 'x'", false},
    };
    // Here "ok" only says that the call raised no script error: loading 'Missing' with a right
    // count passes although no such level exists.
    for (const auto& call : calls)
        EXPECT_EQ(call.mCountError ? CountError(call.mCall) : "ok", Try(call.mCall)) << call.mCall;
}

TEST_F(LevelFilesTable, LoadStartsTheLevelAndAStartLocationGivenWins)
{
    // Before the first load both values are empty, which leaves only the comma that joins them.
    EXPECT_EQ(Value("level.getCurrentName(), level.getLoaderScreen()"), ",");
    ASSERT_EQ(Try("level.load, 'Main'"), "ok");
    EXPECT_EQ(mWorld.Global("trace"), kLevelStartTrace);
    EXPECT_EQ(Value("level.getCurrentName(), level.getLoaderScreen()"), "Main,loading");
    // No start location was passed, so B is current; passing 'C' below overrides it, and
    // GetStartLocation then reports C too.
    EXPECT_EQ(Current(), "B");
    ASSERT_EQ(Try("level.load, 'Main', 'C'"), "ok");
    EXPECT_EQ(Current(), "C");
    EXPECT_EQ(SLevelMan()->GetStartLocation(), "C");
    // An unknown start location does not make the call fail; the level ends up without a current
    // location.
    ASSERT_EQ(Try("level.load, 'Main', 'Nowhere'"), "ok");
    EXPECT_EQ(Current(), "<none>");

    // A level that does not load leaves no trace, whatever its name.
    ASSERT_EQ(Try("level.load, 'Main', 'A'"), "ok");
    // Gives the names with ".." a real level file to find, so that they are not refused merely
    // because no file is there.
    mWorld.WriteAsset("x/level.xml", "<LEVEL name=\"Escaped\"/>");
    for (const char* name : {"'Missing'", "'../x'", "''", "'Main/../../x'", "{}"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(Try(std::string("level.load, ") + name), "ok");
        EXPECT_EQ(Value("level.getCurrentName()"), "Main");
        EXPECT_EQ(Current(), "A");
    }
    EXPECT_TRUE(mWorld.TakeMessages().empty());
}

TEST_F(LevelFilesTable, UnloadClosesTheLevelsGUIPacksOnly)
{
    // Opened before the level is loaded, so this pack does not belong to the level and must
    // outlive it.
    ASSERT_TRUE(SGUIMan()->OpenGUI("Loading"));
    ASSERT_EQ(Try("level.load, 'Main'"), "ok");
    // The one opened above and two that came with the level.
    ASSERT_EQ(SGUIMan()->GetPacks().size(), 3u);
    ASSERT_EQ(Try("level.unload"), "ok");
    // With no current location the ID reads 4294967295, which is -1 as an unsigned 32-bit number,
    // while a failed lookup by name gives plain -1.
    EXPECT_EQ(Value("level.getCurrentName(), location.getCurrentID()"), ",4294967295");
    EXPECT_EQ(Value("location.getIDByName('A')"), "-1");
    EXPECT_TRUE(SLevelMan()->GetLevelGUIPacks().empty());
    ASSERT_EQ(SGUIMan()->GetPacks().size(), 1u);
    EXPECT_EQ(SGUIMan()->GetPacks().front()->GetName(), "Loading");
    // Scripts already see no location after the unload; the level manager's own pointer is checked
    // only after a frame has passed.
    mWorld.Frame();
    EXPECT_EQ(SLevelMan()->GetCurrentLocation(), nullptr);
    EXPECT_TRUE(mWorld.TakeMessages().empty());
}

TEST_F(LevelFilesTable, TheNameAndTheLoaderScreenAreTheScriptsToChange)
{
    ASSERT_EQ(Try("level.load, 'Main'"), "ok");
    ASSERT_EQ(Try("level.setCurrentName, 'Renamed'"), "ok");
    EXPECT_EQ(Value("level.getCurrentName()"), "Renamed");
    // A number is taken as its text, so 12 becomes the name "12".
    ASSERT_EQ(Try("level.setCurrentName, 12"), "ok");
    EXPECT_EQ(Value("level.getCurrentName()"), "12");
    ASSERT_EQ(Try("level.setCurrentName, 'Renamed'"), "ok");

    // The next saved game records the new name, and brings it back.
    ASSERT_TRUE(mWorld.Run("game.saveState('named')"));
    // The frame runs before the name changes again, so a save carried out during the frame still
    // records 'Renamed' and not 'Later'.
    mWorld.Frame();
    ASSERT_EQ(Try("level.setCurrentName, 'Later'"), "ok");
    ASSERT_TRUE(mWorld.Run("game.loadState('named')"));
    mWorld.Frame();
    EXPECT_EQ(Value("level.getCurrentName()"), "Renamed");

    // Every round first sets 'plain', so the empty result must come from the name under test.
    // 'Loading' differs from the level's own 'loading' only in its capital letter and still finds
    // no screen.
    for (const char* name : {"'unknown'", "''", "'Loading'", "nil"})
    {
        SCOPED_TRACE(name);
        ASSERT_EQ(Try("level.setLoaderScreen, 'plain'"), "ok");
        EXPECT_EQ(Value("level.getLoaderScreen()"), "plain");
        ASSERT_EQ(Try(std::string("level.setLoaderScreen, ") + name), "ok");
        EXPECT_EQ(Value("level.getLoaderScreen()"), "");
        EXPECT_EQ(SLevelMan()->GetLoaderScreen(), nullptr);
    }
    EXPECT_TRUE(mWorld.TakeMessages().empty());
}
