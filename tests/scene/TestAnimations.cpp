// The animation base and the keyframe property animations: factories, timing on the game clock, handler
// texts, interpolation, target binding, relative moves, the binary forms and cloning.
#include "core/MemoryStream.h"
#include "core/ScriptRunner.h"
#include "scene/GameObject.h"
#include "scene/anim/Animation.h"
#include "scene/anim/CompositeAnimation.h"
#include "scene/anim/MoveAnimation.h"
#include "scene/anim/PropertyAnimation.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The type T has to be the property's exact value type, or the dynamic_cast gives null; that is
// why callers with a string literal spell out std::string. ASSERT leaves only this helper, not the
// calling test, which would carry on with the property unset.
template <class T> void SetProperty(CAnimation& ioAnimation, const char* iName, const T& iValue)
{
    auto* property = dynamic_cast<CSimpleProperty<T>*>(ioAnimation.GetProperties().FindByName(iName));
    ASSERT_NE(nullptr, property) << iName;
    property->Set(iValue);
}

// An animation of the kind the element names, read from it, added to the owner's set and registered.
CAnimation* LoadAnimation(CGameObject& ioOwner, CRegistry& ioRegistry, const std::string& iXml)
{
    // Uses EXPECT and a null return because ASSERT cannot be used in a function that returns a
    // value. The owner's set owns the result, so tests hold a borrowed pointer. The animation is
    // neither attached nor played here, which leaves each test in control of when it first writes
    // to its target.
    std::unique_ptr<TiXmlDocument> document = ParseXml(iXml);
    CAnimation* animation = CAnimation::CreateFromTag(&ioOwner, document->RootElement()->ValueStr());
    EXPECT_NE(nullptr, animation) << iXml;
    if (!animation)
        return nullptr;
    animation->LoadFromXml(document->RootElement());
    ioOwner.GetAnimations().Add(animation);
    ioRegistry.Register(animation);
    return animation;
}

std::vector<uint8_t> Bytes(const CMemoryStream& iStream)
{
    // Copies the whole content whatever the read position is, so a stream can be compared after it
    // has been read to its end.
    return std::vector<uint8_t>(iStream.GetData(), iStream.GetData() + iStream.GetSize());
}

// The members are built anew for each test and outlive its local objects. An owner made in a test
// body therefore deletes its animations while the registry and manager still exist.
class Animations : public ::testing::Test
{
protected:
    CScopedAnimationMan mMan;
    CRecordingScriptRunner mRunner;
    CTestGameClock mClock;
};
} // namespace

// The same kinds are made by number and by element name, and both ways have to agree on type and
// flags. The numbers go into the binary form and the names into the XML, so changing either breaks
// existing data.
TEST_F(Animations, FactoriesMakeEveryKindByIdAndTag)
{
    struct TCase
    {
        int32_t mTypeId;
        const char* mTag;
        uint32_t mFlags;
    };
    const TCase cases[] = {{2, "COMPOSITE", 0xA},         {4, "FLOAT_PROPERTY", 0x36},
                           {5, "VECTOR2_PROPERTY", 0x56}, {6, "COLOR_PROPERTY", 0x96},
                           {7, "RECTF_PROPERTY", 0x116},  {8, "MOVE", 0x256},
                           {9, "FRAMESEQUENCE", 0x406},   {10, "BEZIER_PATH", 0x806}};
    CGameObject owner("o");
    for (const TCase& c : cases)
    {
        // The pair is created back to back because the check below expects consecutive registry
        // names. Creating another animation between the two would break it.
        std::unique_ptr<CAnimation> byId(CAnimation::Create(&owner, c.mTypeId));
        std::unique_ptr<CAnimation> byTag(CAnimation::CreateFromTag(&owner, c.mTag));
        ASSERT_NE(nullptr, byId) << c.mTag;
        ASSERT_NE(nullptr, byTag) << c.mTag;
        EXPECT_EQ(c.mTypeId, byTag->GetTypeId()) << c.mTag;
        EXPECT_EQ(c.mFlags, byId->GetClassFlags()) << c.mTag;
        EXPECT_EQ(c.mFlags, byTag->GetClassFlags()) << c.mTag;
        EXPECT_EQ(&owner, byTag->GetOwner());
        EXPECT_EQ("", byId->GetName());
        // Every animation made takes the next hexadecimal registry name.
        EXPECT_EQ(std::stoul(byId->GetRegistryName(), nullptr, 16) + 1,
                  std::stoul(byTag->GetRegistryName(), nullptr, 16));
    }
    std::unique_ptr<CAnimation> composite(CAnimation::Create(&owner, 2));
    std::unique_ptr<CAnimation> move(CAnimation::Create(&owner, 8));
    EXPECT_NE(nullptr, dynamic_cast<CCompositeAnimation*>(composite.get()));
    EXPECT_NE(nullptr, dynamic_cast<CMoveAnimation*>(move.get()));
    // The numbers include the gaps between the valid IDs, 1 and 3, and the ones just outside the
    // range. Tags are matched by exact case, and the names of container elements make no
    // animation.
    for (int32_t id : {0, 1, 3, 11, -1, 1000})
        EXPECT_EQ(nullptr, CAnimation::Create(&owner, id)) << id;
    for (const char* tag : {"float_property", "Move", "", "ANIMATIONS", "KEYS"})
        EXPECT_EQ(nullptr, CAnimation::CreateFromTag(&owner, tag)) << tag;
}

