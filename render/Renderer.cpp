/*
 * Owns the window, the graphics device and the device copies of textures, and carries them through
 * mode switches and device losses. Init makes the window, then CreateWnd the device. A size change
 * goes through ResetBackBuffer, and CheckDevice, called before drawing, recovers a lost device.
 * Both follow one order: OnLostDevice releases what a reset forbids, the device is reset, Reset
 * sends the state again, and DeviceReset rebuilds the buffers and tells the listeners.
 * mDeviceObjects records which side of that cycle the renderer is on.
 */
#include "render/Renderer.h"

#include "core/ConfigMan.h"
#include "core/Log.h"
#include "core/Panic.h"
#include "core/Settings.h"
#include "platform/os/CrashSignals.h"
#include "platform/window/VideoSystem.h"
#include "render/Font.h"
#include "render/MagicParticleSystem.h"
#include "render/RenderTarget.h"
#include "render/RenderWindow.h"
#include "render/RendererInternal.h"
#include "render/Texture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace
{
constexpr uint32_t kBatchQuads = CRenderer::kNumVerticesInSegment / 4;
// A quad is two triangles, so six 16-bit indices, or 12 bytes.
constexpr uint32_t kIndexBufferBytes = kBatchQuads * 6 * sizeof(uint16_t);
// An aspect above this counts as a wide screen; taken as a single-precision value, so exactly 1.4 is wide.
const double kWideAspect = double(1.4f);
// Sides of the first, provisional window are kept within what any window system accepts.
constexpr int kMaxWindowSide = 16384;

// The indices of quad i: 4i, 4i+1, 4i+2, 4i, 4i+2, 4i+3.
void FillQuadIndices(uint16_t* oIndices, uint32_t iQuads)
{
    for (uint32_t i = 0; i < iQuads; ++i)
    {
        // Quad 2 becomes 8, 9, 10, 8, 10, 11. Sixteen bits reach as far as 16384 quads: the last
        // one starts at 65532 and ends at 65535, and one more would wrap round to vertex 0.
        const uint16_t base = uint16_t(4 * i);
        uint16_t* quad = oIndices + 6 * i;
        quad[0] = base;
        quad[1] = uint16_t(base + 1);
        quad[2] = uint16_t(base + 2);
        quad[3] = base;
        quad[4] = uint16_t(base + 2);
        quad[5] = uint16_t(base + 3);
    }
}

// The 4 x 4 form of a 2D matrix: rows (m0, m1, 0, 0), (m3, m4, 0, 0), (0, 0, 1, 0), (m6, m7, 0, 1).
void Widen(const CMatrix3& iMatrix, float* oMatrix)
{
    // Built a row at a time in registers and stored whole: the device reads the rows back at once, which a
    // processor cannot forward from narrower stores.
    typedef float TRow __attribute__((vector_size(16)));
    // m[2], m[5] and m[8] are not read, so the matrix has to be affine. The translation m[6], m[7]
    // lands in the fourth row, where Direct3D's row-vector convention expects it.
    const float* m = iMatrix.m;
    const TRow rows[4] = {{m[0], m[1], 0, 0}, {m[3], m[4], 0, 0}, {0, 0, 1, 0}, {m[6], m[7], 0, 1}};
    // Copied rather than assigned through a TRow pointer, since a plain float array need not be
    // aligned to 16 bytes.
    std::memcpy(oMatrix, rows, sizeof(rows));
}

bool IsWide(int iWidth, int iHeight)
{
    // 1024 x 768 (1.33) and 1280 x 1024 (1.25) are not wide, 1440 x 900 (1.6) is. The height test
    // keeps a zero height out of the division.
    return iHeight > 0 && double(iWidth) / double(iHeight) > kWideAspect;
}

CSettings SettingsInForce()
{
    // Without a configuration manager the default-constructed settings serve, so callers need no
    // null test.
    CConfigMan* config = SConfigMan();
    return config ? config->GetSettings() : CSettings();
}

CSettings DefaultSettings()
{
    CConfigMan* config = SConfigMan();
    return config ? config->GetDefaultSettings() : CSettings();
}

// The crash handler's way to get a full-screen window out of the way of its box.
void MinimiseForCrash(void* iWindow)
{
    // The cast is unchecked: the pointer registered together with this function must be a
    // CWindowWin, as Init passes it.
    static_cast<CWindowWin*>(iWindow)->GetPlatformWindow().Minimize();
}
} // namespace

IRendererListener::~IRendererListener()
{
    // The renderer's destructor clears this pointer, so a listener that outlives the renderer does
    // not call into it.
    if (mRegisteredWith)
        mRegisteredWith->RemoveRendererListener(this);
}

// ---- Life cycle ------------------------------------------------------------------------------------------

