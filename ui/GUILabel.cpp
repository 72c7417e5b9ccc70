/*
 * Gives the text control its label identity: the type code and the type name matching it.
 */
#include "ui/GUILabel.h"

#include "scene/GameObjectTypes.h"

CGUILabel::CGUILabel(const std::string& iName) : CGUITextControl(iName)
{
    SetTypeCode(GameObjectTypeLabel);
}

CGUILabel::~CGUILabel()
{
    NotifyDestroyOnce();
}

const std::string& CGUILabel::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeLabel);
}