// Part of the timing contract: a float animation on `alpha` whose keys make the value equal the progress.
TEST_F(Animations, ProgressFollowsTheGameClock)
{
    struct TCase
    {
        const char* mWhat;
        float mDuration;
        bool mLoop;
        float mStartProgress;
        double mCheckAt; // game seconds; played at 10
        float mProgress;
        bool mPlaying;
        std::vector<std::string> mTexts;
    };
    // Progress is the start progress plus the time since Play, clamped to the duration or, when
    // looping, wrapped by it. Starting at 1.5 and running 1 s with a duration of 2 gives 2.5,
    // wrapped to 0.5; 5.25 s from 0 wraps to 1.25. Wrapping sends neither a stop text nor a second
    // start text.
    const TCase cases[] = {
        {"halfway", 2, false, 0, 11, 1, true, {"start"}},
        {"past the end: clamped, then stopped", 2, false, 0, 12.5, 2, false, {"start", "stop"}},
        {"loop with a start progress", 2, true, 1.5f, 11, 0.5f, true, {"start"}},
        {"loop wraps again and again", 2, true, 0, 15.25, 1.25f, true, {"start"}},
        {"resumes from a set progress", 2, false, 0.5f, 11, 1.5f, true, {"start"}},
        {"no duration: stopped at the first update", 0, false, 0, 10 + 1.0 / 64, 0, false, {"start", "stop"}},
    };
    for (const TCase& c : cases)
    {
        // Each case gets its own clock, so the time starts again from zero; 640 steps of 1/64 s
        // bring it to the 10 s at which the animation is played.
        CTestGameClock clock;
        clock.Step(640);
        CTestTarget owner("o");
        CAnimation* animation =
            LoadAnimation(owner, mMan.GetRegistry(),
                          "<FLOAT_PROPERTY property='alpha' on_start='start' on_stop='stop'>"
                          "<KEYS><K time='0' value='0'/><K time='5' value='5'/></KEYS>"
                          "</FLOAT_PROPERTY>");
        ASSERT_NE(nullptr, animation);
        // The duration has to be set before the progress, since progress is clamped to it: with no
        // duration yet, a start progress of 1.5 would be cut to 0.
        animation->SetDuration(c.mDuration);
        SetProperty(*animation, "loop", c.mLoop);
        animation->SetProgress(c.mStartProgress);
        mRunner.Clear();
        animation->AttachToOwner();
        animation->Play();
        // Turns the absolute time into the steps still to go: 11 s is step 704, so 64 remain, and
        // the case without a duration needs exactly one. The times are multiples of 1/64, which a
        // double holds exactly, so the cast cuts nothing off.
        clock.Step(static_cast<int64_t>(c.mCheckAt * 64) - 640);
        owner.Update();
        EXPECT_FLOAT_EQ(c.mProgress, animation->GetProgress()) << c.mWhat;
        // Both keys have a value equal to their time, and the later one, at 5, lies beyond every
        // duration used, so alpha reads the same as the progress.
        EXPECT_FLOAT_EQ(c.mProgress, owner.Alpha().GetValue()) << c.mWhat;
        EXPECT_EQ(c.mPlaying, animation->IsPlaying()) << c.mWhat;
        EXPECT_EQ(c.mTexts, mRunner.GetTexts()) << c.mWhat;
        EXPECT_TRUE(animation->IsApplied()) << c.mWhat << ": stopping neither detaches nor unapplies";
        EXPECT_TRUE(owner.GetAttachedAnimations().Contains(animation)) << c.mWhat;
    }
}

namespace
{
// A runner that notes the value of the watched property with every text, to show what the handler sees.
const CSimpleProperty<float>* sWatched = nullptr;
std::vector<std::string> sSeen;
bool NoteWithValue(const std::string& iCode)
{
    sSeen.push_back(iCode + "@" + std::to_string(sWatched ? sWatched->GetValue() : -1.0f));
    return true;
}
} // namespace

TEST_F(Animations, TheEndValueIsShownBeforeOnStopRuns)
{
    CTestTarget owner("o");
    CAnimation* animation = LoadAnimation(owner, mMan.GetRegistry(),
                                          "<FLOAT_PROPERTY property='alpha' duration='2' on_stop='stop'>"
                                          "<KEYS><K time='0' value='0'/><K time='2' value='8'/></KEYS>"
                                          "</FLOAT_PROPERTY>");
    sWatched = &owner.Alpha();
    sSeen.clear();
    SetScriptRunner(&NoteWithValue);
    animation->AttachToOwner();
    animation->Play();
    // Three seconds go past the two-second duration in a single update. The progress is clamped to
    // 2 and alpha set to 8 first, and only then does on_stop run, so a handler that reads the
    // property finds the final value and not the one of the frame before.
    mClock.Step(3 * 64);
    owner.Update();
    // The runner is removed before the watched pointer is cleared, and both before the owner is
    // destroyed, so no later text can reach a property that is gone.
    SetScriptRunner(nullptr);
    sWatched = nullptr;
    EXPECT_EQ(std::vector<std::string>{"stop@" + std::to_string(8.0f)}, sSeen);
}

namespace
{
// A runner that detaches one animation and updates the owner again, as a handler text may.
CAnimation* sToDetach = nullptr;
CGameObject* sToUpdate = nullptr;
bool DetachAndUpdateAgain(const std::string& iCode)
{
    // Each pointer is cleared once used. That makes the handler act a single time, and the test
    // later takes the null pointers as proof that it ran at all.
    if (sToDetach)
        sToDetach->DetachFromOwner();
    sToDetach = nullptr;
    // Once: the stopping animation still plays while its on_stop runs.
    CGameObject* owner = sToUpdate;
    sToUpdate = nullptr;
    if (owner)
        owner->Update();
    return true;
}
} // namespace

// The first animation's on_stop detaches the last one and runs a nested update: the walk in progress never
// advances the detached animation, and the others reach their ends. Short and long lists of animations.
TEST_F(Animations, AnAnimationDetachedDuringTheUpdateIsNotAdvanced)
{
    const char* elements[] = {
        "<FLOAT_PROPERTY property='alpha' duration='1' on_stop='x'><KEYS><K time='0' value='0'/></KEYS>"
        "</FLOAT_PROPERTY>",
        "<VECTOR2_PROPERTY property='position' duration='1'><KEYS><K time='0' value='0;0'/></KEYS>"
        "</VECTOR2_PROPERTY>",
        "<VECTOR2_PROPERTY property='size' duration='1'><KEYS><K time='0' value='1;1'/></KEYS>"
        "</VECTOR2_PROPERTY>",
        "<COLOR_PROPERTY property='look/color' duration='1'><KEYS><K time='0' value='1;2;3;4'/></KEYS>"
        "</COLOR_PROPERTY>",
        "<RECTF_PROPERTY property='look/texrect' duration='1'><KEYS><K time='0' value='0;0;1;1'/></KEYS>"
        "</RECTF_PROPERTY>",
    };
    for (size_t count : {size_t(2), size_t(5)})
    {
        CTestTarget owner("o");
        std::vector<CAnimation*> animations;
        for (size_t i = 0; i < count; ++i)
        {
            animations.push_back(LoadAnimation(owner, mMan.GetRegistry(), elements[i]));
            ASSERT_NE(nullptr, animations.back());
            animations.back()->AttachToOwner();
            animations.back()->Play();
        }
        ASSERT_EQ(count, owner.GetAttachedAnimations().GetCount());
        // The last animation is the one detached, and the first one's on_stop does it, so the
        // outer walk has yet to reach it when it disappears from the list.
        sToDetach = animations.back();
        sToUpdate = &owner;
        SetScriptRunner(&DetachAndUpdateAgain);
        // Two seconds exceed every duration here, so each animation that is still attached ends in
        // this update. A walk that went on to the detached one would push its progress to 1
        // instead of leaving it at 0.
        mClock.Step(2 * 64);
        owner.Update();
        SetScriptRunner(nullptr);
        EXPECT_EQ(nullptr, sToUpdate) << count << ": the handler ran";
        EXPECT_EQ(nullptr, sToDetach) << count;
        EXPECT_FALSE(owner.GetAttachedAnimations().Contains(animations.back())) << count;
        EXPECT_FLOAT_EQ(0, animations.back()->GetProgress()) << count;
        // The bound is written as i + 1 < count to leave out the detached last one. The others
        // reach their ends whether the nested update or the outer walk gets to them first.
        for (size_t i = 0; i + 1 < count; ++i)
            EXPECT_FLOAT_EQ(1, animations[i]->GetProgress()) << count << ", animation " << i;
    }
}

