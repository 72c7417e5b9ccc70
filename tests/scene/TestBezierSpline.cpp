// Bezier splines and spline objects: curve points and directions, reversing, the segment count, the XML and
// binary forms.
#include "core/MemoryStream.h"
#include "scene/BezierSplineObject.h"
#include "scene/GameObjectFactory.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/LargestAllocation.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
std::unique_ptr<CBezierSplineObject> MakeSplineObject(const std::string& iName = "s")
{
    return std::unique_ptr<CBezierSplineObject>(
        static_cast<CBezierSplineObject*>(CreateGameObject(GameObjectTypeBezierSplineObject, iName)));
}

// Adds the points in the given order. An empty list gives an empty spline, and one point gives a
// spline without segments.
CBezierSpline Spline(const std::vector<TBezierPoint>& iPoints)
{
    CBezierSpline spline;
    for (const TBezierPoint& point : iPoints)
        spline.AddPoint(point);
    return spline;
}

// Three points along x, no handles: each segment a straight line with cubic spacing in t.
const std::vector<TBezierPoint> kStraight = {{{0, 0}, {}, {}}, {{50, 0}, {}, {}}, {{100, 0}, {}, {}}};
// One segment that bulges upward.
const std::vector<TBezierPoint> kArc = {{{0, 0}, {}, {0, 30}}, {{60, 0}, {0, 30}, {}}};

// Compares the records byte for byte, so even a rounding difference in the last bit counts. The
// counts are compared first, which keeps memcmp from reading past the shorter spline.
bool SameRecords(const CBezierSpline& iA, const CBezierSpline& iB)
{
    return iA.GetPointCount() == iB.GetPointCount() &&
           std::memcmp(iA.GetPoints().data(), iB.GetPoints().data(),
                       iA.GetPointCount() * sizeof(TBezierPoint)) == 0;
}

// The bytes are copied because the stream ends with the function. EXPECT_TRUE is used since the
// ASSERT macros of Google Test cannot stand in a function that returns a value.
std::vector<uint8_t> Save(CGameObject& iObject)
{
    CMemoryStream stream;
    EXPECT_TRUE(iObject.Serialize(stream));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Hands the result back without checking it, because the damaged forms below are meant to fail.
bool Load(CGameObject& ioObject, const std::vector<uint8_t>& iBytes)
{
    CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
    return ioObject.Load(stream);
}
} // namespace

TEST(BezierSpline, PointsAlongTheCurve)
{
    const CBezierSpline straight = Spline(kStraight);
    const CBezierSpline arc = Spline(kArc);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Worked values: on the straight spline t = 0.25 gives 50 * 0.15625 = 7.8125. On the arc both
    // handles raise their control points to 30, so the middle is at y = 3/8 * 30 + 3/8 * 30 =
    // 22.5. For segment 0xFFFFFFFF, adding 1 wraps to 0, so a bounds check must not rely on
    // segment + 1.
    struct TCase
    {
        const CBezierSpline* mSpline;
        uint32_t mSegment;
        float mT;
        CVector2 mPoint;
        const char* mWhat;
    } cases[] = {
        {&straight, 0, 0.0f, {0, 0}, "t = 0 is the segment's first point"},
        {&straight, 0, 1.0f, {50, 0}, "t = 1 is the next point"},
        {&straight, 0, -1.0f, {0, 0}, "t below 0 counts as 0"},
        {&straight, 0, 2.0f, {50, 0}, "t above 1 counts as 1"},
        {&straight, 0, nan, {0, 0}, "NaN counts as 0"},
        {&straight, 1, 0.5f, {75, 0}, "the middle of the second segment"},
        {&straight, 0, 0.25f, {7.8125f, 0}, "straight handles space the points cubically"},
        {&straight, 2, 0.5f, {0, 0}, "a segment past the end"},
        {&straight, 0xFFFFFFFFu, 0.5f, {0, 0}, "a negative segment from a script"},
        {&arc, 0, 0.5f, {30, 22.5f}, "the handles pull the curve"},
    };
    for (const TCase& c : cases)
    {
        const CVector2 point = c.mSpline->GetPoint(c.mSegment, c.mT);
        EXPECT_NEAR(c.mPoint.x, point.x, 1e-4) << c.mWhat;
        EXPECT_NEAR(c.mPoint.y, point.y, 1e-4) << c.mWhat;
    }
    EXPECT_EQ(2u, straight.GetSegmentCount());
    EXPECT_EQ(CVector2(), Spline({kStraight[0]}).GetPoint(0, 0.5f)) << "one point: no segment";
    EXPECT_EQ(0u, Spline({kStraight[0]}).GetSegmentCount());
    EXPECT_EQ(0u, CBezierSpline().GetSegmentCount());
}

