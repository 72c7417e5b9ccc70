#pragma once

#include "core/Property.h"
#include "core/RGBA.h"
#include "core/Rect.h"
#include "core/Vector2.h"

#include <cstdint>
#include <string>
#include <type_traits>

// The type id of each value type a simple property can hold; no other type compiles.
template <class T> struct TPropertyTypeOf;
template <> struct TPropertyTypeOf<bool>
{
    static constexpr int32_t Value = PropertyTypeBool;
};
template <> struct TPropertyTypeOf<int>
{
    static constexpr int32_t Value = PropertyTypeInt;
};
template <> struct TPropertyTypeOf<float>
{
    static constexpr int32_t Value = PropertyTypeFloat;
};
template <> struct TPropertyTypeOf<std::string>
{
    static constexpr int32_t Value = PropertyTypeString;
};
template <> struct TPropertyTypeOf<std::wstring>
{
    static constexpr int32_t Value = PropertyTypeWString;
};
template <> struct TPropertyTypeOf<CVector2>
{
    static constexpr int32_t Value = PropertyTypeVector2;
};
template <> struct TPropertyTypeOf<CRectF>
{
    static constexpr int32_t Value = PropertyTypeRectF;
};
template <> struct TPropertyTypeOf<CRect>
{
    static constexpr int32_t Value = PropertyTypeRect;
};
template <> struct TPropertyTypeOf<CRGBA>
{
    static constexpr int32_t Value = PropertyTypeRGBA;
};

template <class T> class CSimpleProperty;

// Where a bool property mirrors its value (a string property: whether it is non-empty): one bit of a byte its
// owner keeps beside the data a per-frame walk reads anyway, and optionally a counter that each change of the
// bit advances (so that what was derived from many such bits can tell it is out of date). A float property
// mirrors into a float of its owner's. Nothing for other value types. A copy of a property mirrors nowhere.
template <class T> struct TPropertyMirror
{
    void Mirror(const T&) const {}
};
template <> struct TPropertyMirror<bool>
{
    TPropertyMirror() = default;
    TPropertyMirror(const TPropertyMirror&) {}
    TPropertyMirror& operator=(const TPropertyMirror&) { return *this; }

    void Mirror(bool iValue) const
    {
        if (mByte == nullptr || ((*mByte & mBit) != 0) == iValue)
            return;
        *mByte = iValue ? uint8_t(*mByte | mBit) : uint8_t(*mByte & ~mBit);
        if (mChanges != nullptr)
            ++*mChanges;
    }

    uint8_t* mByte = nullptr; // not owned
    uint8_t mBit = 0;
    uint64_t* mChanges = nullptr; // not owned
};
// A string property mirrors whether it is non-empty.
template <> struct TPropertyMirror<std::string> : TPropertyMirror<bool>
{
    void Mirror(const std::string& iValue) const { TPropertyMirror<bool>::Mirror(!iValue.empty()); }
};
template <> struct TPropertyMirror<float>
{
    TPropertyMirror() = default;
    TPropertyMirror(const TPropertyMirror&) {}
    TPropertyMirror& operator=(const TPropertyMirror&) { return *this; }

    void Mirror(float iValue) const
    {
        if (mFloat != nullptr)
            *mFloat = iValue;
    }

    float* mFloat = nullptr; // not owned
};

// Setter hook of a typed property (see core/Property.h for hooks): called with the owner, the property and
// the new value in place of storing it. As a member of the owner's class it has the form
//     void COwner::SizeSetter(CSimpleProperty<CVector2>* iProperty, const CVector2& iValue);
// and stores whatever the owner wants (a clamped value, for example) with CSimpleProperty<T>::Store, or
// nothing. Calling Set on the same property from its own setter hook recurses.
template <class T>
using TPropertySetterHook = void (*)(IPropertyEventHandler* iOwner, CSimpleProperty<T>* iProperty,
                                     const T& iValue);

