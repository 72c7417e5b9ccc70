#pragma once

#include "core/Matrix3.h"
#include "core/Vector2.h"
#include "platform/window/ScreenRect.h"

// The camera's matrices, shared by the renderer's default camera and the scene's camera object.
struct TCameraMatrices
{
    CMatrix3 mView;                  // the inverse of the camera's world matrix
    CMatrix3 mScale;                 // m0 = 2 / view width, m4 = 2 / view height
    CMatrix3 mViewProjection;        // view x scale, without the snap (for the conversions)
    CMatrix3 mInverseViewProjection; // its inverse
    CMatrix3 mProjection;            // the view with the half-pixel snap, times the scale (for the device)
};

// The scale matrix of a view size: identity with m0 = 2 / width and m4 = 2 / height.
CMatrix3 CameraScaleMatrix(const CVector2& iViewSize);

// The matrices of a camera with world matrix iWorld, scale matrix iScale, view size iViewSize and pivot
// iPivot. The snap applies only to an unscaled, unrotated camera (|m0 - 1| and |m4 - 1| below 1e-4): it moves
// the scene so that the viewport's bottom-left corner falls on a whole world unit, then half a unit left and
// half a unit up, which puts texel centres on pixel centres.
TCameraMatrices ComputeCameraMatrices(const CMatrix3& iWorld, const CMatrix3& iScale,
                                      const CVector2& iViewSize, const CVector2& iPivot);

// A pixel position relative to the viewport's top-left corner to a world point, through the inverse
// view-projection; iViewport is the render viewport (only its size is used).
CVector2 CameraScreenToWorld(const CVector2& iPixel, const CVector2& iViewSize,
                             const CMatrix3& iInverseViewProjection, const TScreenRect& iViewport);
// A world point to a pixel position relative to the viewport's top-left corner.
CVector2 CameraWorldToScreen(const CVector2& iWorld, const CVector2& iViewSize,
                             const CMatrix3& iViewProjection, const TScreenRect& iViewport);
