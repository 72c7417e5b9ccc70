/*
 * Asks the collision shapes of boxes and polygons whether one object contains or overlaps another.
 * Small helpers build placed and turned objects, and a table asks both questions in both
 * directions, since swapping the objects can change even the overlap answer. Further tests switch
 * a polygon to its box boundary and try a polygon scaled to nothing and a shape without an object.
 */
#include "core/MathUtils.h"
#include "scene/GameObject.h"
#include "scene/ObjectCollision.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// iPosition is the centre of the box: position (50, 60) with size 20 x 20 covers x 40 to 60 and y
// 50 to 70.
std::unique_ptr<CGameObject> Box(CVector2 iPosition, CVector2 iSize, float iAngle = 0)
{
    std::unique_ptr<CGameObject> box(new CGameObject("box"));
    box->FinishCreation();
    box->SetSize(iSize);
    box->SetAngle(iAngle);
    box->SetPosition(iPosition);
    return box;
}

std::unique_ptr<CGameObject> Polygon(CVector2 iPosition, std::vector<CVector2> iVertices, float iAngle = 0)
{
    std::unique_ptr<CTestPolygon> polygon(new CTestPolygon("polygon"));
    polygon->mVertices = std::move(iVertices);
    polygon->FinishCreation();
    polygon->SetAngle(iAngle);
    polygon->SetPosition(iPosition);
    return std::unique_ptr<CGameObject>(polygon.release());
}

// "A contains B" and "A and B overlap", asked as the script functions ask them.
bool Contains(CGameObject& iA, CGameObject& iB)
{
    // The inner object's shape is the one asked and the outer one is the argument, so exchanging
    // them would answer whether A lies in B.
    return iB.GetCollisionShape()->IsInside(*iA.GetCollisionShape());
}
bool Intersects(CGameObject& iA, CGameObject& iB)
{
    return iB.GetCollisionShape()->Intersects(*iA.GetCollisionShape());
}

// A U shape 100 x 100 with a notch 40 wide from the top down to y = 30.
std::vector<CVector2> UShape()
{
    return {{0, 0}, {100, 0}, {100, 100}, {70, 100}, {70, 30}, {30, 30}, {30, 100}, {0, 100}};
}

// The same U around the origin, so that its bounds (which always reach 1 and -1) are its own.
std::vector<CVector2> CentredUShape()
{
    std::vector<CVector2> vertices = UShape();
    for (CVector2& vertex : vertices)
        vertex = vertex - CVector2(50, 50);
    return vertices;
}
} // namespace

TEST(Collision, EachObjectGetsItsShape)
{
    EXPECT_NE(nullptr, dynamic_cast<CObjectCollisionBox*>(Box({0, 0}, {1, 1})->GetCollisionShape()));
    EXPECT_NE(nullptr, dynamic_cast<CObjectCollisionPolygon*>(Polygon({0, 0}, {})->GetCollisionShape()));
}