// A property holding a plain value of one of nine types (bool, int, float, std::string, std::wstring,
// CVector2, CRectF, CRect, CRGBA), its default, and an optional setter hook.
//
// Binary forms: bool 1 byte (0/1); int int32; float 4 bytes; strings an int32 count then the bytes or UTF-16
// units; CVector2, CRectF, CRect and CRGBA their raw fields (CRGBA as red, green, blue, alpha).
// XML: the attribute named by the full name in the engine's text forms (see core/XmlHelpers.h).
template <class T> class CSimpleProperty : public CProperty, private TPropertyMirror<T>
{
public:
    using TValue = T;
    using TSetterHook = TPropertySetterHook<T>;

    // The hooks must belong to the owner's class, for example
    //     mSize("size", CVector2(100, 100), CVector2(1, 1), this, PropertyHook<&CObject::OnSizeChanged>);
    // null owner and hooks leave them unbound, to be bound later with SetHooks.
    CSimpleProperty(const std::string& iName, const T& iValue, const T& iDefault,
                    IPropertyEventHandler* iOwner = nullptr, TPropertyChangedHook iChangedHook = nullptr,
                    TSetterHook iSetterHook = nullptr)
        : CProperty(iName, iOwner, iChangedHook), mValue(iValue), mDefault(iDefault), mSetterHook(iSetterHook)
    {
        SetTypeId(TPropertyTypeOf<T>::Value);
    }
    // Copies the CProperty part (name, full name, parent, owner, on-changed hook), then value, default and
    // setter hook; the mirror stays (MirrorInto).
    CSimpleProperty(const CSimpleProperty& iOther) = default;
    CSimpleProperty& operator=(const CSimpleProperty& iOther)
    {
        CProperty::operator=(iOther);
        mDefault = iOther.mDefault;
        mSetterHook = iOther.mSetterHook;
        StoreValue(iOther.mValue);
        return *this;
    }

    // Bool and string properties: from now on every store of the value, whatever its way (Set, Store, loads,
    // resets, copies), also sets or clears iBit in *iByte (a string sets it when non-empty), and advances
    // *ioChanges (when given) whenever the bit changes. Both must outlive the property or be unbound with
    // null.
    template <class TValue = T> void MirrorInto(uint8_t* iByte, uint8_t iBit, uint64_t* ioChanges = nullptr)
    {
        static_assert(std::is_same<TValue, bool>::value || std::is_same<TValue, std::string>::value,
                      "only bool and string properties mirror into a bit");
        this->mByte = iByte;
        this->mBit = iBit;
        this->mChanges = nullptr;
        if (iByte != nullptr) // the bit starts as the value
        {
            *iByte = uint8_t(*iByte & ~iBit);
            this->Mirror(mValue);
        }
        this->mChanges = ioChanges;
    }

    // Float properties: from now on every store of the value, whatever its way, also writes it to *iFloat,
    // which starts as the value. It must outlive the property or be unbound with null.
    template <class TValue = T> void MirrorInto(float* iFloat)
    {
        static_assert(std::is_same<TValue, float>::value, "only float properties mirror into a float");
        this->mFloat = iFloat;
        if (iFloat != nullptr)
            *iFloat = mValue;
    }

    // Replaces owner and both hooks (raw form).
    void SetHooks(IPropertyEventHandler* iOwner, TPropertyChangedHook iChangedHook, TSetterHook iSetterHook)
    {
        SetChangedHook(iOwner, iChangedHook);
        mSetterHook = iSetterHook;
    }
    // Typed form, checked at compile time: SetHooks<&COwner::OnSizeChanged, &COwner::SizeSetter>(this);
    // either hook may be nullptr.
    template <auto tChangedHook, auto tSetterHook, class TOwner> void SetHooks(TOwner* iOwner)
    {
        static_assert(IsPropertyHookOf<tChangedHook, TOwner> && IsPropertyHookOf<tSetterHook, TOwner>,
                      "the hooks are not members of the owner's class");
        SetHooks(static_cast<IPropertyEventHandler*>(iOwner), PropertyHook<tChangedHook>,
                 PropertyHook<tSetterHook>);
    }
    TSetterHook GetSetterHook() const { return mSetterHook; }

    const T& GetValue() const { return mValue; }
    const T& GetDefault() const { return mDefault; }

    // The notifying change: the setter hook when bound (it stores what it wants), else the value is
    // stored; then the on-changed hook when bound. On every call, also with the current value.
    void Set(const T& iValue)
    {
        IPropertyEventHandler* owner = GetOwner();
        if (owner != nullptr && mSetterHook != nullptr)
            mSetterHook(owner, this, iValue);
        else
            StoreValue(iValue);
        NotifyChanged();
    }
    // Stores the value without any hook: for setter hooks and for owners correcting their own values.
    void Store(const T& iValue) { StoreValue(iValue); }

    // Writes the value's binary form; the default is never written.
    bool Save(CStream& iStream) override;
    // Reads the value's binary form; false when the stream runs short (the value is then unchanged).
    bool Load(CStream& iStream) override;
    // The attribute's value when present and parsable, else the default (also for a null element).
    void LoadFromXml(const TiXmlElement* iElement) override;
    // Writes the attribute only when the value differs from the default; otherwise the element is untouched.
    void SaveToXml(TiXmlElement* iElement) override;
    // value != default (a float NaN always counts as modified).
    bool IsModified() const override { return mValue != mDefault; }
    // The zero value: false, 0, 0.0, empty, all-zero vector, rectangles and colour.
    void Reset() override { StoreValue(T()); }
    void ResetToDefault() override { StoreValue(mDefault); }
    // Takes the value of another property of the same class; anything else is ignored.
    void CopyFrom(const CProperty& iOther) override
    {
        const CSimpleProperty* other = dynamic_cast<const CSimpleProperty*>(&iOther);
        if (other != nullptr)
            StoreValue(other->mValue);
    }

private:
    // Every write of the value goes through here.
    void StoreValue(const T& iValue)
    {
        mValue = iValue;
        this->Mirror(mValue);
    }

    T mValue;
    T mDefault;
    TSetterHook mSetterHook = nullptr;
};

extern template class CSimpleProperty<bool>;
extern template class CSimpleProperty<int>;
extern template class CSimpleProperty<float>;
extern template class CSimpleProperty<std::string>;
extern template class CSimpleProperty<std::wstring>;
extern template class CSimpleProperty<CVector2>;
extern template class CSimpleProperty<CRectF>;
extern template class CSimpleProperty<CRect>;
extern template class CSimpleProperty<CRGBA>;
