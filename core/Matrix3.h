#pragma once

#include "core/Vector2.h"

#include <cmath>
#include <type_traits>

// A 2D affine transform: nine floats, row-major (m0 m1 m2 / m3 m4 m5 / m6 m7 m8), applied to row vectors
// (x, y, 1). With row vectors the product A x B applies A first and B second. Written raw to streams.
class CMatrix3
{
public:
    float m[9];

    // The identity.
    CMatrix3() : CMatrix3(1.0f) {}
    // m0 = m4 = m8 = s, all others 0.
    explicit CMatrix3(float iScale) : m{iScale, 0.0f, 0.0f, 0.0f, iScale, 0.0f, 0.0f, 0.0f, iScale} {}

    // Identity with m6 = t.x, m7 = t.y.
    static CMatrix3 Translation(const CVector2& iOffset)
    {
        CMatrix3 result;
        result.m[6] = iOffset.x;
        result.m[7] = iOffset.y;
        return result;
    }
    // Identity with m0 = cos a, m1 = sin a, m3 = -sin a, m4 = cos a; a in radians.
    static CMatrix3 Rotation(float iAngle) { return Rotation(std::cos(iAngle), std::sin(iAngle)); }
    // The same from the angle's cosine and sine.
    static CMatrix3 Rotation(float iCos, float iSin)
    {
        CMatrix3 result;
        result.m[0] = iCos;
        result.m[1] = iSin;
        result.m[3] = -iSin;
        result.m[4] = iCos;
        return result;
    }
    // Identity with m0 = s.x, m4 = s.y.
    static CMatrix3 Scale(const CVector2& iScale)
    {
        CMatrix3 result;
        result.m[0] = iScale.x;
        result.m[4] = iScale.y;
        return result;
    }

    // this := this x other (this applies first, other second). Inline, so that a product with a known
    // translation, rotation or scale costs only what differs from the identity (folding exactly what IEEE
    // arithmetic allows: the result is the same bit for bit).
    CMatrix3& Multiply(const CMatrix3& iOther)
    {
        *this = *this * iOther;
        return *this;
    }
    // this := inverse of this, by cofactors. A singular matrix is not caught: its elements become inf or NaN.
    CMatrix3& Inverse();

    // A new matrix this x other.
    CMatrix3 operator*(const CMatrix3& iOther) const
    {
        const float* a = m;
        const float* b = iOther.m;
        CMatrix3 result;
        // Unrolled, so that the known elements of a factor fold away.
#pragma GCC unroll 3
        for (int r = 0; r < 3; ++r)
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c)
                result.m[r * 3 + c] =
                    a[r * 3 + 0] * b[0 * 3 + c] + a[r * 3 + 1] * b[1 * 3 + c] + a[r * 3 + 2] * b[2 * 3 + c];
        return result;
    }
};

// Inline here, where the matrix is complete, so that the many points and corners taken through matrices
// cost no call.
inline CVector2 CVector2::operator*(const CMatrix3& iMatrix) const
{
    const float* m = iMatrix.m;
    return CVector2(x * m[0] + y * m[3] + m[6], x * m[1] + y * m[4] + m[7]);
}

static_assert(sizeof(CMatrix3) == 36, "CMatrix3 is nine floats");
static_assert(std::is_trivially_copyable<CMatrix3>::value && std::is_standard_layout<CMatrix3>::value,
              "CMatrix3 is written raw");