TEST_F(Animations, PlayingAgainChangesNothingAndDurationClampsProgress)
{
    CTestTarget owner("o");
    CAnimation* animation = LoadAnimation(owner, mMan.GetRegistry(),
                                          "<FLOAT_PROPERTY property='alpha' duration='2' on_start='start'>"
                                          "<KEYS><K time='0' value='0'/><K time='2' value='2'/></KEYS>"
                                          "</FLOAT_PROPERTY>");
    animation->AttachToOwner();
    // The clock is moved before playing so that the start time is not zero; a start time that a
    // second Play reset or overwrote would then be noticed.
    mClock.Step(64);
    animation->Play();
    const double startedAt = animation->GetStartTime();
    mClock.Step(32);
    // Played half a second later, while it is already playing. If this restarted it, the start
    // time would move by 0.5 and a second start text would follow.
    animation->Play();
    EXPECT_EQ(startedAt, animation->GetStartTime());
    EXPECT_EQ(std::vector<std::string>{"start"}, mRunner.GetTexts());

    animation->Stop();
    // Stopping leaves the animation applied, so setting the progress still writes alpha.
    // Shortening the duration to 1 then cuts the progress from 1.5 to 1 and writes alpha again,
    // without a further call. Progress set from outside is clamped at both ends: -3 becomes 0 and
    // 7 becomes 1.
    animation->SetProgress(1.5f);
    EXPECT_FLOAT_EQ(1.5f, owner.Alpha().GetValue());
    animation->SetDuration(1);
    EXPECT_FLOAT_EQ(1, animation->GetProgress());
    EXPECT_FLOAT_EQ(1, owner.Alpha().GetValue()) << "re-evaluated at the clamped progress";
    animation->SetProgress(-3);
    EXPECT_FLOAT_EQ(0, animation->GetProgress());
    animation->SetProgress(7);
    EXPECT_FLOAT_EQ(1, animation->GetProgress());
}

TEST_F(Animations, ElapsedTimeStaysExactLateInALongSession)
{
    // About 111 hours of game time: a float clock would move in steps of 1/32 s here.
    mClock.Step(int64_t(400000) * 64);
    CTestTarget owner("o");
    CAnimation* animation = LoadAnimation(owner, mMan.GetRegistry(),
                                          "<FLOAT_PROPERTY property='alpha' duration='10'>"
                                          "<KEYS><K time='0' value='0'/><K time='10' value='10'/></KEYS>"
                                          "</FLOAT_PROPERTY>");
    animation->AttachToOwner();
    animation->Play();
    for (int frame = 1; frame <= 3; ++frame)
    {
        mClock.Step(1);
        owner.Update();
        EXPECT_NEAR(frame / 64.0, animation->GetProgress(), 1e-6) << frame;
    }
}

TEST_F(Animations, HandlerTextsGetTheAnimationsOwnId)
{
    CTestTarget owner("o");
    // The owner's ID of 3 must not show up in any text. It is set so that a mix-up between the
    // owner's ID and the animation's would be visible.
    owner.SetRegistryID(3);
    CAnimation* animation = CAnimation::Create(&owner, AnimationTypeFloat);
    owner.GetAnimations().Add(animation);
    // The bare placeholder is replaced by the ID, while the second one, inside quotes, stays as it
    // is written. An unregistered animation puts in -1.
    SetProperty<std::string>(*animation, "on_start", "go({0}, '{0}')");
    SetProperty<std::string>(*animation, "on_stop", "halt({0})");
    animation->Play();
    animation->Stop();
    // RegisterWithID takes the ID the animation already carries, so it is set first. The texts are
    // built when a handler runs, which is why the second round shows 12 without the handlers being
    // set again.
    animation->SetRegistryID(12);
    ASSERT_TRUE(mMan.GetRegistry().RegisterWithID(animation));
    animation->Play();
    animation->Stop();
    EXPECT_EQ((std::vector<std::string>{"go(-1, '{0}')", "halt(-1)", "go(12, '{0}')", "halt(12)"}),
              mRunner.GetTexts());
}

TEST_F(Animations, KeysInterpolateAroundTheProgress)
{
    struct TCase
    {
        const char* mKeys;
        float mProgress;
        float mValue;
    };
    // Outside the keys the nearest key's value holds. Inside, the value runs linearly: 0.5 of the
    // way to 2 gives 10 + 10 * 0.25 = 12.5. Keys only 0.00005 apart are not interpolated: at
    // 1.00003 the earlier value 0 still holds, and past the second key it is 100. With two keys at
    // 1, time 1 gives the first, 3, and 1.5 starts from the second: halfway from 7 to 9 is 8.
    const TCase cases[] = {
        {"<K time='0' value='10'/><K time='2' value='20'/>", 0, 10},
        {"<K time='0' value='10'/><K time='2' value='20'/>", 0.5f, 12.5f},
        {"<K time='0' value='10'/><K time='2' value='20'/>", 2, 20},
        {"<K time='0' value='10'/><K time='2' value='20'/>", 3, 20},
        {"<K time='1' value='5'/>", 0, 5},
        {"<K time='1' value='5'/>", 1, 5},
        {"<K time='1' value='5'/>", 3, 5},
        {"<K time='1' value='0'/><K time='1.00005' value='100'/>", 1, 0},
        {"<K time='1' value='0'/><K time='1.00005' value='100'/>", 1.00003f, 0},
        {"<K time='1' value='0'/><K time='1.00005' value='100'/>", 1.00006f, 100},
        // Sorted stably by time: the two keys at 1 keep their document order.
        {"<K time='2' value='9'/><K time='1' value='3'/><K time='1' value='7'/>", 1, 3},
        {"<K time='2' value='9'/><K time='1' value='3'/><K time='1' value='7'/>", 1.5f, 8},
        // Missing or unparsable texts take 0 (time) and the float default 0 (value).
        {"<K value='4'/><K time='x' value='6'/><K time='2' value='oops'/>", 2, 0},
        {"<K value='4'/><K time='x' value='6'/><K time='2' value='oops'/>", 0, 4},
    };
    for (const TCase& c : cases)
    {
        CTestTarget owner("o");
        CAnimation* animation =
            LoadAnimation(owner, mMan.GetRegistry(),
                          std::string("<FLOAT_PROPERTY property='alpha' duration='3'><KEYS>") + c.mKeys +
                              "</KEYS></FLOAT_PROPERTY>");
        animation->AttachToOwner();
        // The animation is not played; being applied is enough for a set progress to write the
        // value. The duration of 3 lets the largest progress in the table through unclamped.
        animation->SetProgress(c.mProgress);
        EXPECT_FLOAT_EQ(c.mValue, owner.Alpha().GetValue()) << c.mKeys << " at " << c.mProgress;
    }
}

