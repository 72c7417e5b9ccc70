/*
 * Owns one material and presents that material's properties as its own sub-properties.
 * Construction, reading, copying and Set all replace the material through SetMaterial, which keeps
 * the sub-properties, the hooks and the deletion of the old material in step. Of these, only Set
 * asks for notification, so the others never reach the setter hook.
 */
#include "render/MaterialProperty.h"

#include "core/Stream.h"
#include "core/XmlHelpers.h"
#include "render/Material.h"

#include <new>

CMaterialProperty::CMaterialProperty(const std::string& iName, CMaterial* iInitial,
                                     IPropertyEventHandler* iOwner, TPropertyChangedHook iChangedHook,
                                     TMaterialReplacedHook iReplacedHook, TMaterialSetterHook iSetterHook)
    : CCompositeProperty(iName, iOwner, iChangedHook), mReplacedHook(iReplacedHook), mSetterHook(iSetterHook)
{
    SetTypeId(PropertyTypeMaterial);
    SetMaterial(iInitial, false);
}

CMaterialProperty::~CMaterialProperty()
{
    // The material's properties belong to the material: out of the set before the composite deletes what
    // the set still holds.
    GetSubProperties().Clear();
    delete mMaterial;
    mMaterial = nullptr;
}

void CMaterialProperty::SetHooks(IPropertyEventHandler* iOwner, TPropertyChangedHook iChangedHook,
                                 TMaterialReplacedHook iReplacedHook, TMaterialSetterHook iSetterHook)
{
    SetChangedHook(iOwner, iChangedHook);
    mReplacedHook = iReplacedHook;
    mSetterHook = iSetterHook;
}

void CMaterialProperty::SetMaterial(CMaterial* iMaterial, bool iNotify)
{
    // The set points at properties inside the old material, so it is emptied before anything can
    // delete that material.
    GetSubProperties().Clear();
    CMaterial* old = mMaterial;
    IPropertyEventHandler* owner = GetOwner();
    if (iNotify && mSetterHook && owner)
    {
        mSetterHook(owner, this, iMaterial);
        // A hook that stored a material through SetMaterial has finished the replacement already.
        if (mMaterial != old)
            return;
    }
    else
    {
        mMaterial = iMaterial;
    }
    if (mMaterial)
        mMaterial->FillPropertySet(&GetSubProperties());
    // The old material is still alive during this call and is deleted only afterwards, so the hook
    // may still use it but must not keep it. When a setter hook left the held material in place,
    // both arguments are the same.
    if (mReplacedHook && owner)
        mReplacedHook(owner, old, mMaterial);
    if (old && old != mMaterial)
        delete old;
}

void CMaterialProperty::Set(CMaterial* iMaterial)
{
    SetMaterial(iMaterial, true);
    NotifyChanged();
}

void CMaterialProperty::LoadFromXml(const TiXmlElement* iElement)
{
    // A property whose full name is "default" reads its type from the attribute "default_type".
    const std::string key = GetXmlAttribute(iElement, (GetFullName('_') + "_type").c_str(), std::string());
    CMaterial* material = CMaterial::CreateByType(key);
    if (!material)
        material = new (std::nothrow) CMaterial();
    // The replaced hook runs here, before the attributes are read, so it sees the new material
    // with its default settings.
    SetMaterial(material, false);
    if (mMaterial)
        mMaterial->LoadFromXml(iElement);
}

void CMaterialProperty::SaveToXml(TiXmlElement* iElement)
{
    if (!iElement || !mMaterial || mMaterial->GetTypeKey().empty())
        return;
    WriteXmlString(iElement, (GetFullName('_') + "_type").c_str(), mMaterial->GetTypeKey());
}

void CMaterialProperty::CopyFrom(const CProperty& iOther)
{
    const CMaterialProperty* other = dynamic_cast<const CMaterialProperty*>(&iOther);
    if (!other || other == this)
        return;
    // A source left without a material (after a failed read) gives a plain one.
    CMaterial* copy = other->mMaterial ? other->mMaterial->Clone() : new (std::nothrow) CMaterial();
    SetMaterial(copy, false);
}

bool CMaterialProperty::Save(CStream& iStream)
{
    const uint8_t held = mMaterial ? 1 : 0;
    if (!iStream.WriteValue(held))
        return false;
    if (!mMaterial)
        return true;
    // The kind goes out here and again at the head of the material's own form: Load needs the
    // first to choose the class, and CMaterial::Load compares the second with the material's kind.
    return iStream.WriteValue(mMaterial->GetKind()) && mMaterial->Serialize(iStream);
}

bool CMaterialProperty::Load(CStream& iStream)
{
    // With a replaced hook bound, one load reports twice: (old, null) here and (null, new) at the
    // end, so the hook must accept null on either side.
    SetMaterial(nullptr, false);
    uint8_t held = 0;
    bool loaded = iStream.ReadValue(held);
    CMaterial* material = nullptr;
    if (loaded && held)
    {
        int32_t kind = 0;
        loaded = iStream.ReadValue(kind);
        material = loaded ? CMaterial::Create(kind) : nullptr;
        loaded = material && material->Deserialize(iStream);
    }
    if (!loaded)
    {
        // The object's load fails, but the property stays usable: it holds a plain default material.
        delete material;
        material = nullptr;
    }
    if (!material)
        material = CMaterial::Create(MaterialKindPlain);
    SetMaterial(material, false);
    return loaded;
}
