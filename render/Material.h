#pragma once

#include "core/Property.h"
#include "core/RGBA.h"
#include "core/Rect.h"
#include "core/Serializable.h"
#include "core/SimpleProperty.h"
#include "render/RenderTarget.h"
#include "render/Resource.h"

#include <cstdint>
#include <string>
#include <vector>

class CPropertySet;
class CTexture;
class IMaterialSprite;
class TiXmlElement;

// Material kinds: the factory's and the binary form's key.
enum EMaterialKind : int32_t
{
    MaterialKindPlain = 0,
    MaterialKindSmooth = 1,
};

// How a sprite looks: a colour, a texture chosen by resource ID and the part of the texture shown. Its
// settings are properties (color, texture, texrect, in this order), so they are read from XML under the
// holding property's name, animated and saved like any property. Draws a sprite's quad with its texture, or
// a plain rectangle of its colour without one. Main thread only.
//
// Binary form: int32 kind, int32 n, then n records of int32 index (in the property list, ascending) and
// the property's own form, one for every property that differs from its default.
class CMaterial : public IPropertyEventHandler, public ISerializable
{
public:
    static const std::string kTypeKey; // "MATERIAL"

    // White, untextured, texture rectangle 0;0;1;1; the quad must be rebuilt before the first draw.
    CMaterial();
    ~CMaterial() override;
    CMaterial(const CMaterial&) = delete;
    CMaterial& operator=(const CMaterial&) = delete;

    // A new material of the kind (0 plain, 1 smooth), or null.
    static CMaterial* Create(int32_t iKind);
    // A new material of the type key ("MATERIAL", "SMOOTH_MATERIAL", compared exactly), or null.
    static CMaterial* CreateByType(const std::string& iKey);
    // A new material of this kind that took this one's settings through Assign.
    CMaterial* Clone() const;

    // Takes color, texture and texrect of the other through the notifying Set (the texture is resolved
    // again, the quad rebuilt at the next draw). Nothing for the material itself.
    virtual void Assign(const CMaterial& iOther);
    virtual const std::string& GetTypeKey() const;
    // Holds the texture; texture becomes its name ("" for a null handle) without hooks.
    virtual void SetTexture(const CResourceHandle& iHandle);
    // Draws the sprite (its world transform is already on the renderer): rebuilds its quad when this
    // material changed, the sprite asks for it, or another sprite was drawn last; then draws the quad with
    // the texture, or a plain rectangle of the colour without one.
    virtual void Render(IMaterialSprite* iSprite);
    // Asks the processor to fetch what Render reads of the material; a hint.
    // iQuadRebuilt: the sprite rebuilds its quad, which reads the colour and the texture rectangle.
    void PrefetchForRender(bool iQuadRebuilt) const
    {
        __builtin_prefetch(this);
        if (iQuadRebuilt)
        {
            __builtin_prefetch(&mColor.GetValue());
            __builtin_prefetch(&mTexRect.GetValue());
        }
        __builtin_prefetch(&mLastSprite);
        __builtin_prefetch(&mChanged);
    }
    // Every property reads its attribute (missing ones give defaults), then the texture is resolved through
    // the texture manager.
    virtual void LoadFromXml(const TiXmlElement* iElement);

    bool Save(CStream& iStream) override;
    // False when the kind differs from this material's, an index is out of range or goes back, or a value
    // cannot be read; the texture is resolved again in any case after the records.
    bool Load(CStream& iStream) override;

    // The on-changed hook of color, texture and texrect: resolves the texture again when it is the texture,
    // and marks the quad for rebuilding.
    void OnPropertyChanged(CProperty* iProperty);
    // Clears the set, then adds every property of the list in order. Nothing for null.
    void FillPropertySet(CPropertySet* iSet);
    // The first property of the list with exactly this name, or null.
    CProperty* FindProperty(const std::string& iName) const;
    // The properties in list order.
    const std::vector<CProperty*>& GetProperties() const { return mProperties; }
    bool OwnsProperty(const CProperty* iProperty) const;

