#include "app/LevelMan.h"

void CLevelMan::Unload()
{
}

bool CLevelMan::LoadLevel(const std::wstring& iPath, const std::string& iStartLocation)
{
    return false;
}

bool CLevelMan::LoadLocationPack(const std::string& iName)
{
    return false;
}

CLocationPack* CLevelMan::FindLocationPack(const std::string& iName) const
{
    return nullptr;
}

void CLevelMan::SetCurrentLocation(CLocationPack* iPack)
{
}

bool CLevelMan::UpdateHover(bool iHitTest)
{
    return false;
}

void CLevelMan::Update()
{
}

void CLevelMan::PostUpdate()
{
}

void CLevelMan::Render()
{
}

bool CLevelMan::RenderHint()
{
    return false;
}
