/*
 * Checks the two containers an object keeps for animations: the set, which owns and names them,
 * and the attached list, which applies and advances them. Animations are made through the factory,
 * added to the owner's set, attached, and then driven by the owner's Update on the shared clock.
 * The fixture swaps in the test kind and a registry for each test; the registry matters for
 * saving, because attached animations are stored by their registry IDs.
 */
#include "core/MemoryStream.h"
#include "core/TimeMan.h"
#include "scene/GameObject.h"
#include "scene/anim/Animation.h"
#include "scene/anim/AnimationSet.h"
#include "scene/anim/AttachedAnimations.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Goes through the factory, so the static cast holds only while the test kind is registered, as
// the fixture ensures. The caller should add the result to a set, which deletes it on removal.
CTestAnimation* Make(CGameObject* iOwner, const std::string& iName)
{
    auto* animation = static_cast<CTestAnimation*>(CAnimation::Create(iOwner, CTestAnimation::kTypeId));
    animation->StoreName(iName);
    return animation;
}

// Joins the names in set order, so one comparison checks both naming and order.
std::string Names(const CAnimationSet& iSet)
{
    std::string text;
    for (CAnimation* animation : iSet.GetAnimations())
        text += (text.empty() ? "" : ",") + animation->GetName();
    return text;
}

// Logs one short string per callback. The names are read inside the callbacks, so a set must have
// settled an animation's name before reporting it added, and must report a removal before deleting
// it.
class CSetRecorder : public IAnimationSetListener
{
public:
    void OnAnimationAdded(CAnimationSet*, CAnimation* iAnimation) override
    {
        mCalls.push_back("+" + iAnimation->GetName());
    }
    void OnAnimationRemoved(CAnimationSet*, CAnimation* iAnimation) override
    {
        mCalls.push_back("-" + iAnimation->GetName());
    }
    // Clearing is reported once for the whole set, so only the number of former members is logged.
    void OnSetCleared(CAnimationSet*, const TAnimationList& iFormer) override
    {
        mCalls.push_back("clear " + std::to_string(iFormer.size()));
    }
    std::vector<std::string> mCalls;
};

class AnimationContainers : public ::testing::Test
{
protected:
    // Objects local to a test body are destroyed before these members, so their animations go
    // while the test kind and the registry are still installed.
    CScopedTestAnimationKind mTestKind;
    CScopedAnimationRegistry mAnimations;
};
} // namespace

TEST_F(AnimationContainers, RegisteredKindReplacesTheEngineOne)
{
    CGameObject owner("o");
    std::unique_ptr<CAnimation> made(CAnimation::CreateFromTag(&owner, "FLOAT_PROPERTY"));
    EXPECT_NE(nullptr, dynamic_cast<CTestAnimation*>(made.get()));
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(4, made->GetTypeId());
    EXPECT_EQ(0x26u, made->GetClassFlags()); // base 0x2, simple 0x4, its own 0x20
    EXPECT_EQ(&owner, made->GetOwner());
    std::unique_ptr<CAnimation> other(CAnimation::Create(&owner, 4));
    // Kind and owner are the same for both, yet their registry names must differ.
    EXPECT_NE(made->GetRegistryName(), other->GetRegistryName());
    // Type id 3 is refused, and the damaged stream in the round trip test uses it as an unknown
    // type.
    EXPECT_FALSE(RegisterAnimationKind(3, "X", [](CGameObject*) -> CAnimation* { return nullptr; }));
}

TEST_F(AnimationContainers, SetNamesAreMadeUniqueAndKeptAsAdded)
{
    CGameObject owner("o");
    CAnimationSet& set = owner.GetAnimations();
    CSetRecorder recorder;
    set.AddListener(&recorder);
    // Added twice on purpose: the log at the end holds each event once, so a repeated listener is
    // ignored.
    set.AddListener(&recorder);
    CTestAnimation* fade = Make(&owner, "fade");
    set.Add(fade);
    set.Add(fade); // already in
    CTestAnimation* fade0 = Make(&owner, "fade");
    set.Add(fade0);
    set.Add(Make(&owner, "fade"));
    EXPECT_EQ("fade,fade_0,fade_1", Names(set));
    set.Remove(fade0);
    set.Add(Make(&owner, "fade"));
    // The suffix freed by removing fade0 is used again, but the new animation goes to the end of
    // the list.
    EXPECT_EQ("fade,fade_1,fade_0", Names(set));

    fade->StoreName("renamed");
    // The set finds an animation under the name it was added with; a later StoreName does not
    // change the lookup.
    EXPECT_EQ(fade, set.FindByName("fade"));
    EXPECT_EQ(nullptr, set.FindByName("renamed"));
    set.Clear();
    // The recorder is declared after the owner and dies first, so it must leave the set before the
    // test ends.
    set.RemoveListener(&recorder);
    EXPECT_EQ((std::vector<std::string>{"+fade", "+fade_0", "+fade_1", "-fade_0", "+fade_0", "clear 3"}),
              recorder.mCalls);
}

