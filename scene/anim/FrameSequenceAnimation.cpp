/*
 * Shows a list of textures in turn on a material property of the owner, with an optional
 * cross-fade between neighbours. The property path is resolved to a target, Apply makes sure that
 * target holds a smooth material, and UpdateFrame turns the progress into two textures and a blend
 * value on it. Without a target or a smooth material UpdateFrame does nothing, so the target has
 * to be resolved first. The frame list never holds an empty handle: every way of filling it checks
 * for one, and Save relies on that.
 */
#include "scene/anim/FrameSequenceAnimation.h"

#include "core/MathUtils.h"
#include "core/Stream.h"
#include "core/XmlHelpers.h"
#include "render/Material.h"
#include "render/MaterialProperty.h"
#include "render/TextureMan.h"
#include "scene/GameObject.h"

#include <cmath>

#include <tinyxml.h>

namespace
{
// The frame sequence's class bit.
constexpr uint32_t kFrameSequenceFlag = 1u << (AnimationTypeFrameSequence + 1);
// Every frame of the binary form takes at least its string's count.
constexpr uint32_t kMinFrameBytes = 4;

// Without a texture manager the result is an empty handle, which callers treat like an unknown
// texture.
CResourceHandle FindTexture(const std::string& iId)
{
    CTextureMan* textures = STextureMan();
    return textures ? textures->GetDeviceResource(iId) : CResourceHandle();
}
} // namespace

CFrameSequenceAnimation::CFrameSequenceAnimation(CGameObject* iOwner, const std::string& iName)
    : CSimpleAnimation(iOwner, iName), mPropertyPath("property", std::string(), std::string()),
      mSmooth("smooth", false, false), mSmoothFactor("smooth_factor", 0.0f, 0.0f),
      mAlphaBlend("alpha_blend", true, true)
{
    SetTypeId(AnimationTypeFrameSequence);
    mOwnProperties = {&mPropertyPath, &mSmooth, &mSmoothFactor, &mAlphaBlend};
    GetProperties().AddProperties(mOwnProperties);
    mPropertyPath.SetChangedHook<&CFrameSequenceAnimation::OnPropertyPathChanged>(this);
    mSmoothFactor.SetHooks<nullptr, &CFrameSequenceAnimation::SmoothFactorSetter>(this);
}

CFrameSequenceAnimation::~CFrameSequenceAnimation()
{
    NotifyDestroyOnce();
    // The registered properties are members of this object, so the set must let go of their
    // pointers before they are destroyed.
    GetProperties().RemoveProperties(mOwnProperties);
}

void CFrameSequenceAnimation::ResolveTarget()
{
    CGameObject* owner = GetOwner();
    CProperty* property = owner ? owner->GetProperties().FindByPath(mPropertyPath.GetValue()) : nullptr;
    // A path may lead to a property of another kind; the target is then null, just as for a path
    // that finds nothing.
    mTarget = property && (property->GetFlags() & PropertyFlagMaterial)
                  ? dynamic_cast<CMaterialProperty*>(property)
                  : nullptr;
}

void CFrameSequenceAnimation::OnPropertyPathChanged(CProperty* iProperty)
{
    ResolveTarget();
    // With no material property left to drive, the animation does not stay applied.
    if (!mTarget)
        Unapply();
}

void CFrameSequenceAnimation::SmoothFactorSetter(CSimpleProperty<float>* iProperty, const float& iValue)
{
    // Store bypasses this setter; going through Set here would call it again without end.
    iProperty->Store(ClampLerpFactor(iValue));
}

void CFrameSequenceAnimation::AddFrame(const CResourceHandle& iFrame)
{
    if (!iFrame)
        return;
    mFrames.push_back(iFrame);
    UpdateFrame();
}

float CFrameSequenceAnimation::GetFramePosition() const
{
    const float duration = GetDuration();
    if (!(duration > 0.0f) || mFrames.empty())
        return 0.0f;
    // With 4 frames, duration 2 and progress 1.25 the position is 4 * 1.25 / 2 = 2.5, halfway
    // through the frame with index 2.
    return static_cast<float>(mFrames.size()) * GetProgress() / duration;
}

int CFrameSequenceAnimation::GetFrameIndex() const
{
    const float position = GetFramePosition();
    const int last = static_cast<int>(mFrames.size()) - 1;
    // Compared before the conversion, so a damaged progress cannot overflow it.
    if (!(position > 0.0f) || last <= 0)
        return 0;
    // At the full duration 4 frames give position 4, which is past the end, so the index is held
    // at 3.
    return position >= static_cast<float>(last) ? last : static_cast<int>(std::trunc(position));
}

