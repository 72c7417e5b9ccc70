#pragma once

// The half of the device that both backends share: the state kept for read-back, every argument check,
// the scene bracket, the lost-device simulation, the bindings and the resource registry. A backend adds
// its storage and the drawing itself through the hooks at the end, so both backends accept and refuse
// exactly the same calls. Internal to platform/gfx.

#include "platform/gfx/GfxCall.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/GfxResources.h"
#include "platform/gfx/GfxState.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// The groups of state a backend applies together. Every change marks its group; a backend takes the marks
// before a draw (TakeDirty) and applies only what they name.
enum EGfxDirty : uint32_t
{
    GfxDirtyWorld = 1u << 0,
    GfxDirtyViewProjection = 1u << 1,
    GfxDirtyViewport = 1u << 2,
    GfxDirtyBlend = 1u << 3,   // blend enable, factors and operation, colour write mask
    GfxDirtyStencil = 1u << 4, // every stencil state
    GfxDirtyCull = 1u << 5,
    GfxDirtyTextureFactor = 1u << 6,
    GfxDirtyStages = 1u << 7, // the texture stages' operations and arguments
    GfxDirtySampler0 = 1u << 8,
    GfxDirtySampler1 = 1u << 9,
    GfxDirtyTexture0 = 1u << 10,
    GfxDirtyTexture1 = 1u << 11,
    GfxDirtyFVF = 1u << 12,
    GfxDirtyAll = (1u << 13) - 1,
};

// The group a render state belongs to; 0 for the states that change nothing drawn (LIGHTING).
uint32_t GfxRenderStateGroup(uint32_t iState);

// One validated draw, handed to the backend.
struct TGfxDraw
{
    uint32_t mType = 0;
    uint32_t mPrimitiveCount = 0;
    uint32_t mElementCount = 0; // vertices drawn, or indices for indexed draws
    uint32_t mFVF = 0;
    uint32_t mStride = 0;
    // Client memory: the vertices to upload, the first of them being vertex number -mBaseVertex.
    const uint8_t* mUserVertices = nullptr;
    uint32_t mUserVertexBytes = 0;
    const void* mUserIndices = nullptr;
    // Buffers.
    CGfxVertexBuffer* mVertexBuffer = nullptr;
    uint32_t mStreamOffset = 0;
    CGfxIndexBuffer* mIndexBuffer = nullptr;
    uint32_t mStartIndex = 0;
    // Indexed draws: the index format (0 when not indexed) and the value added to every index.
    uint32_t mIndexFormat = 0;
    int32_t mBaseVertex = 0;
};

class CGfxDeviceBase : public IGfxDevice
{
public:
    ~CGfxDeviceBase() override;

