/*
 * Turns device calls, state numbers, flag sets and floats into short text for the recording log.
 * Tables pair numbers with names, and the public functions pick a table and hand it to Lookup for
 * a single value or to Bits for a set of flags. For states, the state number decides how the value
 * is read, since one number can be a blend factor under one state and a comparison under another.
 * Values without a name still come out as numbers. Call names work differently: they sit in an
 * array indexed by the enum.
 */
#include "platform/gfx/GfxCall.h"

#include "platform/gfx/GfxTypes.h"

#include <cstdio>

namespace
{
struct TName
{
    uint32_t mValue;
    const char* mName;
};

// Scans from the front and returns the first match; a value not in the table comes back in
// decimal. N is deduced from the array, so a table can grow without a separate count.
template <size_t N> std::string Lookup(const TName (&iTable)[N], uint32_t iValue)
{
    for (const TName& entry : iTable)
        if (entry.mValue == iValue)
            return entry.mName;
    return std::to_string(iValue);
}

// Bit sets print as NAME|NAME; unknown bits as a hexadecimal rest; no bits as 0.
template <size_t N> std::string Bits(const TName (&iTable)[N], uint32_t iValue)
{
    // Names follow the order of the table. Red, alpha and an unnamed 0x20 looked up in
    // kColorWrites give RED|ALPHA|0x20.
    std::string text;
    for (const TName& entry : iTable)
    {
        // One shared bit is enough for a match, so entries should be single bits; an entry of
        // value 0 could never match.
        if (iValue & entry.mValue)
        {
            text += text.empty() ? "" : "|";
            text += entry.mName;
            // Named bits are taken out so that only the unnamed rest is left after the loop.
            iValue &= ~entry.mValue;
        }
    }
    if (iValue)
        text += (text.empty() ? "" : "|") + GfxHex(iValue);
    return text.empty() ? "0" : text;
}

// A state added here prints its value in decimal until it also gets a case in
// GfxRenderStateValueName.
const TName kRenderStates[] = {
    {GFXRS_SRCBLEND, "SRCBLEND"},
    {GFXRS_DESTBLEND, "DESTBLEND"},
    {GFXRS_CULLMODE, "CULLMODE"},
    {GFXRS_ALPHABLENDENABLE, "ALPHABLENDENABLE"},
    {GFXRS_STENCILENABLE, "STENCILENABLE"},
    {GFXRS_STENCILFAIL, "STENCILFAIL"},
    {GFXRS_STENCILZFAIL, "STENCILZFAIL"},
    {GFXRS_STENCILPASS, "STENCILPASS"},
    {GFXRS_STENCILFUNC, "STENCILFUNC"},
    {GFXRS_STENCILREF, "STENCILREF"},
    {GFXRS_STENCILMASK, "STENCILMASK"},
    {GFXRS_STENCILWRITEMASK, "STENCILWRITEMASK"},
    {GFXRS_TEXTUREFACTOR, "TEXTUREFACTOR"},
    {GFXRS_LIGHTING, "LIGHTING"},
    {GFXRS_COLORWRITEENABLE, "COLORWRITEENABLE"},
    {GFXRS_BLENDOP, "BLENDOP"},
};

// Shared by the source and destination blend states.
const TName kBlends[] = {
    {GFXBLEND_ZERO, "ZERO"},
    {GFXBLEND_ONE, "ONE"},
    {GFXBLEND_SRCCOLOR, "SRCCOLOR"},
    {GFXBLEND_INVSRCCOLOR, "INVSRCCOLOR"},
    {GFXBLEND_SRCALPHA, "SRCALPHA"},
    {GFXBLEND_INVSRCALPHA, "INVSRCALPHA"},
    {GFXBLEND_DESTALPHA, "DESTALPHA"},
    {GFXBLEND_INVDESTALPHA, "INVDESTALPHA"},
    {GFXBLEND_DESTCOLOR, "DESTCOLOR"},
    {GFXBLEND_INVDESTCOLOR, "INVDESTCOLOR"},
    {GFXBLEND_SRCALPHASAT, "SRCALPHASAT"},
};

const TName kBlendOps[] = {
    {GFXBLENDOP_ADD, "ADD"}, {GFXBLENDOP_SUBTRACT, "SUBTRACT"}, {GFXBLENDOP_REVSUBTRACT, "REVSUBTRACT"},
    {GFXBLENDOP_MIN, "MIN"}, {GFXBLENDOP_MAX, "MAX"},
};

const TName kCulls[] = {{GFXCULL_NONE, "NONE"}, {GFXCULL_CW, "CW"}, {GFXCULL_CCW, "CCW"}};

const TName kCmps[] = {
    {GFXCMP_NEVER, "NEVER"},
    {GFXCMP_LESS, "LESS"},
    {GFXCMP_EQUAL, "EQUAL"},
    {GFXCMP_LESSEQUAL, "LESSEQUAL"},
    {GFXCMP_GREATER, "GREATER"},
    {GFXCMP_NOTEQUAL, "NOTEQUAL"},
    {GFXCMP_GREATEREQUAL, "GREATEREQUAL"},
    {GFXCMP_ALWAYS, "ALWAYS"},
};

// Serves the three stencil outcomes alike: stencil fail, depth fail and pass.
const TName kStencilOps[] = {
    {GFXSTENCILOP_KEEP, "KEEP"},       {GFXSTENCILOP_ZERO, "ZERO"},       {GFXSTENCILOP_REPLACE, "REPLACE"},
    {GFXSTENCILOP_INCRSAT, "INCRSAT"}, {GFXSTENCILOP_DECRSAT, "DECRSAT"}, {GFXSTENCILOP_INVERT, "INVERT"},
    {GFXSTENCILOP_INCR, "INCR"},       {GFXSTENCILOP_DECR, "DECR"},
};

const TName kStageStates[] = {
    {GFXTSS_COLOROP, "COLOROP"},     {GFXTSS_COLORARG0, "COLORARG0"}, {GFXTSS_COLORARG1, "COLORARG1"},
    {GFXTSS_COLORARG2, "COLORARG2"}, {GFXTSS_ALPHAOP, "ALPHAOP"},     {GFXTSS_ALPHAARG0, "ALPHAARG0"},
    {GFXTSS_ALPHAARG1, "ALPHAARG1"}, {GFXTSS_ALPHAARG2, "ALPHAARG2"}, {GFXTSS_TEXCOORDINDEX, "TEXCOORDINDEX"},
};

const TName kOps[] = {
    {GFXTOP_DISABLE, "DISABLE"},
    {GFXTOP_SELECTARG1, "SELECTARG1"},
    {GFXTOP_SELECTARG2, "SELECTARG2"},
    {GFXTOP_MODULATE, "MODULATE"},
    {GFXTOP_LERP, "LERP"},
};

// Names bare arguments only; one combined with a modifier bit matches no entry and prints in
// decimal.
const TName kArgs[] = {
    {GFXTA_DIFFUSE, "DIFFUSE"},
    {GFXTA_CURRENT, "CURRENT"},
    {GFXTA_TEXTURE, "TEXTURE"},
    {GFXTA_TFACTOR, "TFACTOR"},
};

const TName kSamplerStates[] = {
    {GFXSAMP_ADDRESSU, "ADDRESSU"},   {GFXSAMP_ADDRESSV, "ADDRESSV"},   {GFXSAMP_MAGFILTER, "MAGFILTER"},
    {GFXSAMP_MINFILTER, "MINFILTER"}, {GFXSAMP_MIPFILTER, "MIPFILTER"},
};

const TName kAddresses[] = {
    {GFXTADDRESS_WRAP, "WRAP"}, {GFXTADDRESS_MIRROR, "MIRROR"}, {GFXTADDRESS_CLAMP, "CLAMP"}};

const TName kFilters[] = {{GFXTEXF_NONE, "NONE"}, {GFXTEXF_POINT, "POINT"}, {GFXTEXF_LINEAR, "LINEAR"}};

const TName kFormats[] = {
    {GFXFMT_UNKNOWN, "UNKNOWN"}, {GFXFMT_A8R8G8B8, "A8R8G8B8"}, {GFXFMT_X8R8G8B8, "X8R8G8B8"},
    {GFXFMT_D24S8, "D24S8"},     {GFXFMT_INDEX16, "INDEX16"},   {GFXFMT_INDEX32, "INDEX32"},
};

const TName kPools[] = {{GFXPOOL_DEFAULT, "DEFAULT"}, {GFXPOOL_MANAGED, "MANAGED"}};

const TName kUsages[] = {
    {GFXUSAGE_RENDERTARGET, "RENDERTARGET"},
    {GFXUSAGE_DEPTHSTENCIL, "DEPTHSTENCIL"},
    {GFXUSAGE_WRITEONLY, "WRITEONLY"},
    {GFXUSAGE_DYNAMIC, "DYNAMIC"},
};

const TName kFVFs[] = {
    {GFXFVF_XYZ, "XYZ"},
    {GFXFVF_XYZRHW, "XYZRHW"},
    {GFXFVF_DIFFUSE, "DIFFUSE"},
    {GFXFVF_TEX1, "TEX1"},
};

const TName kPrimitives[] = {
    {GFXPT_POINTLIST, "POINTLIST"},         {GFXPT_LINELIST, "LINELIST"},
    {GFXPT_LINESTRIP, "LINESTRIP"},         {GFXPT_TRIANGLELIST, "TRIANGLELIST"},
    {GFXPT_TRIANGLESTRIP, "TRIANGLESTRIP"}, {GFXPT_TRIANGLEFAN, "TRIANGLEFAN"},
};

const TName kTransforms[] = {{GFXTS_VIEW, "VIEW"}, {GFXTS_PROJECTION, "PROJECTION"}, {GFXTS_WORLD, "WORLD"}};

const TName kLockFlags[] = {
    {GFXLOCK_DISCARD, "DISCARD"},
    {GFXLOCK_NOOVERWRITE, "NOOVERWRITE"},
    {GFXLOCK_READONLY, "READONLY"},
};

const TName kClearFlags[] = {
    {GFXCLEAR_TARGET, "TARGET"},
    {GFXCLEAR_ZBUFFER, "ZBUFFER"},
    {GFXCLEAR_STENCIL, "STENCIL"},
};

const TName kColorWrites[] = {
    {GFXCOLORWRITEENABLE_RED, "RED"},
    {GFXCOLORWRITEENABLE_GREEN, "GREEN"},
    {GFXCOLORWRITEENABLE_BLUE, "BLUE"},
    {GFXCOLORWRITEENABLE_ALPHA, "ALPHA"},
};

// Indexed by EGfxCall, so the order must be that of the enum; two swapped names would still
// compile and log the wrong calls.
const char* const kCallNames[] = {
    "TestCooperativeLevel",
    "Reset",
    "BeginScene",
    "EndScene",
    "Present",
    "Clear",
    "SetViewport",
    "GetViewport",
    "SetTransform",
    "GetTransform",
    "SetRenderState",
    "GetRenderState",
    "SetTextureStageState",
    "GetTextureStageState",
    "SetSamplerState",
    "GetSamplerState",
    "SetTexture",
    "SetFVF",
    "GetFVF",
    "SetVertexShader",
    "SetStreamSource",
    "SetIndices",
    "DrawPrimitiveUP",
    "DrawIndexedPrimitiveUP",
    "DrawIndexedPrimitive",
    "CreateTexture",
    "CreateVertexBuffer",
    "CreateIndexBuffer",
    "CreateDepthStencilSurface",
    "GetRenderTarget",
    "GetDepthStencilSurface",
    "SetRenderTarget",
    "SetDepthStencilSurface",
    "TextureGetSurfaceLevel",
    "TextureLockRect",
    "TextureUnlockRect",
    "VertexBufferLock",
    "VertexBufferUnlock",
    "IndexBufferLock",
    "IndexBufferUnlock",
    "SurfaceReadPixels",
    "SurfaceWritePixels",
};
// Catches a missing or surplus name, given that the enum starts at 0 and ends with
// SurfaceWritePixels. It compares counts, not order. A call added after SurfaceWritePixels has to
// take its place in this check.
static_assert(sizeof(kCallNames) / sizeof(kCallNames[0]) == size_t(EGfxCall::SurfaceWritePixels) + 1,
              "one name per call");
} // namespace

