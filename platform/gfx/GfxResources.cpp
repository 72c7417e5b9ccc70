/*
 * Implements the backend-independent half of textures, surfaces and buffers: locking, pixel access
 * and the tie to the device. Calls that reach the contents share one path: refuse when detached,
 * let the device's Intercept replace the work with a scripted failure, otherwise check the
 * arguments and do the work, then report through Finish. Locks hand out client memory, a temporary
 * full-size copy for textures and the buffer's own copy for buffers, and unlocking passes the
 * locked range on to the backend. Descriptor queries bypass this path, so they still answer after
 * the device is gone.
 */
#include "platform/gfx/GfxResources.h"

#include "platform/gfx/GfxDeviceBase.h"

#include <cstring>
#include <new>

namespace
{
// Right and bottom are exclusive and may equal the size; empty or inverted rectangles fail. In a 4
// x 4 surface 0, 0, 4, 4 passes and 4, 0, 4, 4 does not. The casts cannot turn a negative edge
// into a huge one, because left >= 0 and left < right already make right positive.
bool RectInside(const TGfxRect& iRect, uint32_t iWidth, uint32_t iHeight)
{
    return iRect.left >= 0 && iRect.top >= 0 && iRect.left < iRect.right && iRect.top < iRect.bottom &&
           uint32_t(iRect.right) <= iWidth && uint32_t(iRect.bottom) <= iHeight;
}

std::string RectArgs(const TGfxRect& iRect)
{
    return std::to_string(iRect.left) + ", " + std::to_string(iRect.top) + ", " +
           std::to_string(iRect.right) + ", " + std::to_string(iRect.bottom);
}

// Pixel access works in 32-bit ARGB values, so only these two formats qualify.
bool IsColor(const TGfxSurfaceDesc& iDesc)
{
    return iDesc.Format == GFXFMT_A8R8G8B8 || iDesc.Format == GFXFMT_X8R8G8B8;
}
} // namespace

// ---- CGfxResource --------------------------------------------------------------------------------------

CGfxResource::CGfxResource(CGfxDeviceBase* iDevice, uint32_t iPool, const std::string& iLabel)
    : mDevice(iDevice), mPool(iPool), mLabel(iLabel)
{
    // The device's registry holds raw pointers, so every entry made here has to be taken out again
    // before this object's memory goes.
    if (mDevice)
        mDevice->Register(this);
}

// A detached resource has no device pointer left, so it can outlive the device. Derived parts are
// already destroyed at this point, so backend objects cannot be freed from here.
CGfxResource::~CGfxResource()
{
    if (mDevice)
        mDevice->Unregister(this);
}

// The release must come first, as it needs the device pointer that the next step clears. The
// registry entry stays, and the destructor will no longer remove it, so the caller has to drop it.
void CGfxResource::Detach()
{
    ReleaseBackendOnce();
    mDevice = nullptr;
}

void CGfxResource::ReleaseBackendOnce()
{
    if (!mReleased && mDevice)
        ReleaseBackend();
    // Set even when there was no device to release with, so later calls do nothing.
    mReleased = true;
}

// ---- CGfxSurface ---------------------------------------------------------------------------------------

CGfxSurface::CGfxSurface(CGfxDeviceBase* iDevice, EKind iKind, const TGfxSurfaceDesc& iDesc,
                         std::shared_ptr<CGfxTexture> iTexture, const std::string& iLabel)
    : CGfxResource(iDevice, iDesc.Pool, iLabel), mKind(iKind), mDesc(iDesc), mTexture(std::move(iTexture))
{
}

CGfxSurface::~CGfxSurface() = default;

GfxResult CGfxSurface::GetDesc(TGfxSurfaceDesc* oDesc)
{
    if (!oDesc)
        return GFXERR_INVALIDCALL;
    *oDesc = mDesc;
    return GFX_OK;
}