void CFrameSequenceAnimation::UpdateFrame()
{
    CMaterial* material = GetOwner() && mTarget ? mTarget->GetMaterial() : nullptr;
    // The kind check is what makes the static_cast below valid.
    if (!material || material->GetKind() != MaterialKindSmooth)
        return;
    auto* smooth = static_cast<CSmoothMaterial*>(material);
    smooth->GetAlphaBlendProperty().Set(mAlphaBlend.GetValue());
    const int count = static_cast<int>(mFrames.size());
    // Besides clearing the material, the early return keeps the code below from indexing an empty
    // list.
    if (count == 0)
    {
        smooth->SetTexture(CResourceHandle());
        smooth->SetAltTexture(CResourceHandle());
        smooth->GetSmoothFactorProperty().Set(0.0f);
        return;
    }
    const int index = GetFrameIndex();
    // The index is held at the last frame, so at the end the difference reaches 1, as in 4 - 3.
    const float passed = Clamp(GetFramePosition() - static_cast<float>(index), 0.0f, 1.0f);
    int main = index;
    int alt = index;
    float blend = 0.0f;
    // Each frame gives half of the factor to the fade at its start and half to the one at its end:
    // a factor of 0.4 makes both 0.2 of the frame long.
    const float width = mSmoothFactor.GetValue() * 0.5f;
    if (mSmooth.GetValue() && width > 0.0f)
    {
        const bool loop = GetLoop();
        // Second half of the fade from the previous frame: with width 0.2, passed 0.1 gives 0.5 +
        // 0.1 * 0.5 / 0.2 = 0.75. Without looping the first frame has no predecessor and is paired
        // with itself.
        if (passed < width)
        {
            main = index - 1;
            if (main < 0)
                main = loop ? count - 1 : 0;
            blend = 0.5f + passed * 0.5f / width;
        }
        // First half of the fade to the next frame: with width 0.2, passed 0.9 gives 0.1 * 0.5 /
        // 0.2 = 0.25. It reaches 0.5 at the frame's end, where the next frame's start carries on
        // with the same two textures, so the change shows no jump.
        if (passed > 1.0f - width)
        {
            alt = index + 1;
            if (alt >= count)
                alt = loop ? 0 : count - 1;
            blend = (passed - 1.0f + width) * 0.5f / width;
        }
    }
    // Handed over only when they change: the frames stay the same for most of a frame's time.
    if (smooth->GetTextureHandle().Get() != mFrames[size_t(main)].Get())
        smooth->SetTexture(mFrames[size_t(main)]);
    if (smooth->GetAltTextureHandle().Get() != mFrames[size_t(alt)].Get())
        smooth->SetAltTexture(mFrames[size_t(alt)]);
    smooth->GetSmoothFactorProperty().Set(blend);
}

void CFrameSequenceAnimation::Apply()
{
    // The material is replaced before the base Apply, so that an evaluation there already finds a
    // smooth one. Assign carries over the current material first, as Set puts the new one in its
    // place.
    if (!IsApplied() && mTarget)
    {
        CMaterial* current = mTarget->GetMaterial();
        if (!current || current->GetKind() != MaterialKindSmooth)
        {
            auto* smooth = new CSmoothMaterial();
            if (current)
                smooth->Assign(*current);
            mTarget->Set(smooth);
        }
    }
    CSimpleAnimation::Apply();
}

bool CFrameSequenceAnimation::IsSameTarget(const CAnimation* iOther) const
{
    // The class flag is tested before the static_cast below, which is valid only for another frame
    // sequence.
    if (!iOther || (iOther->GetClassFlags() & kFrameSequenceFlag) == 0)
        return false;
    return CSimpleAnimation::IsSameTarget(iOther) &&
           static_cast<const CFrameSequenceAnimation*>(iOther)->mTarget == mTarget;
}

void CFrameSequenceAnimation::LoadFromXml(const TiXmlElement* iElement)
{
    CSimpleAnimation::LoadFromXml(iElement);
    // Stored without the setter: its limit holds for a file's value too.
    mSmoothFactor.Store(ClampLerpFactor(mSmoothFactor.GetValue()));
    mFrames.clear();
    const TiXmlElement* frames = iElement ? iElement->FirstChildElement("FRAMES") : nullptr;
    if (frames)
    {
        for (const TiXmlElement* element = frames->FirstChildElement(); element;
             element = element->NextSiblingElement())
        {
            std::string id;
            ReadXmlString(element, "texture", id);
            CResourceHandle frame = FindTexture(id);
            // A texture that is not found is left out and the remaining frames close up, whereas
            // Load fails on it.
            if (frame)
                mFrames.push_back(frame);
        }
    }
    ResolveTarget();
}

void CFrameSequenceAnimation::CopyFrom(const CAnimation& iOther)
{
    CSimpleAnimation::CopyFrom(iOther);
    if (const auto* other = dynamic_cast<const CFrameSequenceAnimation*>(&iOther))
        mFrames = other->mFrames;
    // The target is looked up again and not copied, because the other animation's target belongs
    // to its own owner.
    ResolveTarget();
}

bool CFrameSequenceAnimation::Save(CStream& iStream)
{
    if (!CSimpleAnimation::Save(iStream) || !iStream.WriteValue(static_cast<int32_t>(mFrames.size())))
        return false;
    for (const CResourceHandle& frame : mFrames)
    {
        if (!iStream.WriteString(frame->GetName()))
            return false;
    }
    return true;
}

bool CFrameSequenceAnimation::Load(CStream& iStream)
{
    mFrames.clear();
    mTarget = nullptr;
    if (!CSimpleAnimation::Load(iStream))
        return false;
    int32_t count = 0;
    if (!iStream.ReadValue(count))
        return false;
    // Checked before the loop, so a damaged count cannot start a huge read: with 40 bytes left at
    // most 10 frames are accepted.
    if (count < 0 || static_cast<uint32_t>(count) > iStream.GetRemaining() / kMinFrameBytes)
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        std::string id;
        if (!iStream.ReadString(id))
            return false;
        CResourceHandle frame = FindTexture(id);
        if (!frame)
            return false;
        mFrames.push_back(frame);
    }
    return true;
}

void CFrameSequenceAnimation::AfterLoad()
{
    // The target comes first, as UpdateFrame returns at once without one.
    ResolveTarget();
    UpdateFrame();
}