// One animation driven frame after frame: the value at each step is the one the keys around that progress
// give, whichever keys the step before fell between, and whatever happened to the keys meanwhile.
TEST_F(Animations, SuccessiveProgressesFollowTheKeysAroundEach)
{
    // The steps share one animation and one clock, and each starts from what the step before left
    // behind, so neither their order nor their number can be changed without working out the later
    // values again.
    enum EStep
    {
        Progress, // SetProgress(mArgument)
        Clock,    // the game clock moves mArgument seconds, then the owner updates
        AddKey,   // AddKey(mArgument, 100)
        Replace,  // ClearKeys, then the single key (mArgument, 30)
        Unsorted  // the binary form read back with its two keys (0, 0) and (2, 20) swapped in the stream
    };
    struct TStep
    {
        const char* mWhat;
        EStep mStep;
        float mArgument;
        float mValue; // alpha afterwards
    };
    // At 2.5 the segment runs from the later key at 2 to the one at 4: 50 + 20 * 0.25 = 55. The
    // clock steps add up: 5 s, then 7 wrapped by 6 to 1, then 2.5. A key (3, 100) added there
    // makes it halfway between 50 and 100, which is 75. In the unsorted list the first key with a
    // time not earlier than the progress decides, and if there is none, the last in the list.
    const TStep steps[] = {
        {"before the first key's time: the first key", Progress, 0, 0},
        {"first segment", Progress, 1, 5},
        {"same segment again", Progress, 1.5f, 7.5f},
        {"at a key's time: the segment ending there", Progress, 2, 10},
        {"past a zero-length segment: from its later key", Progress, 2.5f, 55},
        {"at the last key", Progress, 4, 70},
        {"after the last key", Progress, 5, 70},
        {"back into the first segment", Progress, 0.5f, 2.5f},
        {"up to the key's time from below", Progress, 2, 10},
        {"looping: played at 0, 5 s on", Clock, 5, 70},
        {"looping: wrapped to 1", Clock, 2, 5},
        {"looping: 2.5", Clock, 1.5f, 55},
        {"a key added inside the current segment, the same progress again", AddKey, 3, 75},
        {"the new key bounds the segment", Progress, 2.75f, 87.5f},
        {"past the added key", Progress, 3.5f, 85},
        {"keys replaced while playing", Replace, 1, 30},
        {"the single key after its time", Progress, 3, 30},
        {"stream order kept: the first key not earlier is (2, 20)", Unsorted, 0, 20},
        {"both keys earlier: the later in the list", Progress, 2.5f, 0},
        {"before 2 again: (2, 20) again", Progress, 1.5f, 20},
    };
    CTestTarget owner("o");
    auto* animation = static_cast<CFloatPropertyAnimation*>(
        LoadAnimation(owner, mMan.GetRegistry(),
                      "<FLOAT_PROPERTY property='alpha' duration='6' loop='1'><KEYS>"
                      "<K time='0' value='0'/><K time='2' value='10'/><K time='2' value='50'/>"
                      "<K time='4' value='70'/></KEYS></FLOAT_PROPERTY>"));
    ASSERT_NE(nullptr, animation);
    animation->AttachToOwner();
    for (const TStep& step : steps)
    {
        switch (step.mStep)
        {
        case Progress:
            animation->SetProgress(step.mArgument);
            break;
        case Clock:
            // Only the first clock step starts the animation. Later ones find it playing and leave
            // its start alone, so their times count from that one start.
            if (!animation->IsPlaying())
            {
                animation->SetProgress(0);
                animation->Play();
            }
            mClock.Step(static_cast<int64_t>(step.mArgument * 64));
            owner.Update();
            break;
        case AddKey:
            animation->AddKey(CAnimationKey<float>(step.mArgument, 100));
            // Setting the same progress again makes the animation evaluate its keys, so the added
            // one takes effect. This catches a remembered segment that was not dropped when the
            // keys changed.
            animation->SetProgress(animation->GetProgress());
            break;
        case Replace:
            animation->ClearKeys();
            animation->AddKey(CAnimationKey<float>(step.mArgument, 30));
            animation->SetProgress(0.5f);
            break;
        case Unsorted:
        {
            CFloatPropertyAnimation source(&owner, "s");
            // Loading takes the ID from the stream, so the source is given the animation's own
            // one; otherwise the registered animation would end up with an ID that the registry
            // does not know it by.
            source.SetRegistryID(animation->GetRegistryID());
            source.SetPropertyPath("alpha");
            source.SetDuration(6);
            source.AddKey(CAnimationKey<float>(0, 0));
            source.AddKey(CAnimationKey<float>(2, 20));
            CMemoryStream stream;
            ASSERT_TRUE(source.Save(stream));
            std::vector<uint8_t> bytes = Bytes(stream);
            // Guards the pointer arithmetic that follows. The two keys are the last 16 bytes,
            // eight for each, a time and a value; rotating by eight swaps them. AddKey could not
            // produce this order, because it sorts by time.
            ASSERT_GE(bytes.size(), 16u);
            std::rotate(bytes.end() - 16, bytes.end() - 8, bytes.end());
            CMemoryStream swapped(bytes.data(), static_cast<uint32_t>(bytes.size()));
            ASSERT_TRUE(animation->Load(swapped));
            animation->AfterLoad();
            ASSERT_EQ(2u, animation->GetKeys().size());
            ASSERT_FLOAT_EQ(2, animation->GetKeys()[0].mTime);
            // The source was never applied, and that state is part of the binary form, so the
            // loaded animation is unapplied as well. Without this call the progress set next would
            // not reach alpha.
            animation->Apply();
            animation->SetProgress(step.mArgument);
            break;
        }
        }
        EXPECT_FLOAT_EQ(step.mValue, owner.Alpha().GetValue()) << step.mWhat;
    }
}

