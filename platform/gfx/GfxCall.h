#pragma once

// Names every call of the device and its resources, for the recording backend's log and failure script.

#include <cstdint>
#include <string>

enum class EGfxCall
{
    TestCooperativeLevel,
    Reset,
    BeginScene,
    EndScene,
    Present,
    Clear,
    SetViewport,
    GetViewport,
    SetTransform,
    GetTransform,
    SetRenderState,
    GetRenderState,
    SetTextureStageState,
    GetTextureStageState,
    SetSamplerState,
    GetSamplerState,
    SetTexture,
    SetFVF,
    GetFVF,
    SetVertexShader,
    SetStreamSource,
    SetIndices,
    DrawPrimitiveUP,
    DrawIndexedPrimitiveUP,
    DrawIndexedPrimitive,
    CreateTexture,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateDepthStencilSurface,
    GetRenderTarget,
    GetDepthStencilSurface,
    SetRenderTarget,
    SetDepthStencilSurface,
    TextureGetSurfaceLevel,
    TextureLockRect,
    TextureUnlockRect,
    VertexBufferLock,
    VertexBufferUnlock,
    IndexBufferLock,
    IndexBufferUnlock,
    SurfaceReadPixels,
    SurfaceWritePixels,
};

// The call's name as logged ("SetRenderState", "VertexBufferLock", ...).
const char* GfxCallName(EGfxCall iCall);

// Short names of values as the recording log prints them; unknown values print as numbers.
std::string GfxRenderStateName(uint32_t iState);
std::string GfxRenderStateValueName(uint32_t iState, uint32_t iValue);
std::string GfxStageStateName(uint32_t iType);
std::string GfxStageStateValueName(uint32_t iType, uint32_t iValue);
std::string GfxSamplerStateName(uint32_t iType);
std::string GfxSamplerStateValueName(uint32_t iType, uint32_t iValue);
std::string GfxFormatName(uint32_t iFormat);
std::string GfxPoolName(uint32_t iPool);
std::string GfxUsageName(uint32_t iUsage);
std::string GfxFVFName(uint32_t iFVF);
std::string GfxPrimitiveName(uint32_t iType);
std::string GfxTransformName(uint32_t iType);
std::string GfxLockFlagsName(uint32_t iFlags);
std::string GfxClearFlagsName(uint32_t iFlags);
std::string GfxHex(uint32_t iValue);
std::string GfxFloat(float iValue);
