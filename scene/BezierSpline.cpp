/*
 * Stores spline points with relative handles and evaluates the cubic curve between neighbours.
 * GetDirection builds on GetPoint by sampling twice, and the editing and loading methods change
 * the same point list. Each of them raises mRevision, which lets a user of the spline compare
 * numbers instead of points to see whether derived data is stale. The binary form is the raw point
 * array behind its count.
 */
#include "scene/BezierSpline.h"

#include "core/MathUtils.h"
#include "core/Matrix3.h"
#include "core/Stream.h"
#include "core/XmlHelpers.h"

#include <algorithm>

#include <tinyxml.h>

namespace
{
// How far ahead of t the direction looks.
constexpr float kDirectionStep = 0.05f;
// Directions shorter than this are no direction.
constexpr float kMinDirection = 1e-4f;
} // namespace

void CBezierSpline::Clear()
{
    mPoints.clear();
    ++mRevision;
}

void CBezierSpline::AddPoint(const TBezierPoint& iPoint)
{
    mPoints.push_back(iPoint);
    ++mRevision;
}

void CBezierSpline::CopyFrom(const CBezierSpline& iOther)
{
    mPoints = iOther.mPoints;
    ++mRevision;
}

CVector2 CBezierSpline::GetPoint(uint32_t iSegment, float iT) const
{
    if (iSegment >= GetSegmentCount())
        return CVector2();
    const float t = ClampLerpFactor(iT);
    const float u = 1.0f - t;
    const TBezierPoint& start = mPoints[iSegment];
    const TBezierPoint& end = mPoints[iSegment + 1];
    // Handles are offsets, so adding the point's position gives the absolute control point.
    const CVector2 c0 = start.pos + start.right;
    const CVector2 c1 = end.pos + end.left;
    // The four Bernstein weights sum to 1. At t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
    const float b0 = u * u * u;
    const float b1 = 3.0f * t * u * u;
    const float b2 = 3.0f * t * t * u;
    const float b3 = t * t * t;
    return CVector2(b0 * start.pos.x + b1 * c0.x + b2 * c1.x + b3 * end.pos.x,
                    b0 * start.pos.y + b1 * c0.y + b2 * c1.y + b3 * end.pos.y);
}

CVector2 CBezierSpline::GetDirection(uint32_t iSegment, float iT) const
{
    if (mPoints.size() < 2)
        return CVector2();
    uint32_t segment = iSegment;
    float t = iT;
    if (segment >= GetSegmentCount())
    {
        // At least two points exist here, so the count is 1 or more and the subtraction cannot
        // wrap.
        segment = GetSegmentCount() - 1;
        t = 1.0f;
    }
    const CVector2 a = GetPoint(segment, t);
    // GetPoint clamps the sum: from t = 0.98 the second sample is taken at 1, not at 1.03. The
    // shorter step does not matter, as the result is normalized.
    const CVector2 b = GetPoint(segment, t + kDirectionStep);
    CVector2 direction = b - a;
    if (direction.Length() > kMinDirection)
        return direction.Normalize();
    return CVector2();
}

void CBezierSpline::Reverse()
{
    // Once the order is reversed, the segment that ended at a point starts there, so its left
    // handle has to become the right one.
    for (TBezierPoint& point : mPoints)
        std::swap(point.left, point.right);
    std::reverse(mPoints.begin(), mPoints.end());
    ++mRevision;
}

void CBezierSpline::Transform(const CMatrix3& iMatrix)
{
    // Handles are offsets, so the matrix's translation, held in m[6] and m[7], must not reach
    // them; it moves the positions only.
    CMatrix3 linear = iMatrix;
    linear.m[6] = 0.0f;
    linear.m[7] = 0.0f;
    for (TBezierPoint& point : mPoints)
    {
        point.pos = point.pos * iMatrix;
        point.left = point.left * linear;
        point.right = point.right * linear;
    }
    ++mRevision;
}

TBezierPoint* CBezierSpline::GetPointRecord(uint32_t iIndex)
{
    if (iIndex >= mPoints.size())
        return nullptr;
    // Counted when the pointer is handed out, since later writes through it cannot be seen. Fetch
    // the record again for each new round of edits.
    ++mRevision;
    return &mPoints[iIndex];
}

const TBezierPoint* CBezierSpline::GetPointRecord(uint32_t iIndex) const
{
    return iIndex < mPoints.size() ? &mPoints[iIndex] : nullptr;
}

bool CBezierSpline::LoadFromXml(const TiXmlElement* iElement)
{
    // Also raises the revision, which covers the points appended directly below.
    Clear();
    const TiXmlElement* spline = iElement ? iElement->FirstChildElement("BEZIER_SPLINE") : nullptr;
    if (!spline)
        return false;
    for (const TiXmlElement* element = spline->FirstChildElement(); element;
         element = element->NextSiblingElement())
    {
        TBezierPoint point;
        point.pos = GetXmlAttribute(element, "pos", CVector2());
        point.left = GetXmlAttribute(element, "left_pos", CVector2());
        point.right = GetXmlAttribute(element, "right_pos", CVector2());
        mPoints.push_back(point);
    }
    return true;
}

bool CBezierSpline::Save(CStream& iStream)
{
    if (!iStream.WriteValue(static_cast<int32_t>(mPoints.size())))
        return false;
    return mPoints.empty() ||
           iStream.Write(mPoints.data(), static_cast<uint32_t>(mPoints.size() * sizeof(TBezierPoint)));
}

bool CBezierSpline::Load(CStream& iStream)
{
    Clear();
    int32_t count = 0;
    if (!iStream.ReadValue(count))
        return false;
    // Dividing the remaining bytes avoids overflow in count times size. With 100 bytes left, 100 /
    // 24 allows 4 points, and a count of 5 is refused.
    if (count < 0 || static_cast<uint32_t>(count) > iStream.GetRemaining() / sizeof(TBezierPoint))
        return false;
    mPoints.assign(static_cast<size_t>(count), TBezierPoint());
    return count == 0 || iStream.Read(mPoints.data(), static_cast<uint32_t>(count) *
                                                          static_cast<uint32_t>(sizeof(TBezierPoint)));
}
