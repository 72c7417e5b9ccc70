// Composite animations: tracks, timelines, the XML and binary forms, copies and the children's life cycle.
#include "core/MemoryStream.h"
#include "scene/GameObject.h"
#include "scene/anim/AnimationVisitor.h"
#include "scene/anim/CompositeAnimation.h"
#include "scene/anim/PropertyAnimation.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// A composite read from its element, added to the owner's set and registered.
CCompositeAnimation* LoadComposite(CGameObject& ioOwner, CRegistry& ioRegistry, const std::string& iXml)
{
    // The document must stay alive until LoadFromXml has read its root element. Only the composite
    // is registered below; its children are not.
    std::unique_ptr<TiXmlDocument> document = ParseXml(iXml);
    auto* composite = dynamic_cast<CCompositeAnimation*>(CAnimation::CreateFromTag(&ioOwner, "COMPOSITE"));
    composite->LoadFromXml(document->RootElement());
    ioOwner.GetAnimations().Add(composite);
    ioRegistry.Register(composite);
    return composite;
}

// A key pair from "from" to "to" over the duration.
std::string Keys(const std::string& iFrom, const std::string& iTo, const std::string& iDuration)
{
    // Called with "0;0", "4;0" and "4", this gives the value 0;0 at time 0 and 4;0 at time 4.
    return "<KEYS><K time='0' value='" + iFrom + "'/><K time='" + iDuration + "' value='" + iTo +
           "'/></KEYS>";
}

// Duration 4: A (colour, duration 1) at 0 and 2; B (position, duration 4) at 0.
const std::string kTwoTracks =
    "<COMPOSITE name='show' duration='4'><INTERNAL><ANIMATIONS>"
    "<COLOR_PROPERTY name='A' property='look/color' duration='1' on_start='A+' on_stop='A-'>" +
    Keys("0;0;0;0", "255;255;255;255", "1") +
    "</COLOR_PROPERTY>"
    "<VECTOR2_PROPERTY name='B' property='position' duration='4' on_start='B+' on_stop='B-'>" +
    Keys("0;0", "4;0", "4") +
    "</VECTOR2_PROPERTY>"
    "</ANIMATIONS><ANIM_OFFSETS>"
    "<O animation='A' offset='0'/><O animation='B'/><O animation='A' offset='2'/><O animation='ghost' "
    "offset='1'/>"
    "</ANIM_OFFSETS></INTERNAL></COMPOSITE>";

// Each test gets its own fixture, and the objects a test declares locally die before these members
// do, so the manager, script runner and clock outlast the owners the tests create.
class CompositeAnimations : public ::testing::Test
{
protected:
    CAnimation* Child(CCompositeAnimation* iComposite, const std::string& iName)
    {
        return iComposite->GetChildren().FindByName(iName);
    }

    CScopedAnimationMan mMan;
    CRecordingScriptRunner mRunner;
    CTestGameClock mClock;
};
} // namespace

