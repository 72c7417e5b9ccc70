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

// Bytes of one vertex of a vertex format; 0 for a format the device cannot draw.
uint32_t GfxVertexSize(uint32_t iFVF);
// Vertices (or indices) that iPrimitiveCount primitives of the type take; 0 for an unknown type.
uint32_t GfxElementCount(uint32_t iType, uint32_t iPrimitiveCount);

// True for the render, stage and sampler states this device has; the Valid forms also check the value.
bool GfxIsKnownRenderState(uint32_t iState);
bool GfxIsValidRenderState(uint32_t iState, uint32_t iValue);
bool GfxIsKnownStageState(uint32_t iType);
bool GfxIsValidStageState(uint32_t iType, uint32_t iValue);
bool GfxIsKnownSamplerState(uint32_t iType);
bool GfxIsValidSamplerState(uint32_t iType, uint32_t iValue);
