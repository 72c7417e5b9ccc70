#include "app/LocationPack.h"

#include "scene/GameObjectTypes.h"
#include "scene/Location.h"

CLocationPack::CLocationPack() : CScriptedPack(L"/location.xml", "LOCATION")
{
}

CLocationPack::~CLocationPack()
{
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
