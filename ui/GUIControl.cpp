/*
 * Adds the `enabled` property to a sprite; the object's property set points at the member from the
 * constructor until the destructor removes it.
 */
#include "ui/GUIControl.h"

#include "scene/GameObjectTypes.h"

CGUIControl::CGUIControl(const std::string& iName) : CSprite(iName), mEnabled("enabled", true, true)
{
    SetTypeCode(GameObjectTypeControl);
    mOwnProperties = {&mEnabled};
    GetProperties().AddProperties(mOwnProperties);
}

CGUIControl::~CGUIControl()
{
    NotifyDestroyOnce();
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CGUIControl::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeControl);
}
