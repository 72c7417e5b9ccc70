// Poly objects: the vector kinds of a location, polygon hit tests, scaling to a size, the vertex operations,
// bounds, clones and the binary form.
#include "core/MemoryStream.h"
#include "scene/BezierSplineObject.h"
#include "scene/GameObjectFactory.h"
#include "scene/ObjectCollision.h"
#include "scene/PolyObject.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/LargestAllocation.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Casts without a check, so iTypeCode has to be the code of T: a mismatched pair compiles and
// gives a pointer to the wrong class. The caller owns the object.
template <class T> std::unique_ptr<T> Make(int32_t iTypeCode, const std::string& iName = "p")
{
    return std::unique_ptr<T>(static_cast<T*>(CreateGameObject(static_cast<uint32_t>(iTypeCode), iName)));
}

// Init comes after the last AddVertex because changing vertices does not refresh the local bounds
// by itself. Without it the polygon would still carry the bounds from before its vertices were
// added.
std::unique_ptr<CPolygon> MakePolygon(const std::vector<CVector2>& iVertices)
{
    std::unique_ptr<CPolygon> polygon = Make<CPolygon>(GameObjectTypePolygon);
    for (const CVector2& vertex : iVertices)
        polygon->AddVertex(vertex);
    polygon->Init();
    return polygon;
}

// The L of the fixture: the arm along x is 0..40 x 0..20, the arm along y 0..20 x 0..40, the notch
// 20..40 x 20..40.
const std::vector<CVector2> kEll = {{0, 0}, {40, 0}, {40, 20}, {20, 20}, {20, 40}, {0, 40}};

// A vertex-space point of the object in world units.
CVector2 World(const CGameObject& iObject, const CVector2& iVertexSpace)
{
    // The world matrix expects points relative to the pivot, so the pivot is taken off first. With
    // pivot (10, 10) the vertex-space point (10, 10) becomes (0, 0) and lands wherever the matrix
    // puts its origin, whatever the angle.
    return (iVertexSpace - iObject.GetPivot()) * iObject.GetWorldMatrix();
}

// A failed Serialize is recorded as a test failure but does not stop the test; the caller then
// gets the bytes written so far. The bytes are copied out because the stream dies with this call.
std::vector<uint8_t> Save(CGameObject& iObject)
{
    CMemoryStream stream;
    EXPECT_TRUE(iObject.Serialize(stream));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Hands the result back unchecked, since the damaged forms below expect false here.
bool Load(CGameObject& ioObject, const std::vector<uint8_t>& iBytes)
{
    CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
    return ioObject.Load(stream);
}

// Overwrites four bytes in place, in the byte order of the machine. iOffset + 4 must not pass the
// end of the vector. The copy by memcpy also works when the offset is not a multiple of four.
void PutInt(std::vector<uint8_t>& ioBytes, size_t iOffset, int32_t iValue)
{
    std::memcpy(&ioBytes[iOffset], &iValue, 4);
}
} // namespace