// One composite is taken through a table of times, forwards and backwards. The steps depend on
// their order: the scripts a step runs follow from which entry the step before left active.
TEST_F(CompositeAnimations, ChildrenTakeTurnsOnTheirTracks)
{
    CTestTarget owner("o");
    CCompositeAnimation* show = LoadComposite(owner, mMan.GetRegistry(), kTwoTracks);
    CAnimation* a = Child(show, "A");
    CAnimation* b = Child(show, "B");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(show, a->GetParentComposite());
    EXPECT_EQ(3u, show->GetEntries().size()) << "the entry naming no child is skipped";
    // Tracks are made per target, not per entry: A's two entries share the one for look/color, and
    // B has its own for position. They stand in the order of their first entries.
    ASSERT_EQ(2u, show->GetTracks().size());
    EXPECT_EQ(show->FindTrack(a), show->GetTracks()[0]);
    EXPECT_EQ(show->FindTrack(b), show->GetTracks()[1]);
    EXPECT_EQ(0.0f, show->GetEntries()[1]->mOffset) << "a missing offset is 0";

    show->AttachToOwner();
    show->Play();
    EXPECT_EQ((std::vector<std::string>{"A+", "B+"}), mRunner.GetTexts());
    EXPECT_TRUE(a->IsApplied());
    EXPECT_FALSE(a->IsPlaying()) << "children never play by themselves";
    EXPECT_FALSE(owner.GetAttachedAnimations().Contains(a)) << "nor are they attached";

    // What is expected after a seek: mProgress is the composite's time, mAProgress is A's own time
    // counted from the offset of its entry, and mTexts holds just the scripts run by this step.
    struct TStep
    {
        float mProgress;
        bool mAActive;
        float mAProgress;
        CRGBA mColor;
        float mX;
        std::vector<std::string> mTexts;
    };
    // Half of 255 is 127.5 and a quarter is 63.75, and the channels drop the fraction. B moves 4
    // units in 4 seconds, so x equals the composite's time, and B stays active even at 4: no "B-"
    // is expected in any step.
    const TStep steps[] = {
        {0.5f, true, 0.5f, CRGBA(127, 127, 127, 127), 0.5f, {}},
        // A ended at 1 and does not loop: inactive, showing its end since its middle was passed.
        {1.5f, false, 1, CRGBA(255, 255, 255, 255), 1.5f, {"A-"}},
        {2.5f, true, 0.5f, CRGBA(127, 127, 127, 127), 2.5f, {"A+"}},
        // Back before A's second entry's middle: it leaves showing its start, the first entry takes over.
        {0.25f, true, 0.25f, CRGBA(63, 63, 63, 63), 0.25f, {"A-", "A+"}},
        // Past every entry: the first entry leaves, showing its end.
        {4, false, 1, CRGBA(255, 255, 255, 255), 4, {"A-"}},
    };
    for (const TStep& step : steps)
    {
        mRunner.Clear();
        show->SetProgress(step.mProgress);
        EXPECT_EQ(step.mAActive, a->IsApplied()) << step.mProgress;
        EXPECT_FLOAT_EQ(step.mAProgress, a->GetProgress()) << step.mProgress;
        EXPECT_EQ(step.mColor, owner.Color().GetValue()) << step.mProgress;
        EXPECT_FLOAT_EQ(step.mX, owner.GetPosition().x) << step.mProgress;
        EXPECT_EQ(step.mTexts, mRunner.GetTexts()) << step.mProgress;
    }
}

TEST_F(CompositeAnimations, LoopingChildStaysActiveAfterItsDuration)
{
    CTestTarget owner("o");
    CCompositeAnimation* show = LoadComposite(
        owner, mMan.GetRegistry(),
        "<COMPOSITE duration='3'><INTERNAL><ANIMATIONS>"
        "<FLOAT_PROPERTY name='spin' property='alpha' duration='1' loop='1'>" +
            Keys("0", "1", "1") +
            "</FLOAT_PROPERTY></ANIMATIONS>"
            "<ANIM_OFFSETS><O animation='spin' offset='0'/></ANIM_OFFSETS></INTERNAL></COMPOSITE>");
    show->AttachToOwner();
    // Seeking is enough to apply the child; Play is not called. At 2.25 a child of duration 1
    // would have ended, but this one loops, so its own time is 2.25 less two rounds, 0.25.
    show->SetProgress(2.25f);
    CAnimation* spin = Child(show, "spin");
    EXPECT_TRUE(spin->IsApplied());
    EXPECT_FLOAT_EQ(0.25f, spin->GetProgress());
    EXPECT_FLOAT_EQ(0.25f, owner.Alpha().GetValue());
}

