/*
 * Inverts a 3x3 matrix, checking the determinant beforehand and the entries afterwards, and writes
 * the result only once both checks pass.
 */
#include "scene/SceneMath.h"

#include "core/Matrix3.h"

#include <cmath>

bool InvertMatrix(const CMatrix3& iMatrix, CMatrix3& oInverse)
{
    const float* m = iMatrix.m;
    const double det = double(m[0]) * (double(m[4]) * m[8] - double(m[5]) * m[7]) -
                       double(m[1]) * (double(m[3]) * m[8] - double(m[5]) * m[6]) +
                       double(m[2]) * (double(m[3]) * m[7] - double(m[4]) * m[6]);
    if (det == 0.0 || !std::isfinite(det))
        return false;
    CMatrix3 inverse = iMatrix;
    inverse.Inverse();
    // A tiny non-zero determinant passes the first check but can still push entries beyond the
    // float range.
    for (float value : inverse.m)
    {
        if (!std::isfinite(value))
            return false;
    }
    oInverse = inverse;
    return true;
}
