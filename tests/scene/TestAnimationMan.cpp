// The animation manager with scene objects: animations loaded from an object's XML and played on the game
// clock, displacement, autorelease, the templates of Animations/Animations.xml, saved games and shutdown.
#include "core/MemoryStream.h"
#include "core/Store.h"
#include "scene/GameObject.h"
#include "scene/GameObjectFactory.h"
#include "scene/anim/AnimationMan.h"
#include "scene/anim/CompositeAnimation.h"
#include "scene/anim/MoveAnimation.h"
#include "scene/anim/PropertyAnimation.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A missing fixture does not throw: the stream fails to open, nothing reaches the buffer, and the
// empty text is what the expectation reports, with the file name. The empty string is still
// returned, so the caller goes on to parse nothing after the report.
std::string ReadFixture(const char* iName)
{
    std::ifstream file(std::string(VELLOMIRE_SCENE_FIXTURES) + "/" + iName, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << iName;
    return text.str();
}

// The fixture object, made by the factory and loaded (its animations register with the shared manager).
CGameObject* LoadMover()
{
    // The parsed document is freed on return, so the object works only from what its load took
    // over. The caller owns the object returned and needs a CScopedAnimationMan declared before
    // it: locals are destroyed in reverse order, so the object then goes while the manager still
    // exists.
    std::unique_ptr<TiXmlDocument> document = ParseXml(ReadFixture("object_anims.xml"));
    CGameObject* object = CreateGameObject(GameObjectTypeObject, std::string());
    EXPECT_TRUE(object->LoadFromXml(document->RootElement()));
    return object;
}

// Builds the text a handler is expected to have sent, with the ID in brackets: an animation
// registered under 3 and the text "started" give "started(3)". It reads the animation, so it has
// to be called before that animation is deleted.
std::string WithId(const char* iText, const CAnimation* iAnimation)
{
    return std::string(iText) + "(" + std::to_string(iAnimation->GetRegistryID()) + ")";
}

// A position animation made on the fly the way scripts do: created, keyed, added, registered, attached,
// played and queued for release.
CAnimation* PlayTemporary(CGameObject& ioOwner, const char* iPath, float iDuration, bool iLoop = false)
{
    // The cast is unchecked and rests on the type ID given to Create; another ID here needs
    // another class in the cast. The bool lookup further down is unchecked too, so "loop" has to
    // remain a property of exactly type bool.
    auto* animation =
        static_cast<CVector2PropertyAnimation*>(CAnimation::Create(&ioOwner, AnimationTypeVector2));
    animation->SetDuration(iDuration);
    animation->SetPropertyPath(iPath);
    dynamic_cast<CSimpleProperty<bool>*>(animation->GetProperties().FindByName("loop"))->Set(iLoop);
    animation->AddKey(CAnimationKey<CVector2>(0, CVector2(0, 0)));
    // The last key lies at the full duration, so an animation that ends leaves its target at (3,
    // 6). The release test relies on that value.
    animation->AddKey(CAnimationKey<CVector2>(iDuration, CVector2(3, 6)));
    // From here the owner's set owns the animation and the returned pointer is only borrowed.
    // Registering has to come before AddAutorelease, which refuses an animation that is not in the
    // registry. Attaching comes before the queueing as well, because a queued animation that is
    // not applied is released at the next release step even while it plays.
    ioOwner.GetAnimations().Add(animation);
    SAnimationMan()->GetRegistry().Register(animation);
    animation->AttachToOwner();
    animation->Play();
    SAnimationMan()->AddAutorelease(animation);
    return animation;
}

// One frame: the clock, the object tree's update, then the release step.
void Frame(CTestGameClock& ioClock, CGameObject& ioRoot)
{
    // The update comes before the release step so that an animation reaching its end in this frame
    // is also released in this frame. The manager is looked up anew each time because the shutdown
    // test goes on running frames after destroying it; the release step is then skipped.
    ioClock.Step();
    ioRoot.UpdateTree();
    if (CAnimationMan* man = SAnimationMan())
        man->UpdateAutorelease();
}
} // namespace