TEST_F(CompositeAnimations, SameTargetChildrenShareATrackAndTheFirstEntryWins)
{
    CTestTarget owner("o");
    CCompositeAnimation* show = LoadComposite(
        owner, mMan.GetRegistry(),
        "<COMPOSITE duration='4'><INTERNAL><ANIMATIONS>"
        "<FLOAT_PROPERTY name='up' property='alpha' duration='2'>" +
            Keys("0", "2", "2") +
            "</FLOAT_PROPERTY>"
            "<FLOAT_PROPERTY name='down' property='alpha' duration='2'>" +
            Keys("10", "8", "2") +
            "</FLOAT_PROPERTY>"
            "<FLOAT_PROPERTY name='other' property='angle' duration='2'/>"
            "</ANIMATIONS><ANIM_OFFSETS><O animation='up' offset='0'/><O animation='down' offset='1'/>"
            "<O animation='other' offset='0'/></ANIM_OFFSETS></INTERNAL></COMPOSITE>");
    // The children up and down both drive alpha and share a track; other drives angle and gets the
    // second one.
    ASSERT_EQ(2u, show->GetTracks().size());
    EXPECT_EQ(show->FindTrack(Child(show, "up")), show->FindTrack(Child(show, "down")));
    show->AttachToOwner();
    // At 1.5 both alpha entries cover the time, up from 0 to 2 and down from 1 to 3. The track
    // runs one child at a time and the earlier entry keeps it, so alpha is up's 1.5 and not down's
    // 9.5.
    show->SetProgress(1.5f);
    EXPECT_TRUE(Child(show, "up")->IsApplied());
    EXPECT_FALSE(Child(show, "down")->IsApplied());
    EXPECT_FLOAT_EQ(1.5f, owner.Alpha().GetValue());
    // By now up has ended, and down is at its own time 1.5: 10 falling to 8 over 2 seconds gives
    // 8.5.
    show->SetProgress(2.5f);
    EXPECT_FLOAT_EQ(8.5f, owner.Alpha().GetValue());
}

TEST_F(CompositeAnimations, WrappingOnTheClockRestartsTheTimeline)
{
    CTestTarget owner("o");
    CCompositeAnimation* show = LoadComposite(
        owner, mMan.GetRegistry(),
        "<COMPOSITE duration='3' loop='1'><INTERNAL><ANIMATIONS>"
        "<FLOAT_PROPERTY name='x' property='alpha' duration='1' on_start='x+' on_stop='x-'>" +
            Keys("0", "1", "1") +
            "</FLOAT_PROPERTY>"
            "<FLOAT_PROPERTY name='y' property='alpha' duration='1' on_start='y+' on_stop='y-'>" +
            Keys("5", "6", "1") +
            "</FLOAT_PROPERTY>"
            "</ANIMATIONS><ANIM_OFFSETS><O animation='x' offset='0'/><O animation='y' offset='2'/>"
            "</ANIM_OFFSETS></INTERNAL></COMPOSITE>");
    show->AttachToOwner();
    show->Play();
    CAnimation* x = Child(show, "x");
    CAnimation* y = Child(show, "y");
    // One clock step is 1/64 s, which a float holds exactly, so 179 steps make 2.796875 and y,
    // which began at 2, is at 0.796875.
    mClock.Step(179); // 2.796875 s
    owner.Update();
    EXPECT_TRUE(y->IsApplied());
    EXPECT_FLOAT_EQ(0.796875f, y->GetProgress());
    mRunner.Clear();
    mClock.Step(26); // 3.203125 s: the composite wraps to 0.203125
    owner.Update();
    EXPECT_TRUE(show->IsPlaying());
    EXPECT_FLOAT_EQ(0.203125f, show->GetProgress());
    EXPECT_TRUE(x->IsApplied());
    EXPECT_FALSE(y->IsApplied());
    EXPECT_FLOAT_EQ(0, y->GetProgress()) << "the new time lies before y's middle: it shows its start";
    EXPECT_FLOAT_EQ(0.203125f, x->GetProgress());
    // Both children drive alpha, so the one that takes over must have the last word: the value is
    // x's 0.203125, not the 5 that y starts with.
    EXPECT_FLOAT_EQ(0.203125f, owner.Alpha().GetValue());
    EXPECT_EQ((std::vector<std::string>{"y-", "x+"}), mRunner.GetTexts());
}