TEST_F(Animations, ColorRectAndVectorKeysUseTheirOwnForms)
{
    CTestTarget owner("o");
    owner.SetSize(CVector2(10, 10));
    CAnimation* color = LoadAnimation(owner, mMan.GetRegistry(),
                                      "<COLOR_PROPERTY property='look/color' duration='1'><KEYS>"
                                      "<K time='0' value='0;0;0;0'/><K time='1' value='255;255;255;255'/>"
                                      "</KEYS></COLOR_PROPERTY>");
    CAnimation* rect = LoadAnimation(owner, mMan.GetRegistry(),
                                     "<RECTF_PROPERTY property='look/texrect' duration='1'><KEYS>"
                                     "<K time='0' value='0;0;0;0'/><K time='1' value='2;4;6;8'/>"
                                     "</KEYS></RECTF_PROPERTY>");
    CAnimation* position = LoadAnimation(owner, mMan.GetRegistry(),
                                         "<VECTOR2_PROPERTY property='position' duration='2'><KEYS>"
                                         "<K time='0' value='0;0'/><K time='2' value='100;0'/>"
                                         "</KEYS></VECTOR2_PROPERTY>");
    // The three animations have different targets, so all of them stay attached. At 0.5 the colour
    // and the rectangle are halfway through their one second, while the position has done a
    // quarter of two seconds, x = 25.
    for (CAnimation* animation : {color, rect, position})
    {
        animation->AttachToOwner();
        animation->SetProgress(0.5f);
    }
    EXPECT_EQ(CRGBA(127, 127, 127, 127), owner.Color().GetValue()) << "each byte truncated from 127.5";
    EXPECT_EQ(CRectF(1, 2, 3, 4), owner.TexRect().GetValue());
    EXPECT_EQ(CVector2(25, 0), owner.GetPosition());
    // Through the object's own hook: the world matrix and bounds moved too.
    EXPECT_FLOAT_EQ(25, owner.GetWorldMatrix().m[6]);
    // With a width of 10 the left edge lies half of that from the position: 25 - 5 = 20.
    EXPECT_FLOAT_EQ(20, owner.GetWorldBounds().left);

    // A colour text lists alpha first; the binary key holds red, green, blue, alpha.
    CAnimation* single = LoadAnimation(owner, mMan.GetRegistry(),
                                       "<COLOR_PROPERTY property='look/color' duration='1'><KEYS>"
                                       "<K time='0' value='10;20;30;40'/><K time='1' value='junk'/>"
                                       "</KEYS></COLOR_PROPERTY>");
    // Attaching applies the animation at once at progress 0, so its first key shows without any
    // update. The text 10;20;30;40 has its alpha of 10 in front, and the value holds it last.
    single->AttachToOwner();
    EXPECT_FALSE(color->IsApplied()) << "displaced by the other animation of look/color";
    EXPECT_EQ(CRGBA(20, 30, 40, 10), owner.Color().GetValue());
    single->SetProgress(1);
    EXPECT_EQ(CRGBA(255, 255, 255, 255), owner.Color().GetValue()) << "an unparsable colour is white";
    CMemoryStream stream;
    ASSERT_TRUE(single->Save(stream));
    const std::vector<uint8_t> bytes = Bytes(stream);
    ASSERT_GE(bytes.size(), 16u);
    // Compares the last two keys byte for byte, each a time followed by the four colour bytes. It
    // ties down both the channel order and the byte order, which saved data depends on.
    const uint8_t lastKeys[] = {0, 0, 0, 0, 20, 30, 40, 10, 0, 0, 0x80, 0x3F, 255, 255, 255, 255};
    EXPECT_EQ(0, std::memcmp(lastKeys, bytes.data() + bytes.size() - 16, 16));
}

TEST_F(Animations, TargetsBindOnlyToPropertiesOfTheirType)
{
    struct TCase
    {
        const char* mTag;
        const char* mPath;
        bool mBound;
    };
    // A path binds only when it leads to a property of the value type that the animation writes. A
    // folder such as `look`, a step below a plain value, an empty path and a different case all
    // leave the target null.
    const TCase cases[] = {
        {"FLOAT_PROPERTY", "alpha", true},
        {"FLOAT_PROPERTY", "position", false},
        {"FLOAT_PROPERTY", "angle", true},
        {"VECTOR2_PROPERTY", "size", true},
        {"VECTOR2_PROPERTY", "angle", false},
        {"COLOR_PROPERTY", "look/color", true},
        {"COLOR_PROPERTY", "look", false},
        {"COLOR_PROPERTY", "look/nothing", false},
        {"RECTF_PROPERTY", "look/texrect", true},
        {"RECTF_PROPERTY", "look/color", false},
        {"MOVE", "position", true},
        {"MOVE", "", false},
        {"FLOAT_PROPERTY", "alpha/deeper", false},
        {"FLOAT_PROPERTY", "Alpha", false},
    };
    for (const TCase& c : cases)
    {
        CTestTarget owner("o");
        // The key text has to suit the kind: the colour gets its own text, and 3;3;3;3 serves the
        // others. The key names no time and so lies at 0.
        auto* animation = dynamic_cast<CPropertyAnimation*>(LoadAnimation(
            owner, mMan.GetRegistry(),
            std::string("<") + c.mTag + " property='" + c.mPath + "' duration='1'><KEYS><K value='" +
                (std::string(c.mTag) == "COLOR_PROPERTY" ? "1;2;3;4" : "3;3;3;3") + "'/></KEYS></" + c.mTag +
                ">"));
        ASSERT_NE(nullptr, animation);
        EXPECT_EQ(c.mBound, animation->GetTargetProperty() != nullptr) << c.mTag << " " << c.mPath;
        if (c.mBound)
            EXPECT_EQ(owner.GetProperties().FindByPath(c.mPath), animation->GetTargetProperty());
        // The counter and the position are taken after loading, so the checks below concern only
        // what attaching, playing and updating do. An unbound animation runs through its time and
        // stops like any other, but must not write anything.
        const int before = owner.mSets;
        const CVector2 position = owner.GetPosition();
        animation->AttachToOwner();
        animation->Play();
        mClock.Step(64);
        owner.Update();
        EXPECT_FALSE(animation->IsPlaying()) << "an unbound animation still plays to its end";
        if (!c.mBound)
        {
            EXPECT_EQ(before, owner.mSets) << c.mTag << " " << c.mPath;
            EXPECT_EQ(position, owner.GetPosition());
        }
    }
}

TEST_F(Animations, ChangingThePathRebindsOrUnapplies)
{
    CTestTarget owner("o");
    auto* animation = static_cast<CPropertyAnimation*>(LoadAnimation(
        owner, mMan.GetRegistry(),
        "<FLOAT_PROPERTY property='alpha' duration='1'><KEYS><K value='0.25'/></KEYS></FLOAT_PROPERTY>"));
    animation->AttachToOwner();
    // The value is there right after attaching: applying writes the key at progress 0 without
    // waiting for an update.
    EXPECT_FLOAT_EQ(0.25f, owner.Alpha().GetValue());
    // A new path that fits binds the animation to the new property and leaves it applied. One that
    // does not fit, a vector for a float animation, leaves it without a target and unapplied,
    // though nobody asked for a detach.
    animation->SetPropertyPath("angle");
    EXPECT_EQ(owner.GetProperties().FindByName("angle"), animation->GetTargetProperty());
    EXPECT_TRUE(animation->IsApplied());
    animation->SetProgress(0);
    EXPECT_FLOAT_EQ(0.25f, owner.GetAngle());
    animation->SetPropertyPath("position");
    EXPECT_EQ(nullptr, animation->GetTargetProperty());
    EXPECT_FALSE(animation->IsApplied());

    // Two attached animations that came to share a target: deleting the later one leaves no trace in the
    // attached list, although detaching finds the earlier one first.
    auto* first = static_cast<CPropertyAnimation*>(
        LoadAnimation(owner, mMan.GetRegistry(), "<FLOAT_PROPERTY property='alpha' duration='1'/>"));
    auto* second = static_cast<CPropertyAnimation*>(
        LoadAnimation(owner, mMan.GetRegistry(), "<FLOAT_PROPERTY property='angle' duration='1'/>"));
    owner.GetAnimations().Remove(animation);
    // Both are attached while their targets differ, so neither displaces the other. The path
    // change afterwards does not displace either, which is how two attached animations come to
    // share `alpha`. A removal that went by target alone would take out the first and leave a
    // dangling pointer to the second.
    first->AttachToOwner();
    second->AttachToOwner();
    second->SetPropertyPath("alpha");
    owner.GetAnimations().Remove(second);
    EXPECT_EQ(std::list<CAnimation*>{first}, owner.GetAttachedAnimations().GetAnimations());
    owner.Update(); // ASan: no deleted animation is reached
}

