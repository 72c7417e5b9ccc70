/*
 * Holds decoded pixels and derives from them an alpha mask that outlives them. Load empties the
 * texture, decodes through the shared loader or a local one, builds the mask and then sets the
 * valid flag. ReleaseData drops only the pixels, so hit tests keep working from the mask while
 * IsValid turns false and mValid keeps its last value.
 */
#include "render/Texture.h"

#include "render/TextureLoader.h"

#include <new>
#include <utility>

CTexture::CTexture(const std::string& iName) : CResource(iName)
{
    mType = RESOURCE_TYPE_TEXTURE;
    mKindFlags |= RESOURCE_KIND_TEXTURE;
}

CTexture::CTexture(const std::string& iName, int32_t iWidth, int32_t iHeight,
                   std::unique_ptr<uint8_t[]> iPixels, bool iKeepAlphaMask)
    : CTexture(iName)
{
    if (iWidth >= 0 && iHeight >= 0 && iPixels)
    {
        mWidth = iWidth;
        mHeight = iHeight;
        mPixels = std::move(iPixels);
    }
    mKeepAlphaMask = iKeepAlphaMask;
    BuildAlphaMask();
}

CTexture::~CTexture()
{
    // Listeners (the renderer) are told while the object is still a texture.
    UnloadOnce();
}

bool CTexture::Load(CMemoryStream* iStream)
{
    FreeData();
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint8_t[]> pixels;
    CTextureLoader* loader = STextureLoader();
    // The decoder keeps no state: without the engine's loader (tools, tests) a local one serves.
    CTextureLoaderImpWin local;
    CTextureLoaderImpWin& decoder = loader ? loader->GetImp() : local;
    if (!decoder.Load(iStream, width, height, pixels))
        return false;
    // An unreadable image arrives here with no pixels; the texture stays 0 x 0, yet the load still
    // counts as done.
    if (pixels && width > 0 && height > 0)
    {
        mWidth = width;
        mHeight = height;
        mPixels = std::move(pixels);
    }
    // Must run while the pixels are held: without them IsValid fails and the old mask is dropped
    // with no new one built.
    BuildAlphaMask();
    mValid = IsValid();
    return true;
}

void CTexture::ReleaseData()
{
    mPixels.reset();
}

void CTexture::Swap(CResource* iOther)
{
    CTexture* other = (iOther && iOther->GetType() == GetType()) ? static_cast<CTexture*>(iOther) : nullptr;
    if (!other)
        return;
    if (other != this)
    {
        std::swap(mWidth, other->mWidth);
        std::swap(mHeight, other->mHeight);
        std::swap(mPixels, other->mPixels);
        std::swap(mAlphaMask, other->mAlphaMask);
    }
    mValid = IsValid();
    other->mValid = other->IsValid();
}

bool CTexture::IsValid() const
{
    return mWidth != 0 && mHeight != 0 && mPixels != nullptr;
}

void CTexture::BuildAlphaMask()
{
    mAlphaMask.reset();
    if (!mKeepAlphaMask || !IsValid())
        return;
    // Widened before multiplying, so that a large image does not overflow 32 bits.
    const size_t count = size_t(mWidth) * size_t(mHeight);
    size_t first = 0;
    // Byte 3 of each pixel is its alpha. Alphas 255, 255, 0, 128 stop the scan at first = 2.
    while (first < count && mPixels[first * 4 + 3] == 255)
        ++first;
    if (first == count)
        return;
    mAlphaMask.reset(new (std::nothrow) uint8_t[count]);
    if (!mAlphaMask)
        return;
    for (size_t i = 0; i < first; ++i)
        mAlphaMask[i] = 255;
    for (size_t i = first; i < count; ++i)
        mAlphaMask[i] = mPixels[i * 4 + 3];
}

void CTexture::FreeData()
{
    mPixels.reset();
    mAlphaMask.reset();
    mWidth = 0;
    mHeight = 0;
    mValid = false;
}
