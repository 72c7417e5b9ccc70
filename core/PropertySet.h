#pragma once

#include "core/Serializable.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CProperty;
class TiXmlElement;

// An ordered collection of properties that does not own them. Every iteration (XML, binary, copying,
// resetting) runs in insertion order. Names are keyed by CNameHash; for each key the name index holds the
// property added last under it. Main thread only.
//
// Binary form: int32 count, then per property one byte (1 when it differs from its default) followed, after
// a 1, by the property's own form. No names or types are written: the reader needs the same properties in the
// same order.
class CPropertySet : public ISerializable
{
public:
    // iOwnerProperty: the composite property this set belongs to (the parent of every member), or null for
    // the top-level set of an object.
    explicit CPropertySet(CProperty* iOwnerProperty = nullptr);
    // Clears the set; the properties are not deleted.
    ~CPropertySet() override;
    CPropertySet(const CPropertySet&) = delete;
    CPropertySet& operator=(const CPropertySet&) = delete;

    // Appends the property, keys it by name (replacing the entry of an earlier property of the same name key;
    // both stay in the list) and makes the set's owner property its parent. False for null, for a property
    // already in the set, and for one that encloses the set (the owner property or one of its parents).
    bool AddProperty(CProperty* iProperty);
    // AddProperty for each, in order; results ignored.
    void AddProperties(const std::vector<CProperty*>& iProperties);
    // Takes the property out of the list, erases its name key (whichever property it pointed at) and clears
    // its parent. False for null or a property not in the set.
    bool RemoveProperty(CProperty* iProperty);
    // RemoveProperty for each, in order.
    void RemoveProperties(const std::vector<CProperty*>& iProperties);
    bool Contains(const CProperty* iProperty) const;
    // Clears the parent of every property and empties the set; nothing is deleted.
    void Clear();

    // The property keyed by the name, or null.
    CProperty* FindByName(const std::string& iName) const;
    // "name" is FindByName; "head/rest" descends into the composite property named head (flag 0x800) with
    // CCompositeProperty::FindByPath (rest). Null when anything is not found or head is not composite.
    CProperty* FindByPath(const std::string& iPath) const;

    // CProperty::CopyValue (source) on the property of that name: false when source is null or no property
    // has the name; true otherwise, also when the types differ and nothing was copied.
    bool CopyValueByName(const std::string& iName, const CProperty* iSource);
    // CopyValueByName for every property of other, in its order: values of same-named properties of the same
    // type, no hooks. Nothing when other is this set.
    void CopyValues(const CPropertySet& iOther);

    // Every property reads its attribute (a missing or unparsable one gives its default); no hooks.
    void LoadFromXml(const TiXmlElement* iElement);
    // Every property writes its attribute when it differs from its default.
    void SaveToXml(TiXmlElement* iElement);

    // The binary form above. A failing property shows "Serialization error" and ends the save with false.
    bool Save(CStream& iStream) override;
    // Resets every property to its default, then reads the binary form: false (every property at its
    // default) when the count cannot be read or differs from the set's count; a failing property shows
    // "Deserialization error" and ends the load with false, the ones before it keeping what was read and
    // the ones after it their defaults. No hooks run.
    bool Load(CStream& iStream) override;

    CProperty* GetOwnerProperty() const { return mOwnerProperty; }
    size_t GetCount() const { return mList.size(); }
    // The properties in insertion order.
    const std::vector<CProperty*>& GetProperties() const { return mList; }
    std::vector<CProperty*>::const_iterator begin() const { return mList.begin(); }
    std::vector<CProperty*>::const_iterator end() const { return mList.end(); }

private:
    CProperty* mOwnerProperty = nullptr; // not owned
    std::vector<CProperty*> mList;
    std::unordered_set<const CProperty*> mMembers;
    std::unordered_map<uint32_t, CProperty*> mNameIndex; // CNameHash of the name -> property added last
};
