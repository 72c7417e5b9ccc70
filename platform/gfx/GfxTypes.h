#pragma once

// The value types of the graphics device: result codes, formats, states and their values, vertex formats
// and the small records passed to the device. Names follow the Direct3D 9 ones with GFX in place of D3D,
// and every numeric value is Direct3D's, so that logged results and read-back states read the same.

#include <cstdint>

// ---- Results -------------------------------------------------------------------------------------------

using GfxResult = uint32_t;

constexpr GfxResult GFX_OK = 0;
constexpr GfxResult GFXERR_DEVICELOST = 0x88760868;
constexpr GfxResult GFXERR_DEVICENOTRESET = 0x88760869;
constexpr GfxResult GFXERR_NOTAVAILABLE = 0x8876086A;
constexpr GfxResult GFXERR_INVALIDCALL = 0x8876086C;
constexpr GfxResult GFXERR_NOTFOUND = 0x88760866;
constexpr GfxResult GFXERR_OUTOFVIDEOMEMORY = 0x8876017C;
constexpr GfxResult GFXERR_DRIVERINTERNALERROR = 0x88760827;
constexpr GfxResult GFX_E_OUTOFMEMORY = 0x8007000E;
constexpr GfxResult GFX_E_FAIL = 0x80004005;

// A result fails when its severity bit is set, as for any HRESULT.
inline bool GfxFailed(GfxResult iResult)
{
    return (iResult & 0x80000000u) != 0;
}
inline bool GfxSucceeded(GfxResult iResult)
{
    return !GfxFailed(iResult);
}

// ---- Formats, pools, usage -----------------------------------------------------------------------------

enum : uint32_t
{
    GFXFMT_UNKNOWN = 0,
    GFXFMT_A8R8G8B8 = 21, // 32-bit words 0xAARRGGBB, bytes B, G, R, A in memory
    GFXFMT_X8R8G8B8 = 22, // as A8R8G8B8 with the alpha byte ignored (reads 0xFF)
    GFXFMT_D24S8 = 75,
    GFXFMT_INDEX16 = 101,
    GFXFMT_INDEX32 = 102,
};

enum : uint32_t
{
    GFXPOOL_DEFAULT = 0, // released before Reset; render targets, dynamic buffers, depth-stencil surfaces
    GFXPOOL_MANAGED = 1, // survives device loss
};

enum : uint32_t
{
    GFXUSAGE_RENDERTARGET = 0x1,
    GFXUSAGE_DEPTHSTENCIL = 0x2,
    GFXUSAGE_WRITEONLY = 0x8,
    GFXUSAGE_DYNAMIC = 0x200,
};

enum : uint32_t
{
    GFXLOCK_DISCARD = 0x2000,
    GFXLOCK_NOOVERWRITE = 0x1000,
    GFXLOCK_READONLY = 0x10,
};

enum : uint32_t
{
    GFXX_FILTER_NONE = 1,
    GFXX_FILTER_POINT = 2,
};

// ---- Vertex formats and primitives ---------------------------------------------------------------------

// A vertex is its position (XYZ: 3 floats; XYZRHW: 4 floats, already in render-target pixels), then an
// optional colour word 0xAARRGGBB (DIFFUSE), then an optional texture coordinate pair (TEX1), packed.
enum : uint32_t
{
    GFXFVF_XYZ = 0x002,
    GFXFVF_XYZRHW = 0x004,
    GFXFVF_DIFFUSE = 0x040,
    GFXFVF_TEX1 = 0x100,
};

enum : uint32_t
{
    GFXPT_POINTLIST = 1,
    GFXPT_LINELIST = 2,
    GFXPT_LINESTRIP = 3,
    GFXPT_TRIANGLELIST = 4,
    GFXPT_TRIANGLESTRIP = 5,
    GFXPT_TRIANGLEFAN = 6,
};

// ---- Frame ---------------------------------------------------------------------------------------------

enum : uint32_t
{
    GFXCLEAR_TARGET = 0x1,
    GFXCLEAR_ZBUFFER = 0x2,
    GFXCLEAR_STENCIL = 0x4,
};

