// Object transitions: the cross-fade's weight and the move's positions on a controllable real clock, the
// visibility at the start and the end in both directions, stopping and deleting, the saved record through
// the level registry, the drawing on OpenGL pixels and on the recording device.
#include "core/ConfigMan.h"
#include "core/MemoryStream.h"
#include "core/Registry.h"
#include "core/Stream.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/Material.h"
#include "render/Renderer.h"
#include "render/Vertex.h"
#include "scene/GameObjectFactory.h"
#include "scene/ObjectTransitionAlpha.h"
#include "scene/ObjectTransitionMove.h"
#include "scene/SceneServices.h"
#include "scene/Sprite.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/PixelTestSupport.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// An object that logs its name whenever its placement changes.
class CLoggedObject : public CGameObject
{
public:
    // The object keeps only a pointer to the log, so the vector must outlive it. A null log turns
    // the recording off.
    CLoggedObject(const std::string& iName, std::vector<std::string>* oLog) : CGameObject(iName), mLog(oLog)
    {
    }
    // Called here and not left to the base destructor, so that the notice goes out while this is
    // still a whole CLoggedObject with its overrides in place.
    ~CLoggedObject() override { NotifyDestroyOnce(); }
    void OnGeometryChanged(CProperty* iProperty) override
    {
        if (mLog)
            mLog->push_back(GetName());
    }

private:
    std::vector<std::string>* mLog;
};

using TTransitionPtr = std::unique_ptr<CObjectTransition>;

// The caller owns the result. An unknown kind gives null from Create, which is handed on as it is,
// so tests assert on it before use.
TTransitionPtr Make(int32_t iKind, CGameObject* iBegin, CGameObject* iEnd, float iDuration)
{
    TTransitionPtr transition(CObjectTransition::Create(iKind, iBegin, iEnd));
    if (transition)
        transition->SetDuration(iDuration);
    return transition;
}

// The cast is unchecked: iTransition must hold a transition of kind 1, since the other kind has no
// weight to read.
uint8_t AlphaOf(const TTransitionPtr& iTransition)
{
    return static_cast<CObjectTransitionAlpha*>(iTransition.get())->GetAlpha();
}

// The size is passed along because a record contains zero bytes, at which a plain C string would
// end and two different records could compare equal.
std::string Bytes(CMemoryStream& iStream)
{
    return std::string(reinterpret_cast<const char*>(iStream.GetData()), iStream.GetSize());
}

// Both objects write into one log, so it shows which of them moved first as well as that they
// moved.
class Transitions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mBegin = std::make_unique<CLoggedObject>("begin", &mLog);
        mEnd = std::make_unique<CLoggedObject>("end", &mLog);
    }

    // 64 ticks make one second. Half steps such as 32 ticks (0.5 s) or 80 ticks (1.25 s) are exact
    // in binary, which the exact float comparisons below rely on.
    CTestGameClock mClock{64};
    // Declared before the objects that point to it, so it is destroyed after them.
    std::vector<std::string> mLog;
    std::unique_ptr<CGameObject> mBegin;
    std::unique_ptr<CGameObject> mEnd;
};

// Only 1 and 2 are kinds; their neighbours 0 and 3 are refused like the far values. A transition
// may be created without objects, as the loading tests do, and then reports that it lacks them.
TEST_F(Transitions, CreateMakesTheTwoKindsOnly)
{
    for (int32_t kind : {0, 3, -1, 99})
        EXPECT_EQ(CObjectTransition::Create(kind, mBegin.get(), mEnd.get()), nullptr) << kind;
    TTransitionPtr alpha = Make(1, mBegin.get(), mEnd.get(), 0.0f);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->GetKind(), ObjectTransitionKindAlpha);
    EXPECT_EQ(AlphaOf(alpha), 0) << "before any progress";
    EXPECT_FALSE(alpha->IsPlaying());
    TTransitionPtr move = Make(2, nullptr, nullptr, 0.0f);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->GetKind(), ObjectTransitionKindMove);
    EXPECT_FALSE(move->HasBothObjects());
}

