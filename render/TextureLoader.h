#pragma once

#include "core/Singleton.h"

// The image loader of textures. For now it holds nothing.
class CTextureLoader : public CSingleton
{
public:
    CTextureLoader() = default;
    CTextureLoader(const CTextureLoader&) = delete;
    CTextureLoader& operator=(const CTextureLoader&) = delete;
};

// The shared instance, or null before the holder sets it.
inline CTextureLoader* STextureLoader()
{
    return CSingletonSlot<CTextureLoader>::Get();
}
inline void SetTextureLoader(CTextureLoader* iTextureLoader)
{
    CSingletonSlot<CTextureLoader>::Set(iTextureLoader);
}