CRenderer::CRenderer(EGfxBackend iBackend)
    : mDisplayModes(new CDisplayModes()), mBackend(iBackend), mDefaultCamera(*this), mCamera(&mDefaultCamera)
{
    mVerticesColored.reserve(20);
    // The pattern depends on nothing but the quad number, so one fill at construction lasts for
    // the renderer's life.
    mSpriteIndexBuffer.reset(new uint16_t[kSpriteBatchQuads * 6]);
    FillQuadIndices(mSpriteIndexBuffer.get(), kSpriteBatchQuads);
}

CRenderer::~CRenderer()
{
    if (mWindow)
    {
        // The crash handler holds a bare pointer to the window, so it has to be withdrawn before
        // the window is deleted below.
        SetCrashWindowMinimiser(nullptr, nullptr);
        SetCrashFullscreen(false);
    }
    // Comes while the listeners are still registered: they must hear of the loss to release their
    // own device objects before the device goes.
    ReleaseDevice();
    // Nothing may tell a renderer that is gone: leave the textures and listeners that still know it.
    for (auto& entry : mTextures)
        entry.first->RemoveListener(this);
    mTextures.clear();
    mLastTexture = nullptr;
    for (IRendererListener* listener : mListeners.Items())
        listener->mRegisteredWith = nullptr;
    mListeners.Clear();
    mSpriteIndexBuffer.reset();
    // The device was created on this window's handle, so the window outlives it.
    mWindow.reset();
    mDisplayModes.reset();
}

void CRenderer::UseGfxSystem(std::unique_ptr<IGfxSystem> iSystem)
{
    // Has to come before Init: CreateWnd takes the given system in place of one made for the
    // backend.
    mGivenSystem = std::move(iSystem);
}

bool CRenderer::Init()
{
    // Set ahead of the steps below. CreateWnd clears it when the graphics system or the device
    // cannot be had, and Init returns what is left.
    mInitialised = true;
    // Each display query and the window start the video system unless it runs: one start serves them all.
    CVideoSystem video;
    mDisplayModes->Init();

    const CSettings inForce = SettingsInForce();
    // A configured side of 0 becomes 1 and one of 20000 becomes 16384. This size lasts just until
    // CreateWnd places the window for the chosen mode.
    const int width = std::min(std::max(inForce.GetXRes(), 1), kMaxWindowSide);
    const int height = std::min(std::max(inForce.GetYRes(), 1), kMaxWindowSide);
    mWindow.reset(new (std::nothrow) CWindowWin(0, 0, width, height, L"", L"MorloDX_Plovane", &mWindowProc));
    if (!mWindow || !mWindow->IsCreated())
    {
        // Without a window there is nothing to draw on: the start-up ends here.
        mInitialised = false;
        return false;
    }
    SetCrashWindowMinimiser(&MinimiseForCrash, mWindow.get());
    CreateWnd(RequestedMode(), inForce.GetFullscreen());
    return mInitialised;
}

TDisplayMode CRenderer::RequestedMode() const
{
    // These are the default settings, not those in force. The size matters just for full screen on
    // a desktop that is not wide, because ChooseMode ignores it in the other cases.
    const CSettings defaults = DefaultSettings();
    return TDisplayMode{defaults.GetXRes(), defaults.GetYRes(),
                        mDisplayModes->GetDesktopMode().mBitsPerPixel};
}

TDisplayMode CRenderer::ChooseMode(const CDisplayModes& iModes, const TDisplayMode& iRequested,
                                   bool iFullscreen)
{
    const TDisplayMode& desktop = iModes.GetDesktopMode();
    if (!iFullscreen)
        return TDisplayMode{1024, 768, desktop.mBitsPerPixel};
    // A 1920 x 1080 desktop keeps its own mode, and ComputeRenderRect later centres the picture in
    // it. A 1280 x 1024 desktop goes on to the listed mode nearest to the request.
    if (IsWide(desktop.mWidth, desktop.mHeight))
        return desktop;
    return iModes.FindNearest(iRequested);
}

TScreenRect CRenderer::FitToWorkArea(int iWidth, int iHeight, const TScreenRect& iWorkArea)
{
    // An unknown work area sets no limit.
    if (iWorkArea.mWidth <= 0 || iWorkArea.mHeight <= 0 || iWidth <= 0 || iHeight <= 0)
        return TScreenRect{0, 0, iWidth, iHeight};
    // Shrinks in two steps that keep the proportions. For 1600 x 1200 in an area of 1280 x 900,
    // the width step gives 1280 x 960; that is still too high, so the height step gives 1200 x
    // 900, placed at 40;0.
    int width = iWidth;
    int height = iHeight;
    if (width > iWorkArea.mWidth)
    {
        // The product is formed in double, so large sides cannot overflow an int, and the 0.5
        // rounds to the nearest pixel. The height must be worked out before width is overwritten.
        height = int(double(iWorkArea.mWidth) * height / width + 0.5);
        width = iWorkArea.mWidth;
    }
    if (height > iWorkArea.mHeight)
    {
        width = int(double(iWorkArea.mHeight) * width / height + 0.5);
        height = iWorkArea.mHeight;
    }
    return TScreenRect{(iWorkArea.mWidth - width) / 2, (iWorkArea.mHeight - height) / 2, width, height};
}