TEST_F(AnimationContainers, XmlSkipsUnknownTags)
{
    CGameObject owner("o");
    // Four elements, two animations: tags are matched with their case, so the lower-case one is
    // skipped like the unknown one. The second "a" becomes "a_0".
    std::unique_ptr<TiXmlDocument> document = ParseXml("<ANIMATIONS><FLOAT_PROPERTY name='a' duration='2'/>"
                                                       "<NOT_A_TAG/><float_property name='c'/>"
                                                       "<FLOAT_PROPERTY name='a' loop='1'/></ANIMATIONS>");
    owner.GetAnimations().LoadFromXml(document->RootElement());
    EXPECT_EQ("a,a_0", Names(owner.GetAnimations()));
    EXPECT_FLOAT_EQ(2, owner.GetAnimations().GetAnimations().front()->GetDuration());
    EXPECT_TRUE(owner.GetAnimations().GetAnimations().back()->GetLoop());
}

TEST_F(AnimationContainers, AttachingDisplacesTheAnimationOfTheSameTarget)
{
    CGameObject owner("o");
    CTestAnimation* colorA = Make(&owner, "color:a");
    CTestAnimation* colorB = Make(&owner, "color:b");
    CTestAnimation* position = Make(&owner, "position:a");
    for (CAnimation* animation : {(CAnimation*)colorA, (CAnimation*)colorB, (CAnimation*)position})
        owner.GetAnimations().Add(animation);
    CAttachedAnimations& attached = owner.GetAttachedAnimations();

    colorA->AttachToOwner();
    position->AttachToOwner();
    EXPECT_TRUE(colorA->IsApplied());
    EXPECT_EQ(1, colorA->mEvaluations); // applied at its progress at once
    // Shares the prefix "color" with colorA and so takes its place, while "position:a" has another
    // target and stays attached.
    colorB->AttachToOwner();
    EXPECT_FALSE(attached.Contains(colorA));
    EXPECT_FALSE(colorA->IsApplied());
    EXPECT_TRUE(attached.Contains(colorB));
    EXPECT_TRUE(attached.Contains(position));
    colorB->AttachToOwner(); // attached already: nothing
    EXPECT_EQ(1, colorB->mEvaluations);
    colorA->DetachFromOwner(); // not attached: nothing
    EXPECT_EQ(2u, attached.GetCount());
    colorB->DetachFromOwner();
    EXPECT_FALSE(colorB->IsApplied());
    EXPECT_EQ(std::list<CAnimation*>{position}, attached.GetAnimations());
    // Removing an attached animation from the set detaches it before deleting it.
    owner.GetAnimations().Remove(position);
    EXPECT_EQ(0u, attached.GetCount());
}

