#include "render/TextureMan.h"

#include "render/Texture.h"

#include <new>

CTextureMan::CTextureMan() : CResourceMan(RESOURCE_TYPE_TEXTURE, L"textures.xml") {}

CResource* CTextureMan::CreateResource(const std::string& iName, const std::wstring& iPath)
{
    return new (std::nothrow) CTexture(iName);
}
