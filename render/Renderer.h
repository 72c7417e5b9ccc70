#pragma once

#include "core/Matrix3.h"
#include "core/Quad.h"
#include "core/RGBA.h"
#include "core/Rect.h"
#include "core/SettingsServices.h"
#include "core/Singleton.h"
#include "core/Vector2.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/GfxFactory.h"
#include "platform/window/PointerKeeper.h"
#include "platform/window/ScreenRect.h"
#include "render/DefaultCamera.h"
#include "render/DisplayModes.h"
#include "render/ICamera.h"
#include "render/ListenerList.h"
#include "render/Resource.h"
#include "render/SpriteQuad.h"
#include "render/Vertex.h"
#include "render/WindowProc.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

class CRenderer;
class CRenderTarget;
class CTexture;
class CWindowWin;

// Told when the device's default-pool objects go and come back. A listener that is destroyed while
// registered removes itself, so no dead listener is ever told.
class IRendererListener
{
public:
    virtual ~IRendererListener();

    // The device's default-pool objects are about to be released.
    virtual void OnDeviceLost() = 0;
    // The device and the renderer's buffers exist again.
    virtual void OnDeviceReset() = 0;

    // The renderer this listener is registered with, or null.
    CRenderer* GetRegisteredRenderer() const { return mRegisteredWith; }

private:
    friend class CRenderer;
    CRenderer* mRegisteredWith = nullptr;
};

// The engine's renderer: owns the window, the display-mode list, the device and everything the engine keeps
// on it (uploaded textures, the quad batcher's buffers, the back-buffer surfaces), builds and rebuilds them
// for windowed and full-screen play, handles a lost device, applies the default state, letterboxes wide
// screens to a 4:3 viewport, brackets each frame and draws. Every failing device call shows the device-error
// box ("DX error ...") and the operation goes on with its next step. Operations that touch the device do
// nothing while there is none. Main thread only.
class CRenderer : public CSingleton, public IResourceListener, public ISettingsDisplay
{
public:
    // The batcher's geometry.
    static constexpr uint32_t kNumVerticesInSegment = 1200;
    static constexpr uint32_t kNumSegments = 4;
    static constexpr uint32_t kSpriteBatchQuads = 200;

    // No window and no device yet; the device will come from iBackend.
    explicit CRenderer(EGfxBackend iBackend = EGfxBackend::OpenGL);
    // Releases the device, then deletes the window and the display-mode list.
    ~CRenderer() override;
    CRenderer(const CRenderer&) = delete;
    CRenderer& operator=(const CRenderer&) = delete;

    // Makes the device from iSystem instead of the backend's own (before Init; tests).
    void UseGfxSystem(std::unique_ptr<IGfxSystem> iSystem);

    // Reads the display modes, makes the window and the device from the settings in force and the default
    // settings record, and applies the default state. False when the window or the device cannot be made.
    bool Init() override;

    // ---- Configuration (also the settings' display service)
    // Rebuilds window and device when the flag changes. Like every rebuild, it keeps the pointer on its
    // place in the picture and lets the game hear where the pointer is.
    void SetFullscreen(bool iFullscreen) override;
    // Rebuilds window and device for the size asked for, the mode chosen as always (ChooseMode: windowed
    // stays 1024 x 768, a wide desktop keeps its own mode, otherwise the nearest listed mode). Nothing when
    // the size is the current mode's or the choice is the mode in use.
    void SetResolution(int iWidth, int iHeight) override;
    bool IsFullscreen() const override { return mFullscreen; }
    // The current mode's width and height.
    void GetDisplayModeSize(int& oWidth, int& oHeight) const override;
    // The window system moved or resized the window (a window manager, late or of its own accord): when its
    // client size is no longer the back buffer's, the back buffer, the current mode and the render rectangle
    // take it, as after a switch. A switch keeps the pointer on its place in the picture, also when the
    // window manager places the window after it (CPointerKeeper).
    void OnWindowResized();

