// Bezier-path animations: positions and headings along the path, reversed paths, the owner's parent space,
// saving and loading mid-path, and the XML and binary forms.
#include "core/MemoryStream.h"
#include "scene/BezierSplineObject.h"
#include "scene/GameObjectFactory.h"
#include "scene/Layer.h"
#include "scene/anim/BezierPathAnimation.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
const float kHalfPi = 1.5707964f;

// The points get zero handles, so each segment is a straight line whose points are spaced by 3t^2
// - 2t^3 instead of evenly. The expected positions in the tests rest on that: t = 0.25 lies at
// 0.15625 of the segment, t = 0.5 at its middle. iPosition moves the path object and leaves the
// point records as given.
std::unique_ptr<CBezierSplineObject> MakePath(const std::vector<CVector2>& iPoints,
                                              const CVector2& iPosition = CVector2())
{
    std::unique_ptr<CBezierSplineObject> path(
        static_cast<CBezierSplineObject*>(CreateGameObject(GameObjectTypeBezierSplineObject, "path")));
    for (const CVector2& point : iPoints)
        path->GetSpline().AddPoint(TBezierPoint{point, {}, {}});
    path->SetPosition(iPosition);
    return path;
}

// A path animation of iDuration seconds along a copy of iPath, owned by the owner's set and attached.
CBezierPathAnimation* AttachPath(CGameObject& ioOwner, CBezierSplineObject* iPath, float iDuration,
                                 bool iReverse = false)
{
    auto* animation =
        static_cast<CBezierPathAnimation*>(CAnimation::Create(&ioOwner, AnimationTypeBezierPath));
    ioOwner.GetAnimations().Add(animation);
    // Path, direction and duration are set before attaching, because attaching evaluates the
    // animation and places the owner at once. The returned pointer belongs to the owner's set, so
    // callers must not delete it.
    animation->SetPath(iPath, iReverse);
    animation->SetDuration(iDuration);
    animation->AttachToOwner();
    return animation;
}

void ExpectNear(const CVector2& iExpected, const CVector2& iActual, const std::string& iWhat,
                float iTolerance = 1e-3f)
{
    EXPECT_NEAR(iExpected.x, iActual.x, iTolerance) << iWhat;
    EXPECT_NEAR(iExpected.y, iActual.y, iTolerance) << iWhat;
}

// Google Test makes a new fixture for each test. mAnimations therefore exists before the body
// creates its first animation and is destroyed only after the body's local objects, and nothing
// registered in one test carries over to the next.
class BezierPath : public ::testing::Test
{
protected:
    CScopedAnimationMan mAnimations;
};
} // namespace

TEST_F(BezierPath, EverySegmentTakesAnEqualShareOfTheDuration)
{
    std::unique_ptr<CBezierSplineObject> path = MakePath({{0, 0}, {100, 0}, {100, 100}});
    CGameObject owner("owner");
    CBezierPathAnimation* animation = AttachPath(owner, path.get(), 4.0f);
    EXPECT_EQ(CVector2(0, 0), owner.GetPosition()) << "applying places the owner at once";
    // Four seconds over two segments give each segment two seconds. Progress 0.5 is then t = 0.25
    // of the first segment, and 3 * 0.0625 - 2 * 0.015625 = 0.15625 puts the owner at x = 15.625.
    // Progress 3 is t = 0.5 of the second segment, hence (100, 50).
    const struct
    {
        float mProgress;
        CVector2 mPosition;
    } cases[] = {{0.5f, {15.625f, 0}}, {1, {50, 0}}, {2, {100, 0}}, {3, {100, 50}}, {4, {100, 100}}};
    for (const auto& c : cases)
    {
        animation->SetProgress(c.mProgress);
        ExpectNear(c.mPosition, owner.GetPosition(), "progress " + std::to_string(c.mProgress));
    }
    EXPECT_NE(path.get(), animation->GetPath()) << "the animation owns a copy";
    EXPECT_EQ(3u, animation->GetPath()->GetSpline().GetPointCount());

    // Unapplied, the owner stays where it is.
    animation->DetachFromOwner();
    // Progress 1 would put an attached owner at (50, 0), so staying at (100, 100) shows that a
    // detached animation no longer writes to it.
    animation->SetProgress(1.0f);
    ExpectNear(CVector2(100, 100), owner.GetPosition(), "unapplied");
}

