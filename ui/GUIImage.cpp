/*
 * Gives the control a type code and type name of its own and inherits the rest.
 */
#include "ui/GUIImage.h"

#include "scene/GameObjectTypes.h"

CGUIImage::CGUIImage(const std::string& iName) : CGUIControl(iName)
{
    SetTypeCode(GameObjectTypeImage);
}

CGUIImage::~CGUIImage()
{
    NotifyDestroyOnce();
}

const std::string& CGUIImage::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeImage);
}
