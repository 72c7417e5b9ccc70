/*
 * Keeps an insertion-ordered list of properties it does not own, beside a pointer set for
 * membership tests and a name-hash index for lookup; adding, removing and clearing change all
 * three together. The list order drives the XML, binary and copy passes, while lookups go through
 * the index and hand the rest of a slash path to nested composites. The binary data carries no
 * names, so Save and Load must meet the same properties in the same order.
 */
#include "core/PropertySet.h"

#include "core/CompositeProperty.h"
#include "core/NameHash.h"
#include "core/Property.h"
#include "core/Stream.h"

#include <algorithm>

CPropertySet::CPropertySet(CProperty* iOwnerProperty) : mOwnerProperty(iOwnerProperty)
{
}

// Owners often declare their set before their property members, so those may already be gone here: the
// set forgets its members without touching them. A composite clears its own set before it deletes the
// sub-properties.
CPropertySet::~CPropertySet() = default;

bool CPropertySet::AddProperty(CProperty* iProperty)
{
    // Membership goes by pointer, so a different property with an equal name still passes this
    // test.
    if (iProperty == nullptr || Contains(iProperty))
        return false;
    // A property inside itself would make its full name and its destruction endless.
    for (const CProperty* enclosing = mOwnerProperty; enclosing != nullptr;
         enclosing = enclosing->GetParent())
    {
        if (enclosing == iProperty)
            return false;
    }
    mList.push_back(iProperty);
    mMembers.insert(iProperty);
    // The key is computed from the name here and again on removal, so the name must not change
    // while the property is in the set.
    mNameIndex[CNameHash(iProperty->GetName()).GetValue()] = iProperty;
    iProperty->SetParent(mOwnerProperty);
    return true;
}

void CPropertySet::AddProperties(const std::vector<CProperty*>& iProperties)
{
    for (CProperty* property : iProperties)
        AddProperty(property);
}

bool CPropertySet::RemoveProperty(CProperty* iProperty)
{
    if (iProperty == nullptr || !Contains(iProperty))
        return false;
    // The find cannot fail, because mMembers and mList hold the same pointers. Erasing keeps the
    // order of the rest, on which the binary form depends.
    mList.erase(std::find(mList.begin(), mList.end(), iProperty));
    mMembers.erase(iProperty);
    mNameIndex.erase(CNameHash(iProperty->GetName()).GetValue());
    iProperty->SetParent(nullptr);
    return true;
}

void CPropertySet::RemoveProperties(const std::vector<CProperty*>& iProperties)
{
    for (CProperty* property : iProperties)
        RemoveProperty(property);
}

bool CPropertySet::Contains(const CProperty* iProperty) const
{
    return mMembers.count(iProperty) != 0;
}

void CPropertySet::Clear()
{
    // This touches every member, so all of them must still be alive, unlike in the destructor.
    for (CProperty* property : mList)
        property->SetParent(nullptr);
    mList.clear();
    mMembers.clear();
    mNameIndex.clear();
}

CProperty* CPropertySet::FindByName(const std::string& iName) const
{
    auto found = mNameIndex.find(CNameHash(iName).GetValue());
    return found != mNameIndex.end() ? found->second : nullptr;
}

CProperty* CPropertySet::FindByPath(const std::string& iPath) const
{
    // Only the first slash splits the path: "a/b/c" looks up "a" here and passes "b/c" to that
    // composite.
    size_t slash = iPath.find('/');
    if (slash == std::string::npos)
        return FindByName(iPath);
    if (slash == 0)
        return nullptr;
    CProperty* head = FindByName(iPath.substr(0, slash));
    if (head == nullptr || (head->GetFlags() & PropertyFlagComposite) == 0)
        return nullptr;
    const CCompositeProperty* composite = dynamic_cast<const CCompositeProperty*>(head);
    return composite != nullptr ? composite->FindByPath(iPath.substr(slash + 1)) : nullptr;
}

bool CPropertySet::CopyValueByName(const std::string& iName, const CProperty* iSource)
{
    if (iSource == nullptr)
        return false;
    CProperty* target = FindByName(iName);
    if (target == nullptr)
        return false;
    target->CopyValue(iSource);
    return true;
}

void CPropertySet::CopyValues(const CPropertySet& iOther)
{
    if (&iOther == this)
        return;
    // The source drives the loop: names this set lacks are skipped, and properties the source
    // lacks keep their values.
    for (const CProperty* property : iOther.mList)
        CopyValueByName(property->GetName(), property);
}

void CPropertySet::LoadFromXml(const TiXmlElement* iElement)
{
    for (CProperty* property : mList)
        property->LoadFromXml(iElement);
}

void CPropertySet::SaveToXml(TiXmlElement* iElement)
{
    for (CProperty* property : mList)
        property->SaveToXml(iElement);
}

bool CPropertySet::Save(CStream& iStream)
{
    if (!iStream.WriteValue(int32_t(mList.size())))
        return false;
    for (CProperty* property : mList)
    {
        // Asked once and kept, so the byte written and the decision to write a value cannot
        // disagree.
        bool modified = property->IsModified();
        if (!iStream.WriteValue(uint8_t(modified ? 1 : 0)))
            return false;
        if (modified && !property->Serialize(iStream))
            return false;
    }
    return true;
}

bool CPropertySet::Load(CStream& iStream)
{
    // Properties saved with a 0 byte have no data in the stream, so their defaults must be in
    // place before reading starts.
    for (CProperty* property : mList)
        property->ResetToDefault();
    int32_t count = 0;
    if (!iStream.ReadValue(count) || count < 0 || size_t(count) != mList.size())
        return false;
    for (CProperty* property : mList)
    {
        uint8_t modified = 0;
        if (!iStream.ReadValue(modified))
            return false;
        if (modified != 0 && !property->Deserialize(iStream))
            return false;
    }
    return true;
}
