#pragma once

#include "core/CompositeProperty.h"

class CMaterial;
class CMaterialProperty;

// Called with the owner, the material held before and the one held now (either may be null) whenever the
// held material is replaced, notifying or not. As a member of the owner's class:
//     void COwner::OnMaterialChanged(CMaterial* iOld, CMaterial* iNew);
using TMaterialReplacedHook = void (*)(IPropertyEventHandler* iOwner, CMaterial* iOld, CMaterial* iNew);
// Called instead of storing the material on a notifying replacement; storing is the hook's business
// (CMaterialProperty::SetMaterial without notification). As a member of the owner's class:
//     void COwner::MaterialSetter(CMaterialProperty* iProperty, CMaterial* iMaterial);
using TMaterialSetterHook = void (*)(IPropertyEventHandler* iOwner, CMaterialProperty* iProperty,
                                     CMaterial* iMaterial);

// A property whose value is a material, which it owns. Its sub-properties are always the held material's
// properties (not owned by this property), so they are reached by path ("default/color"), read from XML as
// "default_color" and animated and saved like any property, while the material itself can be replaced, by
// one of another kind too. Type id 10, flags 1 | 0x800 | 0x400. Main thread only.
//
// Binary form: one byte (1 when a material is held), then the int32 kind and the material's own form.
class CMaterialProperty : public CCompositeProperty
{
public:
    // Holds iInitial (owned; may be null) without notification; the hooks as given (raw form).
    CMaterialProperty(const std::string& iName, CMaterial* iInitial = nullptr,
                      IPropertyEventHandler* iOwner = nullptr, TPropertyChangedHook iChangedHook = nullptr,
                      TMaterialReplacedHook iReplacedHook = nullptr,
                      TMaterialSetterHook iSetterHook = nullptr);
    // Detaches the material's properties, then deletes the material.
    ~CMaterialProperty() override;

    // Binds owner and hooks after construction (raw form).
    void SetHooks(IPropertyEventHandler* iOwner, TPropertyChangedHook iChangedHook,
                  TMaterialReplacedHook iReplacedHook, TMaterialSetterHook iSetterHook);
    // Typed form, checked at compile time; any hook may be nullptr:
    //     mDefault.SetHooks<nullptr, &CGameObject::OnMaterialChanged, nullptr>(this);
    template <auto tChangedHook, auto tReplacedHook, auto tSetterHook, class TOwner>
    void SetHooks(TOwner* iOwner)
    {
        static_assert(IsPropertyHookOf<tChangedHook, TOwner> && IsPropertyHookOf<tReplacedHook, TOwner> &&
                          IsPropertyHookOf<tSetterHook, TOwner>,
                      "the hooks are not members of the owner's class");
        SetHooks(static_cast<IPropertyEventHandler*>(iOwner), PropertyHook<tChangedHook>,
                 PropertyHook<tReplacedHook>, PropertyHook<tSetterHook>);
    }

    CMaterial* GetMaterial() const { return mMaterial; }
    // Asks the processor to fetch the line GetMaterial reads; a hint.
    void PrefetchMaterialSlot() const { __builtin_prefetch(&mMaterial); }
    // Replaces the held material (owned from now on): with iNotify and a setter hook the hook decides what is
    // stored; otherwise iMaterial is held. The held material's properties become the sub-properties, the
    // replaced hook hears (old, held), and the old material is deleted unless it is still held.
    void SetMaterial(CMaterial* iMaterial, bool iNotify);
    // SetMaterial with notification, then the on-changed hook.
    void Set(CMaterial* iMaterial);

    // The material of the type named by "<full name>_type" (a plain one for a missing or unknown key) reads
    // its properties from the element.
    void LoadFromXml(const TiXmlElement* iElement) override;
    // Writes "<full name>_type" with the held material's type key; the material's properties are not
    // written here.
    void SaveToXml(TiXmlElement* iElement) override;
    // Holds a clone of the other's material; a plain material when the other holds none.
    void CopyFrom(const CProperty& iOther) override;
    bool Save(CStream& iStream) override;
    // Drops the held material, then reads the form. A missing material (flag 0) gives a plain default one;
    // on a failed read the property holds a plain default material and the answer is false.
    bool Load(CStream& iStream) override;

    TMaterialReplacedHook GetReplacedHook() const { return mReplacedHook; }
    TMaterialSetterHook GetSetterHook() const { return mSetterHook; }

private:
    CMaterial* mMaterial = nullptr;
    TMaterialReplacedHook mReplacedHook = nullptr;
    TMaterialSetterHook mSetterHook = nullptr;
};