TEST(PolyObjects, ALocationLoadsEveryVectorKindAndDropsABrokenSpline)
{
    // Declared before the tree, so it is destroyed after it and is still there while the objects
    // go away.
    CScopedAnimationRegistry registry;
    std::unique_ptr<CGameObject> root = LoadLocationTree(ReadSceneFixture("location_kinds.xml"));
    CGameObject* layer = root->FindByPath("layer");
    ASSERT_NE(nullptr, layer);
    std::string names;
    for (CGameObject* child : layer->GetChildren())
        names += child->GetName() + "=" + child->GetTypeName() + ";";
    // One string checks names, kinds and order together, and shows that a dropped child leaves no
    // empty entry behind.
    EXPECT_EQ("ell=POLYGON;line=POLYLINE;curve=BEZIER_SPLINE_OBJECT;", names)
        << "the broken spline is dropped";

    auto* ell = dynamic_cast<CPolygon*>(root->FindByPath("layer/ell"));
    ASSERT_NE(nullptr, ell);
    // The three kinds share bit 0x01 and each adds one bit of its own: 0x20 here, 0x40 for the
    // polyline and 0x80 for the spline.
    EXPECT_EQ(0x21u, ell->GetClassFlags());
    EXPECT_EQ(26u, ell->GetProperties().GetProperties().size());
    // Pins the order as well as the count: the polygon's two properties take the last two of the
    // 26 places.
    EXPECT_EQ("back_color", ell->GetProperties().GetProperties()[24]->GetName());
    EXPECT_EQ("fill", ell->GetProperties().GetProperties()[25]->GetName());
    EXPECT_EQ(CRGBA(0, 0, 255, 255), ell->GetBackColor());
    EXPECT_TRUE(ell->GetFill());
    EXPECT_EQ(CVector2(10, 10), ell->GetPivot());
    EXPECT_FLOAT_EQ(1.5707964f, ell->GetAngle());
    EXPECT_EQ(kEll, ell->GetVertices());
    // Local bounds are taken relative to the pivot and before the rotation: the L spans 0..40 on
    // both axes, less the pivot of 10 gives -10..30. The quarter turn would give another range if
    // it were counted in.
    EXPECT_EQ(CRectF(-10, -10, 30, 30), ell->GetLocalBounds());
    EXPECT_NE(nullptr, dynamic_cast<CObjectCollisionPolygon*>(ell->GetCollisionShape()));

    auto* line = dynamic_cast<CPolyline*>(root->FindByPath("layer/line"));
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(0x41u, line->GetClassFlags());
    EXPECT_EQ(25u, line->GetProperties().GetProperties().size());
    EXPECT_EQ(CRGBA(255, 0, 0, 255), line->GetColor());
    EXPECT_EQ(CVector2(20, 10), line->GetSize()) << "a size read from XML is stored as it stands";
    // A vertex without position or with one that does not parse is (0, 0).
    EXPECT_EQ((std::vector<CVector2>{{0, 0}, {10, 0}, {0, 0}, {0, 0}}), line->GetVertices());
    // A polyline gets a box as its collision shape, where the polygon above gets a polygon shape.
    EXPECT_NE(nullptr, dynamic_cast<CObjectCollisionBox*>(line->GetCollisionShape()));

    auto* curve = dynamic_cast<CBezierSplineObject*>(root->FindByPath("layer/curve"));
    ASSERT_NE(nullptr, curve);
    EXPECT_EQ(0x81u, curve->GetClassFlags());
    EXPECT_EQ(26u, curve->GetProperties().GetProperties().size());
    EXPECT_EQ(7, curve->GetSplineSegments());
    EXPECT_EQ(CRGBA(0, 0, 255, 128), curve->GetColor());
    ASSERT_EQ(3u, curve->GetSpline().GetPointCount());
    // Handles are stored as offsets from pos, not as points. The ends for this point are (50 - 10,
    // 0 + 20) = (40, 20) and (50 + 10, 0 - 20) = (60, -20), which reach the y limits of the bounds
    // checked below.
    const TBezierPoint& middle = *curve->GetSpline().GetPointRecord(1);
    EXPECT_EQ(CVector2(50, 0), middle.pos);
    EXPECT_EQ(CVector2(-10, 20), middle.left);
    EXPECT_EQ(CVector2(10, -20), middle.right);
    EXPECT_EQ(CVector2(), curve->GetSpline().GetPointRecord(2)->right);
    // The points and both handle ends: y from -20 to 20, x from 0 to 100.
    EXPECT_EQ(CRectF(0, -20, 100, 20), curve->GetLocalBounds());
}

