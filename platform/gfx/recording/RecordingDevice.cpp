/*
 * Implements the device without any graphics API: pixels live in plain memory, calls are logged,
 * and draws only raise counters. OnDrawData keeps a copy of the caller's vertices and indices, and
 * the next OnCall either moves them into its log entry or drops them, so the data has to arrive
 * before the call is logged. Failures can be scripted per kind of call and are used up by
 * ScriptedFailure. CRecordingSystem creates the devices and hands each its display size and the
 * failures queued for it.
 */
#include "platform/gfx/recording/RecordingDevice.h"

#include <cstring>
#include <new>

namespace
{
// Level memory, made on first write; reads as transparent black before that.
class CPixelStore
{
public:
    // Copies the whole level, so oArgb needs room for iWidth times iHeight words. Nothing is
    // allocated here, even when the level was never written.
    GfxResult Read(uint32_t iWidth, uint32_t iHeight, uint32_t* oArgb) const
    {
        size_t count = size_t(iWidth) * iHeight;
        if (mPixels)
            std::memcpy(oArgb, mPixels.get(), count * sizeof(uint32_t));
        else
            std::memset(oArgb, 0, count * sizeof(uint32_t));
        return GFX_OK;
    }

    // The store does not remember its size: each call must pass the same width and height. The
    // rectangle is not clipped and must lie inside the level.
    GfxResult Write(uint32_t iWidth, uint32_t iHeight, const TGfxRect& iRect, const uint32_t* iArgb,
                    uint32_t iPitchWords)
    {
        if (!mPixels)
        {
            size_t count = size_t(iWidth) * iHeight;
            mPixels.reset(new (std::nothrow) uint32_t[count]);
            if (!mPixels)
                return GFX_E_OUTOFMEMORY;
            // Pixels outside the first written rectangle must go on reading as zero, as they did
            // before the memory existed.
            std::memset(mPixels.get(), 0, count * sizeof(uint32_t));
        }
        // The source starts at the rectangle's first pixel. In a level 8 wide, a rectangle with
        // left 2, top 1, right 5, bottom 3 and a pitch of 4 copies source words 0 to 2 to 10 to
        // 12, then 4 to 6 to 18 to 20.
        size_t rowWords = size_t(iRect.right - iRect.left);
        for (int32_t y = iRect.top; y < iRect.bottom; ++y)
            std::memcpy(mPixels.get() + size_t(y) * iWidth + iRect.left,
                        iArgb + size_t(y - iRect.top) * iPitchWords, rowWords * sizeof(uint32_t));
        return GFX_OK;
    }

private:
    std::unique_ptr<uint32_t[]> mPixels;
};

class CRecordingTexture final : public CGfxTexture
{
public:
    using CGfxTexture::CGfxTexture;

    GfxResult ReadTexels(uint32_t* oArgb) override { return mStore.Read(Desc().Width, Desc().Height, oArgb); }
    GfxResult WriteTexels(const TGfxRect& iRect, const uint32_t* iArgb, uint32_t iPitchWords) override
    {
        return mStore.Write(Desc().Width, Desc().Height, iRect, iArgb, iPitchWords);
    }

private:
    CPixelStore mStore;
};

// Serves as back buffer and as depth-stencil surface; both kinds keep their words in the same sort
// of store.
class CRecordingSurface final : public CGfxSurface
{
public:
    CRecordingSurface(CGfxDeviceBase* iDevice, EKind iKind, const TGfxSurfaceDesc& iDesc,
                      const std::string& iLabel)
        : CGfxSurface(iDevice, iKind, iDesc, nullptr, iLabel)
    {
    }

protected:
    GfxResult ReadOwnPixels(uint32_t* oArgb) override
    {
        return mStore.Read(Desc().Width, Desc().Height, oArgb);
    }
    GfxResult WriteOwnPixels(const TGfxRect& iRect, const uint32_t* iArgb, uint32_t iPitchWords) override
    {
        return mStore.Write(Desc().Width, Desc().Height, iRect, iArgb, iPitchWords);
    }

private:
    CPixelStore mStore;
};
} // namespace

// ---- CRecordingDevice ----------------------------------------------------------------------------------