TScreenRect CRenderer::ComputeRenderRect(int iWidth, int iHeight)
{
    if (!IsWide(iWidth, iHeight))
        return TScreenRect{0, 0, iWidth, iHeight};
    // A wide screen gets a 4:3 picture of full height between two bars: 1920 x 1080 gives a width
    // of 1440 at x = 240. Other screens are filled completely, even when they are not exactly 4:3.
    const int width = int(iHeight * 1024.0 / 768.0 + 0.5);
    return TScreenRect{(iWidth - width) / 2, 0, width, iHeight};
}

void CRenderer::PlaceWindow(int iWidth, int iHeight, bool iFullscreen)
{
    if (iFullscreen)
    {
        // The style comes before the rectangle: the window enters full screen only as a popup
        // without caption at 0;0, so SetWindowRect has to find both already set.
        mWindow->SetCaption(false);
        mWindow->SetPopup(true);
        mWindow->SetWindowRect(0, 0, iWidth, iHeight);
        return;
    }
    mWindow->SetCaption(true);
    mWindow->SetPopup(false);
    // Asking by client size makes the window add its frame, and it is that outer rectangle which
    // must fit the work area. The last call then re-reads the client size really granted, which
    // may be smaller than asked for.
    mWindow->SetClientRect(0, 0, iWidth, iHeight);
    const TScreenRect& outer = mWindow->GetWindowRect();
    TScreenRect fitted = FitToWorkArea(outer.mWidth, outer.mHeight, mDisplayModes->GetWorkArea());
    mWindow->SetWindowRect(fitted.mX, fitted.mY, fitted.mWidth, fitted.mHeight);
}

void CRenderer::CreateWnd(const TDisplayMode& iRequested, bool iFullscreen)
{
    constexpr const char* kFunction = "CRenderer::CreateWnd";
    mFullscreen = iFullscreen;
    SetCrashFullscreen(mFullscreen);
    const TDisplayMode mode = ChooseMode(*mDisplayModes, iRequested, mFullscreen);
    mChosenMode = mode;
    PlaceWindow(mode.mWidth, mode.mHeight, mFullscreen);
    const TScreenRect& client = mWindow->GetClientRect();
    // The current mode records the granted client size, not the chosen mode. The projection and
    // the render rectangle are computed from it, so they match the back buffer.
    mDisplayModes->SetCurrentMode(TDisplayMode{client.mWidth, client.mHeight, mode.mBitsPerPixel});
    mWindow->Show();
    // The window is on the screen now: outside tools wait for this line rather than search for the window.
    Log("Window created");

    mDirect3D = mGivenSystem ? std::move(mGivenSystem) : CreateGfxSystem(mBackend);
    if (!mDirect3D)
    {
        mInitialised = false;
        return;
    }
    TGfxDisplayMode displayMode;
    mDirect3D->GetAdapterDisplayMode(&displayMode);

    mPresentParams = TGfxPresentParams();
    // Taking the client area's size lets a presented frame fill the window without being scaled.
    mPresentParams.BackBufferWidth = uint32_t(client.mWidth);
    mPresentParams.BackBufferHeight = uint32_t(client.mHeight);
    mPresentParams.BackBufferFormat = displayMode.Format;
    mPresentParams.hDeviceWindow = mWindow->GetHandle();
    mPresentParams.Windowed = !mFullscreen;
    mPresentParams.EnableAutoDepthStencil = true;
    mPresentParams.AutoDepthStencilFormat = GFXFMT_D24S8;
    if (!DX_CHECK(mDirect3D->CreateDevice(mWindow->GetHandle(), &mPresentParams, mDevice),
                  "SRenderer->GetDirect3D()->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, "
                  "mWindow->GetHandle(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &mPresentParams, &mDevice)") ||
        !mDevice)
    {
        // Every later device operation needs the device: without it the start-up ends.
        mDevice.reset();
        mInitialised = false;
        return;
    }
    mInitialised = true;

    // The remembered device texture is about to be replaced, so the shortcut in RegisterTexture
    // must not return it again.
    mLastTexture = nullptr;
    // Textures registered while there was no device have empty entries and get their copies here.
    // One that has no pixel data stays empty.
    for (auto& entry : mTextures)
    {
        entry.second.reset();
        entry.second = RegisterTextureImp(entry.first);
    }
    // State first, objects second: DeviceReset ends by telling the listeners and binding a current
    // render target again, which Reset's state changes must not follow.
    Reset();
    DeviceReset();
}

