#include "render/FontMan.h"

#include "core/Log.h"
#include "core/StringUtils.h"
#include "render/Font.h"
#include "render/Renderer.h"

#include <new>

CFontMan::CFontMan() : CResourceMan(RESOURCE_TYPE_FONT, L"fonts.xml")
{
}

CResource* CFontMan::CreateResource(const std::string& iName, const std::wstring& iPath)
{
    CFont* font = new (std::nothrow) CFont(iName);
    if (font && SRenderer())
        font->AddListener(SRenderer());
    return font;
}

void CFontMan::OnLoadFailed(const std::string& iName, const std::wstring& iPath)
{
    // The font shows nothing; this line tells the game's author which file to look at.
    Log(FormatString("Font \"%s\" could not be loaded from \"%s\"", iName.c_str(),
                     WideToUtf8(iPath).c_str()));
}
