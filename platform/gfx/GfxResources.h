#pragma once

// The backend-neutral halves of the device's resources: descriptions, lock rules and the link to the
// owning device. Backends derive from these and add their storage. Internal to platform/gfx.

#include "platform/gfx/GfxCall.h"
#include "platform/gfx/GfxDevice.h"

#include <memory>
#include <string>

class CGfxDeviceBase;
class CGfxTexture;

// What every resource shares: its device (null once the device is gone), pool and log label.
class CGfxResource
{
public:
    CGfxResource(CGfxDeviceBase* iDevice, uint32_t iPool, const std::string& iLabel);
    virtual ~CGfxResource();
    CGfxResource(const CGfxResource&) = delete;
    CGfxResource& operator=(const CGfxResource&) = delete;

    CGfxDeviceBase* GetDevice() const { return mDevice; }
    uint32_t GetPool() const { return mPool; }
    const std::string& GetLabel() const { return mLabel; }

    // Called by a device that goes away first: frees the backend objects and forgets the device.
    void Detach();

protected:
    // Frees backend objects (GL names); called at most once, with the device still set.
    virtual void ReleaseBackend() {}
    // Derived destructors call this so that backend objects go while the device can still free them.
    void ReleaseBackendOnce();

private:
    CGfxDeviceBase* mDevice;
    uint32_t mPool;
    std::string mLabel;
    bool mReleased = false;
};

// A surface: a texture's level, the back buffer or a depth-stencil surface.
class CGfxSurface : public IGfxSurface, public CGfxResource, public std::enable_shared_from_this<CGfxSurface>
{
public:
    enum class EKind
    {
        TextureLevel,
        BackBuffer,
        DepthStencil,
    };

    CGfxSurface(CGfxDeviceBase* iDevice, EKind iKind, const TGfxSurfaceDesc& iDesc,
                std::shared_ptr<CGfxTexture> iTexture, const std::string& iLabel);
    ~CGfxSurface() override;

    GfxResult GetDesc(TGfxSurfaceDesc* oDesc) override;
    GfxResult ReadPixels(std::vector<uint32_t>& oArgb) override;
    GfxResult WritePixels(const TGfxRect& iRect, const uint32_t* iArgb) override;

    EKind GetKind() const { return mKind; }
    const TGfxSurfaceDesc& Desc() const { return mDesc; }
    // The owning texture of a TextureLevel surface, else null.
    CGfxTexture* GetTexture() const { return mTexture.get(); }
    bool IsRenderTarget() const { return (mDesc.Usage & GFXUSAGE_RENDERTARGET) != 0; }

protected:
    // Storage of back-buffer surfaces (texture levels go through their texture).
    virtual GfxResult ReadOwnPixels(uint32_t* oArgb) { return GFXERR_INVALIDCALL; }
    virtual GfxResult WriteOwnPixels(const TGfxRect& iRect, const uint32_t* iArgb, uint32_t iPitchWords)
    {
        return GFXERR_INVALIDCALL;
    }

private:
    EKind mKind;
    TGfxSurfaceDesc mDesc;
    std::shared_ptr<CGfxTexture> mTexture;
};

// A one-level texture. Locks go through a staging copy that UnlockRect hands to WriteTexels.
class CGfxTexture : public IGfxTexture, public CGfxResource, public std::enable_shared_from_this<CGfxTexture>
{
public:
    CGfxTexture(CGfxDeviceBase* iDevice, const TGfxSurfaceDesc& iDesc, const std::string& iLabel);
    ~CGfxTexture() override;

    uint32_t GetLevelCount() override { return 1; }
    GfxResult GetLevelDesc(uint32_t iLevel, TGfxSurfaceDesc* oDesc) override;
    GfxResult GetSurfaceLevel(uint32_t iLevel, GfxSurfacePtr& oSurface) override;
    GfxResult LockRect(uint32_t iLevel, TGfxLockedRect* oLocked, const TGfxRect* iRect,
                       uint32_t iFlags) override;
    GfxResult UnlockRect(uint32_t iLevel) override;

    const TGfxSurfaceDesc& Desc() const { return mDesc; }
    bool IsLocked() const { return mStaging != nullptr; }

    // Backend storage of the level, rows top first. ReadTexels fills Width × Height words.
    virtual GfxResult ReadTexels(uint32_t* oArgb) = 0;
    virtual GfxResult WriteTexels(const TGfxRect& iRect, const uint32_t* iArgb, uint32_t iPitchWords) = 0;

private:
    TGfxSurfaceDesc mDesc;
    std::weak_ptr<CGfxSurface> mSurface;
    std::unique_ptr<uint32_t[]> mStaging; // the whole level while locked
    TGfxRect mLockedRect;
    bool mLockReadOnly = false;
};

// CPU copy and lock rules shared by vertex and index buffers. Unlock hands the written range to Upload.
class CGfxBuffer : public CGfxResource
{
public:
    CGfxBuffer(CGfxDeviceBase* iDevice, const TGfxBufferDesc& iDesc, const std::string& iLabel);

    // Allocates the CPU copy; false when memory is short.
    bool Allocate();
    const TGfxBufferDesc& Desc() const { return mDesc; }
    const uint8_t* Data() const { return mData.get(); }
    bool IsLocked() const { return mLocked; }

protected:
    GfxResult LockImpl(EGfxCall iCall, uint32_t iOffset, uint32_t iSize, void** oData, uint32_t iFlags);
    GfxResult UnlockImpl(EGfxCall iCall);
    // Copies [iOffset, iOffset + iSize) of the CPU copy to the backend.
    virtual void Upload(uint32_t iOffset, uint32_t iSize) {}

private:
    TGfxBufferDesc mDesc;
    std::unique_ptr<uint8_t[]> mData;
    bool mLocked = false;
    uint32_t mLockOffset = 0;
    uint32_t mLockSize = 0;
};

class CGfxVertexBuffer : public IGfxVertexBuffer,
                         public CGfxBuffer,
                         public std::enable_shared_from_this<CGfxVertexBuffer>
{
public:
    CGfxVertexBuffer(CGfxDeviceBase* iDevice, const TGfxBufferDesc& iDesc, const std::string& iLabel);

    GfxResult Lock(uint32_t iOffset, uint32_t iSize, void** oData, uint32_t iFlags) override;
    GfxResult Unlock() override;
    GfxResult GetDesc(TGfxBufferDesc* oDesc) override;
};

class CGfxIndexBuffer : public IGfxIndexBuffer,
                        public CGfxBuffer,
                        public std::enable_shared_from_this<CGfxIndexBuffer>
{
public:
    CGfxIndexBuffer(CGfxDeviceBase* iDevice, const TGfxBufferDesc& iDesc, const std::string& iLabel);

    GfxResult Lock(uint32_t iOffset, uint32_t iSize, void** oData, uint32_t iFlags) override;
    GfxResult Unlock() override;
    GfxResult GetDesc(TGfxBufferDesc* oDesc) override;
};