// Runs the same points against the L in both vertex orders, so a hit may not depend on the sign of
// the winding. The notch is the telling case: (30, 30) lies inside the box 0..40 but outside the
// outline.
TEST(PolyObjects, PolygonsAreHitByTheWindingOfThePoint)
{
    CScopedAnimationRegistry registry;
    std::unique_ptr<CGameObject> root = LoadLocationTree(ReadSceneFixture("location_kinds.xml"));
    auto* ell = dynamic_cast<CPolygon*>(root->FindByPath("layer/ell"));
    ASSERT_NE(nullptr, ell);
    std::unique_ptr<CPolygon> reversed = MakePolygon(std::vector<CVector2>(kEll.rbegin(), kEll.rend()));
    // The reversed polygon hangs in no tree, so it takes over the parent's world matrix along with
    // pivot, angle and position. Both polygons are then tested under the same turn and offset.
    reversed->SetPivot(ell->GetPivot());
    reversed->SetAngle(ell->GetAngle());
    reversed->SetPosition(ell->GetPosition());
    reversed->SetParentTransform(ell->GetParentWorldMatrix());
    struct TCase
    {
        CVector2 mVertexSpace;
        bool mInside;
        const char* mWhat;
    } cases[] = {
        {{10, 10}, true, "the corner of both arms"}, {{30, 10}, true, "the arm along x"},
        {{10, 30}, true, "the arm along y"},         {{30, 30}, false, "the notch"},
        {{20, 20}, true, "on the inner corner"},     {{20.005f, 20}, true, "within 0.01 of a vertex"},
        {{45, 10}, false, "beside the arm"},         {{-5, 20}, false, "outside the box"}};
    for (CPolygon* polygon : {static_cast<CPolygon*>(ell), reversed.get()})
    {
        for (const TCase& c : cases)
        {
            // Converted with the polygon's own matrix, so the table can stay in vertex space.
            const CVector2 point = World(*polygon, c.mVertexSpace);
            EXPECT_EQ(c.mInside, polygon->ContainsPoint(point))
                << c.mWhat << (polygon == ell ? "" : " (reversed vertices)");
        }
    }
    // The notch is inside the box: with box_boundary the box decides.
    static_cast<CSimpleProperty<bool>*>(ell->GetProperties().FindByName("box_boundary"))->Set(true);
    EXPECT_TRUE(ell->ContainsPoint(World(*ell, CVector2(30, 30))));
}

TEST(PolyObjects, PolygonsOfFewerThanThreeVerticesAreHitOnlyByTheirBox)
{
    for (size_t count = 0; count <= 2; ++count)
    {
        std::unique_ptr<CPolygon> polygon =
            MakePolygon(std::vector<CVector2>(kEll.begin(), kEll.begin() + static_cast<long>(count)));
        // With two vertices, (0, 0) and (40, 0), both points lie on the segment and the first one
        // is a vertex. They still must not count as hits, since two vertices enclose no area.
        EXPECT_FALSE(polygon->ContainsPoint(CVector2(0, 0))) << count;
        EXPECT_FALSE(polygon->ContainsPoint(CVector2(0.5f, 0))) << count;
        static_cast<CSimpleProperty<bool>*>(polygon->GetProperties().FindByName("box_boundary"))->Set(true);
        // With a vertex the bounds reach to -1 and 1, so the origin lies in the box; without one they hold
        // no point.
        EXPECT_EQ(count > 0, polygon->ContainsPoint(CVector2(0, 0))) << count;
    }
    // The diagonal runs right through the origin and its box holds the origin as well, so the
    // false below does not come from a point that misses the line.
    std::unique_ptr<CPolyline> line = Make<CPolyline>(GameObjectTypePolyline);
    line->AddVertex(CVector2(-10, -10));
    line->AddVertex(CVector2(10, 10));
    line->Init();
    EXPECT_FALSE(line->ContainsPoint(CVector2(0, 0))) << "a polyline has no shape of its own";
}