    int32_t GetKind() const { return mKind; }
    const CResourceHandle& GetTextureHandle() const { return mTextureHandle; }
    // The held texture, or null.
    CTexture* GetTexture() const;
    CSimpleProperty<CRGBA>& GetColorProperty() { return mColor; }
    CSimpleProperty<std::string>& GetTextureProperty() { return mTexture; }
    CSimpleProperty<CRectF>& GetTexRectProperty() { return mTexRect; }
    const CRGBA& GetColor() const { return mColor.GetValue(); }
    const std::string& GetTextureName() const { return mTexture.GetValue(); }
    const CRectF& GetTexRect() const { return mTexRect.GetValue(); }
    // Whether the next draw rebuilds the sprite's quad.
    bool IsChanged() const { return mChanged; }
    IMaterialSprite* GetLastSprite() const { return mLastSprite; }

protected:
    // Resolves the ID through the texture manager (a null handle without one or for an unknown ID).
    static CResourceHandle ResolveTexture(const std::string& iName);
    // The texture handle changes; every path that changes it goes through here (smooth materials follow
    // their texture's loads).
    virtual void ChangeTextureHandle(const CResourceHandle& iHandle);
    // Steps 1, 3 and 5 of a draw: another sprite or a change rebuilds the quad; the changed flag is cleared.
    void PrepareQuad(IMaterialSprite* iSprite);

    int32_t mKind = MaterialKindPlain;
    std::vector<CProperty*> mProperties;
    CSimpleProperty<CRGBA> mColor;
    CSimpleProperty<std::string> mTexture;
    CSimpleProperty<CRectF> mTexRect;
    CResourceHandle mTextureHandle;
    IMaterialSprite* mLastSprite = nullptr; // not owned
    bool mChanged = true;
};

// A material that cross-fades its texture and an alternate texture by smooth_factor (0 the texture, 1 the
// alternate) into a render target of its own each time it draws, and draws the sprite's quad with that
// target. Its target follows the size of the texture it holds, also when that texture finishes loading.
class CSmoothMaterial : public CMaterial, public IResourceListener
{
public:
    static const std::string kTypeKey; // "SMOOTH_MATERIAL"

    // Kind 1; texture_alt "", smooth_factor 0, alpha_blend on; a 256 x 256 target (powers of two, no
    // depth-stencil surface).
    CSmoothMaterial();
    // Stops listening to its texture, then releases target and handles.
    ~CSmoothMaterial() override;

    // The plain settings, then texture_alt and smooth_factor of another smooth material (alpha_blend and
    // the alternate handle are not taken).
    void Assign(const CMaterial& iOther) override;
    const std::string& GetTypeKey() const override;
    // The base operation, and the target takes the texture's size.
    void SetTexture(const CResourceHandle& iHandle) override;
    void Render(IMaterialSprite* iSprite) override;
    // The base reading, then the alternate texture is resolved.
    void LoadFromXml(const TiXmlElement* iElement) override;
    // The base reading, then the alternate texture is resolved whatever the result.
    bool Load(CStream& iStream) override;
    // Writes exactly what Save writes.
    virtual bool SaveCopy(CStream& iStream);

    // Holds the alternate texture; texture_alt becomes its name ("" for a null handle) without hooks.
    void SetAltTexture(const CResourceHandle& iHandle);
    // The held texture finished loading: the target takes its size. Others are ignored.
    void OnResourceLoaded(CResource* iResource) override;
    void OnResourceUnloading(CResource* iResource) override {}

    const CResourceHandle& GetAltTextureHandle() const { return mAltTextureHandle; }
    CTexture* GetAltTexture() const;
    CSimpleProperty<std::string>& GetAltTextureProperty() { return mTextureAlt; }
    CSimpleProperty<float>& GetSmoothFactorProperty() { return mSmoothFactor; }
    CSimpleProperty<bool>& GetAlphaBlendProperty() { return mAlphaBlend; }
    CRenderTarget& GetRenderTarget() { return mRenderTarget; }
    // The resource this material is registered with as listener, or null.
    CResource* GetListenedResource() const { return mListened; }
    // The texture factor byte of a smooth factor: 255 - clamp(int(factor x 255), 0, 255).
    static uint8_t TextureFactorOf(float iSmoothFactor);

protected:
    void ChangeTextureHandle(const CResourceHandle& iHandle) override;

private:
    void Listen(CResource* iResource);

    CSimpleProperty<std::string> mTextureAlt;
    CSimpleProperty<float> mSmoothFactor;
    CSimpleProperty<bool> mAlphaBlend;
    CResourceHandle mAltTextureHandle;
    CRenderTarget mRenderTarget;
    CResource* mListened = nullptr; // the resource holding this listener; always the texture handle's
};

// The visual-state index of a sprite's material: iIndex when 0..3, else 0.
int32_t ClampMaterialIndex(int32_t iIndex);