void CRenderer::ResetWindow(const TDisplayMode& iRequested)
{
    if (!mInitialised)
        return;
    // The pointer stays on its place in the picture, and the game hears where it is.
    mPointer.Capture(mWindow->GetPlatformWindow(), mRenderRect, mWindow->GetClientRect());
    const TDisplayMode mode = ChooseMode(*mDisplayModes, iRequested, mFullscreen);
    mChosenMode = mode;
    PlaceWindow(mode.mWidth, mode.mHeight, mFullscreen);
    mWindow->Show();
    ResetBackBuffer(mode.mBitsPerPixel);
    // Needs the new render rectangle, which a successful ResetBackBuffer has computed, just as
    // Capture needed the old one.
    mPointer.Restore(mWindow->GetPlatformWindow(), mRenderRect, mWindow->GetClientRect());
}

void CRenderer::OnWindowResized()
{
    if (!mInitialised || !mDevice || !mWindow)
        return;
    mWindow->RefreshClientRect();
    const TScreenRect& client = mWindow->GetClientRect();
    // A client area of zero, such as a minimised window may report, asks for no reset. An
    // unchanged size asks for none either, which spares the listeners from rebuilding everything
    // on a mere notification.
    const bool resized = client.mWidth > 0 && client.mHeight > 0 &&
                         (uint32_t(client.mWidth) != mPresentParams.BackBufferWidth ||
                          uint32_t(client.mHeight) != mPresentParams.BackBufferHeight);
    if (resized)
        ResetBackBuffer(mChosenMode.mBitsPerPixel);
    // A window manager that carries a switch out late moves the window under the pointer.
    mPointer.Follow(mWindow->GetPlatformWindow(), mRenderRect, client, resized);
}

void CRenderer::ResetBackBuffer(int iBitsPerPixel)
{
    constexpr const char* kFunction = "CRenderer::ResetWindow";
    // The size the window system granted, which need not be the mode's.
    const TScreenRect& client = mWindow->GetClientRect();
    mDisplayModes->SetCurrentMode(TDisplayMode{client.mWidth, client.mHeight, iBitsPerPixel});

    // Direct3D refuses to reset a device while default-pool objects exist, so the buffers, the
    // surfaces and the listeners' objects go first.
    OnLostDevice();
    TGfxDisplayMode displayMode;
    mDirect3D->GetAdapterDisplayMode(&displayMode);
    mPresentParams.Windowed = !mFullscreen;
    mPresentParams.BackBufferWidth = uint32_t(client.mWidth);
    mPresentParams.BackBufferHeight = uint32_t(client.mHeight);
    mPresentParams.BackBufferFormat = displayMode.Format;
    if (!DX_CHECK(mDevice->Reset(&mPresentParams), "mDevice->Reset(&mPresentParams)"))
    {
        // The device stays not reset: CheckDevice tries again each frame, without another box.
        mResetFailed = true;
        return;
    }
    mResetFailed = false;
    Reset();
    DeviceReset();
}

void CRenderer::SetFullscreen(bool iFullscreen)
{
    if (iFullscreen == mFullscreen)
        return;
    // Changed before ResetWindow, which picks the mode and the window style by this flag.
    mFullscreen = iFullscreen;
    SetCrashFullscreen(mFullscreen);
    ResetWindow(RequestedMode());
}

void CRenderer::SetResolution(int iWidth, int iHeight)
{
    const TDisplayMode& current = mDisplayModes->GetCurrentMode();
    if (iWidth == current.mWidth && iHeight == current.mHeight)
        return;
    // The size asked for, chosen as the mode always is; a choice that is already in use costs nothing, so
    // scripts may call this every frame.
    const TDisplayMode requested{iWidth, iHeight, mDisplayModes->GetDesktopMode().mBitsPerPixel};
    const TDisplayMode mode = ChooseMode(*mDisplayModes, requested, mFullscreen);
    // Compared with the choice, not with the granted size, as the two can differ. In a window the
    // choice is 1024 x 768 whatever is asked, so a request for 800 x 600 ends here instead of
    // resetting the device.
    if (mode.mWidth == mChosenMode.mWidth && mode.mHeight == mChosenMode.mHeight)
        return;
    ResetWindow(requested);
}

void CRenderer::GetDisplayModeSize(int& oWidth, int& oHeight) const
{
    oWidth = mDisplayModes->GetCurrentMode().mWidth;
    oHeight = mDisplayModes->GetCurrentMode().mHeight;
}

void CRenderer::SetCamera(IRendererCamera* iCamera)
{
    // Null brings back the built-in camera, so mCamera can be used without a test. A camera passed
    // in is not owned and must stay alive until another one is set.
    mCamera = iCamera ? iCamera : &mDefaultCamera;
    SetProjectionMatrix(mCamera->GetProjection());
}

void CRenderer::UpdateCamera()
{
    mCamera->UpdateTree();
}

// ---- Device state ----------------------------------------------------------------------------------------