    GfxResult TestCooperativeLevel() override;
    GfxResult Reset(TGfxPresentParams* ioParams) override;
    GfxResult BeginScene() override;
    GfxResult EndScene() override;
    GfxResult Present() override;
    void ShowPresented() override {}
    GfxResult Clear(uint32_t iCount, const TGfxRect* iRects, uint32_t iFlags, uint32_t iColor, float iZ,
                    uint32_t iStencil) override;
    GfxResult SetViewport(const TGfxViewport* iViewport) override;
    GfxResult GetViewport(TGfxViewport* oViewport) override;
    GfxResult SetTransform(uint32_t iType, const float* iMatrix) override;
    GfxResult GetTransform(uint32_t iType, float* oMatrix) override;
    GfxResult SetRenderState(uint32_t iState, uint32_t iValue) override;
    GfxResult GetRenderState(uint32_t iState, uint32_t* oValue) override;
    GfxResult SetTextureStageState(uint32_t iStage, uint32_t iType, uint32_t iValue) override;
    GfxResult GetTextureStageState(uint32_t iStage, uint32_t iType, uint32_t* oValue) override;
    GfxResult SetSamplerState(uint32_t iSampler, uint32_t iType, uint32_t iValue) override;
    GfxResult GetSamplerState(uint32_t iSampler, uint32_t iType, uint32_t* oValue) override;
    GfxResult SetTexture(uint32_t iStage, IGfxTexture* iTexture) override;
    GfxResult SetFVF(uint32_t iFVF) override;
    GfxResult GetFVF(uint32_t* oFVF) override;
    GfxResult SetVertexShader(std::nullptr_t iShader) override;
    GfxResult SetStreamSource(uint32_t iStream, IGfxVertexBuffer* iBuffer, uint32_t iOffset,
                              uint32_t iStride) override;
    GfxResult SetIndices(IGfxIndexBuffer* iBuffer) override;
    GfxResult DrawPrimitiveUP(uint32_t iType, uint32_t iPrimitiveCount, const void* iVertices,
                              uint32_t iStride) override;
    GfxResult DrawIndexedPrimitiveUP(uint32_t iType, uint32_t iMinIndex, uint32_t iNumVertices,
                                     uint32_t iPrimitiveCount, const void* iIndices, uint32_t iIndexFormat,
                                     const void* iVertices, uint32_t iStride) override;
    GfxResult DrawIndexedPrimitive(uint32_t iType, int32_t iBaseVertex, uint32_t iMinIndex,
                                   uint32_t iNumVertices, uint32_t iStartIndex,
                                   uint32_t iPrimitiveCount) override;
    GfxResult CreateTexture(uint32_t iWidth, uint32_t iHeight, uint32_t iLevels, uint32_t iUsage,
                            uint32_t iFormat, uint32_t iPool, GfxTexturePtr& oTexture) override;
    GfxResult CreateVertexBuffer(uint32_t iLength, uint32_t iUsage, uint32_t iFVF, uint32_t iPool,
                                 GfxVertexBufferPtr& oBuffer) override;
    GfxResult CreateIndexBuffer(uint32_t iLength, uint32_t iUsage, uint32_t iFormat, uint32_t iPool,
                                GfxIndexBufferPtr& oBuffer) override;
    GfxResult CreateDepthStencilSurface(uint32_t iWidth, uint32_t iHeight, uint32_t iFormat, bool iDiscard,
                                        GfxSurfacePtr& oSurface) override;
    GfxResult GetRenderTarget(uint32_t iIndex, GfxSurfacePtr& oSurface) override;
    GfxResult GetDepthStencilSurface(GfxSurfacePtr& oSurface) override;
    GfxResult SetRenderTarget(uint32_t iIndex, IGfxSurface* iSurface) override;
    GfxResult SetDepthStencilSurface(IGfxSurface* iSurface) override;
    void SimulateDeviceLoss(uint32_t iLostAnswers) override;
    const TGfxCounters& GetCounters() const override { return mCounters; }
    void ResetCounters() override { mCounters = TGfxCounters(); }

    // ---- For the resources
    // True when the call is scripted to fail; oResult then holds the failure.
    bool Intercept(EGfxCall iCall, GfxResult& oResult) { return ScriptedFailure(iCall, oResult); }
    // Reports a finished call to the log (only text is built when someone logs) and returns its result.
    template <class TText> GfxResult Finish(EGfxCall iCall, GfxResult iResult, TText&& iText)
    {
        if (mTracing)
            OnCall(iCall, iResult, iText());
        return iResult;
    }
    void Register(CGfxResource* iResource) { mResources.insert(iResource); }
    void Unregister(CGfxResource* iResource) { mResources.erase(iResource); }
    // Labels for the log: "tex1", "vb2", ...
    std::string NextLabel(const std::string& iPrefix)
    {
        return iPrefix + std::to_string(++mLabelCounts[iPrefix]);
    }
    // The largest texture or back-buffer side.
    virtual uint32_t MaxTextureSize() const { return 8192; }

protected:
    CGfxDeviceBase() = default;

    // Builds the back buffer and the state; backends call it once their own setup is done.
    GfxResult Initialize(TGfxPresentParams* ioParams);
    // Drops every binding and the device's own surfaces and detaches the live resources; backend
    // destructors call it first, while they can still free their objects.
    void ReleaseAll();

    // Kept by the backends.
    TGfxCounters mCounters;

    // ---- Log and failure script (the recording backend)
    bool mTracing = false;
    virtual void OnCall(EGfxCall iCall, GfxResult iResult, const std::string& iText) {}
    virtual bool ScriptedFailure(EGfxCall iCall, GfxResult& oResult) { return false; }
    // Data of the draw being logged (the recording backend copies what it wants).
    virtual void OnDrawData(const TGfxDraw& iDraw) {}