    // The letterboxed drawing area inside the back buffer, in pixels.
    const TScreenRect& GetViewport() const { return mRenderRect; }
    IGfxSystem* GetDirect3D() const { return mDirect3D.get(); }
    IGfxDevice* GetDevice() const { return mDevice.get(); }
    CWindowWin* GetWindow() const { return mWindow.get(); }
    CDisplayModes* GetDisplayModes() const { return mDisplayModes.get(); }
    // The window procedure of the render window.
    CWindowProc* GetWindowProc() { return &mWindowProc; }

    // The camera in use: the one set with SetCamera, else the renderer's own.
    IRendererCamera* GetCamera() const { return mCamera; }
    // Plugs a camera in (not owned); null goes back to the renderer's own.
    void SetCamera(IRendererCamera* iCamera);
    // The frame's update of the camera; once per unpaused frame.
    void UpdateCamera();

    bool IsInScene() const { return mInScene; }
    // True while a device exists (from its creation to its release).
    bool HasDevice() const { return mInitialised; }
    // True while the batcher's buffers and the back-buffer surfaces exist.
    bool HasDeviceObjects() const { return mDeviceObjects; }
    const TGfxPresentParams& GetPresentParams() const { return mPresentParams; }
    // The viewport last handed to the device by Clear.
    const TGfxViewport& GetRenderViewport() const { return mRenderViewport; }

    // ---- Device and frame
    // Once per frame before any drawing: true when the device can be drawn on. Handles a lost device.
    bool CheckDevice();
    // Clears the whole back buffer to opaque black (depth 1, stencil 0), then sets the render viewport.
    void Clear();
    void BeginScene();
    void EndScene();
    void Present();
    // Shows the frame presented last at once (the device may show it only when it is next used); before the
    // game waits.
    void ShowPresented();
    // The default state: clip stack empty, projection and world matrices, stage 0 unbound, render, stage
    // and sampler states, the camera, the render rectangle. The first reset places the camera at 1024 x 768
    // and 512;384; later ones keep its placement and hand its projection to the device.
    void Reset();
    // Empties the stencil clip stack and switches the stencil test off.
    void ClearStencils();
    // Restricts drawing further to the quad, drawn through the model-view matrix in effect: only pixels
    // inside every pushed quad pass. At most 255 levels (the stencil buffer has 8 bits).
    void PushStencil(const CQuad& iQuad);
    // Removes the innermost quad; set the model-view matrix of the matching push first, since the corners
    // are drawn again. Nothing when the stack is empty.
    void PopStencil();
    size_t GetStencilDepth() const { return mStencils.size(); }

    // ---- Render targets
    // Makes the target current (null: the back buffer with the render rectangle as viewport). No device call
    // when it is current already; while the device objects are missing only the choice is stored, and the
    // device gets it when they are rebuilt.
    void SetRenderTarget(CRenderTarget* iTarget);
    // Pushes the current target (possibly null), then makes iTarget current.
    void PushRenderTarget(CRenderTarget* iTarget);
    // Makes the last pushed target current again; nothing when none was pushed.
    void PopRenderTarget();
    // The current target, null for the back buffer.
    CRenderTarget* GetRenderTarget() const { return mRenderTarget; }
    size_t GetRenderTargetDepth() const { return mRenderTargets.size(); }
    // A target being destroyed: when current, the back buffer is made current (or the target stacked
    // below it); its stack entries become the back buffer.
    void ForgetRenderTarget(CRenderTarget* iTarget);
    // The world and projection transforms (the view transform stays identity).
    void SetModelViewMatrix(const CMatrix3& iMatrix);
    void SetProjectionMatrix(const CMatrix3& iMatrix);
    // False for null or a listener already registered.
    bool AddRendererListener(IRendererListener* iListener);
    // False when not registered.
    bool RemoveRendererListener(IRendererListener* iListener);
    size_t GetRendererListenerCount() const { return mListeners.Size(); }