// Each axis is scaled by new size / old size, applied to the offset from the pivot. In the first
// case the offset (10, 10) becomes (10 * 200 / 100, 10 * 50 / 100) = (20, 5).
TEST(PolyObjects, SettingTheSizeScalesTheVerticesAboutTheOrigin)
{
    // Not zero, so that scaling about the pivot differs from scaling about (0, 0): the vertex
    // starts at (13, 8), and doubling x has to give 3 + 20 = 23, not 26.
    const CVector2 pivot(3, -2);
    struct TCase
    {
        CVector2 mOldSize;
        CVector2 mNewSize;
        // Differs from the size asked for in the second case only: (0.5, 0.5) has a length of
        // about 0.71. The length decides, not the single axis, so (0, 200) keeps its zero. The
        // scale uses the stored value: 10 * 1 / 100 = 0.1.
        CVector2 mStored;
        CVector2 mOffset; // of the vertex from the pivot, after scaling from (10, 10)
    } cases[] = {
        {{100, 100}, {200, 50}, {200, 50}, {20, 5}},
        {{100, 100}, {0.5f, 0.5f}, {1, 1}, {0.1f, 0.1f}}, // shorter than 1: (1, 1)
        {{0, 5}, {10, 10}, {10, 10}, {10, 20}},           // an empty axis scales by 1
        {{0.00001f, 0}, {50, 50}, {50, 50}, {10, 10}},    // both axes (almost) empty
        {{100, 100}, {0, 200}, {0, 200}, {0, 20}},        // to an empty axis: flat, still finite
    };
    for (const TCase& c : cases)
    {
        std::unique_ptr<CPolygon> polygon = Make<CPolygon>(GameObjectTypePolygon);
        polygon->SetPivot(pivot);
        // Store puts the old size in place as it stands. SetSize would raise an almost empty size
        // to (1, 1), and the fourth case would then scale by 50 instead of 1.
        static_cast<CSimpleProperty<CVector2>*>(polygon->GetProperties().FindByName("size"))
            ->Store(c.mOldSize);
        polygon->AddVertex(pivot + CVector2(10, 10));
        polygon->SetSize(c.mNewSize);
        EXPECT_EQ(c.mStored, polygon->GetSize());
        const CVector2 vertex = polygon->GetVertex(0);
        // Dividing by an empty old axis would show up here as an infinity or a NaN.
        EXPECT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y));
        EXPECT_NEAR(pivot.x + c.mOffset.x, vertex.x, 1e-4) << c.mNewSize.x;
        EXPECT_NEAR(pivot.y + c.mOffset.y, vertex.y, 1e-4) << c.mNewSize.y;
        // The size's change hook still runs: the bounds follow the scaled vertex.
        EXPECT_NEAR(c.mOffset.x, polygon->GetLocalBounds().right, 1e-4);
    }
}

// A size that is read back belongs to vertices already in their final place, so it must be stored
// without scaling them. Only a later SetSize moves them.
TEST(PolyObjects, SizesFromXmlOrASaveDoNotScale)
{
    CScopedAnimationRegistry registry;
    std::unique_ptr<TiXmlDocument> document =
        ParseXml("<POLYLINE size='50;0'><INTERNAL><V position='10;10'/></INTERNAL></POLYLINE>");
    std::unique_ptr<CPolyline> line = Make<CPolyline>(GameObjectTypePolyline, "");
    ASSERT_TRUE(line->LoadFromXml(document->RootElement()));
    EXPECT_EQ(CVector2(50, 0), line->GetSize());
    EXPECT_EQ(CVector2(10, 10), line->GetVertex(0));
    // Scaling from the empty y axis keeps y.
    line->SetSize(CVector2(100, 30));
    // x is scaled by 100 / 50 = 2, from 10 to 20, while y stays at 10 although its size goes from
    // 0 to 30.
    EXPECT_EQ(CVector2(20, 10), line->GetVertex(0));

    std::unique_ptr<CPolyline> loaded = Make<CPolyline>(GameObjectTypePolyline, "");
    ASSERT_TRUE(Load(*loaded, Save(*line)));
    EXPECT_EQ(CVector2(100, 30), loaded->GetSize());
    EXPECT_EQ(CVector2(20, 10), loaded->GetVertex(0));
}

