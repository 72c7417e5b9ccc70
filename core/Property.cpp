/*
 * Holds the value-independent part of a property: its type bits, its place in a tree of properties
 * and its change hook. Loading, saving and copying do nothing here and are left to derived
 * classes.
 */
#include "core/Property.h"

uint32_t GetPropertyTypeFlag(int32_t iTypeId)
{
    if (iTypeId >= PropertyTypeBool && iTypeId <= PropertyTypeComposite)
        return uint32_t(1) << iTypeId;
    return 1;
}

CProperty::CProperty(const std::string& iName, IPropertyEventHandler* iOwner,
                     TPropertyChangedHook iChangedHook)
    : mName(iName), mOwner(iOwner), mChangedHook(iChangedHook)
{
}

void CProperty::LoadFromXml(const TiXmlElement* iElement)
{
}

void CProperty::SaveToXml(TiXmlElement* iElement)
{
}

void CProperty::CopyFrom(const CProperty& iOther)
{
}

void CProperty::CopyValue(const CProperty* iOther)
{
    if (iOther == nullptr || iOther->GetTypeId() != mTypeId)
        return;
    CopyFrom(*iOther);
}

std::string CProperty::GetFullName(char iSeparator) const
{
    std::string fullName = mName;
    // Walks outwards and prepends, so c inside b inside a gives "a_b_c" with '_'.
    for (const CProperty* parent = mParent; parent != nullptr; parent = parent->mParent)
        fullName = parent->mName + iSeparator + fullName;
    return fullName;
}

void CProperty::SetParent(CProperty* iParent)
{
    mParent = iParent;
    // Must follow the assignment above, because the name is built by walking mParent.
    mFullName = GetFullName('_');
}

void CProperty::SetChangedHook(IPropertyEventHandler* iOwner, TPropertyChangedHook iChangedHook)
{
    mOwner = iOwner;
    mChangedHook = iChangedHook;
}

void CProperty::SetTypeId(int32_t iTypeId)
{
    mTypeId = iTypeId;
    // ORed, not assigned: when successive constructors call this, the last id wins but the class
    // bits add up.
    mFlags |= GetPropertyTypeFlag(iTypeId);
}

void CProperty::NotifyChanged()
{
    if (mOwner != nullptr && mChangedHook != nullptr)
        mChangedHook(mOwner, this);
}
