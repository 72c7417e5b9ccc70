#pragma once

#include "platform/window/ScreenRect.h"
#include "render/CameraMath.h"
#include "render/ICamera.h"
#include "scene/GameObject.h"

// The engine's camera as a scene object: its own `position`, `angle` and `scale` place the view through its
// world matrix (its `pivot` enters only the half-pixel snap), and it hands the projection to the renderer
// (SRenderer) whenever the view changes while it is the renderer's camera. With `position` p, unit scale and
// no rotation, the viewport shows the world from p - view size / 2 to p + view size / 2, y up. Type code 3;
// the factories never make it.
//
// The application plugs it into the renderer with CRenderer::SetCamera in place of the renderer's default
// camera; the renderer then sets its view size and position at every reset and updates it once per frame.
// Its destructor unplugs it.
class CCamera : public CGameObject, public IRendererCamera
{
public:
    // View size 1024 x 768, unnamed.
    CCamera();
    ~CCamera() override;

    const std::string& GetTypeName() const override;
    // The base update, then the view matrices; the projection goes to the renderer. A world matrix that
    // cannot be inverted (zero scale) keeps the last view.
    void UpdateWorldTransform() override;

    // Stores the size and recomputes the scale and the view. A size that is not positive and finite in both
    // directions is refused and the old one kept.
    void SetViewSize(const CVector2& iSize) override;
    CVector2 GetViewSize() const override { return mViewSize; }
    // The notifying set of `position` (hooks run, the view follows).
    void SetPosition(const CVector2& iPosition) override { CGameObject::SetPosition(iPosition); }
    CVector2 GetPosition() const override { return CGameObject::GetPosition(); }
    CMatrix3 GetProjection() const override { return mMatrices.mProjection; }
    // Conversions over the renderer's viewport (only its size counts; the origin is not added); without a
    // renderer or with an empty viewport, one pixel per world unit.
    CVector2 ScreenToWorld(const CVector2& iPixel) const override;
    CVector2 WorldToScreen(const CVector2& iWorld) const override;
    // The same over a given viewport; an empty one counts as one pixel per world unit.
    CVector2 ScreenToWorld(const CVector2& iPixel, const TScreenRect& iViewport) const;
    CVector2 WorldToScreen(const CVector2& iWorld, const TScreenRect& iViewport) const;
    void UpdateTree() override { CGameObject::UpdateTree(); }

    // Scale matrix from the view size, then UpdateViewMatrix.
    void RecomputeScale();
    // Rebuilds the view-projection matrices and hands the snapped projection to the renderer when this is the
    // renderer's camera.
    void UpdateViewMatrix();

    const CMatrix3& GetViewMatrix() const { return mMatrices.mView; }
    const CMatrix3& GetScaleMatrix() const { return mMatrices.mScale; }
    const CMatrix3& GetViewProjection() const { return mMatrices.mViewProjection; }
    const CMatrix3& GetInverseViewProjection() const { return mMatrices.mInverseViewProjection; }

    // The object's form, then the view size as two floats.
    bool Save(CStream& iStream) override;
    // The object's form, then the view size; false for a short read or a size SetViewSize would refuse.
    bool Load(CStream& iStream) override;

private:
    // The viewport, or one pixel per world unit when it has no pixels.
    TScreenRect UsableViewport(const TScreenRect& iViewport) const;
    TScreenRect CurrentViewport() const;

    CVector2 mViewSize{1024.0f, 768.0f};
    TCameraMatrices mMatrices;
};
