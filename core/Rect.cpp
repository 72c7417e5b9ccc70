/*
 * Grows, tests, transforms and blends float rectangles. Transform rebuilds an axis-aligned box
 * from the moved corners with Include, so a rotated rectangle becomes its bounds and turning it
 * back does not restore the original.
 */
#include "core/Rect.h"

#include "core/MathUtils.h"
#include "core/Matrix3.h"

#include <algorithm>

void CRectF::Include(const CVector2& iPoint)
{
    // The old edges always take part: (1, 1, -1, -1) widened to the point (5, 5) becomes (1, 1, 5,
    // 5).
    left = std::min(left, iPoint.x);
    right = std::max(right, iPoint.x);
    top = std::min(top, iPoint.y);
    bottom = std::max(bottom, iPoint.y);
}

bool CRectF::Contains(const CVector2& iPoint) const
{
    return left <= iPoint.x && iPoint.x <= right && top <= iPoint.y && iPoint.y <= bottom;
}

void CRectF::Transform(const CMatrix3& iMatrix)
{
    // The box starts at the first corner, not at an empty or zero rectangle, so it is not stretched
    // toward the origin.
    const CVector2 corners[4] = {CVector2(left, top) * iMatrix, CVector2(right, bottom) * iMatrix,
                                 CVector2(left, bottom) * iMatrix, CVector2(right, top) * iMatrix};
    CRectF box(corners[0].x, corners[0].y, corners[0].x, corners[0].y);
    // All four corners are needed, since after a rotation any of them can be the outermost.
    for (int i = 1; i < 4; ++i)
        box.Include(corners[i]);
    *this = box;
}

CRectF Lerp(const CRectF& iFrom, const CRectF& iTo, float iFactor)
{
    float t = ClampLerpFactor(iFactor);
    return CRectF(iFrom.left + t * (iTo.left - iFrom.left), iFrom.top + t * (iTo.top - iFrom.top),
                  iFrom.right + t * (iTo.right - iFrom.right),
                  iFrom.bottom + t * (iTo.bottom - iFrom.bottom));
}
