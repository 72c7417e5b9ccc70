#pragma once

#include "core/Rect.h"
#include "core/Vector2.h"

class CMatrix3;

// Four corners in order; edge i joins corner i to corner (i + 1) mod 4. May be rotated or concave.
class CQuad
{
public:
    // All corners at the origin.
    CQuad() = default;
    CQuad(const CVector2& iCorner0, const CVector2& iCorner1, const CVector2& iCorner2,
          const CVector2& iCorner3);
    // Corners (left, top), (right, top), (right, bottom), (left, bottom).
    explicit CQuad(const CRectF& iRect);

    CVector2& operator[](int iIndex) { return mCorners[iIndex]; }
    const CVector2& operator[](int iIndex) const { return mCorners[iIndex]; }

    // Transforms each corner in place as a point.
    void Transform(const CMatrix3& iMatrix);
    // Winding-angle test; a point within 0.01 of a corner counts as inside.
    bool ContainsPoint(const CVector2& iPoint) const;
    // True when all four corners of the other quad pass ContainsPoint.
    bool Contains(const CQuad& iOther) const;
    // True when either quad contains the other or an edge of one properly crosses an edge of the other.
    bool Intersects(const CQuad& iOther) const;

private:
    CVector2 mCorners[4];
};

// Proper crossing of the segments a0-a1 and b0-b1. False for a segment shorter than 1e-4, for parallel
// segments, and for a crossing within 1e-4 of an end of either segment (so touching ends do not count).
bool SegmentsIntersect(const CVector2& iA0, const CVector2& iA1, const CVector2& iB0, const CVector2& iB1);