GfxResult CGfxSurface::ReadPixels(std::vector<uint32_t>& oArgb)
{
    // The device pointer doubles as the sign of life: once Detach has cleared it, the call is
    // refused without being logged.
    CGfxDeviceBase* device = GetDevice();
    if (!device)
        return GFXERR_INVALIDCALL;
    GfxResult result = GFX_OK;
    if (!device->Intercept(EGfxCall::SurfaceReadPixels, result))
    {
        // During a lock the staging copy may hold edits the texture has not received, so a read
        // would return old texels.
        if (!IsColor(mDesc) || (mTexture && mTexture->IsLocked()))
            result = GFXERR_INVALIDCALL;
        else
        {
            size_t count = size_t(mDesc.Width) * mDesc.Height;
            std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[count]);
            if (!pixels)
                result = GFX_E_OUTOFMEMORY;
            else
            {
                // Texels go to a temporary array first, so oArgb keeps its old content when the
                // read fails. A texture level reads through its texture, other surfaces through
                // their own storage.
                result = mTexture ? mTexture->ReadTexels(pixels.get()) : ReadOwnPixels(pixels.get());
                if (GfxSucceeded(result))
                    oArgb.assign(pixels.get(), pixels.get() + count);
            }
        }
    }
    return device->Finish(EGfxCall::SurfaceReadPixels, result, [&] { return GetLabel() + ".ReadPixels()"; });
}

GfxResult CGfxSurface::WritePixels(const TGfxRect& iRect, const uint32_t* iArgb)
{
    CGfxDeviceBase* device = GetDevice();
    if (!device)
        return GFXERR_INVALIDCALL;
    GfxResult result = GFX_OK;
    if (!device->Intercept(EGfxCall::SurfaceWritePixels, result))
    {
        // Writing under a lock is refused too, since the later unlock could overwrite the new
        // texels with the staging copy.
        if (!IsColor(mDesc) || !iArgb || !RectInside(iRect, mDesc.Width, mDesc.Height) ||
            (mTexture && mTexture->IsLocked()))
            result = GFXERR_INVALIDCALL;
        else
        {
            // The source is tightly packed and its pitch counts pixels, not bytes: for the
            // rectangle 2, 1, 6, 3 the pitch is 4 and iArgb must hold 8 values.
            uint32_t pitch = uint32_t(iRect.right - iRect.left);
            result =
                mTexture ? mTexture->WriteTexels(iRect, iArgb, pitch) : WriteOwnPixels(iRect, iArgb, pitch);
        }
    }
    return device->Finish(EGfxCall::SurfaceWritePixels, result,
                          [&] { return GetLabel() + ".WritePixels(" + RectArgs(iRect) + ")"; });
}

// ---- CGfxTexture ---------------------------------------------------------------------------------------

CGfxTexture::CGfxTexture(CGfxDeviceBase* iDevice, const TGfxSurfaceDesc& iDesc, const std::string& iLabel)
    : CGfxResource(iDevice, iDesc.Pool, iLabel), mDesc(iDesc)
{
}

CGfxTexture::~CGfxTexture() = default;

GfxResult CGfxTexture::GetLevelDesc(uint32_t iLevel, TGfxSurfaceDesc* oDesc)
{
    if (iLevel != 0 || !oDesc)
        return GFXERR_INVALIDCALL;
    *oDesc = mDesc;
    return GFX_OK;
}

GfxResult CGfxTexture::GetSurfaceLevel(uint32_t iLevel, GfxSurfacePtr& oSurface)
{
    // Cleared before any check, so every failure leaves it empty; the log text below also tells
    // success by it.
    oSurface.reset();
    CGfxDeviceBase* device = GetDevice();
    if (!device)
        return GFXERR_INVALIDCALL;
    GfxResult result = GFX_OK;
    if (!device->Intercept(EGfxCall::TextureGetSurfaceLevel, result))
    {
        if (iLevel != 0)
            result = GFXERR_INVALIDCALL;
        else
        {
            // The texture only observes its surface, while the surface owns a reference to the
            // texture. Two owning references would keep both alive forever. As long as someone
            // holds the surface, repeated calls return the same object.
            std::shared_ptr<CGfxSurface> surface = mSurface.lock();
            if (!surface)
            {
                // shared_from_this needs the texture to be owned by a shared_ptr already.
                surface = std::make_shared<CGfxSurface>(device, CGfxSurface::EKind::TextureLevel, mDesc,
                                                        shared_from_this(), GetLabel() + ".0");
                mSurface = surface;
            }
            oSurface = surface;
        }
    }
    return device->Finish(EGfxCall::TextureGetSurfaceLevel, result,
                          [&]
                          {
                              std::string text =
                                  GetLabel() + ".GetSurfaceLevel(" + std::to_string(iLevel) + ")";
                              return oSurface ? text + " -> " + GetLabel() + ".0" : text;
                          });
}