bool CRenderer::CheckDevice()
{
    constexpr const char* kFunction = "CRenderer::CheckDevice";
    if (!mInitialised || !mDevice)
        return false;
    switch (mDevice->TestCooperativeLevel())
    {
    case GFXERR_DEVICELOST:
        // A loss can last many frames; the flag makes the listeners hear of it once.
        if (mDeviceObjects)
            OnLostDevice();
        // Nothing can be drawn now, so the wait keeps the main loop from spinning at full speed
        // until the device can be reset.
        std::this_thread::sleep_for(std::chrono::milliseconds(mLostDeviceSleepMs));
        return false;
    case GFXERR_DEVICENOTRESET:
    {
        if (mDeviceObjects)
            OnLostDevice();
        // Uses the parameters last filled in, including those of a ResetBackBuffer that failed, so
        // a mode switch that could not finish is completed here.
        GfxResult result = mDevice->Reset(&mPresentParams);
        if (GfxFailed(result))
        {
            // Reported once; the next frames try again quietly until a reset succeeds.
            if (!mResetFailed)
                DX_CHECK(result, "mDevice->Reset(&mPresentParams)");
            mResetFailed = true;
            return false;
        }
        mResetFailed = false;
        Reset();
        if (!mDeviceObjects)
            DeviceReset();
        return true;
    }
    case GFX_OK:
        // True tells the caller to go on and draw, so missing buffers are made first.
        if (!mDeviceObjects)
            DeviceReset();
        return true;
    default:
        return false;
    }
}

void CRenderer::OnLostDevice()
{
    // Cleared before the listeners run, so a render target made from here on waits for the reset
    // instead of creating its objects.
    mDeviceObjects = false;
    mListeners.ForEach([](IRendererListener* iListener) { iListener->OnDeviceLost(); });
    // The device textures are not touched: they live in the managed pool, which Direct3D restores
    // by itself after a reset.
    mVertexBuffer.reset();
    mIndexBuffer.reset();
    // An address inside the buffer released above is of no more use.
    mVertexBufferPointer = nullptr;
    mBackBufferDepthStencilSurface.reset();
    mBackBufferSurface.reset();
}

void CRenderer::DeviceReset()
{
    constexpr const char* kFunction = "CRenderer::DeviceReset";
    if (!mDevice)
        return;
    // One dynamic buffer holds all segments. The index buffer covers a single segment, four
    // vertices to a quad, so its indices count from the start of a segment.
    const uint32_t len = kNumSegments * kNumVerticesInSegment * kVertexStride;
    DX_CHECK(mDevice->CreateVertexBuffer(len, GFXUSAGE_WRITEONLY | GFXUSAGE_DYNAMIC, kFVFVertexColorTextured,
                                         GFXPOOL_DEFAULT, mVertexBuffer),
             "mDevice->CreateVertexBuffer(len, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DFVF_XYZ | "
             "D3DFVF_DIFFUSE | D3DFVF_TEX1, D3DPOOL_DEFAULT, &mVertexBuffer, 0)");
    DX_CHECK(mDevice->CreateIndexBuffer(kIndexBufferBytes, GFXUSAGE_DYNAMIC, GFXFMT_INDEX16, GFXPOOL_DEFAULT,
                                        mIndexBuffer),
             "mDevice->CreateIndexBuffer(indexBufferSize, D3DUSAGE_DYNAMIC, D3DFMT_INDEX16, D3DPOOL_DEFAULT, "
             "&mIndexBuffer, 0)");
    if (mIndexBuffer)
    {
        void* ptr = nullptr;
        if (DX_CHECK(mIndexBuffer->Lock(0, kIndexBufferBytes, &ptr, 0),
                     "mIndexBuffer->Lock(0, indexBufferSize, (void**)&ptr, 0)") &&
            ptr)
        {
            // The indices are the same for any batch of quads, so they are written once per
            // rebuilt buffer and then reused.
            FillQuadIndices(static_cast<uint16_t*>(ptr), kBatchQuads);
            DX_CHECK(mIndexBuffer->Unlock(), "mIndexBuffer->Unlock()");
        }
    }
    mVertexBufferPointer = nullptr;
    // Fetched before BindRenderTarget below can make another target current; afterwards these
    // calls would return that target's surfaces.
    DX_CHECK(mDevice->GetRenderTarget(0, mBackBufferSurface),
             "mDevice->GetRenderTarget(0, &mBackBufferSurface)");
    DX_CHECK(mDevice->GetDepthStencilSurface(mBackBufferDepthStencilSurface),
             "mDevice->GetDepthStencilSurface(&mBackBufferDepthStencilSurface)");
    // Set before the listeners are told, so that during their callbacks the renderer already
    // counts as ready.
    mDeviceObjects = true;
    mListeners.ForEach([](IRendererListener* iListener) { iListener->OnDeviceReset(); });
    // A target current through the loss is bound again once it has rebuilt its surfaces (the listeners
    // above), so drawing goes on into it rather than into a released surface.
    if (mRenderTarget)
        BindRenderTarget(kFunction);
}