// Checks the state right after loading, then follows two seconds of play at 64 frames a second.
// The manager is declared first and the object last, so the object and its animations are
// destroyed while the manager, the runner and the clock are still there.
TEST(AnimationMan, FixtureObjectPlaysItsAnimationsOnTheGameClock)
{
    CScopedAnimationMan man;
    CRecordingScriptRunner runner;
    CTestGameClock clock;
    std::unique_ptr<CGameObject> mover(LoadMover());

    const TAnimationList& animations = mover->GetAnimations().GetAnimations();
    std::vector<std::string> names;
    for (CAnimation* animation : animations)
    {
        names.push_back(animation->GetName());
        // An ID of -1 marks an animation that is not registered. For a registered one the registry
        // has to lead back from the ID to the same pointer, and the manager has to be its destroy
        // listener, which is how it hears of deletions.
        EXPECT_NE(-1, animation->GetRegistryID());
        EXPECT_EQ(animation, man.GetRegistry().Get(animation->GetRegistryID()));
        EXPECT_EQ(&man.Get(), animation->GetDestroyListener());
        EXPECT_EQ(mover.get(), animation->GetOwner());
    }
    EXPECT_EQ((std::vector<std::string>{"slide", "slide_0", "hop", "pulse"}), names);
    CAnimation* slide = mover->GetAnimations().FindByName("slide");
    CAnimation* turn = mover->GetAnimations().FindByName("slide_0");
    auto* pulse = dynamic_cast<CCompositeAnimation*>(mover->GetAnimations().FindByName("pulse"));
    ASSERT_NE(nullptr, pulse);
    EXPECT_EQ(2u, pulse->GetChildren().GetCount());
    EXPECT_EQ(2u, pulse->GetEntries().size());
    EXPECT_EQ(1u, pulse->GetTracks().size());
    // Only two of the four animations are attached after loading. "hop" and "pulse" belong to the
    // object's set but wait there, so they neither play nor touch a property until something
    // attaches and plays them.
    EXPECT_EQ((std::list<CAnimation*>{slide, turn}), mover->GetAttachedAnimations().GetAnimations());
    EXPECT_TRUE(slide->IsPlaying());
    EXPECT_FALSE(mover->GetAnimations().FindByName("hop")->IsPlaying());
    // Both attached animations play, yet only one start text is expected, the one from "slide".
    // The looping animation contributes no text, here or in the later check.
    EXPECT_EQ(std::vector<std::string>{WithId("started", slide)}, runner.GetTexts());

    // 32 frames of 1/64 s are half a second. "slide" takes two seconds to reach x = 100, so a
    // quarter of its way gives 25.
    for (int frame = 1; frame <= 32; ++frame)
        Frame(clock, *mover);
    EXPECT_EQ(CVector2(25, 0), mover->GetPosition());
    EXPECT_FLOAT_EQ(0.25f, mover->GetAngle());
    for (int frame = 33; frame <= 128; ++frame)
    {
        Frame(clock, *mover);
        // Frame 127 lies at 127/64 s, just short of two seconds, and frame 128 exactly on the end.
        // Together they pin the stop to the very frame: one frame earlier would fail here, one
        // later would fail after the loop.
        if (frame == 127)
            EXPECT_TRUE(slide->IsPlaying());
    }
    EXPECT_EQ(CVector2(100, 0), mover->GetPosition());
    EXPECT_FALSE(slide->IsPlaying());
    EXPECT_FLOAT_EQ(1, mover->GetAngle());
    EXPECT_EQ((std::vector<std::string>{WithId("started", slide), WithId("stopped", slide)}),
              runner.GetTexts());
    // Stopped animations stay attached and keep their last value; the looping one goes on.
    Frame(clock, *mover);
    EXPECT_EQ(CVector2(100, 0), mover->GetPosition());
    EXPECT_TRUE(turn->IsPlaying());
    EXPECT_EQ(2u, mover->GetAttachedAnimations().GetCount());
}

