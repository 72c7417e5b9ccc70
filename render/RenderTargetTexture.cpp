/*
 * Lets a render target be handled as a texture, created and released together with it.
 */
#include "render/RenderTargetTexture.h"

#include "render/RenderTarget.h"

CRenderTargetTexture::CRenderTargetTexture(const std::string& iName, int32_t iWidth, int32_t iHeight)
    : CTexture(iName), mRenderTarget(new CRenderTarget(iWidth, iHeight, true, false))
{
    mType = RESOURCE_TYPE_RENDER_TARGET_TEXTURE;
    mKindFlags |= RESOURCE_KIND_RENDER_TARGET_TEXTURE;
    // Read back from the target, whose sides may have been rounded up or replaced by 256.
    mWidth = mRenderTarget->GetWidth();
    mHeight = mRenderTarget->GetHeight();
}

CRenderTargetTexture::~CRenderTargetTexture()
{
    UnloadOnce();
    mRenderTarget.reset();
}

bool CRenderTargetTexture::Load(CMemoryStream* iStream)
{
    return false;
}
