/*
 * Makes one property stand for a nested set. Saving, loading, resetting and the modified check are
 * passed on to the sub-properties, while a path lookup walks down through composites inside
 * composites. The set holds plain pointers, and the destructor here is what deletes the properties
 * behind them.
 */
#include "core/CompositeProperty.h"

#include "core/StringUtils.h"

#include <vector>

CCompositeProperty::CCompositeProperty(const std::string& iName, IPropertyEventHandler* iOwner,
                                       TPropertyChangedHook iChangedHook)
    : CProperty(iName, iOwner, iChangedHook), mSubProperties(this)
{
    // FindByPath tests this id before it enters a property.
    SetTypeId(PropertyTypeComposite);
}

CCompositeProperty::~CCompositeProperty()
{
    // Detach first, so that no sub-property is touched after it is deleted.
    std::vector<CProperty*> owned = mSubProperties.GetProperties();
    mSubProperties.Clear();
    for (CProperty* property : owned)
        delete property;
}

CProperty* CCompositeProperty::FindByPath(const std::string& iPath) const
{
    std::vector<std::string> pieces;
    SplitString(iPath, '/', pieces);
    if (pieces.empty())
        return nullptr;
    const CCompositeProperty* current = this;
    CProperty* found = nullptr;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        // Null here means the previous piece named a property that can't be entered while pieces
        // remain: with a plain number "a", the path "a/b" gives null, not "a".
        if (current == nullptr)
            return nullptr;
        found = current->mSubProperties.FindByName(pieces[i]);
        if (found == nullptr)
            return nullptr;
        // Only plain composites are entered; a material property ends the descent.
        current = found->GetTypeId() == PropertyTypeComposite ? dynamic_cast<const CCompositeProperty*>(found)
                                                              : nullptr;
    }
    return found;
}

bool CCompositeProperty::Save(CStream& iStream)
{
    return mSubProperties.Save(iStream);
}

bool CCompositeProperty::Load(CStream& iStream)
{
    return mSubProperties.Load(iStream);
}

void CCompositeProperty::LoadFromXml(const TiXmlElement* iElement)
{
    mSubProperties.LoadFromXml(iElement);
}

void CCompositeProperty::SaveToXml(TiXmlElement* iElement)
{
    mSubProperties.SaveToXml(iElement);
}

bool CCompositeProperty::IsModified() const
{
    for (const CProperty* property : mSubProperties)
    {
        // A nested composite answers through this same virtual call, so the check reaches every
        // depth; an empty set counts as unmodified.
        if (property->IsModified())
            return true;
    }
    return false;
}

void CCompositeProperty::Reset()
{
    for (CProperty* property : mSubProperties)
        property->Reset();
}

void CCompositeProperty::ResetToDefault()
{
    for (CProperty* property : mSubProperties)
        property->ResetToDefault();
}

void CCompositeProperty::CopyFrom(const CProperty& iOther)
{
}