    // ---- Textures on the device
    // The device texture of the texture (uploaded on first use; may be null when the upload failed or there
    // were no pixels); null for a null texture. The renderer becomes the texture's listener, so the entry
    // goes when the texture does.
    IGfxTexture* RegisterTexture(CTexture* iTexture);
    // False when the texture has no entry; otherwise releases its device texture and removes the entry.
    bool UnregisterTexture(CTexture* iTexture);
    bool IsTextureRegistered(CTexture* iTexture) const { return mTextures.count(iTexture) != 0; }
    void OnResourceLoaded(CResource* iResource) override;
    void OnResourceUnloading(CResource* iResource) override;

    // ---- Drawing (world units, through the world matrix the caller set)
    // Binds the texture's device texture (registering it first) to the stage; a render-target texture binds
    // its target's texture; null unbinds.
    void SetTexture(uint32_t iStage, CTexture* iTexture);
    void SetTexture0(CTexture* iTexture);
    // One quad; clamps the texture when the quad's texture rectangle lies inside it, wraps otherwise.
    void DrawSprite(const TQuad& iQuad);
    // iCount quads in calls of at most 200, wrapping.
    void DrawSprites(const TQuad* iQuads, uint32_t iCount);
    // Appends one quad to the batch: corners p0..p3 get (u1, v1), (u2, v1), (u2, v2), (u1, v2).
    void AddTexturedQuad(const CVector2& iP0, const CVector2& iP1, const CVector2& iP2, const CVector2& iP3,
                         const CRectF& iTexRect, const CRGBA& iColor);
    // Draws what was appended and moves to the next segment of the ring.
    void DrawAddedTexturedQuads();
    // Untextured: a line per pair of points; an open polyline; a closed outline (3 points at least); a filled
    // fan from the first point (3 points at least; right for convex outlines).
    void DrawLines(const CVector2* iPoints, int iCount, const CRGBA& iColor);
    void DrawLineStrip(const CVector2* iPoints, int iCount, const CRGBA& iColor);
    void DrawPoly(const CVector2* iPoints, int iCount, const CRGBA& iColor);
    void FillPoly(const CVector2* iPoints, int iCount, const CRGBA& iColor);
    // One filled rectangle (left, top, right, bottom).
    void FillRect(const CRectF& iRect, const CRGBA& iColor);
    void FillRectCentered(const CVector2& iCentre, const CVector2& iSize, const CRGBA& iColor);

    // How long CheckDevice waits while the device is lost (100 ms; tests shorten it).
    void SetLostDeviceSleep(int iMilliseconds) { mLostDeviceSleepMs = iMilliseconds; }

    // The batcher's ring position.
    uint32_t GetCurrentSegment() const { return mCurrentSegment; }
    uint32_t GetNumAddedVertices() const { return mNumAddedVertices; }