TEST(BezierSpline, DirectionsLookAheadAlongTheCurve)
{
    const CBezierSpline straight = Spline(kStraight);
    // A direction is the unit vector from the point at t to one a little further along the same
    // segment. The further point stops at t = 1, so the result shrinks to (0, 0) only where both
    // fall together. A segment past the last one counts as the end of the curve.
    struct TCase
    {
        uint32_t mSegment;
        float mT;
        CVector2 mDirection;
        const char* mWhat;
    } cases[] = {
        {0, 0.5f, {1, 0}, "along x"},
        {1, 0.97f, {1, 0}, "near the end it looks at the end point"},
        {0, 1.0f, {0, 0}, "at t = 1 both points coincide"},
        {2, 0.5f, {0, 0}, "past the last segment: its end"},
        {7, 0.0f, {0, 0}, "far past the end"},
    };
    for (const TCase& c : cases)
    {
        const CVector2 direction = straight.GetDirection(c.mSegment, c.mT);
        EXPECT_NEAR(c.mDirection.x, direction.x, 1e-5) << c.mWhat;
        EXPECT_NEAR(c.mDirection.y, direction.y, 1e-5) << c.mWhat;
    }
    EXPECT_EQ(CVector2(), Spline({kStraight[0]}).GetDirection(0, 0.5f));
    EXPECT_EQ(CVector2(), CBezierSpline().GetDirection(0, 0.5f));
    // The arc starts upward, then turns right.
    const CBezierSpline arc = Spline(kArc);
    const CVector2 start = arc.GetDirection(0, 0.0f);
    EXPECT_NEAR(1.0f, start.Length(), 1e-5);
    // The direction spans a short stretch of the curve and is no exact tangent, so it already
    // leans slightly to the right. Hence a bound and not a comparison with (0, 1).
    EXPECT_GT(start.y, 0.99f);
    // The arc is symmetric about its top at t = 0.5. Points at 0.475 and 0.525 have the same
    // height, so looking from one towards the other gives a level direction.
    const CVector2 top = arc.GetDirection(0, 0.475f);
    EXPECT_NEAR(1.0f, top.x, 1e-3);
}

TEST(BezierSpline, ReversingRunsTheSameCurveBackwards)
{
    // Uneven points and handles, so that a missed swap of left and right or a wrong order cannot
    // cancel out.
    const std::vector<TBezierPoint> points = {{{0.1f, 0.2f}, {-3, 1}, {4.5f, 7}},
                                              {{50, -8}, {-2, 2}, {6, -1}},
                                              {{93.25f, 11}, {1, -4}, {0.3f, 0.7f}}};
    const CBezierSpline original = Spline(points);
    CBezierSpline spline = Spline(points);
    spline.Reverse();
    EXPECT_EQ(points[2].pos, spline.GetPointRecord(0)->pos);
    // Running backwards, the handle that led into a point now leads out of it, so left and right
    // change places along with the order of the points.
    EXPECT_EQ(points[2].left, spline.GetPointRecord(0)->right);
    EXPECT_EQ(points[2].right, spline.GetPointRecord(0)->left);
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f})
    {
        for (uint32_t segment = 0; segment < 2; ++segment)
        {
            const CVector2 forward = original.GetPoint(segment, t);
            // Both the segment and t are mirrored: segment 0 at t = 0.3 is segment 1 of the
            // reversed spline at t = 0.7.
            const CVector2 backward = spline.GetPoint(1 - segment, 1.0f - t);
            EXPECT_NEAR(forward.x, backward.x, 1e-3) << segment << " " << t;
            EXPECT_NEAR(forward.y, backward.y, 1e-3) << segment << " " << t;
        }
    }
    spline.Reverse();
    // Reversing only moves values and calculates nothing, so no rounding may remain. That is why
    // the bytes are compared here and not the curve.
    EXPECT_TRUE(SameRecords(original, spline)) << "twice is exactly the original";
}

