#pragma once

#include "core/Singleton.h"

#include <cstdint>
#include <memory>

class CMemoryStream;

// The image decoder behind textures: PNG and JPEG from a whole-file stream to 32-bit pixels (blue, green,
// red, alpha in memory, straight alpha, rows from the top). Stateless; any thread.
class CTextureLoaderImpWin
{
public:
    // Outputs 0 x 0 and no pixels first. False for no stream or an empty one, and (with the panic
    // "Insufficient available memory") when the pixels cannot be allocated; every other image that cannot be
    // decoded gives true with 0 x 0 and no pixels, which the texture then takes as not valid.
    bool Load(CMemoryStream* iStream, int32_t& oWidth, int32_t& oHeight, std::unique_ptr<uint8_t[]>& oPixels);
};

// The engine's texture loader: holds the decoder that every texture load goes through.
class CTextureLoader : public CSingleton
{
public:
    CTextureLoader() = default;

    CTextureLoaderImpWin& GetImp() { return mImp; }

private:
    CTextureLoaderImpWin mImp;
};

// The texture loader, or null before the holder sets it.
inline CTextureLoader* STextureLoader()
{
    return CSingletonSlot<CTextureLoader>::Get();
}
inline void SetTextureLoader(CTextureLoader* iLoader)
{
    CSingletonSlot<CTextureLoader>::Set(iLoader);
}