// The weight belongs to the begin object and falls with the progress: 255 * (1 - progress /
// duration). At 1 of 2 seconds that is 127.5, expected as 128. Playing backward takes the progress
// from 2 down to 0, so the same rule yields 0, 128, 255.
TEST_F(Transitions, CrossFadeWeightAndVisibilityInBothDirections)
{
    const struct
    {
        bool mBackward;
        uint8_t mAlphas[3]; // at 0, 1 and 2 seconds
        bool mBeginShownAtTheEnd;
    } cases[] = {
        {false, {255, 128, 0}, false},
        {true, {0, 128, 255}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mBackward ? "backward" : "forward");
        // Both cases share the objects, so each sets its own start. Backward begins with both
        // hidden, which makes the check after the play show that playing itself turns them on.
        mBegin->SetVisible(!c.mBackward);
        mEnd->SetVisible(false);
        TTransitionPtr transition = Make(1, mBegin.get(), mEnd.get(), 2.0f);
        if (c.mBackward)
            transition->PlayBackward();
        else
            transition->PlayForward();
        EXPECT_TRUE(transition->IsPlaying());
        EXPECT_TRUE(mBegin->IsVisible() && mEnd->IsVisible()) << "both are drawn while it runs";
        for (int second = 0; second < 3; ++second)
        {
            // Second 0 is read without an update: the play call must already have applied the
            // first weight, or the first frame drawn would show a stale one.
            if (second > 0)
            {
                mClock.Step(64);
                transition->Update();
            }
            EXPECT_EQ(AlphaOf(transition), c.mAlphas[second]) << second;
        }
        EXPECT_TRUE(transition->IsPlaying()) << "exactly at the end it still runs";
        // Two seconds are 128 ticks and the run ends only beyond them, so tick 129 is the first
        // that finishes it, drops the animator and hides one object.
        mClock.Step(1);
        transition->Update();
        EXPECT_FALSE(transition->IsPlaying());
        EXPECT_EQ(transition->GetAnimator(), nullptr);
        EXPECT_EQ(AlphaOf(transition), c.mAlphas[2]);
        EXPECT_EQ(mBegin->IsVisible(), c.mBeginShownAtTheEnd);
        EXPECT_EQ(mEnd->IsVisible(), !c.mBeginShownAtTheEnd);
    }
}

// Without a duration the direction makes no difference: the weight is 255 even backward, where a
// two-second run would start at 0. The run still needs a later update to end.
TEST_F(Transitions, ZeroDurationPinsTheBeginState)
{
    TTransitionPtr transition = Make(1, mBegin.get(), mEnd.get(), 0.0f);
    transition->PlayBackward();
    EXPECT_EQ(AlphaOf(transition), 255);
    mClock.Step(1);
    transition->Update();
    EXPECT_FALSE(transition->IsPlaying());
    EXPECT_EQ(AlphaOf(transition), 255);
}

TEST_F(Transitions, StopJumpsToTheEndAndDeletingLeavesTheObjects)
{
    TTransitionPtr stopped = Make(1, mBegin.get(), mEnd.get(), 2.0f);
    stopped->PlayForward();
    mClock.Step(64);
    stopped->Update();
    // Stopped after one of two seconds, the progress goes from 1 to 2 and not back to 0, and the
    // visibility becomes that of a finished forward run.
    stopped->Stop();
    EXPECT_FALSE(stopped->IsPlaying());
    EXPECT_EQ(stopped->GetProgress(), 2.0f);
    EXPECT_EQ(AlphaOf(stopped), 0);
    EXPECT_FALSE(mBegin->IsVisible());
    EXPECT_TRUE(mEnd->IsVisible());

    // A new play while one runs finishes the running one first.
    stopped->PlayBackward();
    mClock.Step(32);
    // The backward run had reached progress 1.5. Finishing it hides the end object, so both being
    // visible afterwards shows that the new play turned them on again, from progress 0.
    stopped->PlayForward();
    EXPECT_EQ(stopped->GetProgress(), 0.0f);
    EXPECT_TRUE(mBegin->IsVisible() && mEnd->IsVisible());

    TTransitionPtr deleted = Make(2, mBegin.get(), mEnd.get(), 2.0f);
    static_cast<CObjectTransitionMove*>(deleted.get())->SetFirstPath(CVector2(0, 0), CVector2(100, 0));
    deleted->PlayForward();
    mClock.Step(64);
    deleted->Update();
    // Deleting is not stopping: at half time the begin object stands at x = 50 and is not sent on
    // to 100, and neither object is hidden, because hiding belongs to the end of a run.
    deleted.reset();
    EXPECT_EQ(mBegin->GetPosition(), CVector2(50, 0)) << "left where it stood";
    EXPECT_TRUE(mBegin->IsVisible() && mEnd->IsVisible());
}