// A clone keeps the object's own registry ID, while its animations are new objects with new IDs,
// bound to the clone's properties. If a copied animation still pointed at the source's property,
// playing the clone would move the source.
TEST(AnimationMan, ClonesRegisterAndPlayTheirOwnAnimations)
{
    CScopedAnimationMan man;
    CRecordingScriptRunner runner;
    CTestGameClock clock;
    std::unique_ptr<CGameObject> mover(LoadMover());
    mover->SetRegistryID(9);
    std::unique_ptr<CGameObject> clone(mover->Clone());
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(9, clone->GetRegistryID());
    // Four animations from the source and four from the clone. The two children inside each
    // composite are not in this count, so a composite takes one registry entry however many
    // children it has.
    EXPECT_EQ(8u, man.GetRegistry().GetCount());
    const TAnimationList& sources = mover->GetAnimations().GetAnimations();
    const TAnimationList& copies = clone->GetAnimations().GetAnimations();
    ASSERT_EQ(sources.size(), copies.size());
    // Only the copy's iterator is tested against its end, so the size assertion above has to stand
    // before the loop; with fewer sources than copies the source iterator would run past its list.
    for (auto source = sources.begin(), copy = copies.begin(); copy != copies.end(); ++source, ++copy)
    {
        EXPECT_EQ((*source)->GetName(), (*copy)->GetName());
        EXPECT_EQ((*source)->GetTypeId(), (*copy)->GetTypeId());
        EXPECT_EQ(clone.get(), (*copy)->GetOwner());
        EXPECT_NE(-1, (*copy)->GetRegistryID());
        EXPECT_NE((*source)->GetRegistryID(), (*copy)->GetRegistryID());
        EXPECT_EQ((*source)->IsPlaying(), (*copy)->IsPlaying());
    }
    CAnimation* slide = clone->GetAnimations().FindByName("slide");
    EXPECT_EQ(clone->GetProperties().FindByName("position"),
              static_cast<CPropertyAnimation*>(slide)->GetTargetProperty());
    EXPECT_EQ(2u, clone->GetAttachedAnimations().GetCount());
    auto* pulse = static_cast<CCompositeAnimation*>(clone->GetAnimations().FindByName("pulse"));
    for (CAnimation* child : pulse->GetChildren().GetAnimations())
        EXPECT_EQ(clone.get(), child->GetOwner());
    // The source's start text comes from its own loading, the clone's from the cloning, in that
    // order. The IDs in the texts differ, which shows that the clone's handler ran with the
    // clone's animation.
    EXPECT_EQ((std::vector<std::string>{WithId("started", mover->GetAnimations().FindByName("slide")),
                                        WithId("started", slide)}),
              runner.GetTexts());

    // Only the clone's tree is updated. After 64 frames, one second, it is halfway at x = 50,
    // while the source stays at the origin although its animation counts as playing: time passing
    // on the clock alone writes no property.
    for (int frame = 0; frame < 64; ++frame)
        Frame(clock, *clone);
    EXPECT_EQ(CVector2(50, 0), clone->GetPosition());
    EXPECT_EQ(CVector2(0, 0), mover->GetPosition());
}

TEST(AnimationMan, AttachingDisplacesOnlyTheSameTarget)
{
    struct TCase
    {
        const char* mFirst;
        const char* mSecond;
        bool mDisplaced;
    };
    // What counts is the bound property, not the class: a MOVE displaces a VECTOR2_PROPERTY on
    // `position`. Two animations whose paths find nothing both have a null target and therefore
    // count as the same one, as do two composites. A composite and a property animation bound to
    // `alpha` leave each other attached, in either order.
    const TCase cases[] = {
        {"<COLOR_PROPERTY property='look/color'/>", "<COLOR_PROPERTY property='look/color'/>", true},
        {"<COLOR_PROPERTY property='look/color'/>", "<VECTOR2_PROPERTY property='position'/>", false},
        {"<FLOAT_PROPERTY property='alpha'/>", "<COLOR_PROPERTY property='look/color'/>", false},
        {"<FLOAT_PROPERTY property='alpha'/>", "<FLOAT_PROPERTY property='alpha'/>", true},
        {"<VECTOR2_PROPERTY property='position'/>", "<MOVE property='position'/>", true},
        {"<VECTOR2_PROPERTY property='position'/>", "<VECTOR2_PROPERTY property='size'/>", false},
        {"<FLOAT_PROPERTY property='nothing'/>", "<FLOAT_PROPERTY property='none'/>", true},
        {"<COMPOSITE/>", "<COMPOSITE/>", true},
        {"<COMPOSITE/>", "<FLOAT_PROPERTY property='alpha'/>", false},
        {"<FLOAT_PROPERTY property='alpha'/>", "<COMPOSITE/>", false},
    };
    CScopedAnimationMan man;
    for (const TCase& c : cases)
    {
        CTestTarget owner("o");
        CAnimation* made[2] = {};
        const char* elements[2] = {c.mFirst, c.mSecond};
        for (int i = 0; i < 2; ++i)
        {
            std::unique_ptr<TiXmlDocument> document = ParseXml(elements[i]);
            made[i] = CAnimation::CreateFromTag(&owner, document->RootElement()->ValueStr());
            made[i]->LoadFromXml(document->RootElement());
            owner.GetAnimations().Add(made[i]);
            made[i]->AttachToOwner();
        }
        // The displaced animation may still be read here because displacement only detaches and
        // unapplies it. It stays in the owner's set, which keeps it alive.
        EXPECT_EQ(!c.mDisplaced, owner.GetAttachedAnimations().Contains(made[0])) << c.mFirst << c.mSecond;
        EXPECT_EQ(!c.mDisplaced, made[0]->IsApplied()) << c.mFirst << c.mSecond;
        EXPECT_TRUE(made[1]->IsApplied());
        EXPECT_EQ(c.mDisplaced ? 1u : 2u, owner.GetAttachedAnimations().GetCount());
    }
}

