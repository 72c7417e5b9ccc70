/*
 * Tests four-cornered shapes for containment and overlap, and moves their corners by a matrix.
 * Intersects tries containment both ways first, because a quad lying wholly inside another crosses
 * none of its edges, and then tests each pair of edges with SegmentsIntersect.
 */
#include "core/Quad.h"

#include "core/MathUtils.h"
#include "core/Matrix3.h"

#include <cmath>

CQuad::CQuad(const CVector2& iCorner0, const CVector2& iCorner1, const CVector2& iCorner2,
             const CVector2& iCorner3)
    : mCorners{iCorner0, iCorner1, iCorner2, iCorner3}
{
}

CQuad::CQuad(const CRectF& iRect)
    : mCorners{CVector2(iRect.left, iRect.top), CVector2(iRect.right, iRect.top),
               CVector2(iRect.right, iRect.bottom), CVector2(iRect.left, iRect.bottom)}
{
}

void CQuad::Transform(const CMatrix3& iMatrix)
{
    for (CVector2& corner : mCorners)
        corner *= iMatrix;
}

bool CQuad::ContainsPoint(const CVector2& iPoint) const
{
    // Sums the angles the edges subtend at the point: about +-2pi inside, about 0 outside.
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        CVector2 current = mCorners[i] - iPoint;
        CVector2 next = mCorners[(i + 1) % 4] - iPoint;
        // Dot gives a squared distance here. This close to a corner the direction to it means
        // nothing, so the angle is not used.
        if (Dot(current, current) < EPS || Dot(next, next) < EPS)
            return true;
        // The wrap is needed because atan2 jumps at pi: going from 3.0 to -3.0 is a raw difference
        // of -6.0 but a turn of only about 0.28.
        sum += WrapAngle(std::atan2(next.y, next.x) - std::atan2(current.y, current.x));
    }
    // PI lies halfway between the two expected sums, and fabs accepts corners listed in either
    // direction.
    return std::fabs(sum) > PI;
}

bool CQuad::Contains(const CQuad& iOther) const
{
    for (const CVector2& corner : iOther.mCorners)
    {
        if (!ContainsPoint(corner))
            return false;
    }
    return true;
}

bool CQuad::Intersects(const CQuad& iOther) const
{
    if (Contains(iOther) || iOther.Contains(*this))
        return true;
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            if (SegmentsIntersect(mCorners[i], mCorners[(i + 1) % 4], iOther.mCorners[j],
                                  iOther.mCorners[(j + 1) % 4]))
                return true;
        }
    }
    return false;
}

bool SegmentsIntersect(const CVector2& iA0, const CVector2& iA1, const CVector2& iB0, const CVector2& iB1)
{
    CVector2 dA = iA1 - iA0;
    CVector2 dB = iB1 - iB0;
    if (Dot(dA, dA) < EPS2 || Dot(dB, dB) < EPS2)
        return false;

    CVector2 uA = dA;
    uA.Normalize();
    CVector2 uB = dB;
    uB.Normalize();
    CVector2 normal(-dA.y, dA.x);
    normal.Normalize();

    // The crossing point X lies on line B at b0 + uB * s, where (X - a0) . normal = 0.
    CVector2 crossing = iB0;
    float e = Dot(iA0 - iB0, normal);
    // When b0 already lies on line A it is the crossing itself; sB is then 0 and the last test
    // returns false.
    if (std::fabs(e) >= EPS)
    {
        float f = Dot(normal, uB);
        if (std::fabs(f) < EPS)
            return false;
        // For A (0,0)-(4,0) and B (1,-1)-(1,1), e and f are both 1, so the crossing is (1,0), with
        // sA = 1 of 4 and sB = 1 of 2: a proper crossing.
        crossing = iB0 + uB * (e / f);
    }

    float sA = Dot(uA, crossing - iA0);
    float sB = Dot(uB, crossing - iB0);
    return EPS < sA && sA < dA.Length() - EPS && EPS < sB && sB < dB.Length() - EPS;
}
