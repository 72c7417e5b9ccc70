/*
 * Keeps a sprite's colour, texture name and texture rectangle as properties and draws the sprite
 * with them. The properties' changed hook marks the quad for rebuilding, and a new texture name is
 * also resolved to a handle there. Rendering rebuilds the quad only when needed, then draws either
 * the textured quad or a plain rectangle. Saving and loading walk one property list, whose order
 * numbers the records of the binary form.
 */
#include "render/Material.h"

#include "core/PropertySet.h"
#include "core/Stream.h"
#include "render/MaterialTarget.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "render/TextureMan.h"

#include <new>

const std::string CMaterial::kTypeKey = "MATERIAL";

namespace
{
const CRGBA kWhite(255, 255, 255, 255);
const CRectF kWholeTexture(0.0f, 0.0f, 1.0f, 1.0f);
} // namespace

CMaterial::CMaterial()
    : mColor("color", kWhite, kWhite), mTexture("texture", std::string(), std::string()),
      mTexRect("texrect", kWholeTexture, kWholeTexture)
{
    // The position in this list is the index Save writes (0 color, 1 texture, 2 texrect), so
    // reordering it makes existing data load into the wrong properties.
    mProperties = {&mColor, &mTexture, &mTexRect};
    mColor.SetHooks<&CMaterial::OnPropertyChanged, nullptr>(this);
    mTexture.SetHooks<&CMaterial::OnPropertyChanged, nullptr>(this);
    mTexRect.SetHooks<&CMaterial::OnPropertyChanged, nullptr>(this);
}

CMaterial::~CMaterial() = default;

CMaterial* CMaterial::Create(int32_t iKind)
{
    switch (iKind)
    {
    case MaterialKindPlain:
        return new (std::nothrow) CMaterial();
    case MaterialKindSmooth:
        return new (std::nothrow) CSmoothMaterial();
    default:
        return nullptr;
    }
}

CMaterial* CMaterial::CreateByType(const std::string& iKey)
{
    if (iKey == CMaterial::kTypeKey)
        return new (std::nothrow) CMaterial();
    if (iKey == CSmoothMaterial::kTypeKey)
        return new (std::nothrow) CSmoothMaterial();
    return nullptr;
}

CMaterial* CMaterial::Clone() const
{
    // Choosing the class by mKind keeps a smooth material smooth when it is cloned through a base
    // pointer; the virtual Assign then copies what that class takes over.
    CMaterial* copy = Create(mKind);
    if (copy)
        copy->Assign(*this);
    return copy;
}

void CMaterial::Assign(const CMaterial& iOther)
{
    if (&iOther == this)
        return;
    mColor.Set(iOther.mColor.GetValue());
    mTexture.Set(iOther.mTexture.GetValue());
    mTexRect.Set(iOther.mTexRect.GetValue());
}

const std::string& CMaterial::GetTypeKey() const
{
    return kTypeKey;
}

void CMaterial::SetTexture(const CResourceHandle& iHandle)
{
    ChangeTextureHandle(iHandle);
    // Store runs no hook. Set would run OnPropertyChanged, which resolves the name again and would
    // replace the handle just given.
    mTexture.Store(iHandle ? iHandle->GetName() : std::string());
}

CTexture* CMaterial::GetTexture() const
{
    CResource* resource = mTextureHandle.Get();
    return resource && (resource->GetKindFlags() & RESOURCE_KIND_TEXTURE) ? static_cast<CTexture*>(resource)
                                                                          : nullptr;
}

CResourceHandle CMaterial::ResolveTexture(const std::string& iName)
{
    CTextureMan* textures = STextureMan();
    if (!textures || iName.empty())
        return CResourceHandle();
    return textures->GetDeviceResource(iName);
}

void CMaterial::ChangeTextureHandle(const CResourceHandle& iHandle)
{
    mTextureHandle = iHandle;
}

void CMaterial::OnPropertyChanged(CProperty* iProperty)
{
    if (iProperty == &mTexture)
        ChangeTextureHandle(ResolveTexture(mTexture.GetValue()));
    mChanged = true;
}

