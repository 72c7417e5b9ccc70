/*
 * Keeps a set of camera matrices in step with the object's world matrix and view size, and
 * converts between pixels and world points with them. A moved object comes in through
 * UpdateWorldTransform and a new size through RecomputeScale; both end in UpdateViewMatrix, which
 * rebuilds the set and passes the projection on while the renderer holds this camera. The scale
 * matrix is stored ahead of that rebuild, which takes it as an input. The renderer is looked up at
 * each use and may be null.
 */
#include "scene/Camera.h"

#include "core/Stream.h"
#include "render/Renderer.h"
#include "scene/SceneMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Both tests are needed: infinity is above zero, and -5 is finite.
bool IsUsableViewSize(const CVector2& iSize)
{
    return std::isfinite(iSize.x) && std::isfinite(iSize.y) && iSize.x > 0.0f && iSize.y > 0.0f;
}
} // namespace

CCamera::CCamera() : CGameObject(std::string())
{
    SetTypeCode(GameObjectTypeCamera);
    // Usable before the renderer first sets the view; nothing is handed over until then.
    mMatrices = ComputeCameraMatrices(mWorld, CameraScaleMatrix(mViewSize), mViewSize, GetPivot());
}

CCamera::~CCamera()
{
    // The base destructor makes this call too, but by then the object is no longer a CCamera; the
    // flag set here turns that later call into nothing.
    NotifyDestroyOnce();
    CRenderer* renderer = SRenderer();
    if (renderer && renderer->GetCamera() == this)
        renderer->SetCamera(nullptr);
}

const std::string& CCamera::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeCamera);
}

void CCamera::UpdateWorldTransform()
{
    CGameObject::UpdateWorldTransform();
    UpdateViewMatrix();
}

void CCamera::SetViewSize(const CVector2& iSize)
{
    if (!IsUsableViewSize(iSize))
        return;
    mViewSize = iSize;
    RecomputeScale();
}

void CCamera::RecomputeScale()
{
    mMatrices.mScale = CameraScaleMatrix(mViewSize);
    UpdateViewMatrix();
}

void CCamera::UpdateViewMatrix()
{
    CMatrix3 inverse;
    // The inverse serves as a test and is not used further. RecomputeScale has already stored its
    // scale matrix when this returns early, and the next rebuild that succeeds picks it up.
    if (!InvertMatrix(mWorld, inverse))
        return;
    mMatrices = ComputeCameraMatrices(mWorld, mMatrices.mScale, mViewSize, GetPivot());
    // Only the camera in use owns the device's projection; plugging one in hands its projection over.
    CRenderer* renderer = SRenderer();
    if (renderer && renderer->GetCamera() == this)
        renderer->SetProjectionMatrix(mMatrices.mProjection);
}

// A viewport empty in one direction is replaced whole. The fallback cuts 800.7 to 800 and lifts
// 0.5, cut to 0, up to 1.
TScreenRect CCamera::UsableViewport(const TScreenRect& iViewport) const
{
    if (iViewport.mWidth > 0 && iViewport.mHeight > 0)
        return iViewport;
    // No pixels to map to (no renderer, a minimised window): one pixel per world unit.
    return TScreenRect{0, 0, std::max(1, int(mViewSize.x)), std::max(1, int(mViewSize.y))};
}

TScreenRect CCamera::CurrentViewport() const
{
    CRenderer* renderer = SRenderer();
    return UsableViewport(renderer ? renderer->GetViewport() : TScreenRect());
}

CVector2 CCamera::ScreenToWorld(const CVector2& iPixel) const
{
    return ScreenToWorld(iPixel, CurrentViewport());
}

CVector2 CCamera::WorldToScreen(const CVector2& iWorld) const
{
    return WorldToScreen(iWorld, CurrentViewport());
}

CVector2 CCamera::ScreenToWorld(const CVector2& iPixel, const TScreenRect& iViewport) const
{
    return CameraScreenToWorld(iPixel, mViewSize, mMatrices.mInverseViewProjection,
                               UsableViewport(iViewport));
}

CVector2 CCamera::WorldToScreen(const CVector2& iWorld, const TScreenRect& iViewport) const
{
    return CameraWorldToScreen(iWorld, mViewSize, mMatrices.mViewProjection, UsableViewport(iViewport));
}

bool CCamera::Save(CStream& iStream)
{
    return CGameObject::Save(iStream) && iStream.WriteValue(mViewSize.x) && iStream.WriteValue(mViewSize.y);
}

bool CCamera::Load(CStream& iStream)
{
    // Read into a local, so that a failed read or a refused size leaves mViewSize as it was.
    CVector2 size;
    if (!CGameObject::Load(iStream) || !iStream.ReadValue(size.x) || !iStream.ReadValue(size.y))
        return false;
    if (!IsUsableViewSize(size))
        return false;
    mViewSize = size;
    RecomputeScale();
    return true;
}