// Positions follow the elapsed share of the 128 ticks in a straight line. The ticks in the table
// add up: after 32 the share is 0.25, giving x = 25 and y = 50 - 25 = 25; after 96 it is 0.75,
// giving 75 and -25; 129 is past the end and holds the last points.
TEST_F(Transitions, MovePositionsBeginObjectFirst)
{
    TTransitionPtr transition = Make(2, mBegin.get(), mEnd.get(), 2.0f);
    auto* move = static_cast<CObjectTransitionMove*>(transition.get());
    move->SetFirstPath(CVector2(0, 0), CVector2(100, 0));
    move->SetSecondPath(CVector2(0, 50), CVector2(0, -50));
    transition->PlayForward();
    const struct
    {
        int64_t mTicks;
        CVector2 mBegin;
        CVector2 mEnd;
    } steps[] = {
        {0, {0, 0}, {0, 50}},
        {32, {25, 0}, {0, 25}},
        {64, {75, 0}, {0, -25}},
        {33, {100, 0}, {0, -50}}, // past the end: the end of the paths
    };
    for (const auto& step : steps)
    {
        // Emptied for each step, so that the first entry read below comes from this step's update
        // and not from an earlier one.
        mLog.clear();
        if (step.mTicks)
        {
            mClock.Step(step.mTicks);
            transition->Update();
        }
        EXPECT_EQ(mBegin->GetPosition(), step.mBegin) << step.mTicks;
        EXPECT_EQ(mEnd->GetPosition(), step.mEnd) << step.mTicks;
        // The first row has no update; its positions were set by PlayForward, before the log was
        // cleared.
        if (!step.mTicks)
            continue;
        ASSERT_FALSE(mLog.empty());
        EXPECT_EQ(mLog.front(), "begin") << "positions go through Set, the begin object first";
    }
    // Element 6 carries the x translation, so it has to match the begin object's final x of 100.
    EXPECT_EQ(mBegin->GetWorldMatrix().m[6], 100.0f) << "the transform followed";

    // Duration 0: both objects keep their starts.
    TTransitionPtr still = Make(2, mBegin.get(), mEnd.get(), 0.0f);
    static_cast<CObjectTransitionMove*>(still.get())->SetFirstPath(CVector2(7, 8), CVector2(70, 80));
    static_cast<CObjectTransitionMove*>(still.get())->SetSecondPath(CVector2(-7, -8), CVector2(-70, -80));
    still->PlayForward();
    mClock.Step(64);
    still->Update();
    EXPECT_FALSE(still->IsPlaying());
    EXPECT_EQ(mBegin->GetPosition(), CVector2(7, 8));
    EXPECT_EQ(mEnd->GetPosition(), CVector2(-7, -8));
}

// The transition holds plain pointers to objects it does not own. Destroying one in the middle of
// a run must clear its pointer, or the next update would touch freed memory.
TEST_F(Transitions, ADestroyedObjectIsForgotten)
{
    TTransitionPtr transition = Make(1, mBegin.get(), mEnd.get(), 2.0f);
    transition->PlayForward();
    mEnd.reset();
    EXPECT_EQ(transition->GetEndObject(), nullptr);
    EXPECT_FALSE(transition->HasBothObjects());
    mClock.Step(64);
    transition->Update();
    EXPECT_FALSE(transition->IsPlaying()) << "it ends where it is";
    EXPECT_TRUE(mBegin->IsVisible());
    transition.reset();
    mBegin.reset(); // nothing is told any more
}

