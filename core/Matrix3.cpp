#include "core/Matrix3.h"

#include <cmath>

CMatrix3::CMatrix3() : CMatrix3(1.0f)
{
}

CMatrix3::CMatrix3(float iScale) : m{iScale, 0.0f, 0.0f, 0.0f, iScale, 0.0f, 0.0f, 0.0f, iScale}
{
}

CMatrix3 CMatrix3::Translation(const CVector2& iOffset)
{
    CMatrix3 result;
    result.m[6] = iOffset.x;
    result.m[7] = iOffset.y;
    return result;
}

CMatrix3 CMatrix3::Rotation(float iAngle)
{
    CMatrix3 result;
    float c = std::cos(iAngle);
    float s = std::sin(iAngle);
    result.m[0] = c;
    result.m[1] = s;
    result.m[3] = -s;
    result.m[4] = c;
    return result;
}

CMatrix3 CMatrix3::Scale(const CVector2& iScale)
{
    CMatrix3 result;
    result.m[0] = iScale.x;
    result.m[4] = iScale.y;
    return result;
}

CMatrix3& CMatrix3::Multiply(const CMatrix3& iOther)
{
    // From a copy: iOther may be this matrix itself.
    const CMatrix3 a = *this;
    const CMatrix3 b = iOther;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r * 3 + c] = a.m[r * 3 + 0] * b.m[0 * 3 + c] + a.m[r * 3 + 1] * b.m[1 * 3 + c] +
                           a.m[r * 3 + 2] * b.m[2 * 3 + c];
    return *this;
}

CMatrix3& CMatrix3::Inverse()
{
    const float* o = m;
    float det = o[0] * (o[4] * o[8] - o[5] * o[7]) - o[1] * (o[3] * o[8] - o[5] * o[6]) +
                o[2] * (o[3] * o[7] - o[4] * o[6]);
    float r[9];
    r[0] = (o[4] * o[8] - o[5] * o[7]) / det;
    r[1] = -(o[1] * o[8] - o[2] * o[7]) / det;
    r[2] = (o[1] * o[5] - o[2] * o[4]) / det;
    r[3] = -(o[3] * o[8] - o[5] * o[6]) / det;
    r[4] = (o[0] * o[8] - o[2] * o[6]) / det;
    r[5] = -(o[0] * o[5] - o[2] * o[3]) / det;
    r[6] = (o[3] * o[7] - o[4] * o[6]) / det;
    r[7] = -(o[0] * o[7] - o[1] * o[6]) / det;
    r[8] = (o[0] * o[4] - o[1] * o[3]) / det;
    for (int i = 0; i < 9; ++i)
        m[i] = r[i];
    return *this;
}

CMatrix3 CMatrix3::operator*(const CMatrix3& iOther) const
{
    CMatrix3 result = *this;
    return result.Multiply(iOther);
}
