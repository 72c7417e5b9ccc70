#pragma once

#include "core/Matrix3.h"
#include "core/Vector2.h"

// The renderer's view of its camera: the one camera of the engine, through which every scene is drawn.
// The renderer owns a default one (CDefaultCamera); the scene's camera object plugs in through
// CRenderer::SetCamera. A camera hands its projection to the renderer (CRenderer::SetProjectionMatrix)
// whenever its view changes.
class IRendererCamera
{
public:
    virtual ~IRendererCamera() = default;

    // The width and height in world units shown across the render viewport; recomputes the scale and hands
    // the new projection to the renderer.
    virtual void SetViewSize(const CVector2& iSize) = 0;
    virtual CVector2 GetViewSize() const = 0;

    // The camera's position (the world point at the viewport's centre for an unrotated, unscaled camera);
    // updates the view and hands the new projection to the renderer.
    virtual void SetPosition(const CVector2& iPosition) = 0;
    virtual CVector2 GetPosition() const = 0;

    // The projection last handed to the renderer: the view with the half-pixel snap, times the scale.
    virtual CMatrix3 GetProjection() const = 0;

    // A pixel position relative to the render viewport's top-left corner (y down) to a world point (y up),
    // and back. Neither adds the viewport's origin.
    virtual CVector2 ScreenToWorld(const CVector2& iPixel) const = 0;
    virtual CVector2 WorldToScreen(const CVector2& iWorld) const = 0;

    // The frame's update of the camera (its handlers and animations); once per unpaused frame.
    virtual void UpdateTree() = 0;
};
