// The level manager's transition (set, advanced, drawn instead of the location, dropped with its objects)
// and the game manager's record with the light mask.
#include "core/MemoryStream.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/Renderer.h"
#include "scene/GameObject.h"
#include "scene/LightMask.h"
#include "scene/ObjectTransitionMove.h"
#include "scene/Sprite.h"
#include "tests/level/LevelTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Drives the level manager's transition slot through a rendered room and checks what reaches the
// graphics device. The fixture loads the room, makes it current and opens a scene. The tests then
// hand a transition between sprites a and b to SetTransition, move time on with Advance and
// compare the recorded draw colours, positions and visibility. Each sprite has its own colour, so
// a list of colours tells which objects were drawn and in what order. The last test uses no
// transition: it sends a game manager through a memory stream and reads it back into a second one.
const char* const kRoom =
    "<SPRITE name=\"floor\" position=\"512;384\" size=\"1024;768\" default_color=\"255;0;255;0\"/>"
    "<SPRITE name=\"a\" position=\"200;200\" size=\"50;50\" default_color=\"255;255;0;0\"/>"
    "<SPRITE name=\"b\" position=\"600;200\" size=\"50;50\" default_color=\"255;0;0;255\"/>";

class LevelTransitions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mWorld.StartRenderer();
        mWorld.WriteRoom("Room", kRoom);
        // The pack has to be loaded before it can be found and made current. A fatal failure in
        // SetUp makes GoogleTest skip the test body, so the tests use mA and mB without checking
        // them.
        ASSERT_TRUE(Level().LoadLocationPack("Room"));
        ASSERT_TRUE(Level().SetCurrentLocation(Level().FindLocationPack("Room")));
        mA = mWorld.Find("Room/L/a");
        mB = mWorld.Find("Room/L/b");
        ASSERT_TRUE(mA && mB);
        mWorld.mRenderer->CheckDevice();
        // DrawnColours calls just the level's Render, which opens no scene in the tests' view, so
        // the scene is begun once here.
        mWorld.mRenderer->BeginScene();
    }
    CLevelMan& Level() { return *mWorld.mLevelMan; }
    CRecordingDevice& Device()
    {
        // The cast is unchecked: it holds only while the world starts its renderer on the
        // recording system.
        return *static_cast<CRecordingSystem*>(mWorld.mRenderer->GetDirect3D())->GetLastDevice();
    }
    // The colour of the first vertex of each draw of one level frame.
    std::vector<uint32_t> DrawnColours()
    {
        // Earlier calls are dropped first, otherwise the list would also hold the draws of
        // previous frames.
        Device().ClearCalls();
        Level().Render();
        std::vector<uint32_t> colours;
        for (const TGfxCall& call : Device().GetCalls())
        {
            // The colour sits in bytes 12 to 15 of the first vertex, so a draw with fewer than 16
            // bytes of vertex data has none to read.
            if (call.mCall != EGfxCall::DrawPrimitiveUP || call.mVertices.size() < 16)
                continue;
            uint32_t colour = 0;
            // Copying the bytes avoids reading a uint32_t through a pointer that may not be
            // aligned for it.
            std::memcpy(&colour, call.mVertices.data() + 12, 4);
            colours.push_back(colour);
        }
        return colours;
    }
    CObjectTransition* Move(float iDuration)
    {
        // The cast is unchecked, so the type number given to Create must be the one that yields a
        // CObjectTransitionMove.
        auto* move = static_cast<CObjectTransitionMove*>(CObjectTransition::Create(2, mA, mB));
        move->SetDuration(iDuration);
        // Both paths run 200 units along y, so the expected place is 200 + 200 * elapsed /
        // duration.
        move->SetFirstPath(CVector2(200, 200), CVector2(200, 400));
        move->SetSecondPath(CVector2(600, 200), CVector2(600, 400));
        return move;
    }

    CLevelWorld mWorld;
    // Borrowed pointers into the loaded room; they must not be used once their object is really
    // gone.
    CGameObject* mA = nullptr;
    CGameObject* mB = nullptr;
};