void CRenderer::ReleaseDevice()
{
    // The order runs from user to owner: listeners' objects and buffers, then textures, then the
    // device, then the system that made it.
    OnLostDevice();
    mLastTexture = nullptr;
    // The entries stay in the map, empty, because those textures still have this renderer as a
    // listener.
    for (auto& entry : mTextures)
        entry.second.reset();
    mDevice.reset();
    mDirect3D.reset();
    mInitialised = false;
    if (mWindow)
        mWindow->Hide();
}

void CRenderer::UpdateRenderViewport()
{
    const TDisplayMode& mode = mDisplayModes->GetCurrentMode();
    mRenderRect = ComputeRenderRect(mode.mWidth, mode.mHeight);
}

void CRenderer::Reset()
{
    constexpr const char* kFunction = "CRenderer::Reset";
    ClearStencils();
    if (!mInitialised || !mDevice)
        return;

    const TDisplayMode& mode = mDisplayModes->GetCurrentMode();
    CMatrix3 projection;
    // Scales x by height over width, 0.75 at 1024 x 768, so that one unit covers equally many
    // pixels both ways. The test avoids dividing by a zero width. On later resets the camera's
    // projection replaces this one further down.
    if (mode.mWidth > 0)
        projection.m[0] = float(mode.mHeight) / float(mode.mWidth);
    SetProjectionMatrix(projection);
    SetModelViewMatrix(CMatrix3());

    DX_CHECK(mDevice->SetTexture(0, nullptr), "mDevice->SetTexture(0, 0)");

    // A reset puts the device's states back to their defaults, so the complete set is sent again
    // each time.
    DX_CHECK(mDevice->SetRenderState(GFXRS_LIGHTING, 0), "mDevice->SetRenderState(D3DRS_LIGHTING, FALSE)");
    // Mirroring a sprite reverses the order of its corners; with culling on, one of the two forms
    // would vanish.
    DX_CHECK(mDevice->SetRenderState(GFXRS_CULLMODE, GFXCULL_NONE),
             "mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE)");
    DX_CHECK(mDevice->SetRenderState(GFXRS_ALPHABLENDENABLE, 1),
             "mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE)");
    // Ordinary transparency: source times alpha plus background times one minus alpha. At alpha
    // 0.25 a quarter of the sprite and three quarters of the background remain.
    DX_CHECK(mDevice->SetRenderState(GFXRS_SRCBLEND, GFXBLEND_SRCALPHA),
             "mDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA)");
    DX_CHECK(mDevice->SetRenderState(GFXRS_DESTBLEND, GFXBLEND_INVSRCALPHA),
             "mDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA)");
    DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILENABLE, 0),
             "mDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE)");

    // Texture and vertex colour are multiplied, here and for alpha below. A white opaque vertex
    // leaves the texture as it is, and a vertex alpha of one half makes it half transparent.
    DX_CHECK(mDevice->SetTextureStageState(0, GFXTSS_COLORARG1, GFXTA_DIFFUSE),
             "mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE)");
    DX_CHECK(mDevice->SetTextureStageState(0, GFXTSS_COLORARG2, GFXTA_TEXTURE),
             "mDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE)");
    DX_CHECK(mDevice->SetTextureStageState(0, GFXTSS_COLOROP, GFXTOP_MODULATE),
             "mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE)");
    DX_CHECK(mDevice->SetTextureStageState(0, GFXTSS_ALPHAARG1, GFXTA_DIFFUSE),
             "mDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE)");
    DX_CHECK(mDevice->SetTextureStageState(0, GFXTSS_ALPHAARG2, GFXTA_TEXTURE),
             "mDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE)");
    DX_CHECK(mDevice->SetTextureStageState(0, GFXTSS_ALPHAOP, GFXTOP_MODULATE),
             "mDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE)");

    DX_CHECK(mDevice->SetSamplerState(0, GFXSAMP_MINFILTER, GFXTEXF_LINEAR),
             "mDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR)");
    DX_CHECK(mDevice->SetSamplerState(0, GFXSAMP_MAGFILTER, GFXTEXF_LINEAR),
             "mDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR)");
    DX_CHECK(mDevice->SetSamplerState(0, GFXSAMP_ADDRESSU, GFXTADDRESS_WRAP),
             "mDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP)");
    DX_CHECK(mDevice->SetSamplerState(0, GFXSAMP_ADDRESSV, GFXTADDRESS_WRAP),
             "mDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP)");
    // Mirrors the two address modes just sent, so it must change whenever they do.
    mSamplerWrap = true;

    // The device's first reset places the camera; later ones (a lost device, a mode switch) keep where the
    // game put it and hand its projection to the device again.
    if (!mCameraPlaced)
    {
        // A view of 1024 x 768 centred on 512;384 shows x from 0 to 1024 and y from 0 to 768,
        // whatever the real resolution.
        mCamera->SetViewSize(CVector2(1024.0f, 768.0f));
        mCamera->SetPosition(CVector2(512.0f, 384.0f));
        mCameraPlaced = true;
    }
    else
        SetProjectionMatrix(mCamera->GetProjection());
    UpdateRenderViewport();
}