// The loaded copy is never told to play: the state in the stream has to be enough for its time to
// run on and for A to stop when it ends.
TEST_F(CompositeAnimations, SavedWhilePlayingItGoesOnStartingAndStoppingChildren)
{
    CTestTarget owner("o");
    CCompositeAnimation* show = LoadComposite(owner, mMan.GetRegistry(), kTwoTracks);
    show->AttachToOwner();
    show->Play();
    mClock.Step(160); // 2.5 s
    owner.Update();
    CMemoryStream stream;
    ASSERT_TRUE(owner.GetAnimations().Serialize(stream));

    CTestTarget copy("copy");
    stream.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(copy.GetAnimations().Deserialize(stream));
    auto* loaded = dynamic_cast<CCompositeAnimation*>(copy.GetAnimations().FindByName("show"));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(-1, Child(loaded, "A")->GetRegistryID()) << "children stay unregistered";
    EXPECT_EQ(loaded, Child(loaded, "A")->GetParentComposite());
    EXPECT_EQ(&copy, Child(loaded, "A")->GetOwner());
    ASSERT_EQ(3u, loaded->GetEntries().size());
    const char* names[] = {"A", "B", "A"};
    const float offsets[] = {0, 0, 2};
    // The entries come back in their saved order. The one naming ghost was dropped by the XML load
    // and so never reached the stream.
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(names[i], loaded->GetEntries()[i]->mChild->GetName());
        EXPECT_EQ(offsets[i], loaded->GetEntries()[i]->mOffset);
    }
    ASSERT_EQ(2u, loaded->GetTracks().size());
    for (CAnimationTrack* track : loaded->GetTracks())
    {
        EXPECT_TRUE(track->mPlaying);
        EXPECT_TRUE(track->mApplied);
        EXPECT_FLOAT_EQ(2.5f, track->GetTime());
    }
    // At 2.5 the track of A is in its second entry, the one at offset 2, which is third in the
    // composite's list; the track must point at the loaded entry.
    EXPECT_EQ(loaded->GetEntries()[2], loaded->GetTracks()[0]->GetCurrent());
    EXPECT_TRUE(Child(loaded, "A")->IsApplied());

    // Attached again (as the owner's stream does), it goes on: A's stop still runs when it ends.
    ASSERT_TRUE(copy.GetAttachedAnimations().Add(loaded));
    mRunner.Clear();
    // The 48 steps add 0.75 to 2.5. A's second entry began at 2 and lasts 1, so at 3.25 it is over
    // and leaves the end colour, while B goes on to x = 3.25.
    mClock.Step(48); // 3.25 s
    copy.Update();
    EXPECT_FLOAT_EQ(3.25f, loaded->GetProgress());
    EXPECT_EQ(std::vector<std::string>{"A-"}, mRunner.GetTexts());
    EXPECT_EQ(CRGBA(255, 255, 255, 255), copy.Color().GetValue());
    EXPECT_FLOAT_EQ(3.25f, copy.GetPosition().x);
}

// The binary form is stricter than the XML form, which skips an entry whose child is unknown: here
// the whole load fails and no entry is left behind.
TEST_F(CompositeAnimations, AnEntryNamingNoChildFailsTheLoad)
{
    CTestTarget owner("o");
    CCompositeAnimation empty(&owner, "empty");
    CMemoryStream stream;
    // The qualified call writes just the base class part, so that the composite's own part can be
    // written by hand below: the child count, a flag, the entry count, then a name and an offset
    // for each entry.
    ASSERT_TRUE(empty.CAnimation::Save(stream));
    stream.WriteValue(int32_t(0)); // no children
    stream.WriteValue(true);
    stream.WriteValue(int32_t(2));
    stream.WriteString("ghost");
    stream.WriteValue(1.0f);
    stream.WriteString("ghost");
    stream.WriteValue(2.0f);
    stream.Seek(0, CStream::SeekSet);
    CCompositeAnimation loaded(&owner, "loaded");
    EXPECT_FALSE(loaded.Load(stream));
    EXPECT_TRUE(loaded.GetEntries().empty());
}

