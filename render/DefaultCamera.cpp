/*
 * Keeps a translation-only camera and rebuilds all its matrices on each change. The setters store
 * their value and go through UpdateViewMatrix, which also hands the snapped projection to the
 * renderer. The conversions use the stored unsnapped matrices with the viewport the renderer has
 * at the time of the call.
 */
#include "render/DefaultCamera.h"

#include "render/Renderer.h"

CDefaultCamera::CDefaultCamera(CRenderer& iRenderer)
    : mRenderer(iRenderer), mScale(CameraScaleMatrix(mViewSize))
{
    // Nothing is sent to the renderer here; it first receives a projection from a setter.
    mMatrices = ComputeCameraMatrices(CMatrix3::Translation(mPosition), mScale, mViewSize, CVector2());
}

void CDefaultCamera::SetViewSize(const CVector2& iSize)
{
    mViewSize = iSize;
    // Must precede UpdateViewMatrix, which uses the stored scale as it is.
    mScale = CameraScaleMatrix(mViewSize);
    UpdateViewMatrix();
}

void CDefaultCamera::SetPosition(const CVector2& iPosition)
{
    mPosition = iPosition;
    UpdateViewMatrix();
}

CVector2 CDefaultCamera::ScreenToWorld(const CVector2& iPixel) const
{
    return CameraScreenToWorld(iPixel, mViewSize, mMatrices.mInverseViewProjection, mRenderer.GetViewport());
}

CVector2 CDefaultCamera::WorldToScreen(const CVector2& iWorld) const
{
    return CameraWorldToScreen(iWorld, mViewSize, mMatrices.mViewProjection, mRenderer.GetViewport());
}

void CDefaultCamera::UpdateViewMatrix()
{
    mMatrices = ComputeCameraMatrices(CMatrix3::Translation(mPosition), mScale, mViewSize, CVector2());
    mRenderer.SetProjectionMatrix(mMatrices.mProjection);
}