// ---- The saved record -----------------------------------------------------------------------------------

class TransitionRecord : public Transitions
{
protected:
    // The base set-up comes first because it creates the objects registered here. Records refer to
    // objects by registry ID, so both need one before anything is saved.
    void SetUp() override
    {
        Transitions::SetUp();
        SetLevelObjectRegistry(&mRegistry);
        mRegistry.Register(mBegin.get());
        mRegistry.Register(mEnd.get());
    }
    // The registry is a member of this class and is destroyed before the base's objects. It is
    // therefore emptied while they still live, and the global pointer is cleared so that no later
    // test reaches a dead registry.
    void TearDown() override
    {
        mRegistry.Clear();
        SetLevelObjectRegistry(nullptr);
    }

    CRegistry mRegistry;
};

TEST_F(TransitionRecord, CrossFadeBytesAndRoundTrip)
{
    // Moves the clock off zero, so that the saved start time is a value that an unset field would
    // not match by chance.
    mClock.Step(80); // the real clock at 1.25 s
    TTransitionPtr transition = Make(1, mBegin.get(), mEnd.get(), 2.0f);
    transition->PlayBackward();
    mClock.Step(64);
    transition->Update();
    CMemoryStream stream;
    ASSERT_TRUE(transition->Serialize(stream));

    // The layout is fixed field by field: two object IDs, progress and duration, then the
    // animator's flag and its three values, and the kind's own data last. That makes 24 bytes;
    // reordering or widening a field breaks records already saved.
    CMemoryStream expected;
    expected.WriteValue(mBegin->GetRegistryID());
    expected.WriteValue(mEnd->GetRegistryID());
    expected.WriteValue(1.0f);  // progress
    expected.WriteValue(2.0f);  // duration
    expected.WriteValue(true);  // has animator
    expected.WriteValue(1.25f); // start time
    expected.WriteValue(true);  // backward
    expected.WriteValue(true);  // running
    expected.WriteValue(uint8_t(128));
    EXPECT_EQ(Bytes(stream), Bytes(expected));

    stream.Seek(0, CStream::SeekSet);
    // Created without objects, so the two pointers checked below can only come from looking up the
    // saved IDs in the registry.
    TTransitionPtr loaded(CObjectTransition::Create(1, nullptr, nullptr));
    ASSERT_TRUE(loaded->Deserialize(stream));
    EXPECT_EQ(loaded->GetBeginObject(), mBegin.get());
    EXPECT_EQ(loaded->GetEndObject(), mEnd.get());
    EXPECT_EQ(loaded->GetProgress(), 1.0f);
    EXPECT_EQ(loaded->GetDuration(), 2.0f);
    EXPECT_EQ(AlphaOf(loaded), 128);
    ASSERT_NE(loaded->GetAnimator(), nullptr);
    EXPECT_TRUE(loaded->IsPlaying());
    EXPECT_TRUE(loaded->GetAnimator()->IsBackward());
    EXPECT_EQ(loaded->GetAnimator()->GetStartTime(), 1.25);
    // It goes on where the real clock puts it.
    mClock.Step(32);
    // The clock now stands at 176 ticks, 2.75 s, which is 1.5 s after the saved start. Backward
    // from 2 that leaves 0.5; a start time reset on loading would give another value.
    loaded->Update();
    EXPECT_EQ(loaded->GetProgress(), 0.5f);
}

