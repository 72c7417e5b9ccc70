/*
 * Supplies the resource manager with fonts: a failed allocation comes back as null, and without a
 * renderer the font gets no listener here.
 */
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