// Values are alpha, red, green, blue from the top byte down, as in default_color. White and the
// backdrop belong to no sprite of kRoom: they are the first draw of a location frame and of a
// transition frame.
const uint32_t kWhite = 0xFFFFFFFF, kGreen = 0xFF00FF00, kRed = 0xFFFF0000, kBlue = 0xFF0000FF,
               kBackdrop = 0xFF0080FF;

TEST_F(LevelTransitions, ARunningTransitionIsDrawnInsteadOfTheLocationUntilItIsDone)
{
    const std::vector<uint32_t> location = {kWhite, kGreen, kRed, kBlue};
    EXPECT_EQ(DrawnColours(), location);
    ASSERT_TRUE(Level().SetTransition(Move(1.0f), false));
    ASSERT_NE(Level().GetTransition(), nullptr);
    // The floor's green is missing: besides the backdrop only the two objects taking part are
    // drawn.
    const std::vector<uint32_t> transition = {kBackdrop, kRed, kBlue};
    EXPECT_EQ(DrawnColours(), transition);
    mWorld.Advance(0.5);
    // Half of the one second has passed: 200 + 200 * 0.5 = 300.
    EXPECT_EQ(mA->GetPosition(), CVector2(200, 300));
    ASSERT_NE(Level().GetTransition(), nullptr);
    EXPECT_EQ(DrawnColours(), transition);
    // The total is now 1.1 s against a duration of 1.0 s. The move stops at its end, y 400,
    // instead of overshooting to 420.
    mWorld.Advance(0.6);
    EXPECT_EQ(Level().GetTransition(), nullptr) << "done, so deleted";
    EXPECT_FALSE(mA->IsVisible());
    EXPECT_TRUE(mB->IsVisible());
    EXPECT_EQ(mB->GetPosition(), CVector2(600, 400));
    const std::vector<uint32_t> after = {kWhite, kGreen, kBlue};
    EXPECT_EQ(DrawnColours(), after) << "the location again, its first object hidden";
}

TEST_F(LevelTransitions, DeletingAnObjectOfTheTransitionRemovesItAtOnceWithoutStoppingIt)
{
    ASSERT_TRUE(Level().SetTransition(Move(2.0f), false));
    mWorld.Advance(1.0);
    // Deletion empties the slot at once, but the object itself lives until the post-update, which
    // is why mA can still be queried below.
    ASSERT_TRUE(Level().DeleteObject(mA));
    EXPECT_EQ(Level().GetTransition(), nullptr);
    EXPECT_TRUE(mA->IsVisible()) << "not stopped: no end visibility was applied";
    EXPECT_TRUE(mB->IsVisible());
    // One of two seconds has passed, so b stays at 200 + 200 * 1 / 2 = 300.
    EXPECT_EQ(mB->GetPosition(), CVector2(600, 300)) << "left where it stood";
    const std::vector<uint32_t> location = {kWhite, kGreen, kRed, kBlue};
    EXPECT_EQ(DrawnColours(), location)
        << "the location draws again (the deleted object until the post-update)";
    // This completes the deletion of a. From here mA is not used any more, and the next transition
    // takes the floor as its first object.
    Level().PostUpdate();

    // Unloading the level (a registry clear) drops a transition too.
    mB = mWorld.Find("Room/L/b");
    auto* other = CObjectTransition::Create(1, mWorld.Find("Room/L/floor"), mB);
    // No time is advanced before the unload, so the slot cannot have become empty by the
    // transition running out.
    other->SetDuration(5.0f);
    ASSERT_TRUE(Level().SetTransition(other, false));
    Level().Unload();
    EXPECT_EQ(Level().GetTransition(), nullptr);
}

