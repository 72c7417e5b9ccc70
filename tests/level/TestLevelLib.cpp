// The transition entries of the "level" table, over a location of the level.
#include "scene/ObjectTransitionAlpha.h"
#include "scriptlib/ScriptTables.h"
#include "tests/level/ScriptTableTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const char* const kObjects = "<SPRITE name='a' position='10;10' size='10;10'/>"
                             "<SPRITE name='b' position='50;10' size='10;10' visible='0'/>";

class LevelTable : public CScriptTableTest
{
protected:
    void SetUp() override { OpenRoom(kObjects, {"a", "b"}); }
    CObjectTransition* Transition() { return mWorld.mLevelMan->GetTransition(); }
    CGameObject* A() { return mWorld.Find("Room/L/a"); }
    CGameObject* B() { return mWorld.Find("Room/L/b"); }
};
} // namespace

TEST_F(LevelTable, TransitionEntriesAndTheirCounts)
{
    const std::vector<std::string> names = {"alphaObjectTransition", "moveObjectTransition"};
    EXPECT_EQ(names, EntryNames(CLevelLib::kEntries));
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
        if (call.mCountError)
            EXPECT_EQ("Invalid number of arguments", Try(call.mCall)) << call.mCall;
        else
            EXPECT_EQ("ok", Try(call.mCall)) << call.mCall;
    }
}

TEST_F(LevelTable, UnknownObjectsFail)
{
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
    EXPECT_EQ(Transition(), nullptr);
}

TEST_F(LevelTable, ACrossFadeReplacedByAReversedOneBeforeItEnds)
{
    ASSERT_EQ("ok", Try("level.alphaObjectTransition, a, b, 2"));
    ASSERT_NE(Transition(), nullptr);
    EXPECT_EQ(Transition()->GetKind(), ObjectTransitionKindAlpha);
    EXPECT_EQ(Transition()->GetDuration(), 2.0f);
    EXPECT_TRUE(A()->IsVisible() && B()->IsVisible()) << "both drawn while it runs";
    mWorld.Advance(1.0);
    EXPECT_EQ(static_cast<CObjectTransitionAlpha*>(Transition())->GetAlpha(), 128);

    ASSERT_EQ("ok", Try("level.alphaObjectTransition, a, b, 2, true"));
    EXPECT_TRUE(Transition()->GetAnimator()->IsBackward());
    EXPECT_EQ(Transition()->GetProgress(), 2.0f);
    EXPECT_EQ(static_cast<CObjectTransitionAlpha*>(Transition())->GetAlpha(), 0);
    mWorld.Advance(2.5);
    EXPECT_EQ(Transition(), nullptr);
    EXPECT_TRUE(A()->IsVisible()) << "backward shows the first object";
    EXPECT_FALSE(B()->IsVisible());

    // Only a boolean in the fourth place reverses it.
    ASSERT_EQ("ok", Try("level.alphaObjectTransition, a, b, 2, 'yes'"));
    EXPECT_FALSE(Transition()->GetAnimator()->IsBackward());
}

TEST_F(LevelTable, TheFirstTransitionEndsWhenTheSecondStarts)
{
    ASSERT_EQ("ok", Try("level.moveObjectTransition, a, b, 2, 0, 0, 100, 0, 0, 50, 0, -50"));
    EXPECT_EQ(Transition()->GetKind(), ObjectTransitionKindMove);
    mWorld.Advance(0.5);
    EXPECT_EQ(A()->GetPosition(), CVector2(25, 0));
    EXPECT_EQ(B()->GetPosition(), CVector2(0, 25));

    // The move is stopped at its end (both objects at the ends of their paths), then the cross-fade plays.
    ASSERT_EQ("ok", Try("level.alphaObjectTransition, b, a, 1"));
    EXPECT_EQ(Transition()->GetKind(), ObjectTransitionKindAlpha);
    EXPECT_EQ(A()->GetPosition(), CVector2(100, 0));
    EXPECT_EQ(B()->GetPosition(), CVector2(0, -50));
    EXPECT_TRUE(A()->IsVisible() && B()->IsVisible());
    mWorld.Advance(1.1);
    EXPECT_EQ(Transition(), nullptr);
    EXPECT_FALSE(B()->IsVisible()) << "forward hides the first object (here b)";
    EXPECT_TRUE(A()->IsVisible());
}