GfxResult CRecordingDevice::Create(TGfxPresentParams* ioParams, std::unique_ptr<CRecordingDevice>& oDevice,
                                   uint32_t iWindowWidth, uint32_t iWindowHeight,
                                   const std::vector<TGfxFailure>& iFailures)
{
    // Cleared first, so the caller holds null after any failure below.
    oDevice.reset();
    if (!ioParams)
        return GFXERR_INVALIDCALL;
    std::unique_ptr<CRecordingDevice> device(new (std::nothrow) CRecordingDevice());
    if (!device)
        return GFX_E_OUTOFMEMORY;
    // Everything up to the failures is set before Initialize, so that calls made during it already
    // see the window size and can be made to fail.
    device->mTracing = true;
    device->mWindowWidth = iWindowWidth;
    device->mWindowHeight = iWindowHeight;
    device->mFailures.assign(iFailures.begin(), iFailures.end());
    GfxResult result = device->Initialize(ioParams);
    if (GfxFailed(result))
        return result;
    oDevice = std::move(device);
    return GFX_OK;
}

CRecordingDevice::~CRecordingDevice()
{
    // Done here while this class's members and overrides still exist; in the base destructor they
    // would be gone.
    ReleaseAll();
}

std::vector<std::string> CRecordingDevice::GetCallTexts() const
{
    std::vector<std::string> texts;
    for (const TGfxCall& call : mCalls)
        texts.push_back(call.mText);
    return texts;
}

std::vector<std::string> CRecordingDevice::GetCallTexts(EGfxCall iCall) const
{
    std::vector<std::string> texts;
    for (const TGfxCall& call : mCalls)
        if (call.mCall == iCall)
            texts.push_back(call.mText);
    return texts;
}

size_t CRecordingDevice::CountCalls(EGfxCall iCall) const
{
    size_t count = 0;
    // The comparison adds 1 or 0. Calls are counted by kind alone, whatever result was logged with
    // them.
    for (const TGfxCall& call : mCalls)
        count += call.mCall == iCall;
    return count;
}

void CRecordingDevice::FailNext(EGfxCall iCall, GfxResult iResult, uint32_t iCount)
{
    // ScriptedFailure decrements before it tests for zero, so an entry with a count of 0 would not
    // be removed on its first use. Entries for the same call are used in the order they were
    // added.
    if (iCount)
        mFailures.push_back(TGfxFailure{iCall, iResult, iCount});
}

void CRecordingDevice::SetWindowSize(uint32_t iWidth, uint32_t iHeight)
{
    mWindowWidth = iWidth;
    mWindowHeight = iHeight;
}

IGfxTexture* CRecordingDevice::GetBoundTexture(uint32_t iStage) const
{
    return iStage < TGfxState::kStageCount ? BoundTexture(iStage) : nullptr;
}

void CRecordingDevice::OnCall(EGfxCall iCall, GfxResult iResult, const std::string& iText)
{
    TGfxCall call{iCall, iResult, iText, {}, {}};
    // Only the two user-pointer draws carry data. Swapping moves the bytes into the entry without
    // another copy.
    if (iCall == EGfxCall::DrawPrimitiveUP || iCall == EGfxCall::DrawIndexedPrimitiveUP)
    {
        call.mVertices.swap(mPendingVertices);
        call.mIndices.swap(mPendingIndices);
    }
    // Cleared on every call, so that data left by one call cannot end up on a later draw.
    mPendingVertices.clear();
    mPendingIndices.clear();
    mCalls.push_back(std::move(call));
}

bool CRecordingDevice::ScriptedFailure(EGfxCall iCall, GfxResult& oResult)
{
    // The first entry for this kind of call decides, and entries for other kinds keep their place.
    // An entry for DrawPrimitiveUP with a count of 2 fails two such draws and is then gone.
    for (auto it = mFailures.begin(); it != mFailures.end(); ++it)
    {
        if (it->mCall != iCall)
            continue;
        oResult = it->mResult;
        // Erasing invalidates the iterator, which is why the result is copied first and the loop
        // is left straight after.
        if (--it->mCount == 0)
            mFailures.erase(it);
        return true;
    }
    return false;
}

void CRecordingDevice::OnDrawData(const TGfxDraw& iDraw)
{
    // The bytes are copied because the log outlives the draw, while the caller may reuse its
    // memory afterwards.
    if (iDraw.mUserVertices)
        mPendingVertices.assign(iDraw.mUserVertices, iDraw.mUserVertices + iDraw.mUserVertexBytes);
    if (iDraw.mUserIndices)
    {
        // Indices are 2 bytes in the 16-bit format and 4 otherwise, so 6 elements take 12 or 24
        // bytes.
        size_t bytes = size_t(iDraw.mElementCount) * (iDraw.mIndexFormat == GFXFMT_INDEX16 ? 2 : 4);
        const uint8_t* indices = static_cast<const uint8_t*>(iDraw.mUserIndices);
        mPendingIndices.assign(indices, indices + bytes);
    }
}

void CRecordingDevice::GetWindowSize(uint32_t& oWidth, uint32_t& oHeight)
{
    oWidth = mWindowWidth;
    oHeight = mWindowHeight;
}

