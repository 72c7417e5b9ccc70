/*
 * Builds the matrices of a 2D camera and converts points between viewport pixels and world units.
 * Points are row vectors on the left of the matrix, so translation sits in m[6] and m[7] and the
 * view comes before the scale. The conversions expect the unsnapped matrices, which keeps the
 * half-pixel shift of the device projection out of their results.
 */
#include "render/CameraMath.h"

#include <cmath>

CMatrix3 CameraScaleMatrix(const CVector2& iViewSize)
{
    // Maps view units to the range -1 to 1: with a width of 1024, x = 512 becomes 512 * 2 / 1024 =
    // 1. Both sizes must be non-zero.
    CMatrix3 scale;
    scale.m[0] = 2.0f / iViewSize.x;
    scale.m[4] = 2.0f / iViewSize.y;
    return scale;
}

TCameraMatrices ComputeCameraMatrices(const CMatrix3& iWorld, const CMatrix3& iScale,
                                      const CVector2& iViewSize, const CVector2& iPivot)
{
    TCameraMatrices result;
    result.mView = iWorld;
    result.mView.Inverse();
    result.mScale = iScale;
    result.mViewProjection = result.mView * iScale;
    result.mInverseViewProjection = result.mViewProjection;
    result.mInverseViewProjection.Inverse();

    // The snap is only meaningful while world units map to pixels without rotation or scaling.
    float dx = 0.0f;
    float dy = 0.0f;
    if (std::fabs(iWorld.m[0] - 1.0f) < 1e-4f && std::fabs(iWorld.m[4] - 1.0f) < 1e-4f)
    {
        const CVector2 half = iViewSize * 0.5f;
        const CVector2 position(iWorld.m[6], iWorld.m[7]);
        const CVector2 corner = position - half - iPivot;
        // At x = 10.3 with width 1024 and pivot 0 the corner is -501.7, so dx is -502 + 501.7 +
        // 0.5 = 0.2 and the corner lands on -501.5.
        dx = std::floor(corner.x + 0.5f) - corner.x + 0.5f;
        dy = std::floor(corner.y + 0.5f) - corner.y - 0.5f;
    }
    CMatrix3 snapped = result.mView;
    snapped.m[6] -= dx;
    snapped.m[7] -= dy;
    result.mProjection = snapped * iScale;
    return result;
}

CVector2 CameraScreenToWorld(const CVector2& iPixel, const CVector2& iViewSize,
                             const CMatrix3& iInverseViewProjection, const TScreenRect& iViewport)
{
    const float u = (iViewSize.x * iPixel.x) / float(iViewport.mWidth);
    const float v = (iViewSize.y * iPixel.y) / float(iViewport.mHeight);
    // Pixel 0;0 becomes -1;1: pixel y grows downward and world y upward, hence the negative
    // factor.
    const CVector2 normalised(u * 2.0f / iViewSize.x - 1.0f, v * -2.0f / iViewSize.y + 1.0f);
    return normalised * iInverseViewProjection;
}

CVector2 CameraWorldToScreen(const CVector2& iWorld, const CVector2& iViewSize,
                             const CMatrix3& iViewProjection, const TScreenRect& iViewport)
{
    const CVector2 n = iWorld * iViewProjection;
    const float u = iViewSize.x * (n.x + 1.0f) * 0.5f;
    const float v = iViewSize.y * (-n.y + 1.0f) * 0.5f;
    return CVector2(float(iViewport.mWidth) * u / iViewSize.x, float(iViewport.mHeight) * v / iViewSize.y);
}
