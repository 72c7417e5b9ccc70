/*
 * Fits the scripted pack to a location: the tree element itself is the root object, and a refusal
 * text built here makes the base's ParseRoot stop before the root is created.
 */
#include "app/LocationPack.h"

#include "scene/GameObjectTypes.h"
#include "scene/Location.h"

#include <tinyxml.h>

CLocationPack::CLocationPack() : CScriptedPack(L"/location.xml", "LOCATION")
{
}

CLocationPack::~CLocationPack()
{
    // Told while the object is still a location pack; the flag set by this call keeps the base
    // destructors from telling the listener again.
    NotifyDeleted();
}

void CLocationPack::OnSetCurrent()
{
    RunRootText("on_setcurrent");
}

CLocation* CLocationPack::GetLocation() const
{
    return dynamic_cast<CLocation*>(GetRoot());
}

const TiXmlElement* CLocationPack::SelectRootElement(const TiXmlElement* iTreeElement) const
{
    return iTreeElement;
}

int32_t CLocationPack::GetRootTypeCode() const
{
    return GameObjectTypeLocation;
}

std::string CLocationPack::RefuseRootElement(const TiXmlElement& iElement) const
{
    const TiXmlElement* refused = CLocation::FindRefusedChild(iElement);
    if (!refused)
        return std::string();
    // Counted, not by line: plain documents are read without line numbers.
    int index = 1;
    // Places count from 1: with two LAYERs before the refused element the text says "element 3".
    for (const TiXmlElement* child = iElement.FirstChildElement(); child != refused;
         child = child->NextSiblingElement())
        ++index;
    std::string element = refused->ValueStr();
    if (const char* name = refused->Attribute("name"))
        element += " \"" + std::string(name) + "\"";
    return "LOCATION's element " + std::to_string(index) + " is " + element +
           ", not a LAYER: every element directly inside LOCATION must be a LAYER";
}
