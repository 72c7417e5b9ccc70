#pragma once

#include "platform/gfx/GfxDevice.h"
#include "render/Renderer.h"

#include <cstdint>

// A texture that can be drawn into: a default-pool A8R8G8B8 render-target texture with its level-0 surface
// and, when asked for, a D24S8 depth-stencil surface of the same size. The device objects exist exactly while
// the device is available and the target has been activated; they go on device loss and come back on reset,
// without their contents (users redraw). Main thread only.
class CRenderTarget : public IRendererListener
{
public:
    // Stores the size (each side raised to a power of two with iPowerOfTwo; a side of 0 or less gives
    // 256 x 256) and registers with the renderer. Nothing is created before Activate.
    CRenderTarget(int32_t iWidth, int32_t iHeight, bool iPowerOfTwo, bool iDepthStencil);
    // Leaves the renderer (which stops using it when it is current or stacked) and releases the objects.
    ~CRenderTarget() override;
    CRenderTarget(const CRenderTarget&) = delete;
    CRenderTarget& operator=(const CRenderTarget&) = delete;

    // Marks the target in use and creates its objects when the device is available. Call before every
    // drawing into it, then test IsCreated.
    void Activate();
    void OnDeviceLost() override;
    void OnDeviceReset() override;

    // The new size (powers of two with the flag; a side of 0 gives 256 x 256). Objects that exist are made
    // again at once at the new size; otherwise only the next creation uses it.
    void SetSize(int32_t iWidth, int32_t iHeight);

    IGfxTexture* GetTexture() const { return mTexture.get(); }
    IGfxSurface* GetSurface() const { return mSurface.get(); }
    IGfxSurface* GetDepthStencilSurface() const { return mDepthStencilSurface.get(); }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    bool IsPowerOfTwo() const { return mPowerOfTwo; }
    bool HasDepthStencil() const { return mDepthStencil; }
    bool IsDeviceAvailable() const { return mDeviceAvailable; }
    bool IsActive() const { return mActive; }
    // Whether the device objects exist.
    bool IsCreated() const { return mCreated; }

private:
    // Creates or releases the objects after a change of the device-available or the active flag.
    void Update();
    void CreateResources();
    void ReleaseResources();

    GfxTexturePtr mTexture;
    GfxSurfacePtr mSurface;
    GfxSurfacePtr mDepthStencilSurface;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    bool mPowerOfTwo = false;
    bool mDepthStencil = false;
    bool mDeviceAvailable = false;
    bool mActive = false;
    bool mCreated = false;
};