TEST_F(BezierPath, ShortDurationsAndShortPaths)
{
    CGameObject owner("owner");
    owner.SetPosition(CVector2(7, 7));
    std::unique_ptr<CBezierSplineObject> path = MakePath({{0, 0}, {100, 0}});
    CBezierPathAnimation* still = AttachPath(owner, path.get(), 0.00005f);
    // The progress lies inside the tiny duration, at two fifths of it, so an evaluated path would
    // move the owner to about x = 35. Neither attaching nor this call may do that.
    still->SetProgress(0.00002f);
    EXPECT_EQ(CVector2(7, 7), owner.GetPosition()) << "a duration below 0.0001 moves nothing";
    // Removed from the set so that the checks below involve onDot alone.
    owner.GetAnimations().Remove(still);

    // One point: no segment, so the owner goes to the path object's origin.
    std::unique_ptr<CBezierSplineObject> dot = MakePath({{5, 5}}, CVector2(30, 40));
    CBezierPathAnimation* onDot = AttachPath(owner, dot.get(), 1.0f);
    // A spline with one point yields (0, 0) for any segment, and the path object's transform turns
    // that into its own position. The point (5, 5) does not count: the result is (30, 40) and not
    // (35, 45).
    onDot->SetProgress(0.5f);
    EXPECT_EQ(CVector2(30, 40), owner.GetPosition());
    // Without a path nothing happens.
    onDot->SetPath(nullptr, false);
    // Moves the owner off (30, 40), so that a leftover of the old path would show as a changed
    // position.
    owner.SetPosition(CVector2(1, 2));
    onDot->SetProgress(0.7f);
    EXPECT_EQ(CVector2(1, 2), owner.GetPosition());
}

TEST_F(BezierPath, FollowingTheDirectionTurnsTheOwner)
{
    // The owner's angle is the heading plus the offset. Along +x the heading is 0, so an offset of
    // half pi gives half pi; along +y the heading is half pi, and the sum is pi.
    const struct
    {
        std::vector<CVector2> mPoints;
        float mAngle;
        const char* mWhat;
    } cases[] = {{{{0, 0}, {100, 0}}, kHalfPi, "along +x"}, {{{0, 0}, {0, 100}}, 3.1415927f, "along +y"}};
    for (const auto& c : cases)
    {
        CGameObject owner("owner");
        std::unique_ptr<CBezierSplineObject> path = MakePath(c.mPoints);
        CBezierPathAnimation* animation = AttachPath(owner, path.get(), 2.0f);
        animation->SetFollowDirection(true);
        animation->SetAngleOffset(kHalfPi);
        animation->SetProgress(0.5f);
        EXPECT_NEAR(c.mAngle, owner.GetAngle(), 1e-5) << c.mWhat;
        // At the end the direction is nothing: the heading stays.
        animation->SetProgress(2.0f);
        // Taking the missing direction as heading 0 would leave just the offset, and the +y case
        // would fall from pi to half pi. The last heading has to be kept instead.
        EXPECT_NEAR(c.mAngle, owner.GetAngle(), 1e-5) << c.mWhat;
        // Changing the offset turns the owner at once.
        animation->SetProgress(1.0f);
        // No SetProgress follows this call, so the setter itself must evaluate again. Progress 1
        // was chosen first because there, in the middle of the segment, a direction exists.
        animation->SetAngleOffset(0.0f);
        EXPECT_NEAR(c.mAngle - kHalfPi, owner.GetAngle(), 1e-5) << c.mWhat;
        animation->SetFollowDirection(false);
        // An angle that neither path could produce, so that any write by the animation would be
        // noticed.
        owner.SetAngle(2.0f);
        animation->SetProgress(1.5f);
        EXPECT_FLOAT_EQ(2.0f, owner.GetAngle()) << "not following: the angle is left alone";
    }
}

