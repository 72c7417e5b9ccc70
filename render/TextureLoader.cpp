#include "render/TextureLoader.h"

#include "core/MemoryStream.h"
#include "core/Panic.h"
#include "platform/image/ImageDecoder.h"

bool CTextureLoaderImpWin::Load(CMemoryStream* iStream, int32_t& oWidth, int32_t& oHeight,
                                std::unique_ptr<uint8_t[]>& oPixels)
{
    oWidth = 0;
    oHeight = 0;
    oPixels.reset();
    if (!iStream || iStream->GetSize() == 0 || !iStream->GetData())
        return false;
    // The whole content, whatever the stream's position.
    TDecodedImage image;
    switch (DecodeImage(iStream->GetData(), iStream->GetSize(), image))
    {
    case ImageStatusOk:
        oWidth = image.mWidth;
        oHeight = image.mHeight;
        oPixels = std::move(image.mPixels);
        return true;
    case ImageStatusEmpty:
        return false;
    case ImageStatusOutOfMemory:
        Panic("TextureLoaderImpWin", 33, "Insufficient available memory");
        return false;
    default:
        // Not an image the decoders read: loaded, but with nothing in it.
        return true;
    }
}