const char* GfxCallName(EGfxCall iCall)
{
    // The enumerator is itself the index, so iCall must be one of the enum's values.
    return kCallNames[size_t(iCall)];
}

std::string GfxRenderStateName(uint32_t iState)
{
    return Lookup(kRenderStates, iState);
}

std::string GfxRenderStateValueName(uint32_t iState, uint32_t iValue)
{
    switch (iState)
    {
    case GFXRS_SRCBLEND:
    case GFXRS_DESTBLEND:
        return Lookup(kBlends, iValue);
    case GFXRS_BLENDOP:
        return Lookup(kBlendOps, iValue);
    case GFXRS_CULLMODE:
        return Lookup(kCulls, iValue);
    case GFXRS_STENCILFUNC:
        return Lookup(kCmps, iValue);
    case GFXRS_STENCILFAIL:
    case GFXRS_STENCILZFAIL:
    case GFXRS_STENCILPASS:
        return Lookup(kStencilOps, iValue);
    // A set of channels, so several names can appear; 0, which writes no channel, prints as 0.
    case GFXRS_COLORWRITEENABLE:
        return Bits(kColorWrites, iValue);
    // Masks and the packed colour show their bytes better in hexadecimal: 255 prints as 0xff.
    case GFXRS_STENCILMASK:
    case GFXRS_STENCILWRITEMASK:
    case GFXRS_TEXTUREFACTOR:
        return GfxHex(iValue);
    // On/off states such as GFXRS_LIGHTING, the stencil reference and states without a case print
    // in decimal.
    default:
        return std::to_string(iValue);
    }
}

