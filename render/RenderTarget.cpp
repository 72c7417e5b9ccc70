#include "render/RenderTarget.h"

CRenderTarget::CRenderTarget(int32_t iWidth, int32_t iHeight, bool iPowerOfTwo, bool iDepthStencil)
    : mWidth(iWidth), mHeight(iHeight), mPowerOfTwo(iPowerOfTwo), mDepthStencil(iDepthStencil)
{
}

CRenderTarget::~CRenderTarget() = default;

void CRenderTarget::Activate()
{
    mActive = true;
}

void CRenderTarget::OnDeviceLost()
{
    mDeviceAvailable = false;
}

void CRenderTarget::OnDeviceReset()
{
    mDeviceAvailable = true;
}

void CRenderTarget::SetSize(int32_t iWidth, int32_t iHeight)
{
    mWidth = iWidth;
    mHeight = iHeight;
}

void CRenderTarget::Update() {}
void CRenderTarget::CreateResources() {}
void CRenderTarget::ReleaseResources() {}
