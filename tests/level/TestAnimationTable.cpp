// The "animation" table on the named animations of a location object, on the game clock.
#include "scene/GameObject.h"
#include "scene/anim/BezierPathAnimation.h"
#include "scriptlib/ScriptTables.h"
#include "tests/level/ScriptTableTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Runs Lua against one object with two named animations and compares what the script reads with
// the object's state in C++. Turn lasts two seconds and its angle equals its time, so progress and
// angle can be checked against one number; walk moves 10 units in one second. SetUp loads the
// object and stores the animation IDs in Lua globals, which later script runs use. Between calls
// the tests move the clock with Advance, so the order of steps inside a test matters, while each
// test has a world of its own.
const char* const kMover =
    "<OBJECT name='mover' size='10;10'><ANIMATIONS>"
    "<FLOAT_PROPERTY name='turn' property='angle' duration='2' on_start='starts = (starts or 0) + 1'>"
    "<KEYS><KEY time='0' value='0'/><KEY time='2' value='2'/></KEYS></FLOAT_PROPERTY>"
    "<BEZIER_PATH name='walk' duration='1'><INTERNAL><BEZIER_SPLINE_OBJECT position='5;5'><INTERNAL>"
    "<BEZIER_SPLINE><P pos='0;0'/><P "
    "pos='10;0'/></BEZIER_SPLINE></INTERNAL></BEZIER_SPLINE_OBJECT></INTERNAL>"
    "</BEZIER_PATH></ANIMATIONS></OBJECT>";

class AnimationTable : public CScriptTableTest
{
protected:
    // A fatal failure here keeps the test body from running, so the tests use turn, walk and
    // mMover without checking them again.
    void SetUp() override
    {
        OpenRoom(kMover, {"mover"});
        // Needs the global mover, which OpenRoom sets. Both names are globals, not locals, because
        // each later Run or Value is a separate piece of script.
        ASSERT_TRUE(mWorld.Run("turn = object.getAnimationByName(mover, 'turn') "
                               "walk = object.getAnimationByName(mover, 'walk')"));
        mMover = mWorld.Find("Room/L/mover");
        ASSERT_NE(nullptr, mMover);
    }

    // Borrowed from the world and never deleted here; SetUp fails the test when the object is not
    // found.
    CGameObject* mMover = nullptr;
};
} // namespace

TEST_F(AnimationTable, EntriesInTableOrderWithTheirCounts)
{
    // The counts include the animation's ID, so a getter has 1 and a setter 2. The comparison with
    // the table is by position: a missing, added or moved entry fails it.
    const std::vector<std::pair<std::string, int>> entries = {{"isValid", 1},
                                                              {"play", 1},
                                                              {"resume", 1},
                                                              {"stop", 1},
                                                              {"setProgress", 2},
                                                              {"getProgress", 1},
                                                              {"getDuration", 1},
                                                              {"setLoop", 2},
                                                              {"getLoop", 1},
                                                              {"getName", 1},
                                                              {"getFollowDirection", 1},
                                                              {"setFollowDirection", 2},
                                                              {"getAngleOffset", 1},
                                                              {"setAngleOffset", 2}};
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.first);
    EXPECT_EQ(names, EntryNames(CAnimationLib::kEntries));
    // For setProgress this calls with "walk", "walk, 0" and "walk, 0, 0"; only the middle one may
    // pass the count check.
    ExpectCounts("animation", entries, "walk");
}

