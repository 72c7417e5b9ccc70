/*
 * Keeps a texture to draw into, and its optional depth-stencil surface, in step with two flags:
 * device available and active. Activate sets one, the device callbacks switch the other, and each
 * then calls Update, which creates the objects when both hold and releases them otherwise. Create
 * and release can be called repeatedly, because mCreated tells whether there is work to do.
 * SetSize swaps existing objects for new ones and otherwise just records the size.
 */
#include "render/RenderTarget.h"

#include "core/MathUtils.h"
#include "render/DXError.h"

// Needs a local kFunction in the calling method, which names that method in the report.
#define DX_CHECK(call, text) CheckDXResult((call), (text), kFunction, "RenderTarget", __LINE__)

namespace
{
// A side as stored: raised to a power of two with the flag; 0 when it cannot be used.
int32_t StoredSide(int32_t iSide, bool iPowerOfTwo)
{
    if (iSide <= 0)
        return 0;
    if (!iPowerOfTwo)
        return iSide;
    const uint32_t side = NextPowerOfTwo(uint32_t(iSide));
    // A side above 2^30 rounds up to 2^31, which an int32_t cannot hold, so it counts as unusable
    // instead of turning negative.
    return side > uint32_t(INT32_MAX) ? 0 : int32_t(side);
}
} // namespace

CRenderTarget::CRenderTarget(int32_t iWidth, int32_t iHeight, bool iPowerOfTwo, bool iDepthStencil)
    : mPowerOfTwo(iPowerOfTwo), mDepthStencil(iDepthStencil)
{
    mWidth = StoredSide(iWidth, iPowerOfTwo);
    mHeight = StoredSide(iHeight, iPowerOfTwo);
    // A target of no area could never be created: it takes the size SetSize gives such a request.
    if (mWidth == 0 || mHeight == 0)
    {
        mWidth = 256;
        mHeight = 256;
    }
    CRenderer* renderer = SRenderer();
    if (renderer)
        renderer->AddRendererListener(this);
    // Made during a device loss, the target waits for the reset instead of creating on a lost device.
    mDeviceAvailable = renderer && renderer->HasDeviceObjects();
}

CRenderTarget::~CRenderTarget()
{
    // A renderer destroyed earlier has already cleared the registration; then there is nobody to
    // leave and just the objects are released.
    if (CRenderer* renderer = GetRegisteredRenderer())
    {
        renderer->ForgetRenderTarget(this);
        renderer->RemoveRendererListener(this);
    }
    ReleaseResources();
}

void CRenderTarget::Activate()
{
    // Stays set for the rest of the target's life, so an activation during a device loss takes
    // effect at the next reset.
    mActive = true;
    Update();
}

void CRenderTarget::OnDeviceLost()
{
    mDeviceAvailable = false;
    Update();
}

void CRenderTarget::OnDeviceReset()
{
    mDeviceAvailable = true;
    Update();
}

void CRenderTarget::SetSize(int32_t iWidth, int32_t iHeight)
{
    int32_t width = StoredSide(iWidth, mPowerOfTwo);
    int32_t height = StoredSide(iHeight, mPowerOfTwo);
    if (width == mWidth && height == mHeight)
        return;
    if (width == 0 || height == 0)
    {
        width = 256;
        height = 256;
    }
    mWidth = width;
    mHeight = height;
    if (mCreated)
    {
        // CreateResources returns at once while mCreated is set, so the old objects have to go
        // first.
        ReleaseResources();
        CreateResources();
    }
}

void CRenderTarget::Update()
{
    if (mDeviceAvailable && mActive)
        CreateResources();
    else
        ReleaseResources();
}

void CRenderTarget::CreateResources()
{
    constexpr const char* kFunction = "CRenderTarget::CreateResources";
    if (mCreated)
        return;
    CRenderer* renderer = GetRegisteredRenderer();
    IGfxDevice* device = renderer ? renderer->GetDevice() : nullptr;
    if (!device)
        return;
    DX_CHECK(device->CreateTexture(uint32_t(mWidth), uint32_t(mHeight), 1, GFXUSAGE_RENDERTARGET,
                                   GFXFMT_A8R8G8B8, GFXPOOL_DEFAULT, mTexture),
             "device->CreateTexture(mSize.x, mSize.y, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, "
             "D3DPOOL_DEFAULT, &mTexture, 0)");
    if (mTexture)
        DX_CHECK(mTexture->GetSurfaceLevel(0, mSurface), "mTexture->GetSurfaceLevel(0, &mSurface)");
    if (mDepthStencil)
        DX_CHECK(
            device->CreateDepthStencilSurface(uint32_t(mWidth), uint32_t(mHeight), GFXFMT_D24S8, true,
                                              mDepthStencilSurface),
            "device->CreateDepthStencilSurface(mSize.x, mSize.y, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 1, "
            "&mDepthStencilSurface, 0)");
    mCreated = true;
}

void CRenderTarget::ReleaseResources()
{
    // The surface is level 0 of the texture, so it is let go before its owner.
    mSurface.reset();
    mTexture.reset();
    mDepthStencilSurface.reset();
    mCreated = false;
}
