#pragma once

#include "core/Serializable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

class CProperty;
class TiXmlElement;

// The value type of a property. Everything but path lookups and material lookups compares these ids.
enum EPropertyType : int32_t
{
    PropertyTypeNone = 0, // the base class itself
    PropertyTypeBool = 1,
    PropertyTypeInt = 2,
    PropertyTypeFloat = 3,
    PropertyTypeString = 4,  // std::string, UTF-8
    PropertyTypeWString = 5, // std::wstring, UTF-16
    PropertyTypeVector2 = 6,
    PropertyTypeRectF = 7,
    PropertyTypeRect = 8,
    PropertyTypeRGBA = 9,
    PropertyTypeMaterial = 10,
    PropertyTypeComposite = 11
};

// Class flags: 1 for every property, ORed with the bit of its class and of each class between it and
// CProperty. A material property carries 1 | PropertyFlagComposite | PropertyFlagMaterial.
enum EPropertyFlag : uint32_t
{
    PropertyFlagAny = 0x1,
    PropertyFlagMaterial = 0x400,  // holds a material
    PropertyFlagComposite = 0x800, // holds sub-properties: path lookups descend into it
};

// The class bit of a type id: 1 << id for ids 1 to 11, 1 for any other id.
uint32_t GetPropertyTypeFlag(int32_t iTypeId);

// Base of every class that owns properties, so that hooks can be member functions of the owner's class.
class IPropertyEventHandler
{
public:
    virtual ~IPropertyEventHandler() = default;
};

// Hooks are plain code pointers, called with the owner and the property; null means unbound. A hook runs
// only when both the hook and the owner are set. PropertyHook<&COwner::Member> makes one from a member
// function of the owner's class, which then runs on the owner. Bind hooks with the typed binders
// (CProperty::SetChangedHook<&COwner::OnChanged>(this), CSimpleProperty<T>::SetHooks<...>(this)): they
// check at compile time that the members belong to the owner's class. The raw forms (constructors, SetHooks
// with pointers) trust the caller to pass an owner of the hooks' class.
//
// On-changed hook: called with the property after every notifying change (the typed Set), also when the
// value did not change.
using TPropertyChangedHook = void (*)(IPropertyEventHandler* iOwner, CProperty* iProperty);

// The trampoline of a member function used as a hook: Pointer calls the member on the owner, taken as an
// object of the member's class. Owner is that class. nullptr stands for an unbound hook.
template <auto tMember> struct TPropertyHookOf;
template <class TOwner, class... TArgs, void (TOwner::*tMember)(TArgs...)> struct TPropertyHookOf<tMember>
{
    static_assert(std::is_base_of<IPropertyEventHandler, TOwner>::value,
                  "a hook must be a member of a property owner's class");
    using Owner = TOwner;
    static void Call(IPropertyEventHandler* iOwner, TArgs... iArgs)
    {
        (static_cast<TOwner*>(iOwner)->*tMember)(iArgs...);
    }
    static constexpr auto Pointer = &Call;
};
template <> struct TPropertyHookOf<nullptr>
{
    using Owner = IPropertyEventHandler;
    static constexpr std::nullptr_t Pointer = nullptr;
};

// The hook of a member function: PropertyHook<&CSprite::OnSizeChanged>; PropertyHook<nullptr> is unbound.
template <auto tMember> constexpr auto PropertyHook = TPropertyHookOf<tMember>::Pointer;

// True when the member tMember (or nullptr) may be called on an owner of class TOwner.
template <auto tMember, class TOwner>
constexpr bool IsPropertyHookOf = std::is_base_of<typename TPropertyHookOf<tMember>::Owner, TOwner>::value;

// A named, typed value with a default, owned by an object and reached by name. Values change with hooks
// only through the typed Set; XML and binary reading, resets and copies store values silently.
class CProperty : public ISerializable
{
public:
    // Type id 0, flags 1, empty full name, no parent.
    explicit CProperty(const std::string& iName, IPropertyEventHandler* iOwner = nullptr,
                       TPropertyChangedHook iChangedHook = nullptr);
    // Copies type id, flags, name, full name, parent, owner and on-changed hook; not a value.
    CProperty(const CProperty& iOther) = default;
    CProperty& operator=(const CProperty& iOther) = default;
    ~CProperty() override = default;

    // Save and Load (ISerializable) are the value's binary form.

    // Takes the value from the attribute named by the full name (base: nothing).
    virtual void LoadFromXml(const TiXmlElement* iElement);
    // Writes the value to the attribute named by the full name when it differs from the default (base:
    // nothing).
    virtual void SaveToXml(TiXmlElement* iElement);
    // The value differs from the default.
    virtual bool IsModified() const = 0;
    // The value becomes the zero value of its type.
    virtual void Reset() = 0;
    // The value becomes the default.
    virtual void ResetToDefault() = 0;
    // Takes the other property's value, when it is of this class (base: nothing). Use CopyValue.
    virtual void CopyFrom(const CProperty& iOther);

    // CopyFrom when other is not null and has this property's type id; no hook runs.
    void CopyValue(const CProperty* iOther);

    const std::string& GetName() const { return mName; }
    // The XML attribute name: empty until the property is first added to or removed from a set.
    const std::string& GetFullName() const { return mFullName; }
    // The own name preceded by the own names of the enclosing properties, outermost first, each followed by
    // the separator.
    std::string GetFullName(char iSeparator) const;
    int32_t GetTypeId() const { return mTypeId; }
    uint32_t GetFlags() const { return mFlags; }
    // The composite property whose sub-property set holds this one, or null.
    CProperty* GetParent() const { return mParent; }
    // Stores the parent and recomputes the full name; called by the property sets.
    void SetParent(CProperty* iParent);

    IPropertyEventHandler* GetOwner() const { return mOwner; }
    TPropertyChangedHook GetChangedHook() const { return mChangedHook; }
    // Replaces owner and on-changed hook (raw form: the hook must belong to the owner's class).
    void SetChangedHook(IPropertyEventHandler* iOwner, TPropertyChangedHook iChangedHook);
    // Typed form: SetChangedHook<&COwner::OnSomethingChanged>(this).
    template <auto tChangedHook, class TOwner> void SetChangedHook(TOwner* iOwner)
    {
        static_assert(IsPropertyHookOf<tChangedHook, TOwner>,
                      "the hook is not a member of the owner's class");
        SetChangedHook(static_cast<IPropertyEventHandler*>(iOwner), PropertyHook<tChangedHook>);
    }

protected:
    // Sets the type id of the constructing class and adds its class bit to the flags.
    void SetTypeId(int32_t iTypeId);
    // Calls the on-changed hook when it is bound (owner and hook set).
    void NotifyChanged();

private:
    int32_t mTypeId = PropertyTypeNone;
    uint32_t mFlags = PropertyFlagAny;
    std::string mName;
    std::string mFullName;
    CProperty* mParent = nullptr;            // not owned
    IPropertyEventHandler* mOwner = nullptr; // not owned
    TPropertyChangedHook mChangedHook = nullptr;
};
