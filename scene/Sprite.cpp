#include "scene/Sprite.h"

#include "core/TimeMan.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "scene/GameObjectTypes.h"
#include "scene/SceneMath.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Below this the world transform counts as unscaled and unrotated, and a rectangle side as empty.
constexpr float kSnapTolerance = 1e-4f;

// The texel index of a coordinate across n texels: clamped to the texture when iClamp, wrapped otherwise,
// as the renderer addresses the texture.
int TexelIndex(float iCoordinate, int iCount, bool iClamp)
{
    const double scaled = std::floor(double(iCoordinate) * iCount);
    if (iClamp)
        return scaled < 0 ? 0 : scaled >= iCount ? iCount - 1 : int(scaled);
    const double wrapped = scaled - std::floor(scaled / iCount) * iCount;
    const int index = int(wrapped);
    return index >= iCount ? iCount - 1 : index;
}

bool InsideTexture(float iCoordinate)
{
    return iCoordinate >= -0.0001f && iCoordinate <= 1.0001f;
}
} // namespace

CSprite::CSprite(const std::string& iName)
    : CGameObject(iName), mDefault("default"),
      mChangeMaterialWhenAnimation("change_material_when_animation", true, true),
      mTexelToPixel("texel_to_pixel", true, true)
{
    SetTypeCode(GameObjectTypeSprite);
    mOwnProperties = {&mDefault, &mChangeMaterialWhenAnimation, &mTexelToPixel};
    GetProperties().AddProperties(mOwnProperties);
    // Installed before the hook is bound: the first material reaches no hook.
    mDefault.SetMaterial(new CMaterial(), false);
    mDefault.SetHooks<nullptr, &CGameObject::OnMaterialChanged, nullptr>(this);
    mTexelToPixel.SetChangedHook<&CSprite::OnTexelToPixelChanged>(this);
    mCurrentMaterial = &mDefault;
    mQuad.Clear();
}

CSprite::~CSprite()
{
    NotifyDestroyOnce();
    GetAnimations().Clear();
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CSprite::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeSprite);
}

CMaterialProperty* CSprite::GetMaterialProperty(int iState)
{
    return &mDefault;
}

bool CSprite::CanChangeMaterial()
{
    if (mChangeMaterialWhenAnimation.GetValue())
        return true;
    if (GetAttachedAnimations().GetCount() == 0)
        return true;
    const CTimeMan* time = STimeMan();
    return time && time->IsGamePaused();
}

void CSprite::UpdateWorldTransform()
{
    CGameObject::UpdateWorldTransform();
    MarkDrawStateStale();
}

void CSprite::UpdateLocalBounds()
{
    CGameObject::UpdateLocalBounds();
    UpdatePixelSnap();
    mQuadChanged = true;
}

void CSprite::UpdatePixelSnap()
{
    ClearDrawStateStale();
    const float* m = mWorld.m;
    if (std::fabs(m[0] - 1.0f) < kSnapTolerance && std::fabs(m[4] - 1.0f) < kSnapTolerance)
    {
        const CVector2& size = CGameObject::GetSize();
        const CVector2& pivot = CGameObject::GetPivot();
        const CVector2 corner(m[6] - size.x * 0.5f - pivot.x, m[7] - size.y * 0.5f - pivot.y);
        // Rounded half up on both sides of 0, as the camera snaps.
        mSnapOffset =
            CVector2(std::floor(corner.x + 0.5f) - corner.x, std::floor(corner.y + 0.5f) - corner.y);
        mSnapping = mTexelToPixel.GetValue();
    }
    else
    {
        mSnapping = false;
    }
    const CVector2 applied = mSnapping ? mSnapOffset : CVector2();
    // The quad is in local space: a move that keeps the offset keeps the quad.
    if (std::memcmp(&applied, &mAppliedOffset, sizeof(applied)) != 0)
    {
        mAppliedOffset = applied;
        mQuadChanged = true;
    }
}

void CSprite::OnTexelToPixelChanged(CProperty* iProperty)
{
    UpdatePixelSnap();
}

void CSprite::Update()
{
    CGameObject::Update();
}

void CSprite::DrawSelf()
{
    CGameObject::DrawSelf();
    if (CMaterial* material = mCurrentMaterial ? mCurrentMaterial->GetMaterial() : nullptr)
        material->Render(this);
}

void CSprite::PrefetchForDraw() const
{
    __builtin_prefetch(&mCurrentMaterial);
    // The material reaches the sprite through this part first (its table of functions).
    __builtin_prefetch(static_cast<const IMaterialSprite*>(this));
    mDefault.PrefetchMaterialSlot();
    __builtin_prefetch(reinterpret_cast<const char*>(&mQuad + 1) - 1);
}

void CSprite::PrefetchReferencesForDraw() const
{
    if (mQuadChanged)
    {
        // What RenderQuad reads.
        __builtin_prefetch(&CGameObject::GetPivot());
        __builtin_prefetch(&CGameObject::GetSize());
    }
    if (const CMaterial* material = mCurrentMaterial ? mCurrentMaterial->GetMaterial() : nullptr)
        material->PrefetchForRender(mQuadChanged);
}

void CSprite::RenderQuad(CMaterial* iMaterial)
{
    if (!iMaterial)
        return;
    const CVector2& pivot = CGameObject::GetPivot();
    const CVector2& applied = RefreshedSnap().mAppliedOffset;
    mQuad.SetCentered(CVector2(applied.x - pivot.x, applied.y - pivot.y),
                      CGameObject::GetSize(), iMaterial->GetTexRect(), iMaterial->GetColor());
    mQuadChanged = false;
}

bool CSprite::HitTestShape(const CVector2& iPoint)
{
    if (!CGameObject::HitTestShape(iPoint))
        return false;
    const CMaterial* material = mDefault.GetMaterial();
    if (!material)
        return true;
    const CTexture* texture = material->GetTexture();
    if (!texture)
        return material->GetColor().alpha > 0;
    const uint8_t* mask = texture->GetAlphaMask();
    const int width = texture->GetWidth();
    const int height = texture->GetHeight();
    if (!mask || width <= 0 || height <= 0)
        return true;
    CMatrix3 inverse;
    if (!InvertMatrix(mWorld, inverse))
        return false;
    const CVector2 local = iPoint * inverse;
    const CVector2& size = CGameObject::GetSize();
    const CVector2& pivot = CGameObject::GetPivot();
    const CVector2 origin(-pivot.x - 0.5f * size.x, -pivot.y - 0.5f * size.y);
    const float fx = size.x > kSnapTolerance ? (local.x - origin.x) / size.x : 0.0f;
    const float fy = size.y > kSnapTolerance ? (local.y - origin.y) / size.y : 0.0f;
    // The texel drawn under the point: the quad puts the texture rectangle's top at the rectangle's top edge,
    // and mask rows run from the texture's top down.
    const CRectF& texRect = material->GetTexRect();
    const float u = texRect.left + fx * (texRect.right - texRect.left);
    const float v = texRect.top + (1.0f - fy) * (texRect.bottom - texRect.top);
    if (!std::isfinite(u) || !std::isfinite(v))
        return false;
    const bool clamp = InsideTexture(texRect.left) && InsideTexture(texRect.top) &&
                       InsideTexture(texRect.right) && InsideTexture(texRect.bottom);
    const int column = TexelIndex(u, width, clamp);
    const int row = TexelIndex(v, height, clamp);
    return mask[size_t(row) * size_t(width) + size_t(column)] > 0;
}