// Rules for an index past the end: InsertVertex appends, DeleteVertex returns false, GetVertex
// gives (0, 0) and SetVertex does nothing.
TEST(PolyObjects, VertexOperationsOutOfRangeNeverFailLoudly)
{
    std::unique_ptr<CPolyline> line = Make<CPolyline>(GameObjectTypePolyline);
    for (float x : {0.0f, 1.0f, 2.0f})
        EXPECT_TRUE(line->AddVertex(CVector2(x, 0)));
    line->Init();
    const CRectF bounds = line->GetLocalBounds();
    EXPECT_TRUE(line->InsertVertex(5, CVector2(9, 9))) << "past the end appends";
    EXPECT_EQ(CVector2(9, 9), line->GetVertex(3));
    EXPECT_TRUE(line->InsertVertex(0, CVector2(-1, 0)));
    EXPECT_EQ(CVector2(-1, 0), line->GetVertex(0));
    EXPECT_EQ(5u, line->GetVertexCount());
    // The insert at the front moved (9, 9) from index 3 to 4, so this call removes it. Four
    // vertices are left, and the same index is then out of range.
    EXPECT_TRUE(line->DeleteVertex(4));
    EXPECT_FALSE(line->DeleteVertex(4));
    EXPECT_EQ(4u, line->GetVertexCount());
    EXPECT_EQ(CVector2(), line->GetVertex(4));
    line->SetVertex(4, CVector2(7, 7));
    line->SetVertex(1, CVector2(0, 5));
    EXPECT_EQ((std::vector<CVector2>{{-1, 0}, {0, 5}, {1, 0}, {2, 0}}), line->GetVertices());
    EXPECT_EQ(bounds, line->GetLocalBounds()) << "the bounds follow at the next local-bounds update";
    line->Init();
    // Init picks up both changes at once: x now runs from the inserted -1 to 2, and y reaches the
    // 5 set at index 1.
    EXPECT_EQ(CRectF(-1, 0, 2, 5), line->GetLocalBounds());
    line->ClearVertices();
    EXPECT_EQ(0u, line->GetVertexCount());
}

TEST(PolyObjects, BoundsGrowFromTheEmptyRectangle)
{
    // Bounds start as the inverted rectangle (1, 1, -1, -1) and only grow: left is min(1, 5) = 1,
    // top min(1, 2) = 1, right max(-1, 10) = 10, bottom max(-1, 4) = 4. Points that all lie beyond
    // 1 therefore do not pull the left or top edge after them.
    std::unique_ptr<CPolygon> polygon = MakePolygon({{5, 2}, {10, 2}, {7, 4}});
    EXPECT_EQ(CRectF(1, 1, 10, 4), polygon->GetLocalBounds()) << "x in 5..10 gives left 1";
    polygon->SetPivot(CVector2(5, 0));
    // SetPivot refreshes the bounds without an Init. Relative to the pivot x runs over 0..5, so
    // left drops to min(1, 0) = 0, while top stays at 1.
    EXPECT_EQ(CRectF(0, 1, 5, 4), polygon->GetLocalBounds());

    // With no vertex nothing grows, and the start rectangle itself remains.
    std::unique_ptr<CPolygon> empty = MakePolygon({});
    EXPECT_EQ(CRectF(1, 1, -1, -1), empty->GetLocalBounds());
    static_cast<CSimpleProperty<bool>*>(empty->GetProperties().FindByName("box_boundary"))->Set(true);
    EXPECT_FALSE(empty->ContainsPoint(CVector2(0, 0))) << "the inverted rectangle holds no point";
}

TEST(PolyObjects, ClonesHitAndBoundAsTheirSource)
{
    CScopedAnimationRegistry registry;
    std::unique_ptr<CPolygon> polygon = MakePolygon(kEll);
    polygon->SetPivot(CVector2(10, 10));
    polygon->SetPosition(CVector2(5, 5));
    std::unique_ptr<CGameObject> copy(polygon->Clone());
    auto* clone = dynamic_cast<CPolygon*>(copy.get());
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(kEll, clone->GetVertices());
    EXPECT_EQ(polygon->GetLocalBounds(), clone->GetLocalBounds());
    EXPECT_EQ(polygon->GetWorldBounds(), clone->GetWorldBounds());
    for (const CVector2& point : {CVector2(10, 10), CVector2(30, 30), CVector2(10, 30)})
        EXPECT_EQ(polygon->ContainsPoint(World(*polygon, point)), clone->ContainsPoint(World(*clone, point)));
    // Comparing source and clone would also succeed if both missed everywhere, so one point must
    // be a real hit.
    EXPECT_TRUE(clone->ContainsPoint(World(*clone, CVector2(30, 10))));

    std::unique_ptr<CBezierSplineObject> spline = Make<CBezierSplineObject>(GameObjectTypeBezierSplineObject);
    spline->GetSpline().AddPoint(TBezierPoint{{0, 0}, {}, {0, 30}});
    spline->GetSpline().AddPoint(TBezierPoint{{60, 0}, {}, {}});
    spline->Init();
    std::unique_ptr<CGameObject> splineCopy(spline->Clone());
    auto* splineClone = dynamic_cast<CBezierSplineObject*>(splineCopy.get());
    ASSERT_NE(nullptr, splineClone);
    EXPECT_EQ(2u, splineClone->GetSpline().GetPointCount());
    // The bottom edge of 30 comes from the right handle of the first point alone, (0, 0) + (0,
    // 30). A clone that lost its handles would have flat bounds.
    EXPECT_EQ(CRectF(0, 0, 60, 30), splineClone->GetLocalBounds());
    EXPECT_EQ(spline->GetLocalBounds(), splineClone->GetLocalBounds());
}