// The release step takes a queued animation once it no longer plays or is no longer applied;
// either is enough. The test goes through an end by time, a displacement and a stop by hand.
TEST(AnimationMan, TemporaryAnimationsAreReleasedInTheFrameTheyEnd)
{
    CScopedAnimationMan man;
    CTestGameClock clock;
    CTestTarget owner("o");
    CAnimation* once = PlayTemporary(owner, "position", 1);
    CAnimation* looping = PlayTemporary(owner, "size", 0.5f, true);
    // The ID is taken while the animation exists. After the release the pointer dangles, and only
    // the ID can still be looked up in the registry.
    const int32_t onceId = once->GetRegistryID();
    // 63 frames end at 63/64 s, one frame before the one-second duration, so the animation has to
    // be in the registry and in its owner's set at this point.
    for (int frame = 1; frame <= 63; ++frame)
        Frame(clock, owner);
    EXPECT_EQ(once, man.GetRegistry().Get(onceId));
    EXPECT_TRUE(owner.GetAnimations().Contains(once));
    Frame(clock, owner); // 1 s: it ends in this frame's update and goes in its release step
    EXPECT_EQ(nullptr, man.GetRegistry().Get(onceId));
    EXPECT_EQ(1u, owner.GetAnimations().GetCount());
    EXPECT_EQ(std::list<CAnimation*>{looping}, owner.GetAttachedAnimations().GetAnimations());
    EXPECT_EQ(CVector2(3, 6), owner.GetPosition()) << "the last value stays";
    EXPECT_EQ(std::vector<CAnimation*>{looping}, man.Get().GetAutoreleaseQueue());

    // A looping one stays until something displaces it.
    for (int frame = 0; frame < 100; ++frame)
        Frame(clock, owner);
    EXPECT_TRUE(owner.GetAnimations().Contains(looping));
    // Attaching the replacement to `size` unapplies the looping animation but does not stop it. It
    // is therefore the lost application that gets it released in the next frame, while it still
    // plays.
    CAnimation* replacement = PlayTemporary(owner, "size", 2);
    EXPECT_FALSE(looping->IsApplied());
    EXPECT_TRUE(looping->IsPlaying());
    Frame(clock, owner);
    EXPECT_EQ(std::list<CAnimation*>{replacement}, owner.GetAttachedAnimations().GetAnimations());
    EXPECT_EQ(1u, owner.GetAnimations().GetCount());

    // A script's stop releases it too.
    replacement->Stop();
    Frame(clock, owner);
    EXPECT_EQ(0u, owner.GetAnimations().GetCount());
    EXPECT_EQ(0u, man.GetRegistry().GetCount());
    EXPECT_TRUE(man.Get().GetAutoreleaseQueue().empty());
}

