#pragma once

#include "render/ResourceMan.h"

// The texture manager: textures by ID from the index "textures.xml"; each new texture has the renderer (when
// there is one) as its first listener, so it is uploaded when it loads.
class CTextureMan : public CResourceMan
{
public:
    CTextureMan();

    // A new empty CTexture with the renderer as listener.
    CResource* CreateResource(const std::string& iName, const std::wstring& iPath) override;
};

// The texture manager, or null before the holder sets it.
inline CTextureMan* STextureMan()
{
    return CSingletonSlot<CTextureMan>::Get();
}
inline void SetTextureMan(CTextureMan* iManager)
{
    CSingletonSlot<CTextureMan>::Set(iManager);
}