TEST_F(BezierPath, AReversedPathStartsAtTheLastPoint)
{
    std::unique_ptr<CBezierSplineObject> path = MakePath({{0, 0}, {100, 0}, {100, 100}});
    CGameObject owner("owner");
    // SetPath reverses the animation's copy of the path. Progress 0 is then the last point of the
    // source, and progress 4 its first.
    CBezierPathAnimation* animation = AttachPath(owner, path.get(), 4.0f, true);
    ExpectNear(CVector2(100, 100), owner.GetPosition(), "progress 0");
    animation->SetProgress(4.0f);
    ExpectNear(CVector2(0, 0), owner.GetPosition(), "progress 4");
    EXPECT_EQ(CVector2(0, 0), path->GetSpline().GetPointRecord(0)->pos) << "the caller's path is untouched";
}

TEST_F(BezierPath, PointsGoThroughThePathAndIntoTheOwnersParentSpace)
{
    std::unique_ptr<CGameObject> layer(CreateGameObject(GameObjectTypeLayer, "layer"));
    layer->SetPosition(CVector2(50, 0));
    // From SetParent on the layer owns this object, which is why the test holds a raw pointer and
    // does not delete it.
    CGameObject* owner = CreateGameObject(GameObjectTypeObject, "owner");
    ASSERT_TRUE(owner->SetParent(layer.get()));
    std::unique_ptr<CBezierSplineObject> path = MakePath({{0, 0}, {0, 100}}, CVector2(100, 0));
    // The path object stands at world x = 100 and the layer at 50. A path point is first taken
    // through the path's transform and then through the inverse of the parent's world matrix: (0,
    // 0) becomes (100, 0) in the world and (50, 0) for the owner.
    CBezierPathAnimation* animation = AttachPath(*owner, path.get(), 1.0f);
    ExpectNear(CVector2(50, 0), owner->GetPosition(), "the path point 0;0");
    animation->SetProgress(1.0f);
    ExpectNear(CVector2(50, 100), owner->GetPosition(), "the path point 0;100");
    ExpectNear(CVector2(100, 100), owner->GetPosition() * owner->GetParentWorldMatrix(), "in the world");

    // The parent's matrix is taken when the animation is applied: moving the layer later moves the owner
    // with it, path and all.
    layer->SetPosition(CVector2(0, 0));
    // The inverse captured at attaching is still in use, so the local position is (50, 0) as
    // before. A matrix taken anew from the layer, now at the origin, would give (100, 0).
    animation->SetProgress(0.0f);
    ExpectNear(CVector2(50, 0), owner->GetPosition(), "after the layer moved");

    // A parent that cannot be inverted leaves the identity.
    layer->SetScale(CVector2(0, 0));
    // The parent's matrix is read only when the animation is applied, so the flat scale takes
    // effect only after detaching and attaching again. With the identity in place of an inverse,
    // the path's world point (100, 0) is written to the owner unchanged.
    animation->DetachFromOwner();
    animation->AttachToOwner();
    ExpectNear(CVector2(100, 0), owner->GetPosition(), "under a flat parent");
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(CMatrix3().m[i], animation->GetCapturedMatrix().m[i]) << i;
}