TEST_F(TransitionRecord, MoveRoundTripWithoutAnimator)
{
    TTransitionPtr transition = Make(2, mBegin.get(), mEnd.get(), 4.0f);
    auto* move = static_cast<CObjectTransitionMove*>(transition.get());
    move->SetFirstPath(CVector2(1, 2), CVector2(3, 4));
    move->SetSecondPath(CVector2(5, 6), CVector2(7, 8));
    CMemoryStream stream;
    ASSERT_TRUE(transition->Serialize(stream));
    // 49 bytes: two IDs, progress and duration at 4 each, one flag byte saying that there is no
    // animator, and two paths of four floats.
    EXPECT_EQ(stream.GetSize(), 4u + 4 + 4 + 4 + 1 + 32) << "no animator record, then both paths";

    stream.Seek(0, CStream::SeekSet);
    TTransitionPtr loaded(CObjectTransition::Create(2, nullptr, nullptr));
    ASSERT_TRUE(loaded->Deserialize(stream));
    EXPECT_EQ(loaded->GetAnimator(), nullptr);
    EXPECT_EQ(loaded->GetDuration(), 4.0f);
    // Setting the progress places the objects at once, without a play or an update. 2 of 4 seconds
    // is the middle of both paths, for example (1,2) to (3,4) gives (2,3).
    loaded->SetProgress(2.0f);
    EXPECT_EQ(mBegin->GetPosition(), CVector2(2, 3));
    EXPECT_EQ(mEnd->GetPosition(), CVector2(6, 7));
}

TEST_F(TransitionRecord, AMissingObjectOrAShortRecordFails)
{
    CMessageRecorder messages;
    TTransitionPtr transition = Make(1, mBegin.get(), mEnd.get(), 2.0f);
    transition->PlayForward();
    CMemoryStream stream;
    ASSERT_TRUE(transition->Serialize(stream));
    const std::string good = Bytes(stream);
    // Tries each length short of the full record, so a cut inside a value and a cut between two
    // values both have to be noticed.
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        CMemoryStream shortened(good.data(), uint32_t(cut));
        TTransitionPtr loaded(CObjectTransition::Create(1, nullptr, nullptr));
        EXPECT_FALSE(loaded->Deserialize(shortened)) << cut;
    }
    // The bytes are complete this time; what fails is the end object's ID, which no longer leads
    // to an object.
    mRegistry.Unregister(mEnd.get());
    CMemoryStream again(good.data(), uint32_t(good.size()));
    TTransitionPtr loaded(CObjectTransition::Create(1, nullptr, nullptr));
    EXPECT_FALSE(loaded->Deserialize(again));
    SetLevelObjectRegistry(nullptr);
    CMemoryStream without(good.data(), uint32_t(good.size()));
    EXPECT_FALSE(loaded->Deserialize(without)) << "no level registry at all";
}

// ---- Pixels on OpenGL ---------------------------------------------------------------------------------

class TransitionPixels : public GlPixelTest
{
protected:
    // A sprite of one colour, 200 x 200 around world (300, 300).
    static std::unique_ptr<CSprite> Square(const CRGBA& iColor)
    {
        // CreateGameObject returns a plain base pointer that the caller owns. The cast holds
        // because the sprite type was asked for.
        std::unique_ptr<CSprite> sprite(
            static_cast<CSprite*>(CreateGameObject(GameObjectTypeSprite, "square")));
        sprite->SetPosition(CVector2(300, 300));
        sprite->SetSize(CVector2(200, 200));
        sprite->GetDefaultMaterialProperty().GetMaterial()->GetColorProperty().Set(iColor);
        return sprite;
    }
};

TEST_F(TransitionPixels, CrossFadeMixesTheTwoObjects)
{
    Start();
    std::unique_ptr<CSprite> red = Square(CRGBA(255, 0, 0, 255));
    std::unique_ptr<CSprite> blue = Square(CRGBA(0, 0, 255, 255));
    TTransitionPtr transition = Make(1, red.get(), blue.get(), 2.0f);
    const struct
    {
        float mProgress;
        // At progress 1 of 2 the red object weighs 128 and the blue one the remaining 127, hence
        // 0x80 red and 0x7F blue. The comparison allows a difference of 2 per channel for the
        // rounding of the graphics driver.
        uint32_t mMix;
    } cases[] = {{0.0f, kPixelRed}, {1.0f, 0xFF80007F}, {2.0f, kPixelBlue}};
    for (const auto& c : cases)
    {
        transition->SetProgress(c.mProgress);
        transition->Render();
        Finish();
        EXPECT_TRUE(NearPixel(AtWorld(300, 300), c.mMix, 2))
            << c.mProgress << " " << std::hex << AtWorld(300, 300);
        // The squares reach from 200 to 400 on both axes, so this point shows only what the
        // targets were cleared to.
        EXPECT_TRUE(NearPixel(AtWorld(700, 600), kPixelWhite, 2)) << "both targets were cleared white";
        // The cross-fade draws into targets of its own; left bound, they would catch the drawing
        // that follows.
        EXPECT_EQ(mRenderer.GetRenderTarget(), nullptr);
        NextFrame();
    }
    Finish();
}

