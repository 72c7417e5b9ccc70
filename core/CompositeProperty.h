#pragma once

#include "core/Property.h"
#include "core/PropertySet.h"

#include <string>

// A property whose value is a set of sub-properties, which it owns: they are deleted with it. Their parent is
// this property, so their full names are this property's name, "_", and their own names. Save, Load and the
// XML forms are the sub-property set's; CopyFrom copies nothing. Not copyable.
class CCompositeProperty : public CProperty
{
public:
    // Type id 11, flag 0x800, an empty sub-property set owned by this property.
    explicit CCompositeProperty(const std::string& iName, IPropertyEventHandler* iOwner = nullptr,
                                TPropertyChangedHook iChangedHook = nullptr);
    // Deletes every property still in the sub-property set, in list order. Subclasses that hold properties
    // they do not own take them out of the set first.
    ~CCompositeProperty() override;
    CCompositeProperty(const CCompositeProperty&) = delete;
    CCompositeProperty& operator=(const CCompositeProperty&) = delete;

    // Add sub-properties here, allocated with new; the composite deletes them.
    CPropertySet& GetSubProperties() { return mSubProperties; }
    const CPropertySet& GetSubProperties() const { return mSubProperties; }

    // Looks the non-empty "/"-separated pieces up one by one, descending only into plain composites (type
    // id 11): the property found for the last piece, or null.
    CProperty* FindByPath(const std::string& iPath) const;

    bool Save(CStream& iStream) override;
    bool Load(CStream& iStream) override;
    void LoadFromXml(const TiXmlElement* iElement) override;
    void SaveToXml(TiXmlElement* iElement) override;
    // True when any sub-property is modified.
    bool IsModified() const override;
    void Reset() override;
    void ResetToDefault() override;
    // Nothing: a composite's values are copied property by property.
    void CopyFrom(const CProperty& iOther) override;

private:
    CPropertySet mSubProperties;
};