void CRenderer::SetModelViewMatrix(const CMatrix3& iMatrix)
{
    constexpr const char* kFunction = "CRenderer::SetModelViewMatrix";
    if (!mInitialised || !mDevice)
        return;
    float matrix[16];
    Widen(iMatrix, matrix);
    DX_CHECK(mDevice->SetTransform(GFXTS_WORLD, matrix),
             "mDevice->SetTransform(D3DTS_WORLD, (const D3DMATRIX*)m.x)");
}

void CRenderer::SetProjectionMatrix(const CMatrix3& iMatrix)
{
    constexpr const char* kFunction = "CRenderer::SetProjectionMatrix";
    if (!mInitialised || !mDevice)
        return;
    float matrix[16];
    Widen(iMatrix, matrix);
    DX_CHECK(mDevice->SetTransform(GFXTS_PROJECTION, matrix),
             "mDevice->SetTransform(D3DTS_PROJECTION, (const D3DMATRIX*) m.x)");
}

bool CRenderer::AddRendererListener(IRendererListener* iListener)
{
    if (!mListeners.Add(iListener))
        return false;
    // Written only once the list has accepted the listener, since the listener's destructor relies
    // on it to take itself off.
    iListener->mRegisteredWith = this;
    return true;
}

bool CRenderer::RemoveRendererListener(IRendererListener* iListener)
{
    // A listener that is not in this list keeps its registration, which may belong to another
    // renderer.
    if (!mListeners.Remove(iListener))
        return false;
    iListener->mRegisteredWith = nullptr;
    return true;
}

// ---- Frame -----------------------------------------------------------------------------------------------

void CRenderer::Clear()
{
    constexpr const char* kFunction = "CRenderer::Clear";
    if (!mInitialised || !mDevice)
        return;
    // Direct3D clears no further than the viewport, so it is opened to the whole back buffer
    // first. Otherwise the bars beside a 4:3 picture on a wide screen would keep old pixels.
    mRenderViewport.X = 0;
    mRenderViewport.Y = 0;
    mRenderViewport.Width = mPresentParams.BackBufferWidth;
    mRenderViewport.Height = mPresentParams.BackBufferHeight;
    DX_CHECK(mDevice->SetViewport(&mRenderViewport), "mDevice->SetViewport(&mRenderViewport)");
    DX_CHECK(mDevice->Clear(0, nullptr, GFXCLEAR_TARGET | GFXCLEAR_ZBUFFER | GFXCLEAR_STENCIL, 0xFF000000,
                            1.0f, 0),
             "mDevice->Clear(0, 0, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xff000000, 1, 0)");
    // Drawing is then confined to the picture. The lower bound of 0 matters because a negative
    // value would turn into a huge unsigned one.
    mRenderViewport.X = uint32_t(std::max(mRenderRect.mX, 0));
    mRenderViewport.Y = uint32_t(std::max(mRenderRect.mY, 0));
    mRenderViewport.Width = uint32_t(std::max(mRenderRect.mWidth, 0));
    mRenderViewport.Height = uint32_t(std::max(mRenderRect.mHeight, 0));
    DX_CHECK(mDevice->SetViewport(&mRenderViewport), "mDevice->SetViewport(&mRenderViewport)");
}

void CRenderer::BeginScene()
{
    constexpr const char* kFunction = "CRenderer::BeginScene";
    if (mInitialised && mDevice)
        DX_CHECK(mDevice->BeginScene(), "mDevice->BeginScene()");
    // Set with or without a device, so it tells where the frame is, not whether the device
    // accepted the call.
    mInScene = true;
}

void CRenderer::EndScene()
{
    constexpr const char* kFunction = "CRenderer::EndScene";
    if (mInitialised && mDevice)
        DX_CHECK(mDevice->EndScene(), "mDevice->EndScene()");
    mInScene = false;
}

void CRenderer::Present()
{
    // Does not look for a lost device; the next CheckDevice finds that out.
    if (mInitialised && mDevice)
        mDevice->Present();
}

void CRenderer::ShowPresented()
{
    if (mInitialised && mDevice)
        mDevice->ShowPresented();
}

// ---- Textures --------------------------------------------------------------------------------------------

