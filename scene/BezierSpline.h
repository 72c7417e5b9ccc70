#pragma once

#include "core/Serializable.h"
#include "core/Vector2.h"

#include <cstdint>
#include <type_traits>
#include <vector>

class CMatrix3;
class TiXmlElement;

// One point of a Bezier spline: the point and its two handles, offsets from it. The left handle shapes the
// segment that ends at the point, the right one the segment that starts there. Also its binary form (six
// floats).
struct TBezierPoint
{
    CVector2 pos;
    CVector2 left;
    CVector2 right;
};

static_assert(sizeof(TBezierPoint) == 24, "TBezierPoint is written raw as six floats");
static_assert(std::is_trivially_copyable<TBezierPoint>::value, "TBezierPoint is written raw");

// A piecewise cubic Bezier curve through its points: segment i runs from point i to point i + 1 with the
// control points pos[i], pos[i] + right[i], pos[i+1] + left[i+1], pos[i+1]. Main thread only.
//
// XML: the child `BEZIER_SPLINE` of the element given, whose child elements (any name) are the points with
// `pos`, `left_pos` and `right_pos`. Binary form: int32 count, then the points.
class CBezierSpline : public ISerializable
{
public:
    void Clear();
    void AddPoint(const TBezierPoint& iPoint);
    // Takes the other's points.
    void CopyFrom(const CBezierSpline& iOther);

    // The curve point of segment i at t (clamped to 0..1; NaN counts as 0); (0, 0) at or past the number of
    // segments.
    CVector2 GetPoint(uint32_t iSegment, float iT) const;
    // The unit direction from the point at t towards the point at t + 0.05 (so (0, 0) at t = 1); past the
    // last segment that of the last segment at t = 1. (0, 0) with fewer than 2 points or when the two points
    // (almost) coincide.
    CVector2 GetDirection(uint32_t iSegment, float iT) const;
    // Swaps the handles of every point, then reverses the order: the same curve, run the other way.
    void Reverse();
    // Takes every point through the affine matrix and every handle through its linear part: the curve is
    // then the old curve through the matrix.
    void Transform(const CMatrix3& iMatrix);

    // The record at the index, or null at or past the end. Writing through it changes the spline: the
    // non-const form counts as a change.
    TBezierPoint* GetPointRecord(uint32_t iIndex);
    const TBezierPoint* GetPointRecord(uint32_t iIndex) const;
    uint32_t GetPointCount() const { return static_cast<uint32_t>(mPoints.size()); }
    // Points - 1, or 0 without points.
    uint32_t GetSegmentCount() const { return mPoints.empty() ? 0 : GetPointCount() - 1; }
    const std::vector<TBezierPoint>& GetPoints() const { return mPoints; }
    // Counts every change of the points, so that what is built from them knows when to build again.
    uint32_t GetRevision() const { return mRevision; }

    // Clears, then reads the points of iElement's `BEZIER_SPLINE` child; false without one.
    bool LoadFromXml(const TiXmlElement* iElement);
    bool Save(CStream& iStream) override;
    // Clears, then reads the form; false, allocating nothing, for a count that is negative or larger than the
    // rest of the stream holds.
    bool Load(CStream& iStream) override;

private:
    std::vector<TBezierPoint> mPoints;
    uint32_t mRevision = 0;
};