TEST_F(Animations, WithoutKeysNothingIsSet)
{
    CTestTarget owner("o");
    CAnimation* animation =
        LoadAnimation(owner, mMan.GetRegistry(),
                      "<FLOAT_PROPERTY property='alpha' duration='1'><K value='5'/></FLOAT_PROPERTY>");
    EXPECT_TRUE(static_cast<CFloatPropertyAnimation*>(animation)->GetKeys().empty());
    animation->AttachToOwner();
    animation->SetProgress(0.5f);
    EXPECT_EQ(0, owner.mSets);
}

TEST_F(Animations, AddedKeysGoAfterKeysOfTheSameTime)
{
    // The animation has neither owner nor target; the keys can be tested without either. Every
    // key's value equals its time except the added 99, which marks its place between the older key
    // at 1 and the one at 2.
    CFloatPropertyAnimation animation(nullptr, "a");
    for (float time : {2.0f, 0.0f, 1.0f})
        animation.AddKey(CAnimationKey<float>(time, time));
    animation.AddKey(CAnimationKey<float>(1, 99));
    std::vector<float> values;
    for (const CAnimationKey<float>& key : animation.GetKeys())
        values.push_back(key.mValue);
    EXPECT_EQ((std::vector<float>{0, 1, 99, 2}), values);

    CAnimationKey<float> before;
    CAnimationKey<float> after;
    // The result tells which of the two keys were filled in: 1 for the one before, 2 for the one
    // after, 3 for both and 0 for none. At 1.5 the key before is the later of the two at 1, the
    // 99. Past the end `after` reads 0 although the call before left 2 in it, so it is reset and
    // not left stale.
    EXPECT_EQ(2, animation.FindKeys(0, before, after)) << "a key at the progress is the one after";
    EXPECT_EQ(3, animation.FindKeys(1.5f, before, after));
    EXPECT_FLOAT_EQ(99, before.mValue);
    EXPECT_FLOAT_EQ(2, after.mValue);
    EXPECT_EQ(1, animation.FindKeys(5, before, after));
    EXPECT_FLOAT_EQ(0, after.mTime);
    animation.ClearKeys();
    EXPECT_EQ(0, animation.FindKeys(1, before, after));
}

TEST_F(Animations, MoveKeysAreOffsetsFromWhereTheTargetStood)
{
    CTestTarget owner("o");
    owner.SetPosition(CVector2(5, 5));
    auto* move = static_cast<CMoveAnimation*>(
        LoadAnimation(owner, mMan.GetRegistry(),
                      "<MOVE property='position' duration='1'><KEYS>"
                      "<K time='0' value='0;0'/><K time='1' value='10;0'/></KEYS></MOVE>"));
    // Attaching applies the move and records where the target stands as the origin. Every later
    // value is origin plus key, so (10, 0) at the end gives (15, 5). If a repeated Apply took the
    // origin anew, the object would creep further with each call.
    move->AttachToOwner();
    EXPECT_EQ(CVector2(5, 5), move->GetOrigin());
    move->SetProgress(1);
    EXPECT_EQ(CVector2(15, 5), owner.GetPosition());
    move->Apply(); // applied already: the origin is kept
    EXPECT_EQ(CVector2(5, 5), move->GetOrigin());
    // Unapplying puts the target back to the origin. The second call must do nothing.
    move->Unapply();
    EXPECT_EQ(CVector2(5, 5), owner.GetPosition());
    move->Unapply(); // not applied: nothing
    EXPECT_EQ(CVector2(5, 5), owner.GetPosition());

    // Displaced by another animation of `position`, it puts the object back before the other one applies.
    move->DetachFromOwner();
    move->AttachToOwner();
    move->SetProgress(0.5f);
    EXPECT_EQ(CVector2(10, 5), owner.GetPosition());
    auto* other = static_cast<CMoveAnimation*>(
        LoadAnimation(owner, mMan.GetRegistry(),
                      "<MOVE property='position' duration='1'><KEYS><K value='0;0'/></KEYS></MOVE>"));
    // Here the order inside attaching shows. The displaced move first takes the object back from
    // (10, 5) to (5, 5), and only then does the new one record its origin. In the opposite order
    // its origin would be (10, 5), and each displacement would leave an offset behind.
    other->AttachToOwner();
    EXPECT_FALSE(owner.GetAttachedAnimations().Contains(move));
    EXPECT_FALSE(move->IsApplied());
    EXPECT_EQ(CVector2(5, 5), other->GetOrigin());
    EXPECT_EQ(CVector2(5, 5), owner.GetPosition());
}