IGfxTexture* CRenderer::RegisterTexture(CTexture* iTexture)
{
    if (!iTexture)
        return nullptr;
    // Sprites drawn one after another mostly share their texture.
    if (iTexture == mLastTexture)
        return mLastDeviceTexture;
    // The entry may hold null, which counts as found: a texture that could not be uploaded is not
    // tried again at each draw. CreateWnd makes another attempt for all entries.
    auto found = mTextures.find(iTexture);
    if (found != mTextures.end())
    {
        mLastTexture = iTexture;
        mLastDeviceTexture = found->second.get();
        return mLastDeviceTexture;
    }
    GfxTexturePtr texture = RegisterTextureImp(iTexture);
    // Taken before the move empties the local pointer. The map owns the device texture, and
    // callers get a borrowed pointer that ends with the entry.
    IGfxTexture* result = texture.get();
    mTextures.emplace(iTexture, std::move(texture));
    // The entry must go with the texture, whoever made it: the renderer hears of its end.
    iTexture->AddListener(this);
    return result;
}

bool CRenderer::UnregisterTexture(CTexture* iTexture)
{
    auto found = mTextures.find(iTexture);
    if (found == mTextures.end())
        return false;
    mTextures.erase(found);
    // Dropped even if another texture was the last one, which costs one lookup. A stale pair would
    // be dangerous: a new texture at the same address would be given the released device texture.
    mLastTexture = nullptr;
    return true;
}

GfxTexturePtr CRenderer::RegisterTextureImp(CTexture* iTexture)
{
    constexpr const char* kFunction = "CRenderer::RegisterTextureImp";
    // Null means there is no copy to draw with: no device yet, a size without area, or no pixels
    // in memory.
    if (!mInitialised || !mDevice || !iTexture || iTexture->GetWidth() <= 0 || iTexture->GetHeight() <= 0 ||
        !iTexture->GetData())
        return nullptr;
    const uint32_t width = uint32_t(iTexture->GetWidth());
    const uint32_t height = uint32_t(iTexture->GetHeight());
    GfxTexturePtr texture;
    if (!DX_CHECK(
            mDevice->CreateTexture(width, height, 1, 0, GFXFMT_A8R8G8B8, GFXPOOL_MANAGED, texture),
            "mDevice->CreateTexture(realTexSize.x, realTexSize.y, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, "
            "&texture, 0)") ||
        !texture)
        return nullptr;
    GfxSurfacePtr surface;
    DX_CHECK(texture->GetSurfaceLevel(0, surface), "texture->GetSurfaceLevel(0, &surface)");
    if (surface)
    {
        TGfxRect source{0, 0, int32_t(width), int32_t(height)};
        // Rows lie without gaps, width * sizeof(CRGBA) bytes apart. Source and destination have
        // the same size, so point filtering copies the pixels unchanged.
        DX_CHECK(GfxLoadSurfaceFromMemory(surface.get(), nullptr, iTexture->GetData(), GFXFMT_A8R8G8B8,
                                          width * uint32_t(sizeof(CRGBA)), &source, GFXX_FILTER_POINT, 0),
                 "D3DXLoadSurfaceFromMemory(surface, 0, 0, iTexture->GetData(), D3DFMT_A8R8G8B8, "
                 "realTexSize.x*sizeof(CRGBA), 0, &srcRect, D3DX_FILTER_POINT, 0)");
    }
    return texture;
}

void CRenderer::OnResourceLoaded(CResource* iResource)
{
    if (!iResource)
        return;
    // The type decides which cast is valid, so it is tested before each one. A render-target
    // texture has a type of its own and passes through untouched, having no pixels to upload.
    if (iResource->GetType() == RESOURCE_TYPE_TEXTURE)
    {
        RegisterTexture(static_cast<CTexture*>(iResource));
        // Has to follow the registration, which reads the pixels through GetData.
        iResource->ReleaseData();
    }
    else if (iResource->GetType() == RESOURCE_TYPE_PARTICLE_SYSTEM)
    {
        // The atlases are uploaded, then only the device copies remain.
        static_cast<CMagicParticleSystem*>(iResource)->RegisterTextures(this);
        iResource->ReleaseData();
    }
    else if (iResource->GetType() == RESOURCE_TYPE_FONT)
    {
        static_cast<CFont*>(iResource)->RegisterTextures(this);
        iResource->ReleaseData();
    }
}

void CRenderer::OnResourceUnloading(CResource* iResource)
{
    if (!iResource)
        return;
    // Undoes OnResourceLoaded type by type while the resource still exists. A texture that was not
    // registered is simply not found, which does no harm.
    if (iResource->GetType() == RESOURCE_TYPE_TEXTURE)
        UnregisterTexture(static_cast<CTexture*>(iResource));
    else if (iResource->GetType() == RESOURCE_TYPE_PARTICLE_SYSTEM)
        static_cast<CMagicParticleSystem*>(iResource)->UnregisterTextures(this);
    else if (iResource->GetType() == RESOURCE_TYPE_FONT)
        static_cast<CFont*>(iResource)->UnregisterTextures(this);
}
