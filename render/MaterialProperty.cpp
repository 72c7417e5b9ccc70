#include "render/MaterialProperty.h"

#include "render/Material.h"

CMaterialProperty::CMaterialProperty(const std::string& iName, CMaterial* iInitial, IPropertyEventHandler* iOwner,
                                     TPropertyChangedHook iChangedHook, TMaterialReplacedHook iReplacedHook,
                                     TMaterialSetterHook iSetterHook)
    : CCompositeProperty(iName, iOwner, iChangedHook), mReplacedHook(iReplacedHook), mSetterHook(iSetterHook)
{
    SetTypeId(PropertyTypeMaterial);
    SetMaterial(iInitial, false);
}
CMaterialProperty::~CMaterialProperty()
{
    GetSubProperties().Clear();
    delete mMaterial;
}
void CMaterialProperty::SetHooks(IPropertyEventHandler* iOwner, TPropertyChangedHook iChangedHook,
                                 TMaterialReplacedHook iReplacedHook, TMaterialSetterHook iSetterHook)
{
    SetChangedHook(iOwner, iChangedHook);
    mReplacedHook = iReplacedHook;
    mSetterHook = iSetterHook;
}
void CMaterialProperty::SetMaterial(CMaterial* iMaterial, bool iNotify) { mMaterial = iMaterial; }
void CMaterialProperty::Set(CMaterial* iMaterial) { SetMaterial(iMaterial, true); }
void CMaterialProperty::LoadFromXml(const TiXmlElement* iElement) {}
void CMaterialProperty::SaveToXml(TiXmlElement* iElement) {}
void CMaterialProperty::CopyFrom(const CProperty& iOther) {}
bool CMaterialProperty::Save(CStream& iStream) { return false; }
bool CMaterialProperty::Load(CStream& iStream) { return false; }
