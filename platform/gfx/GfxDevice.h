#pragma once

// The graphics device: the Direct3D 9 subset the renderer uses, with Direct3D's calls, values, result
// codes and conventions (pixel centres at whole coordinates, render targets stored top row first, INCR/DECR
// stencil wrap, Clear limited to the viewport, SetRenderTarget resetting the viewport, an unbound texture
// reading opaque white). Two backends implement it (GfxFactory.h): OpenGL 3.3 core and a recording device.
//
// Ownership: the device is owned by a std::unique_ptr; resources by std::shared_ptr (releasing the last
// reference is Direct3D's Release). Binding calls take plain pointers, and the device keeps its own
// reference to what is bound, as Direct3D does, until it is unbound, replaced or the device is Reset.
// Resources may outlive their device; they then refuse every call with GFXERR_INVALIDCALL.
// Everything belongs to the thread that created the device.

#include "platform/gfx/GfxTypes.h"

#include <cstddef>
#include <memory>
#include <vector>

class IGfxSurface;
class IGfxTexture;
class IGfxVertexBuffer;
class IGfxIndexBuffer;
class IGfxDevice;

using GfxSurfacePtr = std::shared_ptr<IGfxSurface>;
using GfxTexturePtr = std::shared_ptr<IGfxTexture>;
using GfxVertexBufferPtr = std::shared_ptr<IGfxVertexBuffer>;
using GfxIndexBufferPtr = std::shared_ptr<IGfxIndexBuffer>;
using GfxDevicePtr = std::unique_ptr<IGfxDevice>;

// A level of a texture, the back buffer, or a depth-stencil surface. A texture's surface keeps its texture
// alive.
class IGfxSurface
{
public:
    virtual ~IGfxSurface() = default;

    virtual GfxResult GetDesc(TGfxSurfaceDesc* oDesc) = 0;
    // Copies the whole surface into oArgb as 0xAARRGGBB words, rows top first (colour surfaces only).
    // Used by tests and screenshots; slow.
    virtual GfxResult ReadPixels(std::vector<uint32_t>& oArgb) = 0;
    // Writes a block of 0xAARRGGBB words, rows top first, into iRect (colour surfaces only). The one upload
    // path of GfxLoadSurfaceFromMemory; works on render targets too.
    virtual GfxResult WritePixels(const TGfxRect& iRect, const uint32_t* iArgb) = 0;
};

// A 2D texture with one level, A8R8G8B8 or X8R8G8B8.
class IGfxTexture
{
public:
    virtual ~IGfxTexture() = default;

    virtual uint32_t GetLevelCount() = 0;
    virtual GfxResult GetLevelDesc(uint32_t iLevel, TGfxSurfaceDesc* oDesc) = 0;
    // The level's surface; the same object each time while someone holds it.
    virtual GfxResult GetSurfaceLevel(uint32_t iLevel, GfxSurfacePtr& oSurface) = 0;
    // Maps the level (or iRect of it, null for all) for the CPU. Managed and dynamic textures only; with
    // GFXLOCK_DISCARD the memory's contents are undefined. One lock at a time.
    virtual GfxResult LockRect(uint32_t iLevel, TGfxLockedRect* oLocked, const TGfxRect* iRect,
                               uint32_t iFlags) = 0;
    // Uploads what was written since LockRect.
    virtual GfxResult UnlockRect(uint32_t iLevel) = 0;
};

// Vertex memory for DrawIndexedPrimitive.
class IGfxVertexBuffer
{
public:
    virtual ~IGfxVertexBuffer() = default;

    // Maps iSize bytes from iOffset (iSize 0: to the end). DISCARD and NOOVERWRITE are accepted as hints.
    virtual GfxResult Lock(uint32_t iOffset, uint32_t iSize, void** oData, uint32_t iFlags) = 0;
    virtual GfxResult Unlock() = 0;
    virtual GfxResult GetDesc(TGfxBufferDesc* oDesc) = 0;
};

// 16- or 32-bit index memory for DrawIndexedPrimitive.
class IGfxIndexBuffer
{
public:
    virtual ~IGfxIndexBuffer() = default;

    virtual GfxResult Lock(uint32_t iOffset, uint32_t iSize, void** oData, uint32_t iFlags) = 0;
    virtual GfxResult Unlock() = 0;
    virtual GfxResult GetDesc(TGfxBufferDesc* oDesc) = 0;
};