GfxResult CGfxTexture::LockRect(uint32_t iLevel, TGfxLockedRect* oLocked, const TGfxRect* iRect,
                                uint32_t iFlags)
{
    CGfxDeviceBase* device = GetDevice();
    if (!device)
        return GFXERR_INVALIDCALL;
    GfxResult result = GFX_OK;
    if (!device->Intercept(EGfxCall::TextureLockRect, result))
    {
        TGfxRect rect{0, 0, int32_t(mDesc.Width), int32_t(mDesc.Height)};
        if (iRect)
            rect = *iRect;
        // Textures that are neither managed nor dynamic can only be reached through their surface.
        bool lockable = mDesc.Pool == GFXPOOL_MANAGED || (mDesc.Usage & GFXUSAGE_DYNAMIC);
        // A non-null mStaging means a lock is open, so a second lock is refused until UnlockRect.
        if (iLevel != 0 || !oLocked || mStaging || !lockable || !RectInside(rect, mDesc.Width, mDesc.Height))
            result = GFXERR_INVALIDCALL;
        else
        {
            size_t count = size_t(mDesc.Width) * mDesc.Height;
            // The copy covers the whole texture even for a partial lock, which lets the backend
            // read without a rectangle.
            mStaging.reset(new (std::nothrow) uint32_t[count]);
            if (!mStaging)
                result = GFX_E_OUTOFMEMORY;
            else
            {
                // Discard skips the read-back and starts from zeros. Only the locked rectangle is
                // written back, so zeros outside it never reach the texture.
                if (iFlags & GFXLOCK_DISCARD)
                    std::memset(mStaging.get(), 0, count * sizeof(uint32_t));
                else
                    result = ReadTexels(mStaging.get());
                // Without this a failed read would leave the texture marked as locked.
                if (GfxFailed(result))
                    mStaging.reset();
                else
                {
                    mLockedRect = rect;
                    mLockReadOnly = (iFlags & GFXLOCK_READONLY) != 0;
                    // Rows are as wide as the texture, not the rectangle. Locking 8, 2, 16, 4 in a
                    // texture 64 wide gives a pitch of 256 bytes and a pointer to texel 2 * 64 + 8
                    // = 136.
                    oLocked->Pitch = int32_t(mDesc.Width * 4);
                    oLocked->pBits = mStaging.get() + size_t(rect.top) * mDesc.Width + rect.left;
                }
            }
        }
        if (GfxFailed(result) && oLocked)
            *oLocked = TGfxLockedRect();
    }
    return device->Finish(EGfxCall::TextureLockRect, result,
                          [&]
                          {
                              std::string text = GetLabel() + ".LockRect(" + std::to_string(iLevel);
                              if (iRect)
                                  text += ", " + RectArgs(*iRect);
                              return text + ", " + GfxLockFlagsName(iFlags) + ")";
                          });
}

GfxResult CGfxTexture::UnlockRect(uint32_t iLevel)
{
    CGfxDeviceBase* device = GetDevice();
    if (!device)
        return GFXERR_INVALIDCALL;
    GfxResult result = GFX_OK;
    if (!device->Intercept(EGfxCall::TextureUnlockRect, result))
    {
        if (iLevel != 0 || !mStaging)
            result = GFXERR_INVALIDCALL;
        else
        {
            // Changes made under a read-only lock are dropped.
            if (!mLockReadOnly)
            {
                const uint32_t* first =
                    mStaging.get() + size_t(mLockedRect.top) * mDesc.Width + mLockedRect.left;
                // Here the pitch counts texels, unlike the byte pitch given out by LockRect.
                result = WriteTexels(mLockedRect, first, mDesc.Width);
            }
            // Freed even when the write failed, so the lock ends in either case.
            mStaging.reset();
        }
    }
    return device->Finish(EGfxCall::TextureUnlockRect, result,
                          [&] { return GetLabel() + ".UnlockRect(" + std::to_string(iLevel) + ")"; });
}

// ---- Buffers -------------------------------------------------------------------------------------------

CGfxBuffer::CGfxBuffer(CGfxDeviceBase* iDevice, const TGfxBufferDesc& iDesc, const std::string& iLabel)
    : CGfxResource(iDevice, iDesc.Pool, iLabel), mDesc(iDesc)
{
}

// Separate from the constructor so that failure can be returned; until it succeeds, LockImpl
// refuses every lock. The bytes start as zeros.
bool CGfxBuffer::Allocate()
{
    mData.reset(new (std::nothrow) uint8_t[mDesc.Size]);
    if (mData)
        std::memset(mData.get(), 0, mDesc.Size);
    return mData != nullptr;
}

