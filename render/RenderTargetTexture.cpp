#include "render/RenderTargetTexture.h"

#include "render/RenderTarget.h"

CRenderTargetTexture::CRenderTargetTexture(const std::string& iName, int32_t iWidth, int32_t iHeight)
    : CTexture(iName)
{
}

CRenderTargetTexture::~CRenderTargetTexture() = default;

bool CRenderTargetTexture::Load(CMemoryStream* iStream)
{
    return false;
}