TEST_F(BezierPath, APathUnderATransformedParentIsFollowedWhereItIsDrawn)
{
    std::unique_ptr<CGameObject> root(CreateGameObject(GameObjectTypeLayer, "root"));
    root->SetPosition(CVector2(512, 384));
    CGameObject* paths = CreateGameObject(GameObjectTypeLayer, "paths");
    ASSERT_TRUE(paths->SetParent(root.get()));
    paths->SetPosition(CVector2(20, -10));
    paths->SetAngle(0.5f);
    paths->SetScale(CVector2(2, 1));
    // The pointer is released here because the parent takes ownership two lines below.
    CBezierSplineObject* path = MakePath({{0, 0}, {100, 0}, {100, 50}}, CVector2(10, 5)).release();
    // A handle on the middle point bends the second segment, so the handles must pass through the
    // transforms as well as the points. The uneven scale above a rotated path also shears the
    // curve, which a position, an angle and a scale alone could not express.
    path->GetSpline().GetPointRecord(1)->right = CVector2(0, 40);
    ASSERT_TRUE(path->SetParent(paths));
    path->SetAngle(0.3f);
    CGameObject* walkers = CreateGameObject(GameObjectTypeLayer, "walkers");
    ASSERT_TRUE(walkers->SetParent(root.get()));
    walkers->SetPosition(CVector2(-40, 10));
    CGameObject* owner = CreateGameObject(GameObjectTypeObject, "owner");
    ASSERT_TRUE(owner->SetParent(walkers));
    CBezierPathAnimation* animation = AttachPath(*owner, path, 2.0f);
    // Two segments over two seconds make the whole part of the progress the segment and the
    // fraction its t. The end is the exception: progress 2 is t = 1 of segment 1 and not t = 0 of
    // a segment 2 that does not exist.
    const struct
    {
        float mProgress;
        uint32_t mSegment;
        float mT;
    } cases[] = {{0, 0, 0}, {0.5f, 0, 0.5f}, {1, 1, 0}, {1.7f, 1, 0.7f}, {2, 1, 1}};
    for (const auto& c : cases)
    {
        animation->SetProgress(c.mProgress);
        // The expected place comes from the source path, which still hangs in the tree, and not
        // from the animation's copy. Comparing in world space leaves out the different parents of
        // path and owner.
        const CVector2 drawn = path->GetSpline().GetPoint(c.mSegment, c.mT) * path->GetWorldMatrix();
        ExpectNear(drawn, owner->GetPosition() * owner->GetParentWorldMatrix(),
                   "progress " + std::to_string(c.mProgress), 1e-2f);
    }
    // The transform of the path's parent must therefore reach the curve by way of the copy's
    // points, and not by changing the position the copy was given.
    EXPECT_EQ(CVector2(10, 5), animation->GetPath()->GetPosition()) << "the copy keeps its own transform";

    // Without a transformed parent the copy's points are the source's.
    std::unique_ptr<CBezierSplineObject> loose = MakePath({{0, 0}, {100, 0}}, CVector2(10, 5));
    animation->SetPath(loose.get(), false);
    EXPECT_EQ(CVector2(100, 0), animation->GetPath()->GetSpline().GetPointRecord(1)->pos);
}

TEST_F(BezierPath, ASaveAndLoadMidPathKeepsTheOwnerOnThePath)
{
    std::vector<uint8_t> bytes;
    CVector2 saved;
    CVector2 later;
    {
        // The inner block ends the first tree before anything is loaded, so the second tree can
        // only get its state from the bytes. Destroying the layer destroys the owner and its
        // animation too.
        std::unique_ptr<CGameObject> layer(CreateGameObject(GameObjectTypeLayer, "layer"));
        layer->SetPosition(CVector2(50, 0));
        CGameObject* owner = CreateGameObject(GameObjectTypeObject, "owner");
        ASSERT_TRUE(owner->SetParent(layer.get()));
        std::unique_ptr<CBezierSplineObject> path = MakePath({{0, 0}, {100, 0}, {100, 100}}, CVector2(10, 0));
        CBezierPathAnimation* animation = AttachPath(*owner, path.get(), 4.0f);
        mAnimations.GetRegistry().Register(animation);
        animation->SetFollowDirection(true);
        animation->SetProgress(1.5f);
        saved = owner->GetPosition();
        CMemoryStream stream;
        ASSERT_TRUE(layer->Serialize(stream));
        // The bytes are copied out because the stream ends with this block.
        bytes.assign(stream.GetData(), stream.GetData() + stream.GetSize());
        // Moved on only after saving, so the stream holds progress 1.5 while later records where
        // the same path leads at 2.5.
        animation->SetProgress(2.5f);
        later = owner->GetPosition();
        ExpectNear(CVector2(60, 15.625f), later, "before saving");
        // Progress 1.5 of 4 is t = 0.75 of the first segment, which lies at 0.84375 of its length.
        // That is 84.375, plus 10 for the path object, less 50 for the layer: 44.375.
        ExpectNear(CVector2(44.375f, 0), saved, "saved at 1.5");
    }
    EXPECT_EQ(0u, mAnimations.GetRegistry().GetCount()) << "the first tree is gone";

    std::unique_ptr<CGameObject> layer(CreateGameObject(GameObjectTypeLayer, ""));
    CMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(layer->Deserialize(stream));
    CGameObject* owner = layer->FindByPath("owner");
    ASSERT_NE(nullptr, owner);
    // Checked before any SetProgress, so this is the position as loaded. The checks below then
    // show that the animation came back attached and with its own path.
    ExpectNear(saved, owner->GetPosition(), "as it was saved");
    ASSERT_EQ(1u, owner->GetAttachedAnimations().GetCount());
    auto* animation =
        dynamic_cast<CBezierPathAnimation*>(owner->GetAttachedAnimations().GetAnimations().front());
    ASSERT_NE(nullptr, animation);
    EXPECT_TRUE(animation->IsApplied());
    EXPECT_TRUE(animation->GetFollowDirection());
    ASSERT_NE(nullptr, animation->GetPath());
    EXPECT_EQ(CVector2(10, 0), animation->GetPath()->GetPosition());
    animation->SetProgress(1.5f);
    // This needs the parent's inverse after loading as well. Without it the owner would land at x
    // = 94.375 and not at 44.375.
    ExpectNear(saved, owner->GetPosition(), "evaluated again at the saved progress");
    animation->SetProgress(2.5f);
    ExpectNear(later, owner->GetPosition(), "further on");
}