// The queue holds plain pointers, so each deletion has to clear the matching entries at once. The
// cases are a deletion from outside, deletions made by the release walk itself, refused or
// unreleasable animations, and a child held by a composite.
TEST(AnimationMan, QueueEntriesNeverOutliveTheirAnimation)
{
    CScopedAnimationMan man;
    CTestGameClock clock;
    CTestTarget owner("o");
    CAnimation* a = PlayTemporary(owner, "position", 1);
    CAnimation* b = PlayTemporary(owner, "size", 1);
    CAnimation* c = PlayTemporary(owner, "pivot", 1);
    // PlayTemporary has queued each animation once already. Duplicates are accepted and appended,
    // so one animation can hold several entries, and its removal below has to take out all three
    // of them, not just the first.
    man.Get().AddAutorelease(a);
    man.Get().AddAutorelease(a);
    EXPECT_EQ((std::vector<CAnimation*>{a, b, c, a, a}), man.Get().GetAutoreleaseQueue());
    owner.GetAnimations().Remove(a);
    EXPECT_EQ((std::vector<CAnimation*>{b, c}), man.Get().GetAutoreleaseQueue());

    // Releasing one removes later entries of it while the walk goes on.
    man.Get().AddAutorelease(b);
    man.Get().AddAutorelease(c);
    b->Stop();
    c->Stop();
    man.Get().UpdateAutorelease();
    EXPECT_TRUE(man.Get().GetAutoreleaseQueue().empty());
    EXPECT_EQ(0u, owner.GetAnimations().GetCount());

    // Unregistered animations are refused; one without owner or composite cannot be released.
    CMessageRecorder messages;
    CAnimation* stray = CAnimation::Create(&owner, AnimationTypeFloat);
    owner.GetAnimations().Add(stray);
    man.Get().AddAutorelease(stray);
    EXPECT_TRUE(man.Get().GetAutoreleaseQueue().empty());
    // With neither an owner nor a composite there is no set to remove this one from. The step
    // reports it and drops the entry but does not delete it, so the unique_ptr stays its one
    // owner. Had the step deleted it, the end of the test would free it twice.
    std::unique_ptr<CAnimation> orphan(CAnimation::Create(nullptr, AnimationTypeFloat));
    man.GetRegistry().Register(orphan.get());
    man.Get().AddAutorelease(orphan.get());
    man.Get().UpdateAutorelease();
    EXPECT_TRUE(man.Get().GetAutoreleaseQueue().empty());
    EXPECT_EQ((std::vector<std::string>{"Animation not in registry", "Error autorelease animation"}),
              messages.GetTexts());
    const std::vector<TMessage> shown = messages.GetMessages();
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ("AnimationMan", shown[0].mFile);
    EXPECT_EQ(41, shown[0].mLine);
    EXPECT_EQ(70, shown[1].mLine);
    EXPECT_TRUE(man.GetRegistry().Contains(orphan.get())) << "left alone";

    // A queued child of a composite leaves the composite's own set.
    auto* composite = static_cast<CCompositeAnimation*>(CAnimation::Create(&owner, AnimationTypeComposite));
    owner.GetAnimations().Add(composite);
    CAnimation* child = CAnimation::Create(&owner, AnimationTypeFloat);
    composite->GetChildren().Add(child);
    man.GetRegistry().Register(child);
    man.Get().AddAutorelease(child);
    man.Get().UpdateAutorelease();
    EXPECT_EQ(0u, composite->GetChildren().GetCount());
    EXPECT_TRUE(owner.GetAnimations().Contains(composite));
}

TEST(AnimationMan, QueueRoundTripsByRegistryId)
{
    CScopedAnimationMan man;
    CTestTarget owner("o");
    CAnimation* a = PlayTemporary(owner, "position", 1);
    CAnimation* b = PlayTemporary(owner, "size", 1);
    man.Get().AddAutorelease(a);
    CMemoryStream stream;
    ASSERT_TRUE(man.Get().Serialize(stream));
    // The queue is a, b, a. The size fits a four-byte count followed by three four-byte IDs.
    EXPECT_EQ(16u, stream.GetSize());
    stream.WriteValue(int32_t(0)); // extra bytes the load leaves alone
    stream.Seek(0, CStream::SeekSet);
    // An ID that names no animation any more is skipped.
    owner.GetAnimations().Remove(b);
    ASSERT_TRUE(man.Get().Deserialize(stream));
    EXPECT_EQ((std::vector<CAnimation*>{a, a}), man.Get().GetAutoreleaseQueue());
    // Ten bytes end in the middle of the second ID, so the load runs out of data partway through
    // the list and has to report failure.
    CMemoryStream shortStream(stream.GetData(), 10);
    CMessageRecorder messages;
    EXPECT_FALSE(man.Get().Deserialize(shortStream));
}

