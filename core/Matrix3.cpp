/*
 * Inverts a 3x3 matrix in place by dividing its transposed cofactors by the determinant.
 */
#include "core/Matrix3.h"

CMatrix3& CMatrix3::Inverse()
{
    const float* o = m;
    float det = o[0] * (o[4] * o[8] - o[5] * o[7]) - o[1] * (o[3] * o[8] - o[5] * o[6]) +
                o[2] * (o[3] * o[7] - o[4] * o[6]);
    // Collected apart because o points at m itself; writing there directly would spoil elements
    // still to be read.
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