TEST(BezierSpline, SegmentsAreClampedBySetOnly)
{
    std::unique_ptr<CBezierSplineObject> spline = MakeSplineObject();
    EXPECT_EQ(20, spline->GetSplineSegments()) << "made with 20";
    // The setter keeps the count within 2 to 100: 1 and -3 become 2, 500 becomes 100, and both
    // limits are accepted as they are.
    const int cases[][2] = {{1, 2}, {500, 100}, {50, 50}, {-3, 2}, {2, 2}, {100, 100}};
    for (const auto& c : cases)
    {
        spline->SetSplineSegments(c[0]);
        EXPECT_EQ(c[1], spline->GetSplineSegments()) << c[0];
    }
    // Loading goes around the setter's limits. A missing attribute stores 0 and does not keep the
    // 20 the object was made with, so code that uses the count after loading cannot rely on the
    // range 2 to 100.
    const struct
    {
        const char* mAttribute;
        int mStored;
    } xmlCases[] = {
        {"", 0}, {"spline_segments='500'", 500}, {"spline_segments='1'", 1}, {"spline_segments='-4'", -4}};
    for (const auto& c : xmlCases)
    {
        std::unique_ptr<TiXmlDocument> document =
            ParseXml(std::string("<BEZIER_SPLINE_OBJECT ") + c.mAttribute +
                     "><INTERNAL><BEZIER_SPLINE/></INTERNAL></BEZIER_SPLINE_OBJECT>");
        std::unique_ptr<CBezierSplineObject> loaded = MakeSplineObject();
        ASSERT_TRUE(loaded->LoadFromXml(document->RootElement())) << c.mAttribute;
        EXPECT_EQ(c.mStored, loaded->GetSplineSegments()) << "XML is stored as written: " << c.mAttribute;
    }
}