namespace
{
// What a run of the fixture object shows, frame by frame.
struct TRun
{
    std::vector<CVector2> mPositions;
    std::vector<CVector2> mScales;
    std::vector<CVector2> mPivots;
    std::vector<float> mAngles;
    std::vector<std::string> mTexts;
    bool mTemporaryReleased = false;
};

// 200 frames of the fixture object with its composite playing and a temporary animation from 0.5 s to
// 2 s; when iSaveAtFrame is set, the object and the manager are saved after that frame, the object deleted,
// and a fresh one loaded from the stream carries on.
TRun RunMover(int iSaveAtFrame)
{
    // Frames are counted from 1, so an argument of 0 matches none and gives the uninterrupted run.
    // The manager, runner and clock are created anew for each call, which lets both runs start
    // from the same time and with an empty registry.
    TRun run;
    CScopedAnimationMan man;
    CRecordingScriptRunner runner;
    CTestGameClock clock;
    std::unique_ptr<CGameObject> mover(LoadMover());
    // Loading leaves the composite unattached, so it is attached and played by hand. The pointer
    // is not used after the loop begins, because the save deletes the object it belongs to.
    CAnimation* pulse = mover->GetAnimations().FindByName("pulse");
    pulse->AttachToOwner();
    pulse->Play();
    int32_t temporaryId = -1;
    for (int frame = 1; frame <= 200; ++frame)
    {
        Frame(clock, *mover);
        // Created after frame 32, at 0.5 s, and lasting 1.5 s, it ends at 2 s, which is frame 128.
        // A save at frame 64 therefore falls inside its run. Its ID is kept instead of the
        // pointer, since the ID survives the reload.
        if (frame == 32)
            temporaryId = PlayTemporary(*mover, "pivot", 1.5f)->GetRegistryID();
        if (frame == iSaveAtFrame)
        {
            CMemoryStream stream;
            // The object goes into the stream before the manager and is read back first. The
            // manager's queue is stored as registry IDs, and these can be resolved only once the
            // object's animations are registered again; the other way round every entry would be
            // skipped.
            EXPECT_TRUE(mover->Serialize(stream));
            EXPECT_TRUE(man.Get().Serialize(stream));
            mover.reset();
            // An empty registry proves that nothing of the old object is left, so the five entries
            // after the load, four from the fixture and the temporary one, all belong to the new
            // object.
            EXPECT_EQ(0u, man.GetRegistry().GetCount());
            mover.reset(CreateGameObject(GameObjectTypeObject, std::string()));
            stream.Seek(0, CStream::SeekSet);
            EXPECT_TRUE(mover->Deserialize(stream));
            EXPECT_TRUE(man.Get().Deserialize(stream));
            EXPECT_EQ(5u, man.GetRegistry().GetCount());
            EXPECT_EQ(1u, man.Get().GetAutoreleaseQueue().size());
        }
        // Sampling starts at the frame of the save. In the interrupted run the first sample is
        // thus read from the freshly loaded object before any further update, so a value lost in
        // the saved form shows at once.
        if (frame >= 64)
        {
            run.mPositions.push_back(mover->GetPosition());
            run.mScales.push_back(mover->GetScale());
            run.mPivots.push_back(mover->GetPivot());
            run.mAngles.push_back(mover->GetAngle());
        }
    }
    run.mTexts = runner.GetTexts();
    // Both parts are needed: an ID still at -1 would mean that the temporary animation was never
    // made, and its absence from the registry would then prove nothing.
    run.mTemporaryReleased = temporaryId != -1 && man.GetRegistry().Get(temporaryId) == nullptr;
    return run;
}
} // namespace

