/*
 * Decides which render, stage and sampler state numbers and values are acceptable, and fills a
 * state block with its starting values. The checks are pure switches over the constants of
 * GfxTypes.h and touch no stored state, so a caller can test a pair before writing it into the
 * TGfxState tables. SetDefaults runs from the TGfxState constructor and writes every member, so
 * calling it again is a full reset. A new state needs its case in the Known check, a value rule in
 * the Valid one, and a default here unless zero will do.
 */
#include "platform/gfx/GfxState.h"

#include <cstring>

namespace
{
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Both ends are included. This suits only value sets without gaps, such as the cull modes 1 to 3,
// where 0 and 4 are refused.
bool InRange(uint32_t iValue, uint32_t iFirst, uint32_t iLast)
{
    return iValue >= iFirst && iValue <= iLast;
}
} // namespace

bool GfxIsKnownRenderState(uint32_t iState)
{
    switch (iState)
    {
    case GFXRS_SRCBLEND:
    case GFXRS_DESTBLEND:
    case GFXRS_CULLMODE:
    case GFXRS_ALPHABLENDENABLE:
    case GFXRS_STENCILENABLE:
    case GFXRS_STENCILFAIL:
    case GFXRS_STENCILZFAIL:
    case GFXRS_STENCILPASS:
    case GFXRS_STENCILFUNC:
    case GFXRS_STENCILREF:
    case GFXRS_STENCILMASK:
    case GFXRS_STENCILWRITEMASK:
    case GFXRS_TEXTUREFACTOR:
    case GFXRS_LIGHTING:
    case GFXRS_COLORWRITEENABLE:
    case GFXRS_BLENDOP:
        return true;
    default:
        return false;
    }
}

bool GfxIsValidRenderState(uint32_t iState, uint32_t iValue)
{
    // Must come first: the switch below accepts whatever it does not list, so an unknown state
    // would otherwise pass with any value.
    if (!GfxIsKnownRenderState(iState))
        return false;
    switch (iState)
    {
    case GFXRS_SRCBLEND:
    case GFXRS_DESTBLEND:
        return InRange(iValue, GFXBLEND_ZERO, GFXBLEND_SRCALPHASAT);
    case GFXRS_CULLMODE:
        return InRange(iValue, GFXCULL_NONE, GFXCULL_CCW);
    case GFXRS_STENCILFAIL:
    case GFXRS_STENCILZFAIL:
    case GFXRS_STENCILPASS:
        return InRange(iValue, GFXSTENCILOP_KEEP, GFXSTENCILOP_DECR);
    case GFXRS_STENCILFUNC:
        return InRange(iValue, GFXCMP_NEVER, GFXCMP_ALWAYS);
    case GFXRS_BLENDOP:
        return InRange(iValue, GFXBLENDOP_ADD, GFXBLENDOP_MAX);
    // Flags, masks, the stencil reference and the colour factor take any 32-bit word.
    default:
        return true;
    }
}

bool GfxIsKnownStageState(uint32_t iType)
{
    switch (iType)
    {
    case GFXTSS_COLOROP:
    case GFXTSS_COLORARG0:
    case GFXTSS_COLORARG1:
    case GFXTSS_COLORARG2:
    case GFXTSS_ALPHAOP:
    case GFXTSS_ALPHAARG0:
    case GFXTSS_ALPHAARG1:
    case GFXTSS_ALPHAARG2:
    case GFXTSS_TEXCOORDINDEX:
        return true;
    default:
        return false;
    }
}

bool GfxIsValidStageState(uint32_t iType, uint32_t iValue)
{
    switch (iType)
    {
    case GFXTSS_COLOROP:
    case GFXTSS_ALPHAOP:
        // Compared one by one because the operations have a gap: a range from DISABLE (1) to LERP
        // (26) would let 5 to 25 through.
        return iValue == GFXTOP_DISABLE || iValue == GFXTOP_SELECTARG1 || iValue == GFXTOP_SELECTARG2 ||
               iValue == GFXTOP_MODULATE || iValue == GFXTOP_LERP;
    case GFXTSS_COLORARG0:
    case GFXTSS_COLORARG1:
    case GFXTSS_COLORARG2:
    case GFXTSS_ALPHAARG0:
    case GFXTSS_ALPHAARG1:
    case GFXTSS_ALPHAARG2:
        // DIFFUSE is 0 and the value is unsigned, so the upper bound is enough; a word with extra
        // high bits set is refused.
        return iValue <= GFXTA_TFACTOR;
    case GFXTSS_TEXCOORDINDEX:
        return iValue < 8;
    default:
        return false;
    }
}