TEST_F(AnimationTable, UnknownIDsAndOtherKinds)
{
    // Asking about an unknown ID is an answer, not an error, and a string counts as unknown too.
    EXPECT_EQ("false,false,false",
              Value("animation.isValid(-1), animation.isValid('x'), animation.isValid(99999)"));
    EXPECT_EQ("true,true", Value("animation.isValid(turn), animation.isValid(walk)"));
    // The first text goes to Try as it stands, the second is the whole error. Turn exists but is
    // no path, so the path functions refuse it with the same words as an ID that does not exist.
    const std::pair<const char*, const char*> cases[] = {
        {"animation.play, 99999", "animation.play failed: animation not found"},
        {"animation.getName, -1", "animation.getName failed: animation not found"},
        {"animation.getAngleOffset, turn",
         "animation.getAngleOffset failed: Bezier path animation not found"},
        {"animation.setFollowDirection, turn, true",
         "animation.setFollowDirection failed: Bezier path animation not found"},
        {"animation.getFollowDirection, 99999",
         "animation.getFollowDirection failed: Bezier path animation not found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, Try(c.first));
}

TEST_F(AnimationTable, PlayStartsFromZeroAndResumeGoesOn)
{
    EXPECT_EQ("turn,2,0",
              Value("animation.getName(turn), animation.getDuration(turn), animation.getProgress(turn)"));
    // Moves the stopped animation off 0 first; otherwise the 0 read after play would prove
    // nothing.
    ASSERT_TRUE(mWorld.Run("animation.setProgress(turn, 0.5)"));
    EXPECT_EQ("0.5", Value("animation.getProgress(turn)"));
    ASSERT_TRUE(mWorld.Run("animation.play(turn)"));
    // Read before the clock moves: play itself runs on_start, once, and the object counts as
    // playing from then on.
    EXPECT_EQ("0,1,true", Value("animation.getProgress(turn), starts, object.isAnimationPlaying(mover)"));
    mWorld.Advance(0.5);
    EXPECT_EQ("0.5", Value("animation.getProgress(turn)"));
    EXPECT_FLOAT_EQ(0.5f, mMover->GetAngle());
    // A second play while playing runs on_start no more and keeps the start moment.
    ASSERT_TRUE(mWorld.Run("animation.play(turn)"));
    EXPECT_EQ("1", Value("starts"));
    mWorld.Advance(0.25);
    // 0.5 + 0.25 = 0.75; a start moment taken anew by the second play would give 0.25 here.
    EXPECT_EQ("0.75", Value("animation.getProgress(turn)"));

    ASSERT_TRUE(mWorld.Run("animation.stop(turn)"));
    // A whole second passes while stopped and must not count.
    mWorld.Advance(1.0);
    EXPECT_EQ("0.75,false", Value("animation.getProgress(turn), object.isAnimationPlaying(mover)"));
    ASSERT_TRUE(mWorld.Run("animation.resume(turn)"));
    EXPECT_EQ("2", Value("starts")) << "resuming starts it again";
    // Resuming goes on from 0.75, so a quarter of a second later the progress is 1, without the
    // stopped second.
    mWorld.Advance(0.25);
    EXPECT_EQ("1", Value("animation.getProgress(turn)"));
    // Checked before another frame runs, so this shows only what play does at once to the progress
    // and the angle.
    ASSERT_TRUE(mWorld.Run("animation.play(turn)"));
    EXPECT_EQ("0", Value("animation.getProgress(turn)"));
    EXPECT_FLOAT_EQ(0.0f, mMover->GetAngle()) << "the target takes its value at 0 at once";
}

TEST_F(AnimationTable, SetProgressOnAPlayingAnimationGoesOnFromTheNewMoment)
{
    ASSERT_TRUE(mWorld.Run("animation.play(turn)"));
    mWorld.Advance(0.5);
    ASSERT_TRUE(mWorld.Run("animation.setProgress(turn, 1.5)"));
    EXPECT_EQ("1.5,1", Value("animation.getProgress(turn), starts")) << "no on_start";
    EXPECT_FLOAT_EQ(1.5f, mMover->GetAngle());
    // The new moment replaces the time played so far: 1.5 + 0.25 = 1.75, although only 0.75
    // seconds have passed since play.
    mWorld.Advance(0.25);
    EXPECT_EQ("1.75", Value("animation.getProgress(turn)")) << "not back to 0.75";
    EXPECT_FLOAT_EQ(1.75f, mMover->GetAngle());
    // 1.75 + 0.5 would be 2.25, so the progress stops at the duration of 2.
    mWorld.Advance(0.5);
    EXPECT_EQ("2,false", Value("animation.getProgress(turn), object.isAnimationPlaying(mover)"))
        << "it ends at its duration";

    // A looping one goes round from the new moment as well.
    ASSERT_TRUE(mWorld.Run("animation.setLoop(turn, true) animation.play(turn)"));
    mWorld.Advance(0.5);
    ASSERT_TRUE(mWorld.Run("animation.setProgress(turn, 1.75)"));
    // 1.75 + 0.5 = 2.25, and one round of 2 seconds taken off leaves 0.25.
    mWorld.Advance(0.5);
    EXPECT_EQ("0.25", Value("animation.getProgress(turn)"));

    // The moment is clamped to 0..duration, numbers beyond every range included; NaN is no number.
    const std::pair<const char*, const char*> moments[] = {
        {"3", "2"}, {"-1", "0"}, {"2^32", "2"}, {"math.huge", "2"}, {"-math.huge", "0"}, {"0/0", "0"}};
    // Looping is still on, yet a moment of 2 reads back as 2 and does not wrap to 0.
    ASSERT_TRUE(mWorld.Run("animation.stop(turn)"));
    for (const auto& moment : moments)
    {
        SCOPED_TRACE(moment.first);
        // Setting 1 first makes each case visible: a call that changed nothing would read 1, which
        // no case expects.
        ASSERT_TRUE(mWorld.Run(std::string("animation.setProgress(turn, 1) animation.setProgress(turn, ") +
                               moment.first + ")"));
        EXPECT_EQ(moment.second, Value("animation.getProgress(turn)"));
    }
}

TEST_F(AnimationTable, AStoppedTemporaryAnimationIsReleasedByTheNextFrame)
{
    // The move creates the animation under the name "tmp"; its ID is kept so that it can be tried
    // after the release.
    ASSERT_TRUE(
        mWorld.Run("object.move(mover, 0, 0, 100, 0, 2) tmp = object.getAnimationByName(mover, 'tmp')"));
    mWorld.Advance(0.5);
    ASSERT_TRUE(mWorld.Run("animation.stop(tmp)"));
    EXPECT_EQ("true", Value("animation.isValid(tmp)")) << "still there in the frame of the stop";
    // A frame of no length is enough for the release, and it leaves the position as it was.
    mWorld.Advance(0.0);
    EXPECT_EQ("false", Value("animation.isValid(tmp)"));
    EXPECT_EQ("animation.resume failed: animation not found", Try("animation.resume, tmp"));
    EXPECT_EQ("animation.stop failed: animation not found", Try("animation.stop, tmp"));
    // A quarter of the 2 seconds has run, so x is a quarter of 100.
    EXPECT_FLOAT_EQ(25.0f, mMover->GetPosition().x) << "the object keeps the value reached";

    // A temporary animation started while another has the name is "tmp_0".
    ASSERT_TRUE(mWorld.Run("object.move(mover, 0, 0, 100, 0, 2) object.rotate(mover, 0, 90, 2)"));
    // The move gets the plain name again because the stopped animation has been released.
    EXPECT_EQ("tmp,tmp_0", Value("animation.getName(object.getAnimationByName(mover, 'tmp')), "
                                 "animation.getName(object.getAnimationByName(mover, 'tmp_0'))"));
}

TEST_F(AnimationTable, LoopFlagsAndPathProperties)
{
    ASSERT_TRUE(mWorld.Run("animation.setLoop(turn, 'true')"));
    EXPECT_EQ("false", Value("animation.getLoop(turn)")) << "a string is no boolean";
    ASSERT_TRUE(mWorld.Run("animation.setLoop(turn, true)"));
    EXPECT_EQ("true", Value("animation.getLoop(turn)"));

    ASSERT_TRUE(mWorld.Run("animation.setAngleOffset(walk, 90) animation.setFollowDirection(walk, true)"));
    // The list returns a general animation; the cast reaches the path's own getters and gives null
    // for another kind.
    auto* walk = dynamic_cast<CBezierPathAnimation*>(mMover->GetAnimations().FindByName("walk"));
    ASSERT_NE(nullptr, walk);
    // The script speaks degrees and the animation keeps radians: 90 becomes half of pi as a float.
    // The way back is compared with a tolerance because of rounding.
    EXPECT_EQ(1.5707963705062866f, walk->GetAngleOffset());
    EXPECT_NEAR(90.0, Number("animation.getAngleOffset(walk)"), 1e-4);
    EXPECT_EQ("true", Value("animation.getFollowDirection(walk)"));
    // The flag was true before, so the change shows that the number 1, true in a Lua condition, is
    // stored as false.
    ASSERT_TRUE(mWorld.Run("animation.setFollowDirection(walk, 1)"));
    EXPECT_EQ("false", Value("animation.getFollowDirection(walk)"));

    // Playing the path puts the mover on its start at once: the path object's origin.
    ASSERT_TRUE(mWorld.Run("animation.play(walk)"));
    EXPECT_EQ(CVector2(5, 5), mMover->GetPosition());
    // The path's last point 10;0 is added to the origin 5;5, which gives 15;5.
    mWorld.Advance(1.0);
    EXPECT_EQ(CVector2(15, 5), mMover->GetPosition());
}