TEST(Collision, BoxesAndPolygonsAnswerContainmentAndOverlap)
{
    struct TCase
    {
        const char* mName;
        std::unique_ptr<CGameObject> mA;
        std::unique_ptr<CGameObject> mB;
        bool mAContainsB;
        bool mBContainsA;
        bool mAIntersectsB;
        bool mBIntersectsA;
    };
    std::vector<TCase> cases;
    cases.push_back({"larger box around a smaller", Box({0, 0}, {100, 100}), Box({10, 0}, {50, 50}), true,
                     false, true, true});
    cases.push_back({"equal boxes", Box({5, 5}, {20, 20}), Box({5, 5}, {20, 20}), true, true, true, true});
    cases.push_back(
        {"boxes apart", Box({0, 0}, {10, 10}), Box({100, 0}, {10, 10}), false, false, false, false});
    // One bar covers y -5 to 5 and the other x -5 to 5: they cross in the middle although no
    // corner of either lies in the other.
    cases.push_back(
        {"crossing bars", Box({0, 0}, {100, 10}), Box({0, 0}, {100, 10}, PI / 2), false, false, true, true});
    cases.push_back({"rotated box inside", Box({0, 0}, {100, 100}), Box({0, 0}, {40, 40}, 0.5f), true, false,
                     true, true});
    // A polygon with no vertices counts as inside the box and overlapping it, even with its
    // position 500 away on both axes.
    cases.push_back({"polygon without vertices", Box({0, 0}, {10, 10}), Polygon({500, 500}, {}), true, false,
                     true, true});
    // The box spans 10 to 90 on both axes, so all four corners lie in the U while its middle
    // covers the notch: containment goes by the corners, not by the area.
    cases.push_back({"box whose corners are in both arms of a U", Polygon({0, 0}, UShape()),
                     Box({50, 50}, {80, 80}), true, false, true, true});
    cases.push_back({"box in the notch of a U", Polygon({0, 0}, UShape()), Box({50, 60}, {20, 20}), false,
                     false, false, false});
    cases.push_back({"box across a U's arm", Polygon({0, 0}, UShape()), Box({15, 120}, {10, 60}), false,
                     false, true, true});
    // A quarter turn takes (x, y) to (-y, x), so the corners land on (200, 0), (200, 10) and (190,
    // 0), within the box's 185 to 205 by -5 to 15.
    cases.push_back({"turned triangle inside a box", Box({195, 5}, {20, 20}),
                     Polygon({200, 0}, {{0, 0}, {10, 0}, {0, 10}}, PI / 2), true, false, true, true});
    // The box now starts at x = 195, which leaves the corner at (190, 0) outside.
    cases.push_back({"turned triangle sticking out", Box({200, 5}, {10, 10}),
                     Polygon({200, 0}, {{0, 0}, {10, 0}, {0, 10}}, PI / 2), false, false, true, true});
    // Between two polygons the first is taken by its bounding box and the second by its outline.
    cases.push_back({"triangle in the notch of a U", Polygon({0, 0}, CentredUShape()),
                     Polygon({0, 0}, {{-10, 0}, {10, 0}, {0, 30}}), true, false, true, false});
    // Polygon bounds always reach 1 and -1: away from the origin they stretch back to it.
    cases.push_back({"triangle far from its origin", Polygon({0, 0}, UShape()),
                     Polygon({0, 0}, {{40, 50}, {60, 50}, {50, 80}}), true, false, true, true});
    for (TCase& c : cases)
    {
        EXPECT_EQ(c.mAContainsB, Contains(*c.mA, *c.mB)) << c.mName;
        EXPECT_EQ(c.mBContainsA, Contains(*c.mB, *c.mA)) << c.mName;
        EXPECT_EQ(c.mAIntersectsB, Intersects(*c.mA, *c.mB)) << c.mName;
        EXPECT_EQ(c.mBIntersectsA, Intersects(*c.mB, *c.mA)) << c.mName;
    }
}

TEST(Collision, APolygonsBoxBoundaryDecidesWhatItContains)
{
    std::unique_ptr<CGameObject> u = Polygon({0, 0}, UShape());
    std::unique_ptr<CGameObject> inNotch = Box({50, 60}, {20, 20});
    EXPECT_FALSE(Contains(*u, *inNotch));
    // Setting the property changes the next answer with no rebuilding step in between: the whole
    // square around the U now counts, notch included.
    dynamic_cast<CSimpleProperty<bool>*>(u->GetProperties().FindByName("box_boundary"))->Set(true);
    EXPECT_TRUE(Contains(*u, *inNotch));
}

TEST(Collision, DegenerateObjectsAnswerWithoutFailing)
{
    std::unique_ptr<CGameObject> flat = Polygon({0, 0}, {{0, 0}, {10, 0}, {0, 10}});
    // A scale of zero collapses the triangle onto (0, 0), the middle of the box, yet both answers
    // must be no.
    flat->SetScale(CVector2(0, 0));
    std::unique_ptr<CGameObject> box = Box({0, 0}, {50, 50});
    EXPECT_FALSE(Contains(*box, *flat));
    EXPECT_FALSE(Intersects(*box, *flat));

    // The recorder has to exist before the orphan, whose constructor is what reports the null
    // object.
    CMessageRecorder messages;
    CObjectCollisionBox orphan(nullptr);
    ASSERT_EQ(1u, messages.GetCount());
    EXPECT_EQ("Object null in colision", messages.GetMessages()[0].mText);
    EXPECT_EQ("ObjectCollision", messages.GetMessages()[0].mFile);
    EXPECT_EQ(11, messages.GetMessages()[0].mLine);
    EXPECT_FALSE(orphan.IsInside(*box->GetCollisionShape()));
    EXPECT_FALSE(box->GetCollisionShape()->Intersects(orphan));
}
