#include "render/TextureLoader.h"

bool CTextureLoaderImpWin::Load(CMemoryStream* iStream, int32_t& oWidth, int32_t& oHeight,
                                std::unique_ptr<uint8_t[]>& oPixels)
{
    oWidth = 0;
    oHeight = 0;
    oPixels.reset();
    return false;
}
