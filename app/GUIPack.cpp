/*
 * Specialises the scripted pack for GUI screens: it accepts only a tree that opens with a desktop
 * element and reports its own destruction.
 */
#include "app/GUIPack.h"

#include "scene/GameObjectTypes.h"

#include <tinyxml.h>

CGUIPack::CGUIPack() : CScriptedPack(L"/gui.xml", "GUI")
{
}

CGUIPack::~CGUIPack()
{
    // Called before the base parts are destroyed, so that a listener can drop its pointer in time.
    NotifyDeleted();
}

const TiXmlElement* CGUIPack::SelectRootElement(const TiXmlElement* iTreeElement) const
{
    const TiXmlElement* first = iTreeElement->FirstChildElement();
    if (!first || first->ValueStr() != GetGameObjectTypeName(GameObjectTypeDesktop))
        return nullptr;
    return first;
}

int32_t CGUIPack::GetRootTypeCode() const
{
    return GameObjectTypeDesktop;
}
