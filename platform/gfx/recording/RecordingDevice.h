#pragma once

// The recording backend: a device with no GL that logs every call with its arguments and result, keeps
// the state so that every Get* reads back what was set, refuses exactly what the OpenGL backend refuses,
// returns scripted failures and simulates a lost device. For call-order tests of the renderer.
//
// Log texts read like the calls, with Direct3D's value names: "SetRenderState(STENCILPASS, INCR)",
// "SetTexture(0, tex1)", "vb1.Lock(28800, 28800, NOOVERWRITE)", "DrawPrimitiveUP(TRIANGLEFAN, 2, 24)".
// Resources are labelled in creation order: tex1, tex1.0 (its surface), vb1, ib1, ds1, backbuffer,
// autodepth.

#include "platform/gfx/GfxDeviceBase.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// One logged call.
struct TGfxCall
{
    EGfxCall mCall;
    GfxResult mResult;
    std::string mText;
    // DrawPrimitiveUP and DrawIndexedPrimitiveUP: the vertex bytes read (from the first vertex used) and
    // the index bytes. Empty for other calls.
    std::vector<uint8_t> mVertices;
    std::vector<uint8_t> mIndices;
};

// A scripted failure: the next mCount calls of mCall return mResult and change nothing.
struct TGfxFailure
{
    EGfxCall mCall;
    GfxResult mResult;
    uint32_t mCount;
};

class CRecordingDevice final : public CGfxDeviceBase
{
public:
    // Makes a device as CreateDevice does. iWindowWidth × iWindowHeight stands for the window's size
    // (zero back-buffer sizes take it); iFailures are scripted before the first call.
    static GfxResult Create(TGfxPresentParams* ioParams, std::unique_ptr<CRecordingDevice>& oDevice,
                            uint32_t iWindowWidth = 1024, uint32_t iWindowHeight = 768,
                            const std::vector<TGfxFailure>& iFailures = {});
    ~CRecordingDevice() override;

    const std::vector<TGfxCall>& GetCalls() const { return mCalls; }
    // The texts of all calls, or of the calls of one kind, in order.
    std::vector<std::string> GetCallTexts() const;
    std::vector<std::string> GetCallTexts(EGfxCall iCall) const;
    size_t CountCalls(EGfxCall iCall) const;
    void ClearCalls() { mCalls.clear(); }

    // The next iCount calls of iCall (after those already scripted for it) fail with iResult.
    void FailNext(EGfxCall iCall, GfxResult iResult, uint32_t iCount = 1);
    void ClearFailures() { mFailures.clear(); }
    void SetWindowSize(uint32_t iWidth, uint32_t iHeight);

    // ---- Inspection
    bool InScene() const { return IsInScene(); }
    bool IsDeviceLost() const { return IsLost(); }
    IGfxTexture* GetBoundTexture(uint32_t iStage) const;
    IGfxVertexBuffer* GetBoundStreamSource() const { return StreamSource(); }
    IGfxIndexBuffer* GetBoundIndices() const { return Indices(); }
    // Resources alive on this device (surfaces of textures included).
    size_t GetLiveResourceCount() const { return LiveResourceCount(); }
    // True when Reset would fail for a held default-pool object or back-buffer reference.
    bool HoldsDeviceObjects() const { return HoldsDefaultPoolObjects(); }

protected:
    void OnCall(EGfxCall iCall, GfxResult iResult, const std::string& iText) override;
    bool ScriptedFailure(EGfxCall iCall, GfxResult& oResult) override;
    void OnDrawData(const TGfxDraw& iDraw) override;

    void GetWindowSize(uint32_t& oWidth, uint32_t& oHeight) override;
    GfxResult NewTexture(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                         std::shared_ptr<CGfxTexture>& oTexture) override;
    GfxResult NewVertexBuffer(const TGfxBufferDesc& iDesc, const std::string& iLabel,
                              std::shared_ptr<CGfxVertexBuffer>& oBuffer) override;
    GfxResult NewIndexBuffer(const TGfxBufferDesc& iDesc, const std::string& iLabel,
                             std::shared_ptr<CGfxIndexBuffer>& oBuffer) override;
    GfxResult NewDepthStencil(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                              std::shared_ptr<CGfxSurface>& oSurface) override;
    GfxResult NewBackBuffer(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                            std::shared_ptr<CGfxSurface>& oSurface) override;
    void DoClear(const std::vector<TGfxRect>& iRects, uint32_t iFlags, uint32_t iColor, float iZ,
                 uint32_t iStencil) override;
    void DoDraw(const TGfxDraw& iDraw) override;
    GfxResult DoPresent() override;

private:
    CRecordingDevice() = default;

    std::vector<TGfxCall> mCalls;
    std::deque<TGfxFailure> mFailures;
    uint32_t mWindowWidth = 1024;
    uint32_t mWindowHeight = 768;
    std::vector<uint8_t> mPendingVertices;
    std::vector<uint8_t> mPendingIndices;
    uint32_t mCountedState = 0;
    const CGfxTexture* mCountedTextures[TGfxState::kStageCount] = {nullptr, nullptr};
};

// The "Direct3D object" of the recording backend.
class CRecordingSystem final : public IGfxSystem
{
public:
    GfxResult GetAdapterDisplayMode(TGfxDisplayMode* oMode) override;
    // iWindow is not used; the device's window size is the display mode's size.
    GfxResult CreateDevice(void* iWindow, TGfxPresentParams* ioParams, GfxDevicePtr& oDevice) override;

    void SetDisplayMode(const TGfxDisplayMode& iMode) { mMode = iMode; }
    // The next CreateDevice fails with iResult.
    void FailNextCreateDevice(GfxResult iResult) { mCreateFailure = iResult; }
    // Scripts a failure into the next device made, before its first call.
    void FailNext(EGfxCall iCall, GfxResult iResult, uint32_t iCount = 1);
    // The device made last; valid while that device lives.
    CRecordingDevice* GetLastDevice() const { return mLastDevice; }

private:
    TGfxDisplayMode mMode{1024, 768, 60, GFXFMT_X8R8G8B8};
    GfxResult mCreateFailure = GFX_OK;
    std::vector<TGfxFailure> mFailures;
    CRecordingDevice* mLastDevice = nullptr;
};