TEST_F(Animations, BinaryFormsRoundTripEveryKeyframeKind)
{
    const char* elements[] = {
        "<FLOAT_PROPERTY name='f' property='alpha' duration='2' loop='1' on_stop='x'><KEYS>"
        "<K time='0' value='1'/><K time='2' value='3'/></KEYS></FLOAT_PROPERTY>",
        "<VECTOR2_PROPERTY name='v' property='size' duration='2'><KEYS>"
        "<K time='0.5' value='1;2'/><K time='1.5' value='3;4'/></KEYS></VECTOR2_PROPERTY>",
        "<COLOR_PROPERTY name='c' property='look/color' duration='1'><KEYS>"
        "<K time='0' value='1;2;3;4'/></KEYS></COLOR_PROPERTY>",
        "<RECTF_PROPERTY name='r' property='look/texrect' duration='1'><KEYS>"
        "<K time='1' value='1;2;3;4'/></KEYS></RECTF_PROPERTY>",
        "<MOVE name='m' property='position' duration='1'><KEYS><K time='1' value='0;10'/></KEYS></MOVE>",
    };
    for (const char* element : elements)
    {
        CTestTarget owner("o");
        owner.SetPosition(CVector2(7, 8));
        CAnimation* animation = LoadAnimation(owner, mMan.GetRegistry(), element);
        animation->AttachToOwner();
        // Moves the clock off zero before playing. Otherwise the start time would be 0, and a copy
        // that failed to read it would look right.
        mClock.Step(16);
        animation->Play();
        animation->SetProgress(0.75f);
        CMemoryStream stream;
        ASSERT_TRUE(animation->Serialize(stream)) << element;

        // The copy gets an owner of its own, so its target can only be correct if the path is
        // looked up again in that owner after the load. The owner's position stays at its default,
        // which shows that the move's origin of (7, 8) came from the stream.
        CTestTarget copyOwner("copy");
        std::unique_ptr<CAnimation> copy(CAnimation::Create(&copyOwner, animation->GetTypeId()));
        stream.Seek(0, CStream::SeekSet);
        ASSERT_TRUE(copy->Deserialize(stream)) << element;
        // The load has to consume exactly what was written, since in a saved game other data
        // follows directly. Saving the copy again and comparing the bytes then covers every stored
        // field at once, including those with no check of their own.
        EXPECT_EQ(stream.GetSize(), stream.GetPosition());
        CMemoryStream again;
        ASSERT_TRUE(copy->Save(again));
        EXPECT_EQ(Bytes(stream), Bytes(again)) << element;
        EXPECT_EQ(animation->GetRegistryID(), copy->GetRegistryID());
        EXPECT_EQ(animation->GetName(), copy->GetName());
        EXPECT_FLOAT_EQ(0.75f, copy->GetProgress());
        EXPECT_TRUE(copy->IsPlaying());
        EXPECT_TRUE(copy->IsApplied());
        EXPECT_DOUBLE_EQ(animation->GetStartTime(), copy->GetStartTime());
        EXPECT_NE(0.0, copy->GetStartTime());
        auto* property = static_cast<CPropertyAnimation*>(copy.get());
        EXPECT_EQ(copyOwner.GetProperties().FindByPath(property->GetPropertyPath()),
                  property->GetTargetProperty())
            << "bound again after loading";
        EXPECT_NE(nullptr, property->GetTargetProperty());
        // The copy counts as applied after the load but has not written to its owner. The owner's
        // properties come from its own saved form, so loading an animation has no need to set
        // them.
        EXPECT_EQ(0, copyOwner.mSets) << "loading sets nothing";
        if (auto* move = dynamic_cast<CMoveAnimation*>(copy.get()))
            EXPECT_EQ(CVector2(7, 8), move->GetOrigin());

        // Every shorter stream fails.
        for (uint32_t length : {0u, 4u, 12u, stream.GetSize() - 1})
        {
            CMessageRecorder messages;
            CMemoryStream cut(stream.GetData(), length);
            std::unique_ptr<CAnimation> partial(CAnimation::Create(&copyOwner, animation->GetTypeId()));
            EXPECT_FALSE(partial->Deserialize(cut)) << element << " cut at " << length;
        }
    }
}

TEST_F(Animations, LoadingAnotherKindsFormFails)
{
    CTestTarget owner("o");
    CAnimation* vector = LoadAnimation(
        owner, mMan.GetRegistry(),
        "<VECTOR2_PROPERTY property='position'><KEYS><K value='1;1'/></KEYS></VECTOR2_PROPERTY>");
    CMemoryStream stream;
    ASSERT_TRUE(vector->Save(stream));
    stream.Seek(0, CStream::SeekSet);
    CMoveAnimation move(&owner, "m");
    // The type ID is read first and compared before anything else, which leaves the stream four
    // bytes in and the animation's fields as they were; its registry ID is still -1.
    EXPECT_FALSE(move.Load(stream));
    EXPECT_EQ(4u, stream.GetPosition()) << "refused at the type id";
    EXPECT_EQ(-1, move.GetRegistryID());
}

TEST_F(Animations, ClonesCopyKeysAndBindInTheirOwnOwner)
{
    CTestTarget owner("o");
    owner.SetPosition(CVector2(1, 2));
    auto* move = static_cast<CMoveAnimation*>(
        LoadAnimation(owner, mMan.GetRegistry(),
                      "<MOVE name='hop' property='position' duration='1' start_playing='1'><KEYS>"
                      "<K time='0' value='0;0'/><K time='1' value='0;10'/></KEYS></MOVE>"));
    move->AttachToOwner();
    move->Play();
    CTestTarget other("other");
    // Cloning copies the description and not the running state. Name, keys, origin and the
    // start_playing mark come along, while playing, applied and the registry ID start afresh, even
    // though the source is playing and applied. The clone is not put into the new owner's set, so
    // the unique_ptr owns it.
    std::unique_ptr<CAnimation> clone(move->Clone(&other));
    auto* moveClone = dynamic_cast<CMoveAnimation*>(clone.get());
    ASSERT_NE(nullptr, moveClone);
    EXPECT_EQ(&other, clone->GetOwner());
    EXPECT_EQ(other.GetProperties().FindByName("position"), moveClone->GetTargetProperty());
    EXPECT_EQ(2u, moveClone->GetKeys().size());
    EXPECT_EQ(CVector2(1, 2), moveClone->GetOrigin());
    EXPECT_EQ("hop", clone->GetName());
    EXPECT_TRUE(clone->GetStartPlaying());
    EXPECT_FALSE(clone->IsPlaying());
    EXPECT_FALSE(clone->IsApplied());
    EXPECT_EQ(-1, clone->GetRegistryID());
    EXPECT_NE(move->GetRegistryName(), clone->GetRegistryName());

    // Same-type copies only, and never from itself.
    std::unique_ptr<CAnimation> other2(CAnimation::Create(&other, AnimationTypeVector2));
    // A vector animation and a move have different type IDs, so nothing is copied and the name
    // stays empty. Copying from itself has to leave the animation unchanged too; a copy that
    // cleared its fields first would lose them.
    other2->CopyFromSameType(move);
    EXPECT_EQ("", other2->GetName());
    clone->CopyFromSameType(clone.get());
    EXPECT_EQ("hop", clone->GetName());
}

namespace
{
// Counts the geometry changes it is told of.
class CCountedObject : public CGameObject
{
public:
    explicit CCountedObject(const std::string& iName) : CGameObject(iName) {}
    ~CCountedObject() override { NotifyDestroyOnce(); }
    // Counts without calling the base class. The matrices still come out right in the test below,
    // so making them does not depend on this hook.
    void OnGeometryChanged(CProperty* iProperty) override { ++mChanges; }
    int mChanges = 0;
};

// What a handler text run amid the walk finds: the owner's world position, then, after it moves the owner
// itself, the world position again.
CGameObject* sInspected = nullptr;
std::vector<float> sWorldX;
// Reads the world x, moves the owner and reads it again, all while the owner's update is under
// way. The first entry shows whether the walk's changes so far are in the matrix, the second
// whether a change made by the handler is.
bool InspectAndMove(const std::string& iCode)
{
    sWorldX.push_back(sInspected->GetWorldMatrix().m[6]);
    sInspected->SetPosition(CVector2(100, 0));
    sWorldX.push_back(sInspected->GetWorldMatrix().m[6]);
    return true;
}
} // namespace

