#pragma once

#include <type_traits>

class CMatrix3;

// A point or a direction. Written raw to streams: exactly two floats.
struct CVector2
{
    float x;
    float y;

    CVector2() : x(0.0f), y(0.0f) {}
    CVector2(float iX, float iY) : x(iX), y(iY) {}

    // sqrt(x*x + y*y).
    float Length() const;
    // Divides by the length in place; a zero vector stays (0, 0).
    CVector2& Normalize();

    // The point transformed as the row vector (x, y, 1): x' = x*m0 + y*m3 + m6, y' = x*m1 + y*m4 + m7.
    CVector2 operator*(const CMatrix3& iMatrix) const; // inline in core/Matrix3.h
    CVector2& operator*=(const CMatrix3& iMatrix);

    CVector2 operator+(const CVector2& iOther) const { return CVector2(x + iOther.x, y + iOther.y); }
    CVector2 operator-(const CVector2& iOther) const { return CVector2(x - iOther.x, y - iOther.y); }
    CVector2 operator*(float iScale) const { return CVector2(x * iScale, y * iScale); }
    bool operator==(const CVector2& iOther) const { return x == iOther.x && y == iOther.y; }
    bool operator!=(const CVector2& iOther) const { return !(*this == iOther); }

    // a + t*(b - a) per component, t clamped to [0, 1].
    static CVector2 Lerp(const CVector2& iFrom, const CVector2& iTo, float iFactor);
};

static_assert(sizeof(CVector2) == 8, "CVector2 is written raw as two floats");
static_assert(std::is_trivially_copyable<CVector2>::value && std::is_standard_layout<CVector2>::value,
              "CVector2 is written raw");

float Dot(const CVector2& iA, const CVector2& iB);

// a + t*(b - a) per component, t clamped to [0, 1].
CVector2 Lerp(const CVector2& iFrom, const CVector2& iTo, float iFactor);
