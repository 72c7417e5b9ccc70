#pragma once

#include "core/Vector2.h"

#include <type_traits>

// A 2D affine transform: nine floats, row-major (m0 m1 m2 / m3 m4 m5 / m6 m7 m8), applied to row vectors
// (x, y, 1). With row vectors the product A x B applies A first and B second. Written raw to streams.
class CMatrix3
{
public:
    float m[9];

    // The identity.
    CMatrix3();
    // m0 = m4 = m8 = s, all others 0.
    explicit CMatrix3(float iScale);

    // Identity with m6 = t.x, m7 = t.y.
    static CMatrix3 Translation(const CVector2& iOffset);
    // Identity with m0 = cos a, m1 = sin a, m3 = -sin a, m4 = cos a; a in radians.
    static CMatrix3 Rotation(float iAngle);
    // Identity with m0 = s.x, m4 = s.y.
    static CMatrix3 Scale(const CVector2& iScale);

    // this := this x other (this applies first, other second).
    CMatrix3& Multiply(const CMatrix3& iOther);
    // this := inverse of this, by cofactors. A singular matrix is not caught: its elements become inf or NaN.
    CMatrix3& Inverse();

    // A new matrix this x other.
    CMatrix3 operator*(const CMatrix3& iOther) const;
};

static_assert(sizeof(CMatrix3) == 36, "CMatrix3 is nine floats");
static_assert(std::is_trivially_copyable<CMatrix3>::value && std::is_standard_layout<CMatrix3>::value,
              "CMatrix3 is written raw");