// What a device handed to its driver since its counters were last reset; read by the frame benchmark.
struct TGfxCounters
{
    uint32_t mDraws = 0;        // draw calls
    uint32_t mStateChanges = 0; // state applications before a draw (one per draw whose state differed)
    uint32_t mTextureBinds = 0; // bindings of textures to the drawing stages
    uint32_t mFramesShown = 0;  // presented frames put on the window
};

// The device. Every call returns GFX_OK or a Direct3D error code; invalid arguments give
// GFXERR_INVALIDCALL and change nothing.
class IGfxDevice
{
public:
    virtual ~IGfxDevice() = default;

    // ---- Life cycle
    // GFX_OK, GFXERR_DEVICELOST (nothing can be done yet) or GFXERR_DEVICENOTRESET (Reset will work).
    virtual GfxResult TestCooperativeLevel() = 0;
    // Rebuilds the back buffer from ioParams (zero sizes filled in) and puts every state back to its
    // default. Fails with GFXERR_INVALIDCALL while a default-pool resource, or a reference to the back
    // buffer or the automatic depth-stencil surface, is still held; the device then stays not reset.
    virtual GfxResult Reset(TGfxPresentParams* ioParams) = 0;

    // ---- Frame
    virtual GfxResult BeginScene() = 0; // draws are refused outside Begin/EndScene
    virtual GfxResult EndScene() = 0;
    // Shows the back buffer; GFXERR_DEVICELOST while the device is lost. A device may show it when it is next
    // used (as a graphics card draws on while the program goes on), but before anything changes the back
    // buffer.
    virtual GfxResult Present() = 0;
    // Shows at once a frame presented and not yet shown; called before the program waits (a sleep, a long
    // load), so that the window never lags behind while nothing is drawn.
    virtual void ShowPresented() = 0;
    // Clears the viewport (each of iRects within it, when iCount > 0), ignoring the write masks and the
    // stencil test. iColor is 0xAARRGGBB.
    virtual GfxResult Clear(uint32_t iCount, const TGfxRect* iRects, uint32_t iFlags, uint32_t iColor,
                            float iZ, uint32_t iStencil) = 0;
    // The viewport must lie inside the current render target.
    virtual GfxResult SetViewport(const TGfxViewport* iViewport) = 0;
    virtual GfxResult GetViewport(TGfxViewport* oViewport) = 0;
    // 4 × 4 row-major matrices for row vectors (clip = v · World · View · Projection), 16 floats.
    virtual GfxResult SetTransform(uint32_t iType, const float* iMatrix) = 0;
    virtual GfxResult GetTransform(uint32_t iType, float* oMatrix) = 0;

    // ---- State
    virtual GfxResult SetRenderState(uint32_t iState, uint32_t iValue) = 0;
    virtual GfxResult GetRenderState(uint32_t iState, uint32_t* oValue) = 0;
    virtual GfxResult SetTextureStageState(uint32_t iStage, uint32_t iType, uint32_t iValue) = 0;
    virtual GfxResult GetTextureStageState(uint32_t iStage, uint32_t iType, uint32_t* oValue) = 0;
    virtual GfxResult SetSamplerState(uint32_t iSampler, uint32_t iType, uint32_t iValue) = 0;
    virtual GfxResult GetSamplerState(uint32_t iSampler, uint32_t iType, uint32_t* oValue) = 0;
    // Stages 0 and 1; null unbinds (the stage then reads opaque white).
    virtual GfxResult SetTexture(uint32_t iStage, IGfxTexture* iTexture) = 0;
    virtual GfxResult SetFVF(uint32_t iFVF) = 0;
    virtual GfxResult GetFVF(uint32_t* oFVF) = 0;
    // Only the fixed pipeline exists; kept so that the call sequence reads as Direct3D's.
    virtual GfxResult SetVertexShader(std::nullptr_t iShader) = 0;