TEST_F(BezierPath, EachAnimationOwnsItsPathSoTwoStayAttached)
{
    CGameObject owner("owner");
    std::unique_ptr<CBezierSplineObject> across = MakePath({{0, 0}, {100, 0}});
    std::unique_ptr<CBezierSplineObject> up = MakePath({{0, 0}, {0, 100}});
    CBezierPathAnimation* first = AttachPath(owner, across.get(), 1.0f);
    CBezierPathAnimation* second = AttachPath(owner, up.get(), 1.0f);
    EXPECT_EQ(2u, owner.GetAttachedAnimations().GetCount());
    // The target includes the path, and each animation holds its own copy, so two animations of
    // one owner differ. If they counted as the same target, one could not stay attached beside the
    // other.
    EXPECT_FALSE(first->IsSameTarget(second));
    EXPECT_TRUE(first->IsSameTarget(first));
    first->SetProgress(1.0f);
    ExpectNear(CVector2(100, 0), owner.GetPosition(), "the first");
    // A path animation writes the position outright and does not add to it. The result is (0, 100)
    // and not the sum (100, 100), so whichever is evaluated last decides.
    second->SetProgress(1.0f);
    ExpectNear(CVector2(0, 100), owner.GetPosition(), "the later one wins");

    CBezierPathAnimation bare(&owner, "bare");
    CBezierPathAnimation alsoBare(&owner, "also");
    EXPECT_TRUE(bare.IsSameTarget(&alsoBare)) << "two without path";
}

TEST_F(BezierPath, CopiesTakeThePathAndTheCapturedPlacement)
{
    CGameObject owner("owner");
    owner.SetPosition(CVector2(3, 4));
    owner.SetAngle(0.25f);
    std::unique_ptr<CBezierSplineObject> path = MakePath({{0, 0}, {100, 0}});
    CBezierPathAnimation* animation = AttachPath(owner, path.get(), 2.0f);
    // Attaching has already moved the owner to the path's start at (0, 0). The captured values are
    // those from before that move.
    EXPECT_EQ(CVector2(3, 4), animation->GetCapturedPosition());
    EXPECT_FLOAT_EQ(0.25f, animation->GetCapturedAngle());
    // The clone is not added to the owner's set, so the test owns it. Its path must be a separate
    // object, or two animations would hold the same one.
    std::unique_ptr<CAnimation> copy(animation->Clone(&owner));
    auto* clone = dynamic_cast<CBezierPathAnimation*>(copy.get());
    ASSERT_NE(nullptr, clone);
    ASSERT_NE(nullptr, clone->GetPath());
    EXPECT_NE(animation->GetPath(), clone->GetPath());
    EXPECT_EQ(2u, clone->GetPath()->GetSpline().GetPointCount());
    EXPECT_EQ(CVector2(3, 4), clone->GetCapturedPosition());
    EXPECT_FLOAT_EQ(0.25f, clone->GetCapturedAngle());
}