TEST(BezierSpline, XmlWithoutTheSplineFailsBeforeTheProperties)
{
    // One text has no INTERNAL at all, the other has one with the wrong child. Both carry valid
    // properties, which must not be applied when the spline is missing.
    for (const char* text : {"<BEZIER_SPLINE_OBJECT name='x' spline_segments='5' color='1;2;3;4'/>",
                             "<BEZIER_SPLINE_OBJECT name='x' "
                             "spline_segments='5'><INTERNAL><POINTS/></INTERNAL></BEZIER_SPLINE_OBJECT>"})
    {
        std::unique_ptr<TiXmlDocument> document = ParseXml(text);
        std::unique_ptr<CBezierSplineObject> spline = MakeSplineObject("made");
        // A point is added beforehand so that the clearing can be seen. After a failed load the
        // properties are as they were, but the old points are gone.
        spline->GetSpline().AddPoint(kStraight[0]);
        EXPECT_FALSE(spline->LoadFromXml(document->RootElement())) << text;
        EXPECT_EQ("made", spline->GetName()) << text;
        EXPECT_EQ(20, spline->GetSplineSegments()) << text;
        EXPECT_EQ(CRGBA(255, 255, 255, 255), spline->GetColor()) << text;
        EXPECT_EQ(0u, spline->GetSpline().GetPointCount()) << "the spline is cleared first";
    }
    std::unique_ptr<CBezierSplineObject> spline = MakeSplineObject();
    EXPECT_FALSE(spline->LoadFromXml(nullptr));
    // Point elements of any name; missing or unparsable attributes are (0, 0).
    std::unique_ptr<TiXmlDocument> document =
        ParseXml("<BEZIER_SPLINE_OBJECT><INTERNAL><BEZIER_SPLINE><A pos='1;2' left_pos='x' right_pos='3;4'/>"
                 "<B/></BEZIER_SPLINE></INTERNAL></BEZIER_SPLINE_OBJECT>");
    ASSERT_TRUE(spline->LoadFromXml(document->RootElement()));
    // B has no attributes and still counts as a point, so the spline has two. Index 2 is then the
    // first one past the end and yields a null record.
    ASSERT_EQ(2u, spline->GetSpline().GetPointCount());
    EXPECT_EQ(CVector2(1, 2), spline->GetSpline().GetPointRecord(0)->pos);
    EXPECT_EQ(CVector2(), spline->GetSpline().GetPointRecord(0)->left);
    EXPECT_EQ(CVector2(3, 4), spline->GetSpline().GetPointRecord(0)->right);
    EXPECT_EQ(nullptr, spline->GetSpline().GetPointRecord(2));
}

TEST(BezierSpline, BinaryFormRoundTripsAndRefusesDamagedCounts)
{
    CScopedAnimationRegistry registry;
    std::unique_ptr<CBezierSplineObject> spline = MakeSplineObject();
    for (const TBezierPoint& point : kArc)
        spline->GetSpline().AddPoint(point);
    // The segment count and colour differ from the values of a new object, so a field missing from
    // the stream would show after loading.
    spline->SetSplineSegments(9);
    spline->GetColorProperty().Set(CRGBA(9, 8, 7, 6));
    const std::vector<uint8_t> bytes = Save(*spline);
    std::unique_ptr<CBezierSplineObject> loaded = MakeSplineObject("");
    ASSERT_TRUE(Load(*loaded, bytes));
    EXPECT_TRUE(SameRecords(spline->GetSpline(), loaded->GetSpline()));
    EXPECT_EQ(9, loaded->GetSplineSegments());
    EXPECT_EQ(CRGBA(9, 8, 7, 6), loaded->GetColor());

    // The point records end the stream, and their 4-byte count stands directly before them. The
    // assertion below checks that reading; a field added behind the points would make it fail
    // here, before the wrong bytes get overwritten.
    const size_t countAt = bytes.size() - kArc.size() * sizeof(TBezierPoint) - 4;
    int32_t count = 0;
    std::memcpy(&count, &bytes[countAt], 4);
    ASSERT_EQ(2, count);
    // A negative count, one record more than the stream holds, and a count whose size in bytes
    // exceeds 32 bits. Each must be refused by comparing it with the bytes that are left.
    for (int32_t damaged : {-1, 3, 0x7FFFFFFF})
    {
        std::vector<uint8_t> broken = bytes;
        std::memcpy(&broken[countAt], &damaged, 4);
        std::unique_ptr<CBezierSplineObject> target = MakeSplineObject("");
        // Created after the byte copy and the target object, so that only allocations made during
        // the load are measured. Where they cannot be measured, the refusal alone is checked.
        CLargestAllocation largest;
        EXPECT_FALSE(Load(*target, broken)) << damaged;
        if (largest.IsKnown())
        {
            EXPECT_LT(largest.Get(), 65536u) << "nothing allocated for count " << damaged;
        }
    }
    // The count still says two, but the last record lacks one byte, so the load must fail as a
    // whole.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
    std::unique_ptr<CBezierSplineObject> target = MakeSplineObject("");
    EXPECT_FALSE(Load(*target, cut));
}
