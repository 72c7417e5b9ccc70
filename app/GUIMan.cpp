#include "app/GUIMan.h"

void SetGUIMan(CGUIMan* iGUIMan)
{
    CSingletonSlot<CGUIMan>::Set(iGUIMan);
    SetPrimaryCursorSlot(iGUIMan ? &iGUIMan->GetCursorMan().GetPrimarySlot() : nullptr);
}

bool CGUIMan::Init()
{
    if (!mCursorMan.Init())
        return false;
    return CSingleton::Init();
}

bool CGUIMan::OpenGUI(const std::string& iName)
{
    return false;
}

void CGUIMan::CloseAll()
{
}

bool CGUIMan::UpdateHover(bool iHitTest)
{
    return false;
}

void CGUIMan::Update()
{
}

void CGUIMan::PostUpdate()
{
}

void CGUIMan::Render()
{
}

bool CGUIMan::RenderHint()
{
    return false;
}