    // ---- Backend hooks
    // The window's drawable size, for zero back-buffer sizes.
    virtual void GetWindowSize(uint32_t& oWidth, uint32_t& oHeight) = 0;
    virtual GfxResult NewTexture(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                                 std::shared_ptr<CGfxTexture>& oTexture) = 0;
    virtual GfxResult NewVertexBuffer(const TGfxBufferDesc& iDesc, const std::string& iLabel,
                                      std::shared_ptr<CGfxVertexBuffer>& oBuffer) = 0;
    virtual GfxResult NewIndexBuffer(const TGfxBufferDesc& iDesc, const std::string& iLabel,
                                     std::shared_ptr<CGfxIndexBuffer>& oBuffer) = 0;
    virtual GfxResult NewDepthStencil(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                                      std::shared_ptr<CGfxSurface>& oSurface) = 0;
    virtual GfxResult NewBackBuffer(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                                    std::shared_ptr<CGfxSurface>& oSurface) = 0;
    // The back buffer is about to be rebuilt with these parameters.
    virtual GfxResult DoReset(const TGfxPresentParams& iParams) { return GFX_OK; }
    // Clears the rectangles (already inside the viewport) of the current target.
    virtual void DoClear(const std::vector<TGfxRect>& iRects, uint32_t iFlags, uint32_t iColor, float iZ,
                         uint32_t iStencil) = 0;
    virtual void DoDraw(const TGfxDraw& iDraw) = 0;
    virtual GfxResult DoPresent() = 0;

    // ---- What the backends read
    const TGfxState& State() const { return mState; }
    // Changes with every state, binding or viewport change.
    uint32_t StateSerial() const { return mStateSerial; }
    // The groups changed since the last call (everything at first and after a Reset), cleared.
    uint32_t TakeDirty()
    {
        const uint32_t dirty = mDirty;
        mDirty = 0;
        return dirty;
    }
    // Changes whenever the render target or depth-stencil binding changes.
    uint32_t TargetSerial() const { return mTargetSerial; }
    void TouchTarget() { ++mTargetSerial; }
    CGfxTexture* BoundTexture(uint32_t iStage) const { return mTextures[iStage].get(); }
    CGfxSurface* CurrentRenderTarget() const { return mRenderTarget.get(); }
    CGfxSurface* CurrentDepthStencil() const { return mDepthStencil.get(); }
    CGfxSurface* BackBuffer() const { return mBackBuffer.get(); }
    const TGfxPresentParams& PresentParams() const { return mParams; }
    bool IsInScene() const { return mInScene; }
    // Lost or not reset: nothing is drawn.
    bool IsLost() const { return mLoss != ELoss::None; }
    CGfxVertexBuffer* StreamSource() const { return mStream.get(); }
    CGfxIndexBuffer* Indices() const { return mIndices.get(); }
    size_t LiveResourceCount() const { return mResources.size(); }
    // True when a default-pool object or a reference to the back buffer or automatic depth-stencil
    // surface is still held by the application (Reset then fails).
    bool HoldsDefaultPoolObjects() const;

private:
    enum class ELoss
    {
        None,
        Lost,
        NotReset,
    };

    GfxResult BuildBackBuffer(TGfxPresentParams* ioParams);
    void DropBindings();
    GfxResult CheckDraw(uint32_t iType, uint32_t iPrimitiveCount, uint32_t iStride,
                        uint32_t& oElements) const;
    // Checks indices and hands the draw over; iMin/iCount bound the vertices the indices may reach.
    GfxResult CheckIndices(const void* iIndices, uint32_t iFormat, uint32_t iCount, int64_t iBase,
                           uint32_t iMin, uint32_t iNumVertices, uint32_t iStreamVertices) const;
    void Touch(uint32_t iGroups)
    {
        ++mStateSerial;
        mDirty |= iGroups;
    }

    TGfxState mState;
    uint32_t mStateSerial = 1;
    uint32_t mDirty = GfxDirtyAll;
    uint32_t mTargetSerial = 1;
    TGfxPresentParams mParams;
    bool mInScene = false;
    ELoss mLoss = ELoss::None;
    uint32_t mLostAnswers = 0;

    std::shared_ptr<CGfxTexture> mTextures[TGfxState::kStageCount];
    std::shared_ptr<CGfxVertexBuffer> mStream;
    uint32_t mStreamOffset = 0;
    uint32_t mStreamStride = 0;
    std::shared_ptr<CGfxIndexBuffer> mIndices;
    std::shared_ptr<CGfxSurface> mRenderTarget;
    std::shared_ptr<CGfxSurface> mDepthStencil;
    std::shared_ptr<CGfxSurface> mBackBuffer;
    std::shared_ptr<CGfxSurface> mAutoDepthStencil;

    std::unordered_set<CGfxResource*> mResources;
    std::map<std::string, uint32_t> mLabelCounts;
};