TEST_F(BezierPath, XmlReadsThePathFromInternal)
{
    CGameObject owner("owner");
    CBezierPathAnimation animation(&owner, "");
    // The path object sits inside INTERNAL and carries an INTERNAL of its own for the spline. Its
    // position attribute must survive as the position of the animation's path.
    std::unique_ptr<TiXmlDocument> document = ParseXml(
        "<BEZIER_PATH name='walk' duration='2' follow_direction='1' angle_offset='0.5'><INTERNAL>"
        "<BEZIER_SPLINE_OBJECT position='10;0'><INTERNAL><BEZIER_SPLINE><P pos='0;0'/><P pos='10;0'/>"
        "</BEZIER_SPLINE></INTERNAL></BEZIER_SPLINE_OBJECT></INTERNAL></BEZIER_PATH>");
    animation.LoadFromXml(document->RootElement());
    EXPECT_EQ("walk", animation.GetName());
    EXPECT_TRUE(animation.GetFollowDirection());
    EXPECT_FLOAT_EQ(0.5f, animation.GetAngleOffset());
    ASSERT_NE(nullptr, animation.GetPath());
    EXPECT_EQ(2u, animation.GetPath()->GetSpline().GetPointCount());
    EXPECT_EQ(CVector2(10, 0), animation.GetPath()->GetPosition());

    // Without INTERNAL the path stays; an INTERNAL whose child is no spline object leaves none.
    animation.LoadFromXml(ParseXml("<BEZIER_PATH duration='3'/>")->RootElement());
    EXPECT_NE(nullptr, animation.GetPath());
    // The animation still holds the path from the first load, so a null pointer afterwards shows
    // that the old path was dropped. The temporary document lives until the end of the full
    // statement, which keeps the root element valid during the call.
    animation.LoadFromXml(
        ParseXml("<BEZIER_PATH><INTERNAL><OBJECT/></INTERNAL></BEZIER_PATH>")->RootElement());
    EXPECT_EQ(nullptr, animation.GetPath());
    animation.LoadFromXml(
        ParseXml("<BEZIER_PATH><INTERNAL><BEZIER_SPLINE_OBJECT/></INTERNAL></BEZIER_PATH>")->RootElement());
    EXPECT_EQ(nullptr, animation.GetPath()) << "a spline object without INTERNAL does not load";
}

TEST_F(BezierPath, BinaryFormWithAndWithoutPath)
{
    CGameObject owner("owner");
    std::unique_ptr<CBezierSplineObject> path = MakePath({{0, 0}, {40, 0}, {40, 40}}, CVector2(5, 5));
    CBezierPathAnimation animation(&owner, "a");
    animation.SetPath(path.get(), false);
    animation.SetAngleOffset(0.75f);
    CMemoryStream stream;
    ASSERT_TRUE(animation.Save(stream));
    std::vector<uint8_t> bytes(stream.GetData(), stream.GetData() + stream.GetSize());

    CMemoryStream input(bytes.data(), uint32_t(bytes.size()));
    CBezierPathAnimation loaded(&owner, "");
    ASSERT_TRUE(loaded.Load(input));
    ASSERT_NE(nullptr, loaded.GetPath());
    EXPECT_EQ(3u, loaded.GetPath()->GetSpline().GetPointCount());
    EXPECT_EQ(CVector2(5, 5), loaded.GetPath()->GetPosition());
    EXPECT_FLOAT_EQ(0.75f, loaded.GetAngleOffset());

    // A path cut short fails the load.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 10);
    // The last ten bytes are gone, so the path's data ends too early while everything before it is
    // intact.
    CMemoryStream cutInput(cut.data(), uint32_t(cut.size()));
    CBezierPathAnimation broken(&owner, "");
    // The recorder has to exist before the load in order to catch the message the failure reports.
    CMessageRecorder messages;
    EXPECT_FALSE(broken.Load(cutInput));
    EXPECT_EQ(nullptr, broken.GetPath());
    EXPECT_EQ(std::vector<std::string>{"Deserialization error"}, messages.GetTexts());

    CBezierPathAnimation bare(&owner, "");
    CMemoryStream bareStream;
    ASSERT_TRUE(bare.Save(bareStream));
    CMemoryStream bareInput(bareStream.GetData(), bareStream.GetSize());
    // loaded still has its path of three points from above, so this also shows that loading
    // replaces an existing path with none.
    ASSERT_TRUE(loaded.Load(bareInput));
    EXPECT_EQ(nullptr, loaded.GetPath()) << "has-path 0 leaves none";
}
