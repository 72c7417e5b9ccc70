#pragma once

#include "render/CameraMath.h"
#include "render/ICamera.h"

class CRenderer;

// The renderer's own camera until a scene camera is plugged in: a position and a view size, no rotation,
// unit scale, pivot 0;0, so its world matrix is the translation to its position. Same maths as the scene's
// camera object.
class CDefaultCamera final : public IRendererCamera
{
public:
    // iRenderer receives the projections and gives the viewport for the conversions; not owned.
    explicit CDefaultCamera(CRenderer& iRenderer);

    void SetViewSize(const CVector2& iSize) override;
    CVector2 GetViewSize() const override { return mViewSize; }
    void SetPosition(const CVector2& iPosition) override;
    CVector2 GetPosition() const override { return mPosition; }
    CMatrix3 GetProjection() const override { return mMatrices.mProjection; }
    CVector2 ScreenToWorld(const CVector2& iPixel) const override;
    CVector2 WorldToScreen(const CVector2& iWorld) const override;
    // Nothing moves the default camera by itself.
    void UpdateTree() override {}

private:
    // Rebuilds the matrices and hands the projection to the renderer.
    void UpdateViewMatrix();

    CRenderer& mRenderer;
    CVector2 mPosition;
    CVector2 mViewSize{1024.0f, 768.0f};
    CMatrix3 mScale;
    TCameraMatrices mMatrices;
};