enum : uint32_t
{
    GFXTS_VIEW = 2,
    GFXTS_PROJECTION = 3,
    GFXTS_WORLD = 256,
};

enum : uint32_t
{
    GFXPRESENT_INTERVAL_DEFAULT = 0,
    GFXPRESENT_INTERVAL_ONE = 1,
    GFXPRESENT_INTERVAL_IMMEDIATE = 0x80000000,
};

// ---- Render states and their values --------------------------------------------------------------------

enum : uint32_t
{
    GFXRS_SRCBLEND = 19,
    GFXRS_DESTBLEND = 20,
    GFXRS_CULLMODE = 22,
    GFXRS_ALPHABLENDENABLE = 27,
    GFXRS_STENCILENABLE = 52,
    GFXRS_STENCILFAIL = 53,
    GFXRS_STENCILZFAIL = 54,
    GFXRS_STENCILPASS = 55,
    GFXRS_STENCILFUNC = 56,
    GFXRS_STENCILREF = 57,
    GFXRS_STENCILMASK = 58,
    GFXRS_STENCILWRITEMASK = 59,
    GFXRS_TEXTUREFACTOR = 60, // colour word 0xAARRGGBB
    GFXRS_LIGHTING = 137,     // kept and read back; this device never lights
    GFXRS_COLORWRITEENABLE = 168,
    GFXRS_BLENDOP = 171,
};

enum : uint32_t
{
    GFXBLEND_ZERO = 1,
    GFXBLEND_ONE = 2,
    GFXBLEND_SRCCOLOR = 3,
    GFXBLEND_INVSRCCOLOR = 4,
    GFXBLEND_SRCALPHA = 5,
    GFXBLEND_INVSRCALPHA = 6,
    GFXBLEND_DESTALPHA = 7,
    GFXBLEND_INVDESTALPHA = 8,
    GFXBLEND_DESTCOLOR = 9,
    GFXBLEND_INVDESTCOLOR = 10,
    GFXBLEND_SRCALPHASAT = 11,
};

enum : uint32_t
{
    GFXBLENDOP_ADD = 1,
    GFXBLENDOP_SUBTRACT = 2,
    GFXBLENDOP_REVSUBTRACT = 3,
    GFXBLENDOP_MIN = 4,
    GFXBLENDOP_MAX = 5,
};

enum : uint32_t
{
    GFXCULL_NONE = 1,
    GFXCULL_CW = 2,
    GFXCULL_CCW = 3,
};

enum : uint32_t
{
    GFXCMP_NEVER = 1,
    GFXCMP_LESS = 2,
    GFXCMP_EQUAL = 3,
    GFXCMP_LESSEQUAL = 4,
    GFXCMP_GREATER = 5,
    GFXCMP_NOTEQUAL = 6,
    GFXCMP_GREATEREQUAL = 7,
    GFXCMP_ALWAYS = 8,
};

// INCR and DECR wrap around (255 + 1 = 0); INCRSAT and DECRSAT clamp.
enum : uint32_t
{
    GFXSTENCILOP_KEEP = 1,
    GFXSTENCILOP_ZERO = 2,
    GFXSTENCILOP_REPLACE = 3,
    GFXSTENCILOP_INCRSAT = 4,
    GFXSTENCILOP_DECRSAT = 5,
    GFXSTENCILOP_INVERT = 6,
    GFXSTENCILOP_INCR = 7,
    GFXSTENCILOP_DECR = 8,
};

enum : uint32_t
{
    GFXCOLORWRITEENABLE_RED = 0x1,
    GFXCOLORWRITEENABLE_GREEN = 0x2,
    GFXCOLORWRITEENABLE_BLUE = 0x4,
    GFXCOLORWRITEENABLE_ALPHA = 0x8,
};

// ---- Texture stages (0 and 1) --------------------------------------------------------------------------