std::string GfxStageStateName(uint32_t iType)
{
    return Lookup(kStageStates, iType);
}

std::string GfxStageStateValueName(uint32_t iType, uint32_t iValue)
{
    switch (iType)
    {
    case GFXTSS_COLOROP:
    case GFXTSS_ALPHAOP:
        return Lookup(kOps, iValue);
    // This value is an index, not an argument; in kArgs a small number could come out as an
    // argument's name.
    case GFXTSS_TEXCOORDINDEX:
        return std::to_string(iValue);
    // The six colour and alpha arguments land here, and so does a type that kStageStates does not
    // list.
    default:
        return Lookup(kArgs, iValue);
    }
}

std::string GfxSamplerStateName(uint32_t iType)
{
    return Lookup(kSamplerStates, iType);
}

std::string GfxSamplerStateValueName(uint32_t iType, uint32_t iValue)
{
    if (iType == GFXSAMP_ADDRESSU || iType == GFXSAMP_ADDRESSV)
        return Lookup(kAddresses, iValue);
    // Reached by the three filter states and by any unknown type, whose value is then read as a
    // filter too.
    return Lookup(kFilters, iValue);
}

std::string GfxFormatName(uint32_t iFormat)
{
    return Lookup(kFormats, iFormat);
}

std::string GfxPoolName(uint32_t iPool)
{
    return Lookup(kPools, iPool);
}

std::string GfxUsageName(uint32_t iUsage)
{
    return Bits(kUsages, iUsage);
}

std::string GfxFVFName(uint32_t iFVF)
{
    return Bits(kFVFs, iFVF);
}

std::string GfxPrimitiveName(uint32_t iType)
{
    return Lookup(kPrimitives, iType);
}

std::string GfxTransformName(uint32_t iType)
{
    return Lookup(kTransforms, iType);
}

std::string GfxLockFlagsName(uint32_t iFlags)
{
    // A lock without flags prints as 0.
    return Bits(kLockFlags, iFlags);
}

std::string GfxClearFlagsName(uint32_t iFlags)
{
    return Bits(kClearFlags, iFlags);
}

std::string GfxHex(uint32_t iValue)
{
    // The longest result, 0xffffffff, takes 11 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", iValue);
    return text;
}

std::string GfxFloat(float iValue)
{
    char text[32];
    // Six significant digits without trailing zeros: 1.0f gives 1 and 0.5f gives 0.5. Floats that
    // differ only beyond the sixth digit print alike.
    std::snprintf(text, sizeof(text), "%g", double(iValue));
    return text;
}