TEST_F(LevelTransitions, SetTransitionRefusesIncompleteOnesAndStopsTheOneBefore)
{
    EXPECT_FALSE(Level().SetTransition(nullptr, false));
    // SetTransition takes over the object even when it refuses it, so the caller must not use or
    // delete the pointer afterwards.
    EXPECT_FALSE(Level().SetTransition(CObjectTransition::Create(1, mA, nullptr), false))
        << "deleted, not kept";
    EXPECT_EQ(Level().GetTransition(), nullptr);

    CObjectTransition* first = CObjectTransition::Create(1, mA, mB);
    first->SetDuration(2.0f);
    ASSERT_TRUE(Level().SetTransition(first, false));
    // The call succeeds but does not apply the new direction: the transition keeps playing
    // forward.
    EXPECT_TRUE(Level().SetTransition(first, true)) << "the same one again: nothing else";
    EXPECT_FALSE(first->GetAnimator()->IsBackward());
    mWorld.Advance(0.5);

    // Replaced: the first one ends at once (its end visibility), the second plays backward.
    CObjectTransition* second = CObjectTransition::Create(1, mA, mB);
    second->SetDuration(2.0f);
    mA->SetVisible(true);
    ASSERT_TRUE(Level().SetTransition(second, true));
    EXPECT_EQ(Level().GetTransition(), second);
    EXPECT_TRUE(second->GetAnimator()->IsBackward());
    // Progress is counted in seconds, and a backward run starts at the full duration and goes
    // down.
    EXPECT_EQ(second->GetProgress(), 2.0f);
    mWorld.Advance(2.5);
    EXPECT_EQ(Level().GetTransition(), nullptr);
    // A backward run ends with the visibilities swapped: the first object shown, the second
    // hidden.
    EXPECT_TRUE(mA->IsVisible());
    EXPECT_FALSE(mB->IsVisible());

    // A refused transition still ends the one before.
    CObjectTransition* third = CObjectTransition::Create(1, mA, mB);
    third->SetDuration(2.0f);
    ASSERT_TRUE(Level().SetTransition(third, false));
    // The running transition is stopped before the new one is turned down, so a failed call also
    // leaves the slot empty.
    EXPECT_FALSE(Level().SetTransition(CObjectTransition::Create(2, nullptr, mB), false));
    EXPECT_EQ(Level().GetTransition(), nullptr);
    EXPECT_FALSE(mA->IsVisible()) << "the third one was stopped at its end";
}

TEST_F(LevelTransitions, TheGameManagerRecordKeepsTheLightMaskAndItsLightObject)
{
    CGameMan& game = *mWorld.mGameMan;
    CLightMask& mask = game.GetLightMask();
    mask.SetEnabled(true);
    mask.SetClearColor(CRGBA(5, 6, 7, 200));
    mask.SetMaskPosition(CVector2(30, 40));
    // Sprite a stands at 200;200, yet the record must bring it back at 30;40, because the light
    // object follows the mask position.
    mask.SetObject(mA);
    game.SetInputEnabled(false);
    CMemoryStream stream;
    ASSERT_TRUE(game.Serialize(stream));

    // A separate manager without input handlers, so the values checked below can only come from
    // the stream.
    CGameMan copy(std::vector<IInputHandler*>{});
    stream.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(copy.Deserialize(stream));
    // Nothing may be left over: a field written but not read, or read with another size, would
    // show up here.
    EXPECT_EQ(stream.GetRemaining(), 0u);
    EXPECT_FALSE(copy.IsInputEnabled());
    CLightMask& loaded = copy.GetLightMask();
    EXPECT_TRUE(loaded.IsEnabled());
    EXPECT_EQ(loaded.GetClearColor(), CRGBA(5, 6, 7, 200));
    EXPECT_EQ(loaded.GetMaskPosition(), CVector2(30, 40));
    ASSERT_NE(loaded.GetLightObject(), nullptr);
    EXPECT_EQ(loaded.GetLightObject()->GetTypeCode(), GameObjectTypeSprite);
    EXPECT_EQ(loaded.GetLightObject()->GetName(), "a");
    EXPECT_EQ(loaded.GetLightObject()->GetPosition(), CVector2(30, 40));
    EXPECT_EQ(loaded.GetMaskSprite()->GetPosition(), CVector2(30, 40));
}
} // namespace