TEST_F(AnimationContainers, AttachedAnimationsAdvanceOnTheGameClock)
{
    int64_t ticks = 0;
    // At 1000 ticks per second a tick is a millisecond, which is the unit advance takes.
    CTimeMan time([&ticks] { return ticks; }, 1000);
    time.SetGamePaused(false);
    SetTimeMan(&time);
    CRecordingScriptRunner runner;
    CGameObject owner("o");
    CTestAnimation* animation = Make(&owner, "a");
    owner.GetAnimations().Add(animation);
    // Registration gives the animation the ID that replaces {0} in the on_stop text, as the last
    // check shows.
    mAnimations.mRegistry.Register(animation);
    animation->SetDuration(2);
    dynamic_cast<CSimpleProperty<std::string>*>(animation->GetProperties().FindByName("on_stop"))
        ->Set("stop({0})");
    // The first update only sets the starting point, so it comes before Play and the animation
    // starts from a known time.
    time.Update();
    animation->AttachToOwner();
    animation->Play();
    // The clock is updated before the owner, because the owner's Update advances animations by the
    // frame time just measured.
    auto advance = [&](int64_t iMilliseconds)
    {
        ticks += iMilliseconds;
        time.Update();
        owner.Update();
    };
    advance(1000);
    EXPECT_FLOAT_EQ(1, animation->GetProgress());
    EXPECT_TRUE(animation->IsPlaying());
    // 1000 + 1500 ms would be 2.5 s, but progress stops at the duration of 2, playing ends and
    // on_stop runs once.
    advance(1500);
    EXPECT_FLOAT_EQ(2, animation->GetProgress());
    EXPECT_FALSE(animation->IsPlaying());
    EXPECT_EQ(std::vector<std::string>{"stop(" + std::to_string(animation->GetRegistryID()) + ")"},
              runner.GetTexts());
    // The timer is a local variable, so the shared slot must let go of it before the test returns.
    SetTimeMan(nullptr);
}

TEST_F(AnimationContainers, SetsAndAttachedListsRoundTripThroughTheRegistry)
{
    CGameObject owner("o");
    CTestAnimation* a = Make(&owner, "a");
    CTestAnimation* b = Make(&owner, "b:x");
    owner.GetAnimations().Add(a);
    owner.GetAnimations().Add(b);
    b->AttachToOwner();
    // A stream of its own, so that the failed save leaves nothing in the one read back later.
    CMemoryStream probe;
    EXPECT_FALSE(owner.GetAttachedAnimations().Save(probe)) << "an unregistered animation";
    mAnimations.mRegistry.Register(a);
    mAnimations.mRegistry.Register(b);
    CMemoryStream stream;
    ASSERT_TRUE(owner.GetAnimations().Serialize(stream));
    ASSERT_TRUE(owner.GetAttachedAnimations().Serialize(stream));

    CGameObject copy("copy");
    CGameObject stranger("stranger");
    // Reading follows the writing order: the set first, then the attached list.
    stream.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(copy.GetAnimations().Deserialize(stream));
    EXPECT_EQ("a,b:x", Names(copy.GetAnimations()));
    for (CAnimation* animation : copy.GetAnimations().GetAnimations())
        EXPECT_EQ(&copy, animation->GetOwner());
    // Remembers where the attached list starts, because it is read twice: by the copy, which must
    // take nothing, and by the owner, which must get b back.
    const uint32_t attachedAt = stream.GetPosition();
    // The IDs still name the source's animations: another object's animations are not taken.
    ASSERT_TRUE(copy.GetAttachedAnimations().Deserialize(stream));
    EXPECT_EQ(0u, copy.GetAttachedAnimations().GetCount());
    stream.Seek(int32_t(attachedAt), CStream::SeekSet);
    ASSERT_TRUE(owner.GetAttachedAnimations().Deserialize(stream));
    EXPECT_EQ(std::list<CAnimation*>{b}, owner.GetAttachedAnimations().GetAnimations());

    // Damaged: an unknown type id, and a short stream.
    CMemoryStream bad;
    bad.WriteValue(int32_t(1));
    bad.WriteValue(int32_t(3));
    bad.Seek(0, CStream::SeekSet);
    CMessageRecorder messages;
    EXPECT_FALSE(stranger.GetAnimations().Deserialize(bad));
    // The first twelve bytes of a valid stream, so reading runs out of data partway.
    CMemoryStream shortStream(stream.GetData(), 12);
    EXPECT_FALSE(stranger.GetAnimations().Deserialize(shortStream));
    // Emptied while the animations still exist, since owner and copy are destroyed only after this
    // line.
    mAnimations.mRegistry.Clear();
}

TEST_F(AnimationContainers, DestroyingTheOwnerLeavesNothingBehind)
{
    // Created on the heap so that the test itself decides when the owner goes, with the animation
    // still both in its set and attached.
    auto* owner = new CGameObject("o");
    CTestAnimation* animation = Make(owner, "a");
    owner->GetAnimations().Add(animation);
    animation->AttachToOwner();
    delete owner; // ASan reports any use of the deleted animation
}