GfxResult CRecordingDevice::NewTexture(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                                       std::shared_ptr<CGfxTexture>& oTexture)
{
    // No pixel memory is made yet; the store allocates at the first write, and running out of
    // memory for pixels is reported there.
    oTexture = std::make_shared<CRecordingTexture>(this, iDesc, iLabel);
    return GFX_OK;
}

GfxResult CRecordingDevice::NewVertexBuffer(const TGfxBufferDesc& iDesc, const std::string& iLabel,
                                            std::shared_ptr<CGfxVertexBuffer>& oBuffer)
{
    // The base class is used as it is, since there is no GPU copy to keep in step. The same goes
    // for index buffers.
    oBuffer = std::make_shared<CGfxVertexBuffer>(this, iDesc, iLabel);
    return GFX_OK;
}

GfxResult CRecordingDevice::NewIndexBuffer(const TGfxBufferDesc& iDesc, const std::string& iLabel,
                                           std::shared_ptr<CGfxIndexBuffer>& oBuffer)
{
    oBuffer = std::make_shared<CGfxIndexBuffer>(this, iDesc, iLabel);
    return GFX_OK;
}

GfxResult CRecordingDevice::NewDepthStencil(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                                            std::shared_ptr<CGfxSurface>& oSurface)
{
    oSurface = std::make_shared<CRecordingSurface>(this, CGfxSurface::EKind::DepthStencil, iDesc, iLabel);
    return GFX_OK;
}

GfxResult CRecordingDevice::NewBackBuffer(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                                          std::shared_ptr<CGfxSurface>& oSurface)
{
    oSurface = std::make_shared<CRecordingSurface>(this, CGfxSurface::EKind::BackBuffer, iDesc, iLabel);
    return GFX_OK;
}

// Leaves pixels and counters alone: a read after a clear still gives what was last written to the
// store.
void CRecordingDevice::DoClear(const std::vector<TGfxRect>&, uint32_t, uint32_t, float, uint32_t)
{
}

// Every draw reaches the "driver": one draw each, a state change when anything changed since the last one, a
// bind for each stage whose texture changed.
void CRecordingDevice::DoDraw(const TGfxDraw&)
{
    ++mCounters.mDraws;
    // Several changes between two draws count once. After a draw at serial 5, draws at serials 5,
    // 7 and 7 add one state change.
    if (mCountedState != StateSerial())
        ++mCounters.mStateChanges;
    mCountedState = StateSerial();
    for (uint32_t stage = 0; stage < TGfxState::kStageCount; ++stage)
    {
        // Compared only at draw time: switching from one texture to another and back between draws
        // adds nothing, while unbinding one counts as a bind.
        if (mCountedTextures[stage] != BoundTexture(stage))
            ++mCounters.mTextureBinds;
        mCountedTextures[stage] = BoundTexture(stage);
    }
}

GfxResult CRecordingDevice::DoPresent()
{
    ++mCounters.mFramesShown;
    return GFX_OK;
}

// ---- CRecordingSystem ----------------------------------------------------------------------------------

GfxResult CRecordingSystem::GetAdapterDisplayMode(TGfxDisplayMode* oMode)
{
    if (!oMode)
        return GFXERR_INVALIDCALL;
    *oMode = mMode;
    return GFX_OK;
}

GfxResult CRecordingSystem::CreateDevice(void*, TGfxPresentParams* ioParams, GfxDevicePtr& oDevice)
{
    oDevice.reset();
    // The creation failure works once and is reset before returning. This path leaves mFailures
    // queued for the next attempt.
    if (mCreateFailure != GFX_OK)
    {
        GfxResult result = mCreateFailure;
        mCreateFailure = GFX_OK;
        return result;
    }
    std::unique_ptr<CRecordingDevice> device;
    // The display mode's size serves as the window size of the new device.
    GfxResult result = CRecordingDevice::Create(ioParams, device, mMode.Width, mMode.Height, mFailures);
    // Cleared whether or not creation succeeded, so the queued failures apply to one device only.
    mFailures.clear();
    if (GfxFailed(result))
        return result;
    // Taken before the move empties the local pointer. It does not own the device and is valid
    // only as long as the device lives.
    mLastDevice = device.get();
    oDevice = std::move(device);
    return GFX_OK;
}

void CRecordingSystem::FailNext(EGfxCall iCall, GfxResult iResult, uint32_t iCount)
{
    // Queued for the next device to be created; devices that already exist have their own
    // FailNext.
    if (iCount)
        mFailures.push_back(TGfxFailure{iCall, iResult, iCount});
}
