/*
 * Adds a `checked` property to the button and keeps the pressed look while it is set. Setting it
 * also copies the value into the pressed flag, but later mouse events change that flag alone, so
 * `checked` remains the lasting state.
 */
#include "ui/GUICheckBox.h"

#include "scene/GameObjectTypes.h"

CGUICheckBox::CGUICheckBox(const std::string& iName) : CGUIButton(iName), mChecked("checked", false, false)
{
    mOwnProperties = {&mChecked};
    GetProperties().AddProperties(mOwnProperties);
    mChecked.SetHooks<nullptr, &CGUICheckBox::OnCheckedSet>(this);
    SetTypeCode(GameObjectTypeCheckBox);
}

CGUICheckBox::~CGUICheckBox()
{
    NotifyDestroyOnce();
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CGUICheckBox::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeCheckBox);
}

void CGUICheckBox::Init()
{
    CGUIButton::Init();
    if (mChecked.GetValue())
        UpdateCurrentMaterial();
}

void CGUICheckBox::OnCheckedSet(CSimpleProperty<bool>* iProperty, const bool& iValue)
{
    iProperty->Store(iValue);
    SetPressed(iValue);
}
