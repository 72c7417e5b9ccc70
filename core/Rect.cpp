#include "core/Rect.h"

#include "core/MathUtils.h"
#include "core/Matrix3.h"

#include <algorithm>

void CRectF::Include(const CVector2& iPoint)
{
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
    // CVector2 * CMatrix3, written out here so that it is inlined.
    const float* m = iMatrix.m;
    auto corner = [m](float iX, float iY)
    { return CVector2(iX * m[0] + iY * m[3] + m[6], iX * m[1] + iY * m[4] + m[7]); };
    const CVector2 corners[4] = {corner(left, top), corner(right, bottom), corner(left, bottom),
                                 corner(right, top)};
    CRectF box(corners[0].x, corners[0].y, corners[0].x, corners[0].y);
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