// Animations that move, turn and scale an object make its matrices once, at the end of its walk, the same bit
// for bit as changing the properties one by one; its children follow. A handler text run amid the walk
// finds them made, and a move it makes shows at once.
TEST_F(Animations, TheMatricesAreMadeOnceWhenAnimationsMoveTurnAndScaleTheObject)
{
    CCountedObject owner("o");
    CGameObject* child = new CGameObject("c");
    ASSERT_TRUE(child->SetParent(&owner));
    const char* elements[] = {
        "<VECTOR2_PROPERTY property='position' duration='4'><KEYS><K time='0' value='0;0'/>"
        "<K time='4' value='40;8'/></KEYS></VECTOR2_PROPERTY>",
        "<FLOAT_PROPERTY property='angle' duration='4'><KEYS><K time='0' value='0'/><K time='4' value='2'/>"
        "</KEYS></FLOAT_PROPERTY>",
        "<VECTOR2_PROPERTY property='scale' duration='4'><KEYS><K time='0' value='1;1'/>"
        "<K time='4' value='3;2'/></KEYS></VECTOR2_PROPERTY>",
    };
    for (const char* element : elements)
    {
        CAnimation* animation = LoadAnimation(owner, mMan.GetRegistry(), element);
        ASSERT_NE(nullptr, animation);
        animation->AttachToOwner();
        animation->Play();
    }
    // Attaching has already applied each animation and may have counted changes, so the counter
    // starts over just before the update it is meant to measure.
    owner.mChanges = 0;
    // Three of four seconds give position (30, 6), angle 1.5 and scale (2.5, 1.75). Three
    // properties change in this one update, but the object may be told of it only once.
    mClock.Step(3 * 64);
    owner.Update();
    EXPECT_EQ(1, owner.mChanges);

    CGameObject reference("r");
    reference.SetPosition(owner.GetPosition());
    reference.SetAngle(owner.GetAngle());
    reference.SetScale(owner.GetScale());
    EXPECT_FLOAT_EQ(30, owner.GetPosition().x);
    // memcmp demands equal bits and not just close values, so the postponed calculation has to
    // perform the same operations as the direct one. The child's parent matrix has to match as
    // well, without the child being updated itself.
    EXPECT_EQ(0, std::memcmp(reference.GetWorldMatrix().m, owner.GetWorldMatrix().m, sizeof(CMatrix3)));
    EXPECT_EQ(0, std::memcmp(owner.GetWorldMatrix().m, child->GetParentWorldMatrix().m, sizeof(CMatrix3)));
    EXPECT_EQ(reference.GetWorldBounds(), owner.GetWorldBounds());

    CAnimation* ending = LoadAnimation(owner, mMan.GetRegistry(),
                                       "<VECTOR2_PROPERTY property='position' duration='1' on_stop='s'><KEYS>"
                                       "<K time='0' value='0;0'/><K time='1' value='70;0'/></KEYS>"
                                       "</VECTOR2_PROPERTY>");
    ASSERT_NE(nullptr, ending);
    // This displaces the earlier position animation, so it alone writes the position from now on.
    // It comes last in the walk, after the angle and the scale.
    ending->AttachToOwner();
    ending->Play();
    sInspected = &owner;
    sWorldX.clear();
    SetScriptRunner(&InspectAndMove);
    // Two seconds pass its one-second end. The position is set to 70, then on_stop runs and has to
    // find 70 in the matrix, although the walk is not yet over. After its own move to 100 nothing
    // writes the position again, so 100 also stands at the end.
    mClock.Step(2 * 64);
    owner.Update();
    SetScriptRunner(nullptr);
    sInspected = nullptr;
    EXPECT_EQ((std::vector<float>{70, 100}), sWorldX);
    EXPECT_FLOAT_EQ(100, owner.GetWorldMatrix().m[6]);
}

// The update walks the attached animations in the order they were attached, whatever was detached
// meanwhile: while the list is long, when it shrinks back to a short one, and when it grows again.
TEST_F(Animations, TheWalkKeepsTheAttachOrderThroughDetachesAndAttaches)
{
    CTestTarget owner("o");
    // Seven different targets, so attaching one never displaces another and the detaches in the
    // cases below are the only ones.
    const char* targets[][2] = {{"VECTOR2_PROPERTY", "position"}, {"FLOAT_PROPERTY", "angle"},
                                {"VECTOR2_PROPERTY", "scale"},    {"VECTOR2_PROPERTY", "size"},
                                {"VECTOR2_PROPERTY", "pivot"},    {"FLOAT_PROPERTY", "alpha"},
                                {"COLOR_PROPERTY", "look/color"}};
    std::vector<CAnimation*> animations;
    for (size_t i = 0; i < 7; ++i)
    {
        // No duration: each stops at its first update and its on_stop tells its place in the walk.
        const std::string text = std::string("<") + targets[i][0] + " property='" + targets[i][1] +
                                 "' on_stop='" + char('a' + i) + "'/>";
        animations.push_back(LoadAnimation(owner, mMan.GetRegistry(), text));
        ASSERT_NE(nullptr, animations.back()) << text;
    }
    struct TCase
    {
        const char* mWhat;
        std::vector<size_t> mAttach, mDetach, mThenAttach;
        std::vector<std::string> mWalk;
    };
    // Detaching closes the gap without reordering, and attaching always goes to the end. In the
    // last case 1, 4 and 0 leave c, d, f; attaching 6 and then 1 makes it c, d, f, g, b, so b does
    // not get its old place back.
    const TCase cases[] = {
        {"short", {0, 1, 2}, {}, {}, {"a", "b", "c"}},
        {"long, two detached, back to short", {0, 1, 2, 3, 4, 5}, {1, 4}, {}, {"a", "c", "d", "f"}},
        {"short, grown long again", {0, 1, 2, 3, 4, 5}, {1, 4, 0}, {6, 1}, {"c", "d", "f", "g", "b"}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mWhat);
        // Clears what the case before left attached. Detaching is also called on animations that
        // are not attached, as all of them are in the first round, and has to put up with that.
        for (CAnimation* animation : animations)
            animation->DetachFromOwner();
        for (size_t i : c.mAttach)
            animations[i]->AttachToOwner();
        for (size_t i : c.mDetach)
            animations[i]->DetachFromOwner();
        for (size_t i : c.mThenAttach)
            animations[i]->AttachToOwner();
        // All seven are played, attached or not. Those outside the list are not updated and so
        // send no text; they simply go on playing into the next case, where playing them again
        // changes nothing.
        for (CAnimation* animation : animations)
            animation->Play();
        mRunner.Clear();
        owner.Update();
        EXPECT_EQ(c.mWalk, mRunner.GetTexts());
        // Every animation in the walk has stopped by now, yet the attached count has to equal the
        // whole walk, since stopping does not detach.
        EXPECT_EQ(c.mWalk.size(), owner.GetAttachedAnimations().GetCount());
    }
}
