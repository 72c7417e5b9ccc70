#pragma once

#include "core/Singleton.h"

// The texture manager: textures by ID from the index "textures.xml". For now the index is empty.
class CTextureMan : public CSingleton
{
public:
    CTextureMan() = default;
    CTextureMan(const CTextureMan&) = delete;
    CTextureMan& operator=(const CTextureMan&) = delete;

    // Drops the cached resources that nothing else holds.
    void CollectGarbage();
};

// The shared instance, or null before the holder sets it.
inline CTextureMan* STextureMan()
{
    return CSingletonSlot<CTextureMan>::Get();
}
inline void SetTextureMan(CTextureMan* iTextureMan)
{
    CSingletonSlot<CTextureMan>::Set(iTextureMan);
}
