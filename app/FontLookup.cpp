/*
 * Serves the scene's font requests through one stateless lookup object, which is installed after
 * the font manager and withdrawn before it.
 */
#include "app/FontLookup.h"

#include "render/FontMan.h"

namespace
{
CFontLookup sFontLookup;
} // namespace

CResourceHandle CFontLookup::GetFont(const std::string& iFontId)
{
    CFontMan* fonts = SFontMan();
    return fonts ? fonts->GetDeviceResource(iFontId) : CResourceHandle();
}

void InstallFontMan(CFontMan* iFontMan)
{
    if (iFontMan)
    {
        SetFontMan(iFontMan);
        SetFontLookup(&sFontLookup);
        return;
    }
    SetFontLookup(nullptr);
    SetFontMan(nullptr);
}