GfxResult CGfxBuffer::LockImpl(EGfxCall iCall, uint32_t iOffset, uint32_t iSize, void** oData,
                               uint32_t iFlags)
{
    CGfxDeviceBase* device = GetDevice();
    if (!device)
    {
        if (oData)
            *oData = nullptr;
        return GFXERR_INVALIDCALL;
    }
    GfxResult result = GFX_OK;
    if (!device->Intercept(iCall, result))
    {
        // Size 0 means up to the end: offset 40 in a 100-byte buffer gives 60. An offset past the
        // end gives 0 instead of wrapping around, and the next check refuses it.
        uint32_t size = iSize ? iSize : (iOffset <= mDesc.Size ? mDesc.Size - iOffset : 0);
        // Comparing with the remaining bytes avoids the overflow of offset + size. The offset test
        // has to stand before it, or the subtraction could wrap.
        if (!oData || mLocked || !mData || iOffset >= mDesc.Size || size > mDesc.Size - iOffset)
            result = GFXERR_INVALIDCALL;
        else
        {
            mLocked = true;
            mLockOffset = iOffset;
            // Zero marks a read-only lock. A writable one is never zero, because the offset lies
            // below the buffer's size.
            mLockSize = (iFlags & GFXLOCK_READONLY) ? 0 : size;
            *oData = mData.get() + iOffset;
        }
    }
    // Stands outside the block above so that a scripted failure clears the pointer as well.
    if (GfxFailed(result) && oData)
        *oData = nullptr;
    return device->Finish(iCall, result,
                          [&]
                          {
                              return GetLabel() + ".Lock(" + std::to_string(iOffset) + ", " +
                                     std::to_string(iSize) + ", " + GfxLockFlagsName(iFlags) + ")";
                          });
}

GfxResult CGfxBuffer::UnlockImpl(EGfxCall iCall)
{
    CGfxDeviceBase* device = GetDevice();
    if (!device)
        return GFXERR_INVALIDCALL;
    GfxResult result = GFX_OK;
    if (!device->Intercept(iCall, result))
    {
        if (!mLocked)
            result = GFXERR_INVALIDCALL;
        else
        {
            mLocked = false;
            // Only the locked range is uploaded, and nothing after a read-only lock.
            if (mLockSize)
                Upload(mLockOffset, mLockSize);
        }
    }
    return device->Finish(iCall, result, [&] { return GetLabel() + ".Unlock()"; });
}

CGfxVertexBuffer::CGfxVertexBuffer(CGfxDeviceBase* iDevice, const TGfxBufferDesc& iDesc,
                                   const std::string& iLabel)
    : CGfxBuffer(iDevice, iDesc, iLabel)
{
}

GfxResult CGfxVertexBuffer::Lock(uint32_t iOffset, uint32_t iSize, void** oData, uint32_t iFlags)
{
    // The two buffer kinds differ only in the call they name, which lets the log and the failure
    // script tell them apart.
    return LockImpl(EGfxCall::VertexBufferLock, iOffset, iSize, oData, iFlags);
}

GfxResult CGfxVertexBuffer::Unlock()
{
    return UnlockImpl(EGfxCall::VertexBufferUnlock);
}

GfxResult CGfxVertexBuffer::GetDesc(TGfxBufferDesc* oDesc)
{
    if (!oDesc)
        return GFXERR_INVALIDCALL;
    *oDesc = Desc();
    return GFX_OK;
}

CGfxIndexBuffer::CGfxIndexBuffer(CGfxDeviceBase* iDevice, const TGfxBufferDesc& iDesc,
                                 const std::string& iLabel)
    : CGfxBuffer(iDevice, iDesc, iLabel)
{
}

GfxResult CGfxIndexBuffer::Lock(uint32_t iOffset, uint32_t iSize, void** oData, uint32_t iFlags)
{
    return LockImpl(EGfxCall::IndexBufferLock, iOffset, iSize, oData, iFlags);
}

GfxResult CGfxIndexBuffer::Unlock()
{
    return UnlockImpl(EGfxCall::IndexBufferUnlock);
}

GfxResult CGfxIndexBuffer::GetDesc(TGfxBufferDesc* oDesc)
{
    if (!oDesc)
        return GFXERR_INVALIDCALL;
    *oDesc = Desc();
    return GFX_OK;
}