void CMaterial::PrepareQuad(IMaterialSprite* iSprite)
{
    // The quad lives in the sprite but the changed flag in the material, which several sprites may
    // share. After a colour change, drawing sprite A clears the flag; sprite B, drawn next, still
    // has its old quad and is rebuilt because it was not the last sprite.
    if (iSprite != mLastSprite)
    {
        mLastSprite = iSprite;
        mChanged = true;
    }
    if (mChanged || iSprite->IsQuadChanged())
        iSprite->RenderQuad(this);
    mChanged = false;
}

void CMaterial::Render(IMaterialSprite* iSprite)
{
    if (!iSprite)
        return;
    if (iSprite != mLastSprite)
    {
        mLastSprite = iSprite;
        mChanged = true;
    }
    CRenderer* renderer = SRenderer();
    CTexture* texture = GetTexture();
    if (renderer)
        renderer->SetTexture0(texture);
    if (mChanged || iSprite->IsQuadChanged())
        iSprite->RenderQuad(this);
    if (renderer)
    {
        // The plain rectangle is centred where the quad would be, at applied offset minus pivot:
        // offset (0.5, 0) and pivot (10, 4) give (-9.5, -4).
        if (texture)
            renderer->DrawSprite(iSprite->GetQuad());
        else
            renderer->FillRectCentered(iSprite->GetAppliedOffset() - iSprite->GetPivot(), iSprite->GetSize(),
                                       mColor.GetValue());
    }
    mChanged = false;
}

void CMaterial::LoadFromXml(const TiXmlElement* iElement)
{
    for (CProperty* property : mProperties)
        property->LoadFromXml(iElement);
    ChangeTextureHandle(ResolveTexture(mTexture.GetValue()));
}

bool CMaterial::Save(CStream& iStream)
{
    // The count precedes the records in the stream, so the modified properties are counted in a
    // pass of their own.
    int32_t modified = 0;
    for (const CProperty* property : mProperties)
        if (property->IsModified())
            ++modified;
    if (!iStream.WriteValue(mKind) || !iStream.WriteValue(modified))
        return false;
    for (size_t index = 0; index < mProperties.size(); ++index)
    {
        CProperty* property = mProperties[index];
        if (!property->IsModified())
            continue;
        // For a plain material where only texrect differs from its default, the stream holds 0, 1,
        // 2 and then the rectangle.
        if (!iStream.WriteValue(int32_t(index)) || !property->Serialize(iStream))
            return false;
    }
    return true;
}

bool CMaterial::Load(CStream& iStream)
{
    int32_t kind = 0;
    if (!iStream.ReadValue(kind) || kind != mKind)
        return false;
    int32_t count = 0;
    // A property without a record keeps its present value, so the defaults come from loading into
    // a fresh material.
    if (!iStream.ReadValue(count) || count < 0 || size_t(count) > mProperties.size())
        return false;
    // Records come in list order: each index lies past the one before.
    size_t next = 0;
    for (int32_t record = 0; record < count; ++record)
    {
        int32_t index = 0;
        // After a record with index 1, next is 2, so a following 1 or 0 is refused and no property
        // is read twice.
        if (!iStream.ReadValue(index) || index < 0 || size_t(index) >= mProperties.size() ||
            size_t(index) < next)
            return false;
        if (!mProperties[size_t(index)]->Deserialize(iStream))
            return false;
        next = size_t(index) + 1;
    }
    ChangeTextureHandle(ResolveTexture(mTexture.GetValue()));
    return true;
}

void CMaterial::FillPropertySet(CPropertySet* iSet)
{
    if (!iSet)
        return;
    iSet->Clear();
    for (CProperty* property : mProperties)
        iSet->AddProperty(property);
}

CProperty* CMaterial::FindProperty(const std::string& iName) const
{
    for (CProperty* property : mProperties)
        if (property->GetName() == iName)
            return property;
    return nullptr;
}

bool CMaterial::OwnsProperty(const CProperty* iProperty) const
{
    for (const CProperty* property : mProperties)
        if (property == iProperty)
            return true;
    return false;
}

int32_t ClampMaterialIndex(int32_t iIndex)
{
    // Out of range falls back to 0, not to the nearest bound: 4 gives 0, not 3.
    return (iIndex >= 0 && iIndex <= 3) ? iIndex : 0;
}
