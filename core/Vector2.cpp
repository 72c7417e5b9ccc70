/*
 * Length, normalizing and blending of 2D vectors; the in-place operations return the vector itself
 * for chaining, and both Lerp forms share one formula.
 */
#include "core/Vector2.h"

#include "core/MathUtils.h"
#include "core/Matrix3.h"

#include <cmath>

float CVector2::Length() const
{
    return std::sqrt(x * x + y * y);
}

CVector2& CVector2::Normalize()
{
    // A zero vector has no direction; dividing would only produce NaN.
    float length = Length();
    if (length > 0.0f)
    {
        x /= length;
        y /= length;
    }
    return *this;
}

// The product is a complete separate vector before the assignment, so the new y is still computed
// from the old x.
CVector2& CVector2::operator*=(const CMatrix3& iMatrix)
{
    *this = *this * iMatrix;
    return *this;
}

CVector2 CVector2::Lerp(const CVector2& iFrom, const CVector2& iTo, float iFactor)
{
    float t = ClampLerpFactor(iFactor);
    // From x = 2 to x = 10 at t = 0.25 this gives 2 + 0.25 * 8 = 4.
    return CVector2(iFrom.x + t * (iTo.x - iFrom.x), iFrom.y + t * (iTo.y - iFrom.y));
}

float Dot(const CVector2& iA, const CVector2& iB)
{
    return iA.x * iB.x + iA.y * iB.y;
}

CVector2 Lerp(const CVector2& iFrom, const CVector2& iTo, float iFactor)
{
    return CVector2::Lerp(iFrom, iTo, iFactor);
}