    // ---- Drawing (with the vertex format of SetFVF)
    // Stream 0 only; null unbinds.
    virtual GfxResult SetStreamSource(uint32_t iStream, IGfxVertexBuffer* iBuffer, uint32_t iOffset,
                                      uint32_t iStride) = 0;
    virtual GfxResult SetIndices(IGfxIndexBuffer* iBuffer) = 0;
    // iPrimitiveCount primitives from client memory. A count of 0 draws nothing and succeeds.
    virtual GfxResult DrawPrimitiveUP(uint32_t iType, uint32_t iPrimitiveCount, const void* iVertices,
                                      uint32_t iStride) = 0;
    // Every index must lie in [iMinIndex, iMinIndex + iNumVertices).
    virtual GfxResult DrawIndexedPrimitiveUP(uint32_t iType, uint32_t iMinIndex, uint32_t iNumVertices,
                                             uint32_t iPrimitiveCount, const void* iIndices,
                                             uint32_t iIndexFormat, const void* iVertices,
                                             uint32_t iStride) = 0;
    // From stream 0 and the index buffer; vertex = iBaseVertex + index, which must lie inside the stream.
    virtual GfxResult DrawIndexedPrimitive(uint32_t iType, int32_t iBaseVertex, uint32_t iMinIndex,
                                           uint32_t iNumVertices, uint32_t iStartIndex,
                                           uint32_t iPrimitiveCount) = 0;

    // ---- Resources
    // One level; A8R8G8B8 or X8R8G8B8; GFXUSAGE_RENDERTARGET needs GFXPOOL_DEFAULT.
    virtual GfxResult CreateTexture(uint32_t iWidth, uint32_t iHeight, uint32_t iLevels, uint32_t iUsage,
                                    uint32_t iFormat, uint32_t iPool, GfxTexturePtr& oTexture) = 0;
    virtual GfxResult CreateVertexBuffer(uint32_t iLength, uint32_t iUsage, uint32_t iFVF, uint32_t iPool,
                                         GfxVertexBufferPtr& oBuffer) = 0;
    virtual GfxResult CreateIndexBuffer(uint32_t iLength, uint32_t iUsage, uint32_t iFormat, uint32_t iPool,
                                        GfxIndexBufferPtr& oBuffer) = 0;
    // GFXFMT_D24S8 only; always in the default pool.
    virtual GfxResult CreateDepthStencilSurface(uint32_t iWidth, uint32_t iHeight, uint32_t iFormat,
                                                bool iDiscard, GfxSurfacePtr& oSurface) = 0;
    // Index 0 only.
    virtual GfxResult GetRenderTarget(uint32_t iIndex, GfxSurfacePtr& oSurface) = 0;
    // GFXERR_NOTFOUND when none is set.
    virtual GfxResult GetDepthStencilSurface(GfxSurfacePtr& oSurface) = 0;
    // Index 0 only; a render-target texture level or the back buffer. Resets the viewport to the whole
    // target.
    virtual GfxResult SetRenderTarget(uint32_t iIndex, IGfxSurface* iSurface) = 0;
    // Null draws without depth and stencil.
    virtual GfxResult SetDepthStencilSurface(IGfxSurface* iSurface) = 0;

    // ---- Test hooks (both backends)
    // Loses the device: TestCooperativeLevel answers GFXERR_DEVICELOST iLostAnswers times, then
    // GFXERR_DEVICENOTRESET until a Reset succeeds. While lost, drawing does nothing and Present fails.
    virtual void SimulateDeviceLoss(uint32_t iLostAnswers) = 0;

    // ---- Counters (both backends)
    virtual const TGfxCounters& GetCounters() const = 0;
    virtual void ResetCounters() = 0;
};

// The "Direct3D object": display format and device creation.
class IGfxSystem
{
public:
    virtual ~IGfxSystem() = default;

    virtual GfxResult GetAdapterDisplayMode(TGfxDisplayMode* oMode) = 0;
    // iWindow is the window layer's handle (see GfxFactory.h); null takes ioParams->hDeviceWindow. ioParams
    // gets its zero sizes and unknown format filled in.
    virtual GfxResult CreateDevice(void* iWindow, TGfxPresentParams* ioParams, GfxDevicePtr& oDevice) = 0;
};

// Copies iSrcRect of 32-bit pixels (GFXFMT_A8R8G8B8 or GFXFMT_X8R8G8B8, iSrcPitch bytes a row, rows top
// first) into iDestRect of the surface (null: the whole surface / the whole source), scaling by the nearest
// pixel. Pixels equal to iColorKey (when not 0) become transparent black. iFilter is GFXX_FILTER_POINT or
// GFXX_FILTER_NONE.
GfxResult GfxLoadSurfaceFromMemory(IGfxSurface* iDest, const TGfxRect* iDestRect, const void* iSrc,
                                   uint32_t iSrcFormat, uint32_t iSrcPitch, const TGfxRect* iSrcRect,
                                   uint32_t iFilter, uint32_t iColorKey);