enum : uint32_t
{
    GFXTSS_COLOROP = 1,
    GFXTSS_COLORARG1 = 2,
    GFXTSS_COLORARG2 = 3,
    GFXTSS_ALPHAOP = 4,
    GFXTSS_ALPHAARG1 = 5,
    GFXTSS_ALPHAARG2 = 6,
    GFXTSS_TEXCOORDINDEX = 11, // kept; the one coordinate set serves every stage
    GFXTSS_COLORARG0 = 26,
    GFXTSS_ALPHAARG0 = 27,
};

// MODULATE = a1·a2; LERP = a0·a1 + (1 − a0)·a2 per channel; SELECTARGn = an; DISABLE ends the chain here.
enum : uint32_t
{
    GFXTOP_DISABLE = 1,
    GFXTOP_SELECTARG1 = 2,
    GFXTOP_SELECTARG2 = 3,
    GFXTOP_MODULATE = 4,
    GFXTOP_LERP = 26,
};

// DIFFUSE is the vertex colour (opaque white without one); CURRENT the previous stage's result (DIFFUSE on
// stage 0); TEXTURE the stage's sample (opaque white with no texture bound); TFACTOR the texture factor.
enum : uint32_t
{
    GFXTA_DIFFUSE = 0,
    GFXTA_CURRENT = 1,
    GFXTA_TEXTURE = 2,
    GFXTA_TFACTOR = 3,
};

// ---- Sampler states ------------------------------------------------------------------------------------

enum : uint32_t
{
    GFXSAMP_ADDRESSU = 1,
    GFXSAMP_ADDRESSV = 2,
    GFXSAMP_MAGFILTER = 5,
    GFXSAMP_MINFILTER = 6,
    GFXSAMP_MIPFILTER = 7, // kept; textures have one level
};

enum : uint32_t
{
    GFXTADDRESS_WRAP = 1,
    GFXTADDRESS_MIRROR = 2,
    GFXTADDRESS_CLAMP = 3,
};

enum : uint32_t
{
    GFXTEXF_NONE = 0,
    GFXTEXF_POINT = 1,
    GFXTEXF_LINEAR = 2,
};

// ---- Records -------------------------------------------------------------------------------------------

// The drawing rectangle in render-target pixels; set to the whole target by SetRenderTarget.
struct TGfxViewport
{
    uint32_t X = 0;
    uint32_t Y = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    float MinZ = 0.0f;
    float MaxZ = 1.0f;
};

// A rectangle in pixels, right and bottom excluded.
struct TGfxRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Back-buffer description for device creation and Reset. A width or height of 0 takes the window's size;
// GFXFMT_UNKNOWN takes the display format. Windowed and the window itself are the window layer's business;
// the device keeps them for read-back.
struct TGfxPresentParams
{
    uint32_t BackBufferWidth = 0;
    uint32_t BackBufferHeight = 0;
    uint32_t BackBufferFormat = GFXFMT_UNKNOWN;
    uint32_t BackBufferCount = 0;
    void* hDeviceWindow = nullptr;
    bool Windowed = true;
    bool EnableAutoDepthStencil = false;
    uint32_t AutoDepthStencilFormat = GFXFMT_UNKNOWN;
    uint32_t PresentationInterval = GFXPRESENT_INTERVAL_DEFAULT;
};

struct TGfxDisplayMode
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t RefreshRate = 0;
    uint32_t Format = GFXFMT_X8R8G8B8;
};

struct TGfxSurfaceDesc
{
    uint32_t Format = GFXFMT_UNKNOWN;
    uint32_t Usage = 0;
    uint32_t Pool = GFXPOOL_DEFAULT;
    uint32_t Width = 0;
    uint32_t Height = 0;
};

struct TGfxBufferDesc
{
    uint32_t Format = GFXFMT_UNKNOWN; // index format; GFXFMT_UNKNOWN for vertex buffers
    uint32_t Usage = 0;
    uint32_t Pool = GFXPOOL_DEFAULT;
    uint32_t Size = 0; // bytes
    uint32_t FVF = 0;  // vertex buffers only
};

// Memory of a locked texture level: Pitch bytes from one row to the next, rows top first.
struct TGfxLockedRect
{
    int32_t Pitch = 0;
    void* pBits = nullptr;
};
