/*
 * Creates empty textures for the resource manager, attaching the renderer before handing them out,
 * so it hears of the first load.
 */
#include "render/TextureMan.h"

#include "render/Renderer.h"
#include "render/Texture.h"

#include <new>

CTextureMan::CTextureMan() : CResourceMan(RESOURCE_TYPE_TEXTURE, L"textures.xml")
{
}

CResource* CTextureMan::CreateResource(const std::string& iName, const std::wstring& iPath)
{
    CTexture* texture = new (std::nothrow) CTexture(iName);
    if (texture && SRenderer())
        texture->AddListener(SRenderer());
    return texture;
}
