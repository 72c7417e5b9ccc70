#pragma once

// The states the device keeps, with Direct3D's defaults, and the checks of what the device accepts.
// Internal to platform/gfx.

#include "platform/gfx/GfxTypes.h"

// Every state the device keeps, with Direct3D's defaults.
struct TGfxState
{
    static constexpr uint32_t kRenderStateCount = 256;
    static constexpr uint32_t kStageCount = 2;
    static constexpr uint32_t kStageStateCount = 32;
    static constexpr uint32_t kSamplerStateCount = 16;

    uint32_t mRenderStates[kRenderStateCount];
    uint32_t mStageStates[kStageCount][kStageStateCount];
    uint32_t mSamplerStates[kStageCount][kSamplerStateCount];
    float mWorld[16];
    float mView[16];
    float mProjection[16];
    TGfxViewport mViewport;
    uint32_t mFVF = 0;

    TGfxState() { SetDefaults(); }
    void SetDefaults();
};

// Bytes of one vertex of a vertex format; 0 for a format the device cannot draw. Inline: every draw asks.
inline uint32_t GfxVertexSize(uint32_t iFVF)
{
    const uint32_t known = GFXFVF_XYZ | GFXFVF_XYZRHW | GFXFVF_DIFFUSE | GFXFVF_TEX1;
    if (iFVF & ~known)
        return 0;
    uint32_t size = 0;
    if ((iFVF & GFXFVF_XYZ) && !(iFVF & GFXFVF_XYZRHW))
        size = 12;
    else if ((iFVF & GFXFVF_XYZRHW) && !(iFVF & GFXFVF_XYZ))
        size = 16;
    else
        return 0;
    if (iFVF & GFXFVF_DIFFUSE)
        size += 4;
    if (iFVF & GFXFVF_TEX1)
        size += 8;
    return size;
}
// Vertices (or indices) that iPrimitiveCount primitives of the type take; 0 for an unknown type.
inline uint32_t GfxElementCount(uint32_t iType, uint32_t iPrimitiveCount)
{
    switch (iType)
    {
    case GFXPT_POINTLIST:
        return iPrimitiveCount;
    case GFXPT_LINELIST:
        return iPrimitiveCount * 2;
    case GFXPT_LINESTRIP:
        return iPrimitiveCount ? iPrimitiveCount + 1 : 0;
    case GFXPT_TRIANGLELIST:
        return iPrimitiveCount * 3;
    case GFXPT_TRIANGLESTRIP:
    case GFXPT_TRIANGLEFAN:
        return iPrimitiveCount ? iPrimitiveCount + 2 : 0;
    default:
        return 0;
    }
}

// True for the render, stage and sampler states this device has; the Valid forms also check the value.
bool GfxIsKnownRenderState(uint32_t iState);
bool GfxIsValidRenderState(uint32_t iState, uint32_t iValue);
bool GfxIsKnownStageState(uint32_t iType);
bool GfxIsValidStageState(uint32_t iType, uint32_t iValue);
bool GfxIsKnownSamplerState(uint32_t iType);
bool GfxIsValidSamplerState(uint32_t iType, uint32_t iValue);