TEST_F(CompositeAnimations, ClonesKeepTheStructure)
{
    CTestTarget owner("o");
    CCompositeAnimation* show = LoadComposite(owner, mMan.GetRegistry(), kTwoTracks);
    CTestTarget other("other");
    std::unique_ptr<CAnimation> clone(show->Clone(&other));
    auto* copy = dynamic_cast<CCompositeAnimation*>(clone.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ("show", copy->GetName());
    EXPECT_FLOAT_EQ(4, copy->GetDuration());
    ASSERT_EQ(2u, copy->GetChildren().GetCount());
    for (CAnimation* child : copy->GetChildren().GetAnimations())
    {
        EXPECT_EQ(&other, child->GetOwner());
        EXPECT_EQ(copy, child->GetParentComposite());
        EXPECT_FALSE(show->GetChildren().Contains(child));
    }
    ASSERT_EQ(3u, copy->GetEntries().size());
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(show->GetEntries()[i]->mChild->GetName(), copy->GetEntries()[i]->mChild->GetName());
        EXPECT_EQ(show->GetEntries()[i]->mOffset, copy->GetEntries()[i]->mOffset);
        // An entry has to point at a child of the copy; one still pointing at the original's child
        // would pass the name check above.
        EXPECT_TRUE(copy->GetChildren().Contains(copy->GetEntries()[i]->mChild));
    }
    EXPECT_EQ(2u, copy->GetTracks().size());
    auto* color = static_cast<CPropertyAnimation*>(Child(copy, "A"));
    // The path is resolved against the new owner, so the clone changes other's colour and leaves
    // owner's alone.
    EXPECT_EQ(&other.Color(), color->GetTargetProperty());

    // A child that cannot be copied drops its entries with a panic.
    RegisterAnimationKind(AnimationTypeVector2, "VECTOR2_PROPERTY",
                          [](CGameObject*) -> CAnimation* { return nullptr; });
    CMessageRecorder messages;
    // B's kind now yields null, so B has no copy. Its single entry is dropped with one message,
    // and A's two entries remain.
    std::unique_ptr<CAnimation> partial(show->Clone(&other));
    // The built-in factories go back before the checks, because a failed assertion would leave the
    // test early and pass the null factory on to later tests.
    RegisterBuiltinAnimationKinds();
    EXPECT_EQ(std::vector<std::string>{"animation not exists"}, messages.GetTexts());
    ASSERT_EQ(1u, messages.GetMessages().size());
    EXPECT_EQ("CompositeAnimation", messages.GetMessages()[0].mFile);
    EXPECT_EQ(280, messages.GetMessages()[0].mLine);
    EXPECT_EQ(2u, static_cast<CCompositeAnimation*>(partial.get())->GetEntries().size());
}