    // ---- The rules, as pure functions
    // The mode to run in: full screen on a desktop wider than 1.4 takes the desktop mode, otherwise the
    // listed mode nearest to iRequested; windowed is 1024 x 768 at the desktop's depth.
    static TDisplayMode ChooseMode(const CDisplayModes& iModes, const TDisplayMode& iRequested,
                                   bool iFullscreen);
    // The outer window size iWidth x iHeight shrunk into the work area keeping its aspect, and centred in it
    // (the work area's own origin not added).
    static TScreenRect FitToWorkArea(int iWidth, int iHeight, const TScreenRect& iWorkArea);
    // The drawing area of a back buffer: 4:3 in the middle when wider than 1.4, else the whole.
    static TScreenRect ComputeRenderRect(int iWidth, int iHeight);

private:
    void CreateWnd(const TDisplayMode& iRequested, bool iFullscreen);
    void ResetWindow(const TDisplayMode& iRequested);
    // The current mode, the back buffer and the default state for the window's client size now.
    void ResetBackBuffer(int iBitsPerPixel);
    void PlaceWindow(int iWidth, int iHeight, bool iFullscreen);
    // The configured default resolution at the desktop's depth.
    TDisplayMode RequestedMode() const;
    void UpdateRenderViewport();
    void OnLostDevice();
    void DeviceReset();
    void ReleaseDevice();
    GfxTexturePtr RegisterTextureImp(CTexture* iTexture);
    // Sets both address modes of sampler 0 to WRAP (true) or CLAMP when the flag says otherwise.
    void SetSpriteAddressing(bool iWrap, const char* iFunction);
    // Binds the current render target's surfaces, or the back buffer's with the render viewport.
    void BindRenderTarget(const char* iFunction);
    // The stencil operations on pass and depth failure (KEEP on failure).
    void SetStencilOps(uint32_t iOp, const char* iFunction);
    // Draws the quad into the stencil buffer only.
    void DrawStencilQuad(const CQuad& iQuad, const char* iFunction);
    // The test EQUAL with the stack size as reference and mask 0xFF.
    void SetStencilTest(const char* iFunction);
    // Locks the current segment of the batcher for writing; false when no memory came.
    bool LockSegment();
    // The shared shape of the coloured drawing operations.
    void DrawColored(uint32_t iType, uint32_t iPrimitives, const CVector2* iPoints, int iCount, bool iClose,
                     const CRGBA& iColor, const char* iFunction, const char* iDrawText);

    std::unique_ptr<CWindowWin> mWindow;
    std::unique_ptr<CDisplayModes> mDisplayModes;
    EGfxBackend mBackend;
    std::unique_ptr<IGfxSystem> mDirect3D;
    std::unique_ptr<IGfxSystem> mGivenSystem;
    GfxDevicePtr mDevice;
    TGfxPresentParams mPresentParams;
    TGfxViewport mRenderViewport{0, 0, 1024, 768, 0.0f, 1.0f};
    bool mFullscreen = false;
    TDisplayMode mChosenMode; // the mode chosen at the last placement
    bool mDeviceObjects = false;
    bool mInScene = false;
    bool mResetFailed = false; // the last Reset failed and was reported; later failures are not
    bool mCameraPlaced = false; // a reset placed the camera: later resets keep it where the game put it
    int mLostDeviceSleepMs = 100;
    TScreenRect mRenderRect;
    std::deque<CQuad> mStencils;
    CRenderTarget* mRenderTarget = nullptr;    // not owned; null for the back buffer
    std::deque<CRenderTarget*> mRenderTargets; // the targets current before, most recent at the back
    std::map<CTexture*, GfxTexturePtr> mTextures;
    CTexture* mLastTexture = nullptr; // the entry RegisterTexture found last, or null
    IGfxTexture* mLastDeviceTexture = nullptr;
    CDefaultCamera mDefaultCamera;
    IRendererCamera* mCamera;
    CListenerList<IRendererListener> mListeners;
    bool mSamplerWrap = true;
    std::vector<TVertexColor> mVerticesColored;
    GfxVertexBufferPtr mVertexBuffer;
    GfxIndexBufferPtr mIndexBuffer;
    uint32_t mCurrentSegment = 0;
    uint32_t mNumAddedVertices = 0;
    TVertexColorTextured* mVertexBufferPointer = nullptr;
    GfxSurfacePtr mBackBufferSurface;
    GfxSurfacePtr mBackBufferDepthStencilSurface;
    std::unique_ptr<uint16_t[]> mSpriteIndexBuffer;
    CWindowProc mWindowProc;
    CPointerKeeper mPointer; // the pointer's place in the picture through a switch
};

// The renderer, or null before the holder sets it.
inline CRenderer* SRenderer()
{
    return CSingletonSlot<CRenderer>::Get();
}
// Installs the renderer (not owned), also as the settings' display service; null clears both.
inline void SetRenderer(CRenderer* iRenderer)
{
    CSingletonSlot<CRenderer>::Set(iRenderer);
    SetSettingsDisplay(iRenderer);
}