bool GfxIsKnownSamplerState(uint32_t iType)
{
    return iType == GFXSAMP_ADDRESSU || iType == GFXSAMP_ADDRESSV || iType == GFXSAMP_MAGFILTER ||
           iType == GFXSAMP_MINFILTER || iType == GFXSAMP_MIPFILTER;
}

bool GfxIsValidSamplerState(uint32_t iType, uint32_t iValue)
{
    switch (iType)
    {
    case GFXSAMP_ADDRESSU:
    case GFXSAMP_ADDRESSV:
        return iValue == GFXTADDRESS_WRAP || iValue == GFXTADDRESS_MIRROR || iValue == GFXTADDRESS_CLAMP;
    case GFXSAMP_MAGFILTER:
    case GFXSAMP_MINFILTER:
    case GFXSAMP_MIPFILTER:
        // NONE is 0, so it passes for magnification and minification as well as for mipmaps.
        return iValue <= GFXTEXF_LINEAR;
    default:
        return false;
    }
}

void TGfxState::SetDefaults()
{
    // State numbers index the table directly and are sparse, so clearing it first makes the unused
    // slots read 0.
    std::memset(mRenderStates, 0, sizeof(mRenderStates));
    mRenderStates[GFXRS_SRCBLEND] = GFXBLEND_ONE;
    mRenderStates[GFXRS_DESTBLEND] = GFXBLEND_ZERO;
    mRenderStates[GFXRS_CULLMODE] = GFXCULL_CCW;
    mRenderStates[GFXRS_ALPHABLENDENABLE] = 0;
    mRenderStates[GFXRS_STENCILENABLE] = 0;
    mRenderStates[GFXRS_STENCILFAIL] = GFXSTENCILOP_KEEP;
    mRenderStates[GFXRS_STENCILZFAIL] = GFXSTENCILOP_KEEP;
    mRenderStates[GFXRS_STENCILPASS] = GFXSTENCILOP_KEEP;
    mRenderStates[GFXRS_STENCILFUNC] = GFXCMP_ALWAYS;
    mRenderStates[GFXRS_STENCILREF] = 0;
    mRenderStates[GFXRS_STENCILMASK] = 0xFFFFFFFF;
    mRenderStates[GFXRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    mRenderStates[GFXRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    mRenderStates[GFXRS_LIGHTING] = 1;
    // All four channels: 1 + 2 + 4 + 8 = 0xF.
    mRenderStates[GFXRS_COLORWRITEENABLE] = 0xF;
    mRenderStates[GFXRS_BLENDOP] = GFXBLENDOP_ADD;

    for (uint32_t stage = 0; stage < kStageCount; ++stage)
    {
        uint32_t* s = mStageStates[stage];
        // The size is taken from the row, 32 words or 128 bytes; sizeof(s) would give only the
        // size of a pointer.
        std::memset(s, 0, sizeof(mStageStates[stage]));
        // Only stage 0 starts active: its colour is texture times vertex colour, while its alpha
        // comes from the texture alone.
        s[GFXTSS_COLOROP] = stage == 0 ? GFXTOP_MODULATE : GFXTOP_DISABLE;
        s[GFXTSS_COLORARG1] = GFXTA_TEXTURE;
        s[GFXTSS_COLORARG2] = GFXTA_CURRENT;
        s[GFXTSS_ALPHAOP] = stage == 0 ? GFXTOP_SELECTARG1 : GFXTOP_DISABLE;
        s[GFXTSS_ALPHAARG1] = GFXTA_TEXTURE;
        s[GFXTSS_ALPHAARG2] = GFXTA_CURRENT;
        s[GFXTSS_COLORARG0] = GFXTA_CURRENT;
        s[GFXTSS_ALPHAARG0] = GFXTA_CURRENT;
        s[GFXTSS_TEXCOORDINDEX] = stage;

        uint32_t* sampler = mSamplerStates[stage];
        std::memset(sampler, 0, sizeof(mSamplerStates[stage]));
        sampler[GFXSAMP_ADDRESSU] = GFXTADDRESS_WRAP;
        sampler[GFXSAMP_ADDRESSV] = GFXTADDRESS_WRAP;
        sampler[GFXSAMP_MAGFILTER] = GFXTEXF_POINT;
        sampler[GFXSAMP_MINFILTER] = GFXTEXF_POINT;
        sampler[GFXSAMP_MIPFILTER] = GFXTEXF_NONE;
    }
    std::memcpy(mWorld, kIdentity, sizeof(kIdentity));
    std::memcpy(mView, kIdentity, sizeof(kIdentity));
    std::memcpy(mProjection, kIdentity, sizeof(kIdentity));
    mViewport = TGfxViewport();
    // No position bit is set, so GfxVertexSize gives 0 until a real format is chosen.
    mFVF = 0;
}