TEST_F(CompositeAnimations, RemovingChildrenDropsTheirEntriesAndEmptyTracks)
{
    CTestTarget owner("o");
    CCompositeAnimation* show =
        LoadComposite(owner, mMan.GetRegistry(),
                      "<COMPOSITE duration='4'><INTERNAL><ANIMATIONS>"
                      "<FLOAT_PROPERTY name='p' property='alpha' duration='1'/>"
                      "<FLOAT_PROPERTY name='q' property='alpha' duration='1'/>"
                      "<COMPOSITE name='inner' duration='1'/>"
                      "</ANIMATIONS><ANIM_OFFSETS><O animation='p' offset='0'/><O animation='q' offset='1'/>"
                      "<O animation='inner' offset='0'/><O animation='inner' "
                      "offset='2'/></ANIM_OFFSETS></INTERNAL></COMPOSITE>");
    CAnimation* p = Child(show, "p");
    CAnimation* q = Child(show, "q");
    CAnimation* inner = Child(show, "inner");
    ASSERT_EQ(2u, show->GetTracks().size()) << "the composite child has one track for both its entries";
    CAnimationTrack* shared = show->FindTrack(p);
    EXPECT_EQ(shared, show->FindTrack(q));
    show->AttachToOwner();
    show->SetProgress(0.5f);
    EXPECT_EQ(show->GetEntries()[0], shared->GetCurrent());

    // p's only entry leaves while it is active; the track stays for q.
    CAnimationOffset* leaving = show->GetEntries()[0];
    // RemoveEntry takes the entry out without deleting it, so the caller does. The track must
    // forget it as its current entry, or it would keep a pointer to deleted memory.
    show->RemoveEntry(leaving);
    delete leaving;
    EXPECT_EQ(nullptr, shared->GetCurrent());
    EXPECT_EQ(2u, show->GetTracks().size());
    // q leaves with its track; p, still known to that track, must not reach the deleted one.
    show->GetChildren().Remove(q);
    EXPECT_EQ(1u, show->GetTracks().size());
    EXPECT_EQ(nullptr, show->FindTrack(p));
    // The track p used went away with q, so the new entry has to bring a new one.
    show->AddEntry(new CAnimationOffset(p, 3));
    EXPECT_EQ(2u, show->GetTracks().size());
    show->SetProgress(3.5f);
    EXPECT_TRUE(p->IsApplied());

    // Both entries of inner go with it, along with their track; p's entry and track are what is
    // left.
    show->GetChildren().Remove(inner);
    EXPECT_EQ(1u, show->GetTracks().size());
    EXPECT_EQ(1u, show->GetEntries().size());
    show->GetChildren().Clear();
    EXPECT_TRUE(show->GetTracks().empty());
    EXPECT_TRUE(show->GetEntries().empty());
}

TEST_F(CompositeAnimations, VisitorsReachNestedChildren)
{
    class CCounter : public CAnimationVisitor
    {
    public:
        void VisitSimple(CAnimation* iAnimation) override { mVisits += "s:" + iAnimation->GetName() + " "; }
        void VisitComposite(CCompositeAnimation* iAnimation) override
        {
            mVisits += "c:" + iAnimation->GetName() + " ";
        }
        std::string mVisits;
    };
    CTestTarget owner("o");
    LoadComposite(
        owner, mMan.GetRegistry(),
        "<COMPOSITE name='outer'><INTERNAL><ANIMATIONS>"
        "<FLOAT_PROPERTY name='a'/>"
        "<COMPOSITE name='inner'><INTERNAL><ANIMATIONS><MOVE name='b'/></ANIMATIONS></INTERNAL></COMPOSITE>"
        "<COLOR_PROPERTY name='c'/>"
        "</ANIMATIONS></INTERNAL></COMPOSITE>");
    CCounter counter;
    owner.GetAnimations().Accept(counter);
    // A composite is visited before its children, and a nested one is finished before its next
    // sibling. The children have no offsets here, so the visits go by the children and not by the
    // timeline entries.
    EXPECT_EQ("c:outer s:a c:inner s:b s:c ", counter.mVisits);
}

TEST_F(CompositeAnimations, AttachingDisplacesOnlyAnotherComposite)
{
    CTestTarget owner("o");
    CCompositeAnimation* first = LoadComposite(owner, mMan.GetRegistry(), kTwoTracks);
    CCompositeAnimation* second = LoadComposite(owner, mMan.GetRegistry(), kTwoTracks);
    // This one drives look/color, as A does in both composites, yet it stays attached: sharing a
    // property with a composite's child does not displace it.
    auto* color = static_cast<CPropertyAnimation*>(CAnimation::Create(&owner, AnimationTypeColor));
    owner.GetAnimations().Add(color);
    color->SetPropertyPath("look/color");
    color->AttachToOwner();
    first->AttachToOwner();
    EXPECT_TRUE(Child(first, "A")->IsApplied());
    second->AttachToOwner();
    EXPECT_FALSE(first->IsApplied());
    EXPECT_FALSE(Child(first, "A")->IsApplied()) << "unapplying a composite unapplies its tracks";
    EXPECT_EQ((std::list<CAnimation*>{color, second}), owner.GetAttachedAnimations().GetAnimations());
}