TEST(PolyObjects, BinaryFormsRoundTripAndRefuseDamagedCounts)
{
    CScopedAnimationRegistry registry;
    std::unique_ptr<CPolygon> polygon = MakePolygon(kEll);
    polygon->GetBackColorProperty().Set(CRGBA(1, 2, 3, 4));
    const std::vector<uint8_t> bytes = Save(*polygon);
    std::unique_ptr<CPolygon> loaded = Make<CPolygon>(GameObjectTypePolygon, "");
    ASSERT_TRUE(Load(*loaded, bytes));
    EXPECT_EQ(kEll, loaded->GetVertices());
    EXPECT_EQ(CRGBA(1, 2, 3, 4), loaded->GetBackColor());
    // The count sits before the six vertices at the end.
    const size_t countAt = bytes.size() - kEll.size() * 8 - 4;
    int32_t count = 0;
    std::memcpy(&count, &bytes[countAt], 4);
    // A vertex takes 8 bytes, so the count lies 6 * 8 + 4 = 52 bytes before the end. Reading the 6
    // back proves the offset; otherwise the loop below would damage some other field.
    ASSERT_EQ(6, count);

    // One more than the stream holds, two negative counts, and the largest positive one, which at
    // 8 bytes a vertex would ask for about 16 GiB.
    for (int32_t damaged : {-1, 7, 0x7FFFFFFF, int32_t(0x80000000)})
    {
        std::vector<uint8_t> broken = bytes;
        PutInt(broken, countAt, damaged);
        std::unique_ptr<CPolygon> target = Make<CPolygon>(GameObjectTypePolygon, "");
        CLargestAllocation largest;
        EXPECT_FALSE(Load(*target, broken)) << damaged;
        // The limit is checked only where the allocation size can be known; the refusal above is
        // checked regardless.
        if (largest.IsKnown())
        {
            EXPECT_LT(largest.Get(), 65536u) << "nothing allocated for count " << damaged;
        }
    }
    // A stream that ends inside the vertices.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
    // Three bytes are missing, so the count still says six while the last coordinate has a single
    // byte left.
    std::unique_ptr<CPolygon> target = Make<CPolygon>(GameObjectTypePolygon, "");
    EXPECT_FALSE(Load(*target, cut));

    // A polyline with no vertices writes a count of 0 and nothing after it.
    std::unique_ptr<CPolyline> line = Make<CPolyline>(GameObjectTypePolyline);
    const std::vector<uint8_t> empty = Save(*line);
    std::memcpy(&count, &empty[empty.size() - 4], 4);
    EXPECT_EQ(0, count);
    std::unique_ptr<CPolyline> emptyLoaded = Make<CPolyline>(GameObjectTypePolyline, "");
    // The target starts with a vertex to show that a count of 0 empties the list instead of
    // leaving it alone.
    emptyLoaded->AddVertex(CVector2(1, 1));
    ASSERT_TRUE(Load(*emptyLoaded, empty));
    EXPECT_EQ(0u, emptyLoaded->GetVertexCount());
}