TEST_F(TransitionPixels, MoveDrawsItsBackdropAndBothObjects)
{
    Start();
    std::unique_ptr<CSprite> red = Square(CRGBA(255, 0, 0, 255));
    std::unique_ptr<CSprite> blue = Square(CRGBA(0, 0, 255, 255));
    TTransitionPtr transition = Make(2, red.get(), blue.get(), 2.0f);
    // Each path starts and ends at the same point, so the objects stand still whatever the
    // progress and the sampled pixels do not depend on it.
    static_cast<CObjectTransitionMove*>(transition.get())
        ->SetFirstPath(CVector2(300, 300), CVector2(300, 300));
    static_cast<CObjectTransitionMove*>(transition.get())
        ->SetSecondPath(CVector2(700, 300), CVector2(700, 300));
    transition->SetProgress(1.0f);
    transition->Render();
    Finish();
    EXPECT_EQ(AtWorld(300, 300), kPixelRed);
    EXPECT_EQ(AtWorld(700, 300), kPixelBlue);
    EXPECT_EQ(AtWorld(500, 600), 0xFF0080FFu) << "red 0, green 128, blue 255";
}

// ---- Device calls ---------------------------------------------------------------------------------------

class TransitionOnDevice : public ::testing::Test
{
protected:
    // The device must be checked and a scene begun before a transition can render, and the sprites
    // are created once the renderer stands.
    void SetUp() override
    {
        mSystem = StartRecordingRenderer(mRenderer, mConfig, mDisplay);
        ASSERT_NE(nullptr, mSystem);
        mRenderer.CheckDevice();
        mRenderer.BeginScene();
        mBegin.reset(CreateGameObject(GameObjectTypeSprite, "begin"));
        mEnd.reset(CreateGameObject(GameObjectTypeSprite, "end"));
    }
    // Both globals were set for members of this fixture and would dangle once it is destroyed.
    void TearDown() override
    {
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }
    CRecordingDevice& Device() { return *mSystem->GetLastDevice(); }

    CConfigMan mConfig;
    CFixedDisplay mDisplay;
    CRenderer mRenderer{EGfxBackend::Recording};
    CRecordingSystem* mSystem = nullptr;
    std::unique_ptr<CGameObject> mBegin;
    std::unique_ptr<CGameObject> mEnd;
};