TEST(AnimationMan, SavedMidAnimationAFreshTreeCarriesOnAlike)
{
    const TRun straight = RunMover(0);
    const TRun interrupted = RunMover(64);
    EXPECT_EQ(straight.mPositions, interrupted.mPositions);
    EXPECT_EQ(straight.mScales, interrupted.mScales);
    EXPECT_EQ(straight.mPivots, interrupted.mPivots);
    EXPECT_EQ(straight.mAngles, interrupted.mAngles);
    // The texts carry registry IDs, so this also requires the IDs to be the same after the load.
    EXPECT_EQ(straight.mTexts, interrupted.mTexts);
    EXPECT_TRUE(straight.mTemporaryReleased);
    EXPECT_TRUE(interrupted.mTemporaryReleased);
    // The composite's children still started and stopped after the load.
    const std::vector<std::string> children = {"grow_start", "grow_stop", "shrink_start", "shrink_stop"};
    std::vector<std::string> seen;
    // Keeps the texts that begin with either word, which drops the start and stop texts of
    // "slide", and leaves their order as it was. The children have to run one after the other,
    // each starting and stopping once.
    for (const std::string& text : interrupted.mTexts)
    {
        if (text.find("grow") == 0 || text.find("shrink") == 0)
            seen.push_back(text);
    }
    EXPECT_EQ(children, seen);
    // Frame 200 is 3.125 s, well after "slide" ended at 2 s, so the last sample also shows that a
    // finished animation keeps its end value after a reload.
    EXPECT_EQ(CVector2(100, 0), interrupted.mPositions.back());
    EXPECT_EQ(CVector2(1, 1), interrupted.mScales.back());
}

// The object is made with new and deleted by hand so that it outlives the manager. One animation
// is queued and one is only registered, because shutting down has to clear the destroy listener of
// both; a listener left behind would be called when the object deletes them.
TEST(AnimationMan, ShutdownBeforeObjectsThatStillOwnAnimations)
{
    CScopedAnimationMan man;
    CTestGameClock clock;
    auto* camera = new CTestTarget("camera");
    CAnimation* temporary = PlayTemporary(*camera, "position", 5);
    auto* composite = static_cast<CCompositeAnimation*>(CAnimation::Create(camera, AnimationTypeComposite));
    camera->GetAnimations().Add(composite);
    man.GetRegistry().Register(composite);
    composite->AttachToOwner(); // registered, not queued

    man.Destroy();
    EXPECT_EQ(nullptr, SAnimationMan());
    EXPECT_EQ(nullptr, SAnimationRegistry());
    EXPECT_EQ(nullptr, temporary->GetDestroyListener());
    EXPECT_EQ(nullptr, composite->GetDestroyListener());
    Frame(clock, *camera);
    delete camera; // ASan: nothing reaches the deleted manager
}

namespace
{
// An asset folder and a store opened over it, installed as the shared store while it lives.
class CTestAssets
{
public:
    // The data directory is pointed into the temporary folder, so opening the store does not
    // depend on the user's own one. The placeholder files make sure the application folder and its
    // Assets folder exist even when a test writes nothing else.
    CTestAssets() : mApplicationFolder(mTemp.GetPath() + "app/"), mDataHome("XDG_DATA_HOME")
    {
        mTemp.WriteFile("app/program", "");
        mTemp.WriteFile("app/Assets/readme.txt", "assets");
        mDataHome.Set(mTemp.GetPath() + "data");
    }
    // The shared pointer is cleared here, before the members are destroyed, so it never refers to
    // a store that is gone.
    ~CTestAssets() { SetStore(nullptr); }

    void Write(const std::string& iPath, const std::string& iText)
    {
        mTemp.WriteFile("app/Assets/" + iPath, iText);
    }
    bool Open()
    {
        // What Init prints is captured and thrown away to keep the test output readable. The store
        // is installed even if opening failed; callers assert on the result, and the destructor
        // clears the pointer in either case.
        testing::internal::CaptureStdout();
        const bool opened = mStore.Init();
        testing::internal::GetCapturedStdout();
        SetStore(&mStore);
        return opened;
    }

private:
    // The order of the members matters: the constructor already uses the temporary folder to build
    // the application path, and on destruction the store goes first and the folder last.
    CTempDir mTemp;
    CScopedApplicationFolder mApplicationFolder;
    CEnvironmentVariable mDataHome;
    CStore mStore;
};
} // namespace

