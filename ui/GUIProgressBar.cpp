/*
 * Draws a bar whose filled share follows a value within a range. Setters keep the minimum, maximum
 * and progress consistent, then the shared changed hook calls UpdateBar, which caches the filled
 * rectangle and its texture rectangle. DrawSelf only shifts and draws what was cached, so a change
 * that bypasses the hook stays invisible until UpdateBar runs again.
 */
#include "ui/GUIProgressBar.h"

#include "render/Material.h"
#include "render/Renderer.h"
#include "scene/GameObjectTypes.h"
#include "ui/GUIBuiltInChildren.h"

namespace
{
// Ranges up to this count as empty.
constexpr float kNoRange = 0.0001f;
} // namespace

CGUIProgressBar::CGUIProgressBar(const std::string& iName)
    : CGUIControl(iName), mMin("min", 0.0f, 0.0f), mMax("max", 100.0f, 0.0f),
      mProgress("progress", 75.0f, 0.0f), mProgressMaterial("progressmat"),
      mVertical("vertical", false, false), mStretch("stretch", false, false)
{
    mOwnProperties = {&mMin, &mMax, &mProgress, &mProgressMaterial, &mVertical, &mStretch};
    GetProperties().AddProperties(mOwnProperties);
    // Installed before the hook is bound, as the sprite's `default`.
    mProgressMaterial.SetMaterial(new CMaterial(), false);
    mProgressMaterial.SetHooks<nullptr, &CGameObject::OnMaterialChanged, nullptr>(this);
    mMin.SetHooks<&CGUIProgressBar::OnValueChanged, &CGUIProgressBar::OnMinSet>(this);
    mMax.SetHooks<&CGUIProgressBar::OnValueChanged, &CGUIProgressBar::OnMaxSet>(this);
    mProgress.SetHooks<&CGUIProgressBar::OnValueChanged, &CGUIProgressBar::OnProgressSet>(this);
    mVertical.SetChangedHook<&CGUIProgressBar::OnValueChanged>(this);
    mStretch.SetChangedHook<&CGUIProgressBar::OnValueChanged>(this);
    mQuad.Clear();
    SetTypeCode(GameObjectTypeProgressBar);
}

CGUIProgressBar::~CGUIProgressBar()
{
    NotifyDestroyOnce();
    // Animations may drive the filled part's material.
    GetAnimations().Clear();
    // These members are destroyed before the base, whose collection must not be left pointing at
    // them.
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CGUIProgressBar::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeProgressBar);
}

void CGUIProgressBar::Init()
{
    CGUIControl::Init();
    UpdateBar();
}

bool CGUIProgressBar::LoadFromXml(const TiXmlElement* iElement)
{
    if (!CGUIControl::LoadFromXml(iElement))
        return false;
    // Stored without the setters: the min's setter keeps the max and the progress within its limits, for a
    // file's values too, and its change updates the bar.
    mMin.Set(mMin.GetValue());
    return true;
}

void CGUIProgressBar::UpdateBar()
{
    const float range = mMax.GetValue() - mMin.GetValue();
    // An empty or tiny range gives 0, which also avoids a division by zero. With min 0, max 200
    // and progress 50, t is 0.25.
    const float t =
        range > kNoRange ? ClampLowFirst((mProgress.GetValue() - mMin.GetValue()) / range, 0.0f, 1.0f) : 0.0f;
    const CVector2& size = GetSize();
    const float left = -size.x / 2.0f, bottom = -size.y / 2.0f;
    const bool vertical = mVertical.GetValue();
    // The second argument is the lower y, since y grows upwards. For a size of 80 by 20 and t =
    // 0.25, the bar spans x -40 to -20, or y -10 to -5 when vertical.
    mFilled = vertical ? CRectF(left, bottom, size.x / 2.0f, bottom + t * size.y)
                       : CRectF(left, bottom, left + t * size.x, size.y / 2.0f);
    const CMaterial* material = mProgressMaterial.GetMaterial();
    mFilledTexRect = material ? material->GetTexRect() : CRectF(0.0f, 0.0f, 1.0f, 1.0f);
    // Cropping keeps the texture's scale: at t = 0.25, a rectangle of u 0 to 1 ends at 0.25. With
    // `stretch`, the whole rectangle is squeezed into the filled part.
    if (!mStretch.GetValue())
    {
        if (vertical)
            mFilledTexRect.bottom = mFilledTexRect.top + t * (mFilledTexRect.bottom - mFilledTexRect.top);
        else
            mFilledTexRect.right = mFilledTexRect.left + t * (mFilledTexRect.right - mFilledTexRect.left);
    }
}

void CGUIProgressBar::DrawSelf()
{
    CGUIControl::DrawSelf();
    CRenderer* renderer = SRenderer();
    const CMaterial* material = mProgressMaterial.GetMaterial();
    if (!renderer || !material)
        return;
    // Moved as the background is: by the pixel snap, less the pivot.
    const CVector2 shift = GetAppliedOffset() - GetPivot();
    // A shifted copy, so the cached rectangle stays free of the pivot. With pivot x -40 and no
    // offset, -40 to -20 becomes 0 to 20.
    const CRectF filled(mFilled.left + shift.x, mFilled.top + shift.y, mFilled.right + shift.x,
                        mFilled.bottom + shift.y);
    CTexture* texture = material->GetTexture();
    // Set even when null, so that the plain rectangle is not drawn with a texture left from the
    // background.
    renderer->SetTexture0(texture);
    if (texture)
    {
        mQuad.Set(filled, mFilledTexRect, material->GetColor());
        renderer->DrawSprite(mQuad);
    }
    else
        renderer->FillRect(filled, material->GetColor());
}

// The new minimum wins over the old maximum: from 0, 100 and 75, a minimum of 120 makes all three
// 120. Store is used for the others so that their setters do not run in turn.
void CGUIProgressBar::OnMinSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    iProperty->Store(iValue);
    if (iValue > mMax.GetValue())
        mMax.Store(iValue);
    mProgress.Store(ClampLowFirst(mProgress.GetValue(), mMin.GetValue(), mMax.GetValue()));
}

// Mirrors OnMinSet: with a minimum of 0, a maximum of -10 pulls minimum and progress down to -10.
void CGUIProgressBar::OnMaxSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    iProperty->Store(iValue);
    if (iValue < mMin.GetValue())
        mMin.Store(iValue);
    mProgress.Store(ClampLowFirst(mProgress.GetValue(), mMin.GetValue(), mMax.GetValue()));
}

void CGUIProgressBar::OnProgressSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    // In a range of 0 to 100, 130 is stored as 100.
    iProperty->Store(ClampLowFirst(iValue, mMin.GetValue(), mMax.GetValue()));
}

void CGUIProgressBar::OnValueChanged(CProperty* iProperty)
{
    UpdateBar();
}