TEST_F(TransitionOnDevice, CrossFadeRestoresItsStatesAndDrawsNothingWhileLost)
{
    TTransitionPtr transition = Make(1, mBegin.get(), mEnd.get(), 2.0f);
    transition->SetProgress(1.0f);
    // Gives the state a known value before the render, so that finding 0 afterwards means it was
    // put back. The calls are cleared next, to count only those of the transition.
    Device().SetRenderState(GFXRS_STENCILENABLE, 0);
    Device().ClearCalls();
    transition->Render();
    uint32_t value = 0;
    Device().GetRenderState(GFXRS_STENCILENABLE, &value);
    EXPECT_EQ(value, 0u);
    Device().GetRenderState(GFXRS_TEXTUREFACTOR, &value);
    // The weight of 128 at half progress, repeated as 0x80 in the three colour channels under a
    // full alpha.
    EXPECT_EQ(value, 0xFF808080u);
    Device().GetTextureStageState(1, GFXTSS_COLOROP, &value);
    EXPECT_EQ(value, uint32_t(GFXTOP_DISABLE));
    EXPECT_EQ(Device().CountCalls(EGfxCall::Clear), 2u) << "each target cleared white";
    const std::vector<TGfxCall>& calls = Device().GetCalls();
    const TGfxCall* mix = nullptr;
    // Keeps the last such call, which is the mix drawn over the whole screen after both objects.
    // The pointer leads into the device's own list, so it must be read before the calls are
    // cleared again.
    for (const TGfxCall& call : calls)
        if (call.mCall == EGfxCall::DrawPrimitiveUP)
            mix = &call;
    ASSERT_NE(mix, nullptr);
    ASSERT_EQ(mix->mVertices.size(), 4 * sizeof(TVertex));
    TVertex corners[4];
    std::memcpy(corners, mix->mVertices.data(), sizeof(corners));
    // The corners are shifted by half a pixel, from -0.5 to 1023.5 and 767.5 for a 1024 x 768
    // screen. In Direct3D 9 style rasterising this puts texel centres on pixel centres; without it
    // the mixed picture would blur.
    EXPECT_EQ(corners[0].x, -0.5f);
    EXPECT_EQ(corners[2].x, 1023.5f);
    EXPECT_EQ(corners[2].y, 767.5f);
    EXPECT_EQ(corners[1].v, 1.0f);

    mRenderer.EndScene();
    Device().SimulateDeviceLoss(2);
    // The zero counts below mean something only if the device is really lost, so the test stops
    // here otherwise.
    ASSERT_FALSE(mRenderer.CheckDevice());
    Device().ClearCalls();
    transition->Render();
    EXPECT_EQ(Device().CountCalls(EGfxCall::Clear), 0u);
    EXPECT_EQ(Device().CountCalls(EGfxCall::DrawPrimitiveUP), 0u);
}

TEST_F(TransitionOnDevice, AFailingCallIsReportedWithItsLine)
{
    CMessageRecorder messages;
    TTransitionPtr transition = Make(1, mBegin.get(), mEnd.get(), 2.0f);
    // Only the next texture-stage call fails and the later ones succeed, so exactly one message is
    // expected and it must name the first of them.
    Device().FailNext(EGfxCall::SetTextureStageState, GFXERR_INVALIDCALL);
    transition->Render();
    ASSERT_EQ(messages.GetCount(), 1u);
    const TMessage message = messages.GetMessages()[0];
    EXPECT_EQ(message.mFile, "ObjectTransitionAlpha");
    EXPECT_EQ(message.mLine, 59);
    // The text is matched literally, with the D3D names of the constants although the device here
    // uses GFX ones. Rewording the report breaks this test.
    EXPECT_NE(message.mText.find("device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT)"),
              std::string::npos);
    EXPECT_NE(message.mText.find("CObjectTransitionAlpha::Render"), std::string::npos);
}

TEST_F(TransitionOnDevice, MoveBackdropCoversTheCameraView)
{
    TTransitionPtr transition = Make(2, mBegin.get(), mEnd.get(), 2.0f);
    // Playing would show both objects again, so the transition is rendered without being started.
    mBegin->SetVisible(false);
    mEnd->SetVisible(false);
    Device().ClearCalls();
    transition->Render();
    ASSERT_EQ(Device().CountCalls(EGfxCall::DrawPrimitiveUP), 1u) << "only the backdrop: both objects hidden";
    const TGfxCall* fill = nullptr;
    for (const TGfxCall& call : Device().GetCalls())
        if (call.mCall == EGfxCall::DrawPrimitiveUP)
            fill = &call;
    ASSERT_EQ(fill->mVertices.size(), 4 * sizeof(TVertexColor));
    TVertexColor corners[4];
    std::memcpy(corners, fill->mVertices.data(), sizeof(corners));
    EXPECT_EQ(corners[0].color, 0xFF0080FFu);
    // The backdrop is placed in world units and has no half-pixel shift, unlike the quad of the
    // cross-fade: it ends exactly at 1024 x 768.
    EXPECT_EQ(corners[2].x, 1024.0f);
    EXPECT_EQ(corners[2].y, 768.0f);
}
} // namespace