TEST(AnimationMan, TemplatesComeFromTheAssetsAnimationsFile)
{
    CTestAssets assets;
    // The file holds more than is taken. OTHER before the block and the unknown BOGUS inside it
    // are passed over without a message, only the first ANIMATIONS block is read, so "second" is
    // absent, and the repeated name "hop" becomes "hop_0".
    assets.Write("Animations/Animations.xml", "<TEMPLATES><OTHER/><ANIMATIONS>"
                                              "<MOVE name='hop' property='position' duration='1'>"
                                              "<KEYS><K time='1' value='0;10'/></KEYS></MOVE>"
                                              "<BOGUS/><FLOAT_PROPERTY name='hop'/>"
                                              "</ANIMATIONS><ANIMATIONS><MOVE name='second'/></ANIMATIONS>"
                                              "</TEMPLATES>");
    ASSERT_TRUE(assets.Open());
    CScopedAnimationMan man;
    CMessageRecorder messages;
    ASSERT_TRUE(man.Get().Init());
    EXPECT_TRUE(man.Get().IsInitialised());
    EXPECT_EQ(0u, messages.GetCount());
    CAnimationSet& templates = man.Get().GetTemplateSet();
    ASSERT_EQ(2u, templates.GetCount());
    auto* hop = dynamic_cast<CMoveAnimation*>(templates.FindByName("hop"));
    ASSERT_NE(nullptr, hop);
    // Templates have no owner and therefore no target, and they stay out of the registry. They
    // serve only to be copied, so nothing here can play them on an object by accident.
    EXPECT_EQ(nullptr, hop->GetOwner());
    EXPECT_EQ(nullptr, hop->GetTargetProperty());
    EXPECT_EQ(-1, hop->GetRegistryID());
    EXPECT_EQ(0u, man.GetRegistry().GetCount());
    EXPECT_NE(nullptr, templates.FindByName("hop_0"));

    // A script plays a template on an object: a copy of the same type, bound in the object.
    CTestTarget owner("o");
    owner.SetPosition(CVector2(1, 1));
    auto* copy = static_cast<CMoveAnimation*>(CAnimation::Create(&owner, hop->GetTypeId()));
    copy->CopyFromSameType(hop);
    owner.GetAnimations().Add(copy);
    copy->AttachToOwner();
    // The copy is never played; setting the progress is enough to move the object. The key at time
    // 1 is an offset of (0, 10) from where the object stood at attaching, (1, 1), which gives (1,
    // 11).
    copy->SetProgress(1);
    EXPECT_EQ(CVector2(1, 11), owner.GetPosition());
}

TEST(AnimationMan, InitFailsLoudlyWithoutUsableTemplates)
{
    struct TCase
    {
        const char* mWhat;
        const char* mText; // null: no file
    };
    const TCase cases[] = {
        {"no file", nullptr},
        {"root named ANIMATIONS without such a child", "<ANIMATIONS><MOVE name='hop'/></ANIMATIONS>"},
        {"unparsable", "<ROOT><ANIMATIONS></ROOT>"},
        {"empty", ""},
    };
    for (const TCase& c : cases)
    {
        CTestAssets assets;
        // A null text leaves the file out altogether, while an empty string writes a file of no
        // length. Both have to fail, each with a single message that names the path and with no
        // template left in the set.
        if (c.mText)
            assets.Write("Animations/Animations.xml", c.mText);
        ASSERT_TRUE(assets.Open());
        CScopedAnimationMan man;
        CMessageRecorder messages;
        EXPECT_FALSE(man.Get().Init()) << c.mWhat;
        EXPECT_FALSE(man.Get().IsInitialised());
        ASSERT_EQ(1u, messages.GetCount()) << c.mWhat;
        EXPECT_NE(std::string::npos, messages.GetTexts()[0].find("Animations/Animations.xml")) << c.mWhat;
        EXPECT_EQ(0u, man.Get().GetTemplateSet().GetCount());
    }
    // Without a store there is nothing to read either.
    CScopedAnimationMan man;
    CMessageRecorder messages;
    EXPECT_FALSE(man.Get().Init());
    EXPECT_EQ(1u, messages.GetCount());
}
