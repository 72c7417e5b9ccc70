#pragma once

#include "core/SimpleProperty.h"
#include "render/Resource.h"
#include "scene/anim/Animation.h"

#include <string>
#include <vector>

class CMaterialProperty;

// Shows a list of textures one after the other on a material property of its owner (type id 9,
// FRAMESEQUENCE, flag 0x400), spread evenly over the duration and, with `smooth`, cross-faded around each
// frame boundary over `smooth_factor` of a frame. It works through a smooth material: the first apply
// replaces a plain material of the target by a smooth copy of it for good (unapplying leaves it smooth).
// Every change of progress or duration sets the smooth material's texture, alternate texture and blend,
// applied or not.
//
// Properties after the base's: `property` (the path of the material property, such as "default"),
// `smooth`, `smooth_factor` (stored clamped to 0..1 by Set), `alpha_blend` (1). XML: the first `FRAMES`
// child's child elements (any name), each naming a texture ID in "texture"; unknown IDs are skipped. Binary
// form: the base form, int32 frame count, then each frame's texture ID (string); an ID that gives no
// texture fails the load.
class CFrameSequenceAnimation : public CSimpleAnimation
{
public:
    CFrameSequenceAnimation(CGameObject* iOwner, const std::string& iName);
    ~CFrameSequenceAnimation() override;

    // "FRAMESEQUENCE".
    const char* GetTag() const { return "FRAMESEQUENCE"; }

    // Target := the owner's property at `property` when it is a material property, else null.
    void ResolveTarget();
    // Appends a handle that holds a texture, then UpdateFrame; an empty handle is ignored.
    void AddFrame(const CResourceHandle& iFrame);
    // n x progress / duration with n frames; 0 without frames or duration.
    float GetFramePosition() const;
    // The frame shown: the frame position truncated and kept within the frames; 0 without frames or duration.
    int GetFrameIndex() const;
    // Sets the target's smooth material to the frame (and its neighbour and blend) of the progress; nothing
    // without owner, target or smooth material there.
    void UpdateFrame();

    // When first applied with a bound target whose material is not smooth: the target gets a new smooth
    // material that took the old one's colour, texture and texture rectangle (the owner's animations follow
    // it). Then the base apply.
    void Apply() override;
    // Another frame sequence of the same owner on the same target.
    bool IsSameTarget(const CAnimation* iOther) const override;
    // The properties, the frames of the `FRAMES` child, then ResolveTarget (no frame update yet).
    void LoadFromXml(const TiXmlElement* iElement) override;
    // The base copy, the other's frames (shared textures), then ResolveTarget.
    void CopyFrom(const CAnimation& iOther) override;
    void OnProgressChanged(CProperty* iProgress) override { UpdateFrame(); }
    void OnDurationChanged(CProperty* iDuration) override { UpdateFrame(); }

    bool Save(CStream& iStream) override;
    // The frames released, target null, then the form; false, allocating nothing, for a damaged count.
    bool Load(CStream& iStream) override;
    // ResolveTarget, then UpdateFrame.
    void AfterLoad() override;

    const std::vector<CResourceHandle>& GetFrames() const { return mFrames; }
    CMaterialProperty* GetTarget() const { return mTarget; }
    const std::string& GetPropertyPath() const { return mPropertyPath.GetValue(); }
    void SetPropertyPath(const std::string& iPath) { mPropertyPath.Set(iPath); }
    bool GetSmooth() const { return mSmooth.GetValue(); }
    void SetSmooth(bool iSmooth) { mSmooth.Set(iSmooth); }
    float GetSmoothFactor() const { return mSmoothFactor.GetValue(); }
    void SetSmoothFactor(float iFactor) { mSmoothFactor.Set(iFactor); }
    bool GetAlphaBlend() const { return mAlphaBlend.GetValue(); }
    void SetAlphaBlend(bool iAlphaBlend) { mAlphaBlend.Set(iAlphaBlend); }

private:
    void OnPropertyPathChanged(CProperty* iProperty);
    void SmoothFactorSetter(CSimpleProperty<float>* iProperty, const float& iValue);

    CSimpleProperty<std::string> mPropertyPath;
    CSimpleProperty<bool> mSmooth;
    CSimpleProperty<float> mSmoothFactor;
    CSimpleProperty<bool> mAlphaBlend;
    std::vector<CResourceHandle> mFrames;
    CMaterialProperty* mTarget = nullptr; // owned by the owner
    std::vector<CProperty*> mOwnProperties;
};
