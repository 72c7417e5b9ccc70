/*
 * Holds a font ID and a colour as loadable properties, with the resolved font beside them. Load,
 * the font hook and direct callers all go through SetFont, which writes back the ID of the font it
 * received, so ID and handle agree.
 */
#include "ui/TextStyle.h"

#include "core/Panic.h"
#include "render/FontMan.h"

CTextStyle::CTextStyle()
    : mName("name", std::string(), std::string()), mFont("font", std::string(), std::string()),
      mColor("color", CRGBA(0, 0, 0, 255), CRGBA(0, 0, 0, 255))
{
    mOwnProperties = {&mName, &mFont, &mColor};
    mProperties.AddProperties(mOwnProperties);
    mName.SetHooks<nullptr, &CTextStyle::SetNameHook>(this);
    mFont.SetHooks<nullptr, &CTextStyle::SetFontHook>(this);
}

CTextStyle::~CTextStyle()
{
    mFontHandle.Release();
    mProperties.RemoveProperties(mOwnProperties);
}

bool CTextStyle::Load(const TiXmlElement* iElement)
{
    mProperties.LoadFromXml(iElement);
    // Loading runs no hooks, so the font has to be resolved here.
    SetFont(FindFont(mFont.GetValue()));
    return true;
}

void CTextStyle::SetFont(const CResourceHandle& iFont)
{
    mFontHandle = iFont;
    // Store, not Set: Set would run SetFontHook, which calls this method again without end.
    mFont.Store(iFont ? iFont->GetName() : std::string());
}

void CTextStyle::SetNameHook(CSimpleProperty<std::string>* iProperty, const std::string& iValue)
{
    Panic("TextStyle", 48, "Name is read-only");
}

void CTextStyle::SetFontHook(CSimpleProperty<std::string>* iProperty, const std::string& iValue)
{
    SetFont(FindFont(iValue));
}

CResourceHandle CTextStyle::FindFont(const std::string& iFontId)
{
    CFontMan* fonts = SFontMan();
    return fonts ? fonts->GetDeviceResource(iFontId) : CResourceHandle();
}
