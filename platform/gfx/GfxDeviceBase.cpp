/*
 * Turns device calls into checked changes of one shared state record, and passes only valid work
 * on to a backend through hooks such as DoReset, DoClear, DoDraw and DoPresent. Calls listed in
 * EGfxCall share one shape: Intercept may answer in place of the real work, otherwise arguments
 * are checked and state is changed, and Finish then receives the result with a lambda that can
 * build a text of the call. Changed state is reported through Touch as dirty groups. Draws need an
 * open scene, a render target and a vertex format first. Bound objects are held by shared
 * pointers, while mResources lists live resources by raw pointer without owning them.
 */
#include "platform/gfx/GfxDeviceBase.h"

#include <algorithm>
#include <cstring>

namespace
{
// Far beyond any frame of a 2D game; keeps byte counts inside 32 bits.
constexpr uint32_t kMaxPrimitives = 1u << 22;
// This is 256 MiB, inclusive. It limits created buffers and the vertex bytes of a draw from user
// memory. Those draws compare a 64-bit product with it first, so the 32-bit arithmetic that
// follows can't wrap.
constexpr uint32_t kMaxBufferBytes = 256u << 20;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Returns a pointer into iState itself, so writing through it changes the live matrix. Null means
// an unknown transform type, which SetTransform and GetTransform turn into an invalid call.
float* TransformSlot(TGfxState& iState, uint32_t iType)
{
    switch (iType)
    {
    case GFXTS_WORLD:
        return iState.mWorld;
    case GFXTS_VIEW:
        return iState.mView;
    case GFXTS_PROJECTION:
        return iState.mProjection;
    default:
        return nullptr;
    }
}

// Ends the recursion of the template below. It has to be declared before that template, because a
// call without arguments gives the compiler no argument types by which to find a later
// declaration.
std::string Join()
{
    return std::string();
}

// Peels off one argument per step, so each one only has to convert to std::string; this is why
// callers can mix literals such as "null" with the results of Num.
template <class... TRest> std::string Join(const std::string& iFirst, const TRest&... iRest)
{
    std::string rest = Join(iRest...);
    // The separator is added only when something follows: "a", "b", "c" give "a, b, c". An empty
    // last argument vanishes with its separator, while an empty one in the middle stays visible as
    // "a, , b".
    return rest.empty() ? iFirst : iFirst + ", " + rest;
}

template <class... TArgs> std::string CallText(EGfxCall iCall, const TArgs&... iArgs)
{
    return std::string(GfxCallName(iCall)) + "(" + Join(iArgs...) + ")";
}

std::string Num(uint32_t iValue)
{
    return std::to_string(iValue);
}

// Accepts null because the log lambdas also run for unbinding calls and for objects whose cast to
// the device's own class failed; both appear as "null".
std::string Label(const CGfxResource* iResource)
{
    return iResource ? iResource->GetLabel() : std::string("null");
}

std::string RectText(const TGfxRect& iRect)
{
    return "(" + std::to_string(iRect.left) + " " + std::to_string(iRect.top) + " " +
           std::to_string(iRect.right) + " " + std::to_string(iRect.bottom) + ")";
}

// Reads exactly 16 floats, so the caller checks for null before calling.
std::string MatrixText(const float* iMatrix)
{
    std::string text = "[";
    for (int i = 0; i < 16; ++i)
    {
        // The separator goes in front of an element: nothing before 0, a bar before 4, 8 and 12,
        // and a space before the rest. The result is four groups of four, as in "[1 0 0 0 | 0 1 0
        // 0 | ...]".
        if (i)
            text += (i % 4) ? " " : " | ";
        text += GfxFloat(iMatrix[i]);
    }
    return text + "]";
}

// Serves both back buffers and textures, so a format added here becomes acceptable to
// BuildBackBuffer and CreateTexture at once.
bool IsColorFormat(uint32_t iFormat)
{
    return iFormat == GFXFMT_A8R8G8B8 || iFormat == GFXFMT_X8R8G8B8;
}
} // namespace

// Maps a render state to the dirty group that SetRenderState reports. States sharing a group are
// flagged together, so changing only the blend operation marks the whole blend group.
uint32_t GfxRenderStateGroup(uint32_t iState)
{
    switch (iState)
    {
    case GFXRS_SRCBLEND:
    case GFXRS_DESTBLEND:
    case GFXRS_ALPHABLENDENABLE:
    case GFXRS_COLORWRITEENABLE:
    case GFXRS_BLENDOP:
        return GfxDirtyBlend;
    case GFXRS_STENCILENABLE:
    case GFXRS_STENCILFAIL:
    case GFXRS_STENCILZFAIL:
    case GFXRS_STENCILPASS:
    case GFXRS_STENCILFUNC:
    case GFXRS_STENCILREF:
    case GFXRS_STENCILMASK:
    case GFXRS_STENCILWRITEMASK:
        return GfxDirtyStencil;
    case GFXRS_CULLMODE:
        return GfxDirtyCull;
    case GFXRS_TEXTUREFACTOR:
        return GfxDirtyTextureFactor;
    default:
        // Zero flags no group. The value is still stored by SetRenderState, but a state that needs
        // a backend update has to be listed above for its group to be marked.
        return 0;
    }
}

// ---- Life cycle ----------------------------------------------------------------------------------------

CGfxDeviceBase::~CGfxDeviceBase()
{
    ReleaseAll();
}

// Lets go of the device's own references first, then detaches what is still alive. Resources that
// the application holds live on after this, which is why they are told to detach and not deleted.
void CGfxDeviceBase::ReleaseAll()
{
    DropBindings();
    mBackBuffer.reset();
    mAutoDepthStencil.reset();
    std::unordered_set<CGfxResource*> live;
    // The set is moved into a local before the loop, so a change to mResources made while a
    // resource detaches can't invalidate the iteration.
    live.swap(mResources);
    for (CGfxResource* resource : live)
        resource->Detach();
}

// Unbinds textures, stream, indices and both targets, but leaves the values in mState alone.
// ReleaseAll, Reset and BuildBackBuffer rely on it to remove the device's extra references before
// they drop or count surfaces.
void CGfxDeviceBase::DropBindings()
{
    for (auto& texture : mTextures)
        texture.reset();
    mStream.reset();
    mStreamOffset = 0;
    mStreamStride = 0;
    mIndices.reset();
    mRenderTarget.reset();
    mDepthStencil.reset();
    // The bindings were cleared directly and not through their setters, so everything is marked
    // dirty here in one go.
    Touch(GfxDirtyAll);
    TouchTarget();
}

// Tells whether something outside the device still keeps a default pool object alive, which blocks
// a Reset. DropBindings must run first: mRenderTarget normally shares the back buffer, and that
// extra reference would be counted as a foreign one. Managed resources don't block.
bool CGfxDeviceBase::HoldsDefaultPoolObjects() const
{
    for (const CGfxResource* resource : mResources)
    {
        if (resource == static_cast<const CGfxResource*>(mBackBuffer.get()))
        {
            // The device's own pointer accounts for one reference, so a count of 2 or more means
            // that somebody else, for example a caller of GetRenderTarget, still holds the
            // surface.
            if (mBackBuffer.use_count() > 1)
                return true;
            continue;
        }
        if (resource == static_cast<const CGfxResource*>(mAutoDepthStencil.get()))
        {
            if (mAutoDepthStencil.use_count() > 1)
                return true;
            continue;
        }
        // Apart from the two surfaces handled above, being listed at all means the object is
        // alive, so no reference count is needed.
        if (resource->GetPool() == GFXPOOL_DEFAULT)
            return true;
    }
    return false;
}

GfxResult CGfxDeviceBase::Initialize(TGfxPresentParams* ioParams)
{
    return BuildBackBuffer(ioParams);
}

// Shared by Initialize and Reset. It works on a copy of the parameters and writes the resolved
// values back only on success, so after a failure the caller's structure still holds the original
// request. ioParams must not be null; Reset tests that before it calls.
GfxResult CGfxDeviceBase::BuildBackBuffer(TGfxPresentParams* ioParams)
{
    TGfxPresentParams params = *ioParams;
    if (params.BackBufferWidth == 0 || params.BackBufferHeight == 0)
    {
        // A zero dimension is taken from the window, each one on its own: a request of 0 by 600
        // with a window of 800 by 500 gives 800 by 600. If the window reports 0 as well, 1 is
        // used, so a zero size never reaches the backend.
        uint32_t width = 0, height = 0;
        GetWindowSize(width, height);
        if (params.BackBufferWidth == 0)
            params.BackBufferWidth = width ? width : 1;
        if (params.BackBufferHeight == 0)
            params.BackBufferHeight = height ? height : 1;
    }
    if (params.BackBufferFormat == GFXFMT_UNKNOWN)
        params.BackBufferFormat = GFXFMT_X8R8G8B8;
    // The checks come before the buffers are released, so rejected parameters don't cost the
    // device its existing back buffer.
    if (!IsColorFormat(params.BackBufferFormat) || params.BackBufferWidth > MaxTextureSize() ||
        params.BackBufferHeight > MaxTextureSize())
        return GFXERR_INVALIDCALL;
    if (params.EnableAutoDepthStencil && params.AutoDepthStencilFormat != GFXFMT_D24S8)
        return GFXERR_INVALIDCALL;

    // From here on the old frame is given up. The bindings go first because they share ownership
    // of the two surfaces; without that, resetting the members would not free them before DoReset.
    mInScene = false;
    DropBindings();
    mBackBuffer.reset();
    mAutoDepthStencil.reset();

    GfxResult result = DoReset(params);
    if (GfxFailed(result))
        return result;

    TGfxSurfaceDesc desc;
    desc.Format = params.BackBufferFormat;
    desc.Usage = GFXUSAGE_RENDERTARGET;
    desc.Pool = GFXPOOL_DEFAULT;
    desc.Width = params.BackBufferWidth;
    desc.Height = params.BackBufferHeight;
    result = NewBackBuffer(desc, "backbuffer", mBackBuffer);
    if (GfxFailed(result))
        return result;
    if (params.EnableAutoDepthStencil)
    {
        // The descriptor is reused, so the depth surface gets the same size and pool as the back
        // buffer.
        desc.Format = GFXFMT_D24S8;
        desc.Usage = GFXUSAGE_DEPTHSTENCIL;
        result = NewDepthStencil(desc, "autodepth", mAutoDepthStencil);
        if (GfxFailed(result))
        {
            // Without the requested depth surface the back buffer is dropped too, so the device
            // isn't left with half of the pair.
            mBackBuffer.reset();
            return result;
        }
    }

    mParams = params;
    *ioParams = params;
    // A successful build also returns the state to its defaults, so callers must set their render
    // states, transforms and vertex format again after a Reset. The viewport is filled in
    // afterwards, so the defaults can't replace the full back buffer size.
    mState.SetDefaults();
    mRenderTarget = mBackBuffer;
    mDepthStencil = mAutoDepthStencil;
    mState.mViewport.Width = params.BackBufferWidth;
    mState.mViewport.Height = params.BackBufferHeight;
    Touch(GfxDirtyAll);
    TouchTarget();
    return GFX_OK;
}

// Plays out a simulated loss. With two lost answers, the first two calls return GFXERR_DEVICELOST,
// and the second also moves the device to NotReset. From the third call on the answer is
// GFXERR_DEVICENOTRESET, until a Reset succeeds. Intercepted calls don't use up an answer.
GfxResult CGfxDeviceBase::TestCooperativeLevel()
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::TestCooperativeLevel, result))
    {
        if (mLoss == ELoss::Lost)
        {
            result = GFXERR_DEVICELOST;
            // The guard keeps the unsigned counter from wrapping below zero.
            if (mLostAnswers > 0)
                --mLostAnswers;
            if (mLostAnswers == 0)
                mLoss = ELoss::NotReset;
        }
        else if (mLoss == ELoss::NotReset)
            result = GFXERR_DEVICENOTRESET;
    }
    return Finish(EGfxCall::TestCooperativeLevel, result,
                  [&] { return CallText(EGfxCall::TestCooperativeLevel); });
}

// Refused while the device is still Lost; the caller has to poll TestCooperativeLevel until it
// reports GFXERR_DEVICENOTRESET. A healthy device may be reset too, for instance to change the
// size.
GfxResult CGfxDeviceBase::Reset(TGfxPresentParams* ioParams)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::Reset, result))
    {
        if (!ioParams)
            result = GFXERR_INVALIDCALL;
        else if (mLoss == ELoss::Lost)
            result = GFXERR_DEVICELOST;
        else
        {
            mInScene = false;
            // Must come before the check below, or the device's own bindings would count as
            // objects still in use. The bindings are gone even if the Reset then fails.
            DropBindings();
            if (HoldsDefaultPoolObjects())
                result = GFXERR_INVALIDCALL;
            else
                result = BuildBackBuffer(ioParams);
            // A failed attempt leaves the device in NotReset even if it was healthy before, so
            // only a later successful Reset brings it back.
            mLoss = GfxFailed(result) ? ELoss::NotReset : ELoss::None;
        }
    }
    return Finish(EGfxCall::Reset, result,
                  [&]
                  {
                      if (!ioParams)
                          return CallText(EGfxCall::Reset, "null");
                      return CallText(EGfxCall::Reset, Num(ioParams->BackBufferWidth),
                                      Num(ioParams->BackBufferHeight));
                  });
}

// With 0 the device skips the Lost phase and asks for a Reset at once; otherwise that many polls
// report a loss first. Bindings, resources and state stay as they are until Reset.
void CGfxDeviceBase::SimulateDeviceLoss(uint32_t iLostAnswers)
{
    mLoss = iLostAnswers ? ELoss::Lost : ELoss::NotReset;
    mLostAnswers = iLostAnswers;
}

// ---- Frame ---------------------------------------------------------------------------------------------

GfxResult CGfxDeviceBase::BeginScene()
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::BeginScene, result))
    {
        if (mInScene)
            result = GFXERR_INVALIDCALL;
        else
            mInScene = true;
    }
    return Finish(EGfxCall::BeginScene, result, [&] { return CallText(EGfxCall::BeginScene); });
}

GfxResult CGfxDeviceBase::EndScene()
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::EndScene, result))
    {
        if (!mInScene)
            result = GFXERR_INVALIDCALL;
        else
            mInScene = false;
    }
    return Finish(EGfxCall::EndScene, result, [&] { return CallText(EGfxCall::EndScene); });
}

// An open scene is reported ahead of a lost device, so a missing EndScene shows up as an invalid
// call even during a loss.
GfxResult CGfxDeviceBase::Present()
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::Present, result))
    {
        if (mInScene)
            result = GFXERR_INVALIDCALL;
        else if (IsLost())
            result = GFXERR_DEVICELOST;
        else
            result = DoPresent();
    }
    return Finish(EGfxCall::Present, result, [&] { return CallText(EGfxCall::Present); });
}

// Clears the given rectangles cut to the viewport, or the whole viewport when iCount is 0. On a
// lost device the arguments are still checked, but nothing is drawn and the call succeeds.
GfxResult CGfxDeviceBase::Clear(uint32_t iCount, const TGfxRect* iRects, uint32_t iFlags, uint32_t iColor,
                                float iZ, uint32_t iStencil)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::Clear, result))
    {
        const uint32_t known = GFXCLEAR_TARGET | GFXCLEAR_ZBUFFER | GFXCLEAR_STENCIL;
        bool needsDepth = (iFlags & (GFXCLEAR_ZBUFFER | GFXCLEAR_STENCIL)) != 0;
        // Bits outside the known flags, no flags at all, a count without an array, or a depth or
        // stencil clear without a bound depth surface are refused. The depth test is written as a
        // negated range so that NaN, which fails both comparisons, is refused as well.
        if ((iFlags & ~known) || iFlags == 0 || (iCount && !iRects) || (needsDepth && !mDepthStencil) ||
            !(iZ >= 0.0f && iZ <= 1.0f) || !mRenderTarget)
            result = GFXERR_INVALIDCALL;
        else if (!IsLost())
        {
            const TGfxViewport& vp = mState.mViewport;
            TGfxRect viewport{int32_t(vp.X), int32_t(vp.Y), int32_t(vp.X + vp.Width),
                              int32_t(vp.Y + vp.Height)};
            std::vector<TGfxRect> rects;
            if (iCount == 0)
                rects.push_back(viewport);
            for (uint32_t i = 0; i < iCount; ++i)
            {
                TGfxRect r = iRects[i];
                // Cuts the rectangle to the viewport. With a viewport from 0 to 100, a rectangle
                // from -10 to 20 becomes 0 to 20, while one from 120 to 150 becomes 120 to 100 and
                // is dropped as empty by the test below.
                r.left = std::max(r.left, viewport.left);
                r.top = std::max(r.top, viewport.top);
                r.right = std::min(r.right, viewport.right);
                r.bottom = std::min(r.bottom, viewport.bottom);
                if (r.left < r.right && r.top < r.bottom)
                    rects.push_back(r);
            }
            // An empty list must not reach DoClear: here it means that nothing visible remained,
            // not that everything should be cleared. The viewport test covers the iCount 0 case,
            // where the viewport was added without a check.
            if (!rects.empty() && viewport.left < viewport.right && viewport.top < viewport.bottom)
                DoClear(rects, iFlags, iColor, iZ, iStencil);
        }
    }
    return Finish(EGfxCall::Clear, result,
                  [&]
                  {
                      std::string rects;
                      // The text is built for failed calls too, so a null array with a nonzero
                      // count has to be caught here again.
                      for (uint32_t i = 0; iRects && i < iCount; ++i)
                          rects += RectText(iRects[i]);
                      std::string text = CallText(EGfxCall::Clear, GfxClearFlagsName(iFlags), GfxHex(iColor),
                                                  GfxFloat(iZ), Num(iStencil));
                      return rects.empty() ? text : text + " rects " + rects;
                  });
}

// The viewport must lie inside the current render target, so a target has to be bound first.
// SetRenderTarget replaces the viewport, hence a custom one must be set after it.
GfxResult CGfxDeviceBase::SetViewport(const TGfxViewport* iViewport)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::SetViewport, result))
    {
        const TGfxSurfaceDesc* target = mRenderTarget ? &mRenderTarget->Desc() : nullptr;
        if (!iViewport || !target)
            result = GFXERR_INVALIDCALL;
        else if (uint64_t(iViewport->X) + iViewport->Width > target->Width ||
                 uint64_t(iViewport->Y) + iViewport->Height > target->Height ||
                 !(iViewport->MinZ >= 0.0f && iViewport->MinZ <= 1.0f) ||
                 !(iViewport->MaxZ >= 0.0f && iViewport->MaxZ <= 1.0f))
            result = GFXERR_INVALIDCALL;
        else
        {
            mState.mViewport = *iViewport;
            Touch(GfxDirtyViewport);
        }
    }
    return Finish(EGfxCall::SetViewport, result,
                  [&]
                  {
                      if (!iViewport)
                          return CallText(EGfxCall::SetViewport, "null");
                      return CallText(EGfxCall::SetViewport, Num(iViewport->X), Num(iViewport->Y),
                                      Num(iViewport->Width), Num(iViewport->Height),
                                      GfxFloat(iViewport->MinZ), GfxFloat(iViewport->MaxZ));
                  });
}

GfxResult CGfxDeviceBase::GetViewport(TGfxViewport* oViewport)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::GetViewport, result))
    {
        if (!oViewport)
            result = GFXERR_INVALIDCALL;
        else
            *oViewport = mState.mViewport;
    }
    return Finish(EGfxCall::GetViewport, result, [&] { return CallText(EGfxCall::GetViewport); });
}

// Copies 16 floats, so the caller's matrix may change afterwards. View and projection share one
// dirty group; world has its own.
GfxResult CGfxDeviceBase::SetTransform(uint32_t iType, const float* iMatrix)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::SetTransform, result))
    {
        float* slot = TransformSlot(mState, iType);
        if (!slot || !iMatrix)
            result = GFXERR_INVALIDCALL;
        else if (std::memcmp(slot, iMatrix, 16 * sizeof(float)) != 0)
        {
            std::memcpy(slot, iMatrix, 16 * sizeof(float));
            Touch(iType == GFXTS_WORLD ? GfxDirtyWorld : GfxDirtyViewProjection);
        }
    }
    return Finish(EGfxCall::SetTransform, result,
                  [&]
                  {
                      return CallText(EGfxCall::SetTransform, GfxTransformName(iType),
                                      iMatrix ? MatrixText(iMatrix) : "null");
                  });
}

GfxResult CGfxDeviceBase::GetTransform(uint32_t iType, float* oMatrix)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::GetTransform, result))
    {
        float* slot = TransformSlot(mState, iType);
        if (!slot || !oMatrix)
            result = GFXERR_INVALIDCALL;
        else
            std::memcpy(oMatrix, slot, 16 * sizeof(float));
    }
    return Finish(EGfxCall::GetTransform, result,
                  [&] { return CallText(EGfxCall::GetTransform, GfxTransformName(iType)); });
}

// ---- State ---------------------------------------------------------------------------------------------

GfxResult CGfxDeviceBase::SetRenderState(uint32_t iState, uint32_t iValue)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::SetRenderState, result))
    {
        // Validation has to come first, because iState is used as an array index right after it.
        // Setting the value already stored marks nothing dirty.
        if (!GfxIsValidRenderState(iState, iValue))
            result = GFXERR_INVALIDCALL;
        else if (mState.mRenderStates[iState] != iValue)
        {
            mState.mRenderStates[iState] = iValue;
            Touch(GfxRenderStateGroup(iState));
        }
    }
    return Finish(EGfxCall::SetRenderState, result,
                  [&]
                  {
                      return CallText(EGfxCall::SetRenderState, GfxRenderStateName(iState),
                                      GfxRenderStateValueName(iState, iValue));
                  });
}

GfxResult CGfxDeviceBase::GetRenderState(uint32_t iState, uint32_t* oValue)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::GetRenderState, result))
    {
        // Only the state number needs checking here, since the stored value was checked when it
        // was set; the check also keeps the index inside the array.
        if (!GfxIsKnownRenderState(iState) || !oValue)
            result = GFXERR_INVALIDCALL;
        else
            *oValue = mState.mRenderStates[iState];
    }
    return Finish(EGfxCall::GetRenderState, result,
                  [&] { return CallText(EGfxCall::GetRenderState, GfxRenderStateName(iState)); });
}

GfxResult CGfxDeviceBase::SetTextureStageState(uint32_t iStage, uint32_t iType, uint32_t iValue)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::SetTextureStageState, result))
    {
        // Stage and type index a two-dimensional array, so both are checked before the value is
        // compared.
        if (iStage >= TGfxState::kStageCount || !GfxIsValidStageState(iType, iValue))
            result = GFXERR_INVALIDCALL;
        else if (mState.mStageStates[iStage][iType] != iValue)
        {
            mState.mStageStates[iStage][iType] = iValue;
            // A change of texture coordinate index is stored but marks no dirty group; other stage
            // states mark the stages group.
            Touch(iType == GFXTSS_TEXCOORDINDEX ? 0u : uint32_t(GfxDirtyStages));
        }
    }
    return Finish(EGfxCall::SetTextureStageState, result,
                  [&]
                  {
                      return CallText(EGfxCall::SetTextureStageState, Num(iStage), GfxStageStateName(iType),
                                      GfxStageStateValueName(iType, iValue));
                  });
}

GfxResult CGfxDeviceBase::GetTextureStageState(uint32_t iStage, uint32_t iType, uint32_t* oValue)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::GetTextureStageState, result))
    {
        if (iStage >= TGfxState::kStageCount || !GfxIsKnownStageState(iType) || !oValue)
            result = GFXERR_INVALIDCALL;
        else
            *oValue = mState.mStageStates[iStage][iType];
    }
    return Finish(
        EGfxCall::GetTextureStageState, result,
        [&] { return CallText(EGfxCall::GetTextureStageState, Num(iStage), GfxStageStateName(iType)); });
}

GfxResult CGfxDeviceBase::SetSamplerState(uint32_t iSampler, uint32_t iType, uint32_t iValue)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::SetSamplerState, result))
    {
        if (iSampler >= TGfxState::kStageCount || !GfxIsValidSamplerState(iType, iValue))
            result = GFXERR_INVALIDCALL;
        else if (mState.mSamplerStates[iSampler][iType] != iValue)
        {
            mState.mSamplerStates[iSampler][iType] = iValue;
            // The two flags tell sampler 0 from all others, so a larger kStageCount would need
            // more flags here and in SetTexture.
            Touch(iSampler == 0 ? GfxDirtySampler0 : GfxDirtySampler1);
        }
    }
    return Finish(EGfxCall::SetSamplerState, result,
                  [&]
                  {
                      return CallText(EGfxCall::SetSamplerState, Num(iSampler), GfxSamplerStateName(iType),
                                      GfxSamplerStateValueName(iType, iValue));
                  });
}

GfxResult CGfxDeviceBase::GetSamplerState(uint32_t iSampler, uint32_t iType, uint32_t* oValue)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::GetSamplerState, result))
    {
        if (iSampler >= TGfxState::kStageCount || !GfxIsKnownSamplerState(iType) || !oValue)
            result = GFXERR_INVALIDCALL;
        else
            *oValue = mState.mSamplerStates[iSampler][iType];
    }
    return Finish(EGfxCall::GetSamplerState, result,
                  [&]
                  { return CallText(EGfxCall::GetSamplerState, Num(iSampler), GfxSamplerStateName(iType)); });
}

// Binds a texture and shares its ownership, so it outlives the caller's own pointer while bound.
// Null unbinds the stage.
GfxResult CGfxDeviceBase::SetTexture(uint32_t iStage, IGfxTexture* iTexture)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::SetTexture, result))
    {
        // The texture bound already was checked when it was bound: the frequent repeat costs no cast.
        const bool bound =
            iStage < TGfxState::kStageCount && iTexture == static_cast<IGfxTexture*>(mTextures[iStage].get());
        if (!bound)
        {
            // The cast gives null both for a null argument and for an object of some other
            // implementation. Testing iTexture as well separates a valid unbind from a foreign
            // texture, which is refused like one from another device.
            CGfxTexture* texture = dynamic_cast<CGfxTexture*>(iTexture);
            if (iStage >= TGfxState::kStageCount || (iTexture && (!texture || texture->GetDevice() != this)))
                result = GFXERR_INVALIDCALL;
            else
            {
                mTextures[iStage] = texture ? texture->shared_from_this() : nullptr;
                Touch(iStage == 0 ? GfxDirtyTexture0 : GfxDirtyTexture1);
            }
        }
    }
    return Finish(
        EGfxCall::SetTexture, result,
        [&]
        { return CallText(EGfxCall::SetTexture, Num(iStage), Label(dynamic_cast<CGfxTexture*>(iTexture))); });
}

GfxResult CGfxDeviceBase::SetFVF(uint32_t iFVF)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::SetFVF, result))
    {
        // A nonzero format whose vertex size comes out as 0 has no usable layout and is refused.
        // Zero itself is accepted as a value; whether a draw can run is decided later by CheckDraw
        // from the vertex size.
        if (iFVF != 0 && GfxVertexSize(iFVF) == 0)
            result = GFXERR_INVALIDCALL;
        else if (mState.mFVF != iFVF)
        {
            mState.mFVF = iFVF;
            Touch(GfxDirtyFVF);
        }
    }
    return Finish(EGfxCall::SetFVF, result, [&] { return CallText(EGfxCall::SetFVF, GfxFVFName(iFVF)); });
}

GfxResult CGfxDeviceBase::GetFVF(uint32_t* oFVF)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::GetFVF, result))
    {
        if (!oFVF)
            result = GFXERR_INVALIDCALL;
        else
            *oFVF = mState.mFVF;
    }
    return Finish(EGfxCall::GetFVF, result, [&] { return CallText(EGfxCall::GetFVF); });
}

// The parameter type lets only nullptr through, so there is nothing to bind. The return value of
// Intercept doesn't matter because no work could be skipped, but a result it sets is still passed
// to Finish.
GfxResult CGfxDeviceBase::SetVertexShader(std::nullptr_t)
{
    GfxResult result = GFX_OK;
    Intercept(EGfxCall::SetVertexShader, result);
    return Finish(EGfxCall::SetVertexShader, result,
                  [&] { return CallText(EGfxCall::SetVertexShader, "null"); });
}

// ---- Drawing -------------------------------------------------------------------------------------------

GfxResult CGfxDeviceBase::SetStreamSource(uint32_t iStream, IGfxVertexBuffer* iBuffer, uint32_t iOffset,
                                          uint32_t iStride)
{
    GfxResult result = GFX_OK;
    // The cast sits outside the Intercept block because the log text needs the label even when the
    // call was intercepted.
    CGfxVertexBuffer* buffer = dynamic_cast<CGfxVertexBuffer*>(iBuffer);
    if (!Intercept(EGfxCall::SetStreamSource, result))
    {
        // An offset equal to the size is allowed and leaves no vertices. A larger one is refused,
        // and DrawIndexedPrimitive depends on that when it subtracts the offset from the size.
        if (iStream != 0 || (iBuffer && (!buffer || buffer->GetDevice() != this)) ||
            (buffer && iOffset > buffer->Desc().Size))
            result = GFXERR_INVALIDCALL;
        else
        {
            mStream = buffer ? buffer->shared_from_this() : nullptr;
            mStreamOffset = iOffset;
            mStreamStride = iStride;
        }
    }
    return Finish(EGfxCall::SetStreamSource, result,
                  [&] {
                      return CallText(EGfxCall::SetStreamSource, Num(iStream), Label(buffer), Num(iOffset),
                                      Num(iStride));
                  });
}

GfxResult CGfxDeviceBase::SetIndices(IGfxIndexBuffer* iBuffer)
{
    GfxResult result = GFX_OK;
    CGfxIndexBuffer* buffer = dynamic_cast<CGfxIndexBuffer*>(iBuffer);
    if (!Intercept(EGfxCall::SetIndices, result))
    {
        if (iBuffer && (!buffer || buffer->GetDevice() != this))
            result = GFXERR_INVALIDCALL;
        else
            mIndices = buffer ? buffer->shared_from_this() : nullptr;
    }
    return Finish(EGfxCall::SetIndices, result,
                  [&] { return CallText(EGfxCall::SetIndices, Label(buffer)); });
}

// Checks shared by the three draw calls. oElements receives the number of vertices or indices the
// primitives use and stays 0 on failure. Success with 0 elements is possible, so callers test the
// count before they draw.
GfxResult CGfxDeviceBase::CheckDraw(uint32_t iType, uint32_t iPrimitiveCount, uint32_t iStride,
                                    uint32_t& oElements) const
{
    oElements = 0;
    uint32_t vertexSize = GfxVertexSize(mState.mFVF);
    // The stride must hold a whole vertex and be at most 1024. As the vertex size is nonzero, an
    // accepted stride is nonzero too, so later code can divide by it.
    if (!mInScene || iType < GFXPT_POINTLIST || iType > GFXPT_TRIANGLEFAN || vertexSize == 0 ||
        iStride < vertexSize || iPrimitiveCount > kMaxPrimitives || iStride > 1024 || !mRenderTarget)
        return GFXERR_INVALIDCALL;
    oElements = GfxElementCount(iType, iPrimitiveCount);
    return GFX_OK;
}

// Reads every index, so the cost grows with the draw. Each must lie in the range the caller
// promised, iMin up to but not including iMin + iNumVertices, and after adding iBase must name an
// existing vertex. Formats other than GFXFMT_INDEX16 are read as 32-bit, so callers pass only the
// two index formats.
GfxResult CGfxDeviceBase::CheckIndices(const void* iIndices, uint32_t iFormat, uint32_t iCount, int64_t iBase,
                                       uint32_t iMin, uint32_t iNumVertices, uint32_t iStreamVertices) const
{
    // Computed in 64 bits so that a large iMin can't wrap. A minimum of 5 with 10 vertices gives
    // an end of 15 and allows indices 5 to 14.
    uint64_t end = uint64_t(iMin) + iNumVertices;
    for (uint32_t i = 0; i < iCount; ++i)
    {
        uint32_t index = iFormat == GFXFMT_INDEX16 ? static_cast<const uint16_t*>(iIndices)[i]
                                                   : static_cast<const uint32_t*>(iIndices)[i];
        // The signed 64-bit sum lets a negative base show as a negative vertex: base -4 with index
        // 2 gives -2 and is refused.
        int64_t vertex = iBase + index;
        if (index < iMin || index >= end || vertex < 0 || vertex >= int64_t(iStreamVertices))
            return GFXERR_INVALIDCALL;
    }
    return GFX_OK;
}

GfxResult CGfxDeviceBase::DrawPrimitiveUP(uint32_t iType, uint32_t iPrimitiveCount, const void* iVertices,
                                          uint32_t iStride)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::DrawPrimitiveUP, result))
    {
        uint32_t count = 0;
        result = CheckDraw(iType, iPrimitiveCount, iStride, count);
        if (GfxSucceeded(result) && (!iVertices || uint64_t(count) * iStride > kMaxBufferBytes))
            result = GFXERR_INVALIDCALL;
        // Zero elements is a successful call that draws nothing. Skipping it also keeps count - 1
        // below from wrapping.
        if (GfxSucceeded(result) && count)
        {
            TGfxDraw draw;
            draw.mType = iType;
            draw.mPrimitiveCount = iPrimitiveCount;
            draw.mElementCount = count;
            draw.mFVF = mState.mFVF;
            draw.mStride = iStride;
            draw.mUserVertices = static_cast<const uint8_t*>(iVertices);
            // The last vertex needs no padding after it: 3 vertices with stride 32 and vertex size
            // 24 take 2 * 32 + 24 = 88 bytes, not 96. Reading the full 96 could run past the
            // caller's array.
            draw.mUserVertexBytes = (count - 1) * iStride + GfxVertexSize(mState.mFVF);
            // Called for each valid draw, even on a lost device; only DoDraw is skipped then. The
            // same order holds in the other two draw calls.
            OnDrawData(draw);
            if (!IsLost())
                DoDraw(draw);
        }
    }
    return Finish(EGfxCall::DrawPrimitiveUP, result,
                  [&] {
                      return CallText(EGfxCall::DrawPrimitiveUP, GfxPrimitiveName(iType),
                                      Num(iPrimitiveCount), Num(iStride));
                  });
}

GfxResult CGfxDeviceBase::DrawIndexedPrimitiveUP(uint32_t iType, uint32_t iMinIndex, uint32_t iNumVertices,
                                                 uint32_t iPrimitiveCount, const void* iIndices,
                                                 uint32_t iIndexFormat, const void* iVertices,
                                                 uint32_t iStride)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::DrawIndexedPrimitiveUP, result))
    {
        uint32_t count = 0;
        result = CheckDraw(iType, iPrimitiveCount, iStride, count);
        // When there are elements, at least one vertex is required. This is what keeps
        // iNumVertices - 1 below from wrapping.
        if (GfxSucceeded(result) &&
            (!iIndices || !iVertices || (iIndexFormat != GFXFMT_INDEX16 && iIndexFormat != GFXFMT_INDEX32) ||
             uint64_t(iNumVertices) * iStride > kMaxBufferBytes || (count && iNumVertices == 0)))
            result = GFXERR_INVALIDCALL;
        // There is no stream to measure here, so the caller's iMinIndex and iNumVertices are the
        // real limit, and the last argument is just the largest value that fits.
        if (GfxSucceeded(result) && count)
            result = CheckIndices(iIndices, iIndexFormat, count, 0, iMinIndex, iNumVertices, UINT32_MAX);
        if (GfxSucceeded(result) && count)
        {
            TGfxDraw draw;
            draw.mType = iType;
            draw.mPrimitiveCount = iPrimitiveCount;
            draw.mElementCount = count;
            draw.mFVF = mState.mFVF;
            draw.mStride = iStride;
            // The pointer skips the vertices below iMinIndex, and the negative base makes up for
            // it. With a minimum of 100, index 120 becomes vertex 20 counted from the moved
            // pointer, so only the promised range is handed on.
            draw.mUserVertices = static_cast<const uint8_t*>(iVertices) + size_t(iMinIndex) * iStride;
            draw.mUserVertexBytes = (iNumVertices - 1) * iStride + GfxVertexSize(mState.mFVF);
            draw.mUserIndices = iIndices;
            draw.mIndexFormat = iIndexFormat;
            draw.mBaseVertex = -int32_t(iMinIndex);
            OnDrawData(draw);
            if (!IsLost())
                DoDraw(draw);
        }
    }
    return Finish(EGfxCall::DrawIndexedPrimitiveUP, result,
                  [&]
                  {
                      return CallText(EGfxCall::DrawIndexedPrimitiveUP, GfxPrimitiveName(iType),
                                      Num(iMinIndex), Num(iNumVertices), Num(iPrimitiveCount),
                                      GfxFormatName(iIndexFormat), Num(iStride));
                  });
}

// Draws from the bound stream and index buffer. Unlike the draws from user memory, it takes the
// stride from SetStreamSource, and the vertex limit comes from the real size of the stream.
GfxResult CGfxDeviceBase::DrawIndexedPrimitive(uint32_t iType, int32_t iBaseVertex, uint32_t iMinIndex,
                                               uint32_t iNumVertices, uint32_t iStartIndex,
                                               uint32_t iPrimitiveCount)
{
    GfxResult result = GFX_OK;
    if (!Intercept(EGfxCall::DrawIndexedPrimitive, result))
    {
        uint32_t count = 0;
        result = CheckDraw(iType, iPrimitiveCount, mStreamStride, count);
        // The null tests stand before IsLocked, which needs an object. Locked buffers are refused.
        if (GfxSucceeded(result) && (!mStream || !mIndices || mStream->IsLocked() || mIndices->IsLocked()))
            result = GFXERR_INVALIDCALL;
        if (GfxSucceeded(result) && count)
        {
            const TGfxBufferDesc& indexDesc = mIndices->Desc();
            uint32_t indexSize = indexDesc.Format == GFXFMT_INDEX16 ? 2 : 4;
            // Whole indices only: a 7-byte buffer of 16-bit indices offers 3.
            uint32_t available = indexDesc.Size / indexSize;
            // Can't wrap, because SetStreamSource refused offsets beyond the end of the buffer.
            uint32_t streamBytes = mStream->Desc().Size - mStreamOffset;
            // The last vertex counts even when its stride padding is missing: 88 bytes with vertex
            // size 24 and stride 32 give (88 - 24) / 32 + 1 = 3, where a plain division would give
            // 2.
            uint32_t vertexSize = GfxVertexSize(mState.mFVF);
            // Whole vertices in the stream after its offset.
            uint32_t streamVertices =
                streamBytes >= vertexSize ? (streamBytes - vertexSize) / mStreamStride + 1 : 0;
            // Written as a subtraction so that a large start plus count can't overflow; the first
            // test makes the subtraction valid. With 100 indices available and a start of 90, a
            // count of 12 exceeds the remaining 10.
            if (iStartIndex > available || count > available - iStartIndex)
                result = GFXERR_INVALIDCALL;
            else
                result = CheckIndices(mIndices->Data() + size_t(iStartIndex) * indexSize, indexDesc.Format,
                                      count, iBaseVertex, iMinIndex, iNumVertices, streamVertices);
            if (GfxSucceeded(result))
            {
                TGfxDraw draw;
                draw.mType = iType;
                draw.mPrimitiveCount = iPrimitiveCount;
                draw.mElementCount = count;
                draw.mFVF = mState.mFVF;
                draw.mStride = mStreamStride;
                // The draw record takes raw pointers; the device's bindings keep both buffers
                // alive during the call.
                draw.mVertexBuffer = mStream.get();
                draw.mStreamOffset = mStreamOffset;
                draw.mIndexBuffer = mIndices.get();
                draw.mStartIndex = iStartIndex;
                draw.mIndexFormat = indexDesc.Format;
                draw.mBaseVertex = iBaseVertex;
                OnDrawData(draw);
                if (!IsLost())
                    DoDraw(draw);
            }
        }
    }
    return Finish(EGfxCall::DrawIndexedPrimitive, result,
                  [&]
                  {
                      return CallText(EGfxCall::DrawIndexedPrimitive, GfxPrimitiveName(iType),
                                      std::to_string(iBaseVertex), Num(iMinIndex), Num(iNumVertices),
                                      Num(iStartIndex), Num(iPrimitiveCount));
                  });
}

// ---- Resources -----------------------------------------------------------------------------------------

GfxResult CGfxDeviceBase::CreateTexture(uint32_t iWidth, uint32_t iHeight, uint32_t iLevels, uint32_t iUsage,
                                        uint32_t iFormat, uint32_t iPool, GfxTexturePtr& oTexture)
{
    GfxResult result = GFX_OK;
    std::shared_ptr<CGfxTexture> texture;
    if (!Intercept(EGfxCall::CreateTexture, result))
    {
        bool renderTarget = (iUsage & GFXUSAGE_RENDERTARGET) != 0;
        const uint32_t knownUsage = GFXUSAGE_RENDERTARGET | GFXUSAGE_DYNAMIC;
        if (iWidth == 0 || iHeight == 0 || iWidth > MaxTextureSize() || iHeight > MaxTextureSize() ||
            iLevels != 1 || (iUsage & ~knownUsage) || !IsColorFormat(iFormat) ||
            (iPool != GFXPOOL_DEFAULT && iPool != GFXPOOL_MANAGED) ||
            (renderTarget && iPool != GFXPOOL_DEFAULT) ||
            ((iUsage & GFXUSAGE_DYNAMIC) && iPool != GFXPOOL_DEFAULT))
            result = GFXERR_INVALIDCALL;
        else
        {
            TGfxSurfaceDesc desc;
            desc.Format = iFormat;
            desc.Usage = iUsage;
            desc.Pool = iPool;
            desc.Width = iWidth;
            desc.Height = iHeight;
            // NextLabel is reached only by valid requests, so rejected or intercepted calls take
            // no label.
            result = NewTexture(desc, NextLabel("tex"), texture);
            if (GfxFailed(result))
                texture.reset();
        }
    }
    // Assigned on every path, so after a failed or intercepted call the caller's pointer is null
    // and not a leftover from before.
    oTexture = texture;
    return Finish(EGfxCall::CreateTexture, result,
                  [&]
                  {
                      std::string text =
                          CallText(EGfxCall::CreateTexture, Num(iWidth), Num(iHeight), Num(iLevels),
                                   GfxUsageName(iUsage), GfxFormatName(iFormat), GfxPoolName(iPool));
                      return texture ? text + " -> " + texture->GetLabel() : text;
                  });
}

// Makes the buffer in two steps: the backend creates the object, then Allocate gets its memory. If
// either fails the object is dropped and the caller receives null.
GfxResult CGfxDeviceBase::CreateVertexBuffer(uint32_t iLength, uint32_t iUsage, uint32_t iFVF, uint32_t iPool,
                                             GfxVertexBufferPtr& oBuffer)
{
    GfxResult result = GFX_OK;
    std::shared_ptr<CGfxVertexBuffer> buffer;
    if (!Intercept(EGfxCall::CreateVertexBuffer, result))
    {
        const uint32_t knownUsage = GFXUSAGE_WRITEONLY | GFXUSAGE_DYNAMIC;
        if (iLength == 0 || (iUsage & ~knownUsage) || (iFVF != 0 && GfxVertexSize(iFVF) == 0) ||
            (iPool != GFXPOOL_DEFAULT && iPool != GFXPOOL_MANAGED) ||
            ((iUsage & GFXUSAGE_DYNAMIC) && iPool != GFXPOOL_DEFAULT))
            result = GFXERR_INVALIDCALL;
        else if (iLength > kMaxBufferBytes)
            result = GFXERR_OUTOFVIDEOMEMORY;
        else
        {
            TGfxBufferDesc desc;
            desc.Usage = iUsage;
            desc.Pool = iPool;
            desc.Size = iLength;
            desc.FVF = iFVF;
            result = NewVertexBuffer(desc, NextLabel("vb"), buffer);
            // The success test must come first, since buffer may be null if the backend failed.
            if (GfxSucceeded(result) && !buffer->Allocate())
                result = GFX_E_OUTOFMEMORY;
            if (GfxFailed(result))
                buffer.reset();
        }
    }
    oBuffer = buffer;
    return Finish(EGfxCall::CreateVertexBuffer, result,
                  [&]
                  {
                      std::string text = CallText(EGfxCall::CreateVertexBuffer, Num(iLength),
                                                  GfxUsageName(iUsage), GfxFVFName(iFVF), GfxPoolName(iPool));
                      return buffer ? text + " -> " + buffer->GetLabel() : text;
                  });
}

// Follows the same two steps and limits as CreateVertexBuffer. The format stored in the descriptor
// later decides whether DrawIndexedPrimitive reads 2 or 4 bytes per index.
GfxResult CGfxDeviceBase::CreateIndexBuffer(uint32_t iLength, uint32_t iUsage, uint32_t iFormat,
                                            uint32_t iPool, GfxIndexBufferPtr& oBuffer)
{
    GfxResult result = GFX_OK;
    std::shared_ptr<CGfxIndexBuffer> buffer;
    if (!Intercept(EGfxCall::CreateIndexBuffer, result))
    {
        const uint32_t knownUsage = GFXUSAGE_WRITEONLY | GFXUSAGE_DYNAMIC;
        if (iLength == 0 || (iUsage & ~knownUsage) ||
            (iFormat != GFXFMT_INDEX16 && iFormat != GFXFMT_INDEX32) ||
            (iPool != GFXPOOL_DEFAULT && iPool != GFXPOOL_MANAGED) ||
            ((iUsage & GFXUSAGE_DYNAMIC) && iPool != GFXPOOL_DEFAULT))
            result = GFXERR_INVALIDCALL;
        else if (iLength > kMaxBufferBytes)
            result = GFXERR_OUTOFVIDEOMEMORY;
        else
        {
            TGfxBufferDesc desc;
            desc.Format = iFormat;
            desc.Usage = iUsage;
            desc.Pool = iPool;
            desc.Size = iLength;
            result = NewIndexBuffer(desc, NextLabel("ib"), buffer);
            if (GfxSucceeded(result) && !buffer->Allocate())
                result = GFX_E_OUTOFMEMORY;
            if (GfxFailed(result))
                buffer.reset();
        }
    }
    oBuffer = buffer;
    return Finish(EGfxCall::CreateIndexBuffer, result,
                  [&]
                  {
                      std::string text =
                          CallText(EGfxCall::CreateIndexBuffer, Num(iLength), GfxUsageName(iUsage),
                                   GfxFormatName(iFormat), GfxPoolName(iPool));
                      return buffer ? text + " -> " + buffer->GetLabel() : text;
                  });
}

GfxResult CGfxDeviceBase::CreateDepthStencilSurface(uint32_t iWidth, uint32_t iHeight, uint32_t iFormat,
                                                    bool iDiscard, GfxSurfacePtr& oSurface)
{
    GfxResult result = GFX_OK;
    std::shared_ptr<CGfxSurface> surface;
    if (!Intercept(EGfxCall::CreateDepthStencilSurface, result))
    {
        if (iWidth == 0 || iHeight == 0 || iWidth > MaxTextureSize() || iHeight > MaxTextureSize() ||
            iFormat != GFXFMT_D24S8)
            result = GFXERR_INVALIDCALL;
        else
        {
            TGfxSurfaceDesc desc;
            desc.Format = iFormat;
            desc.Usage = GFXUSAGE_DEPTHSTENCIL;
            // The caller can't choose the pool, so each of these surfaces blocks a Reset until it
            // is released.
            desc.Pool = GFXPOOL_DEFAULT;
            desc.Width = iWidth;
            desc.Height = iHeight;
            result = NewDepthStencil(desc, NextLabel("ds"), surface);
            if (GfxFailed(result))
                surface.reset();
        }
    }
    oSurface = surface;
    return Finish(EGfxCall::CreateDepthStencilSurface, result,
                  [&]
                  {
                      std::string text = CallText(EGfxCall::CreateDepthStencilSurface, Num(iWidth),
                                                  Num(iHeight), GfxFormatName(iFormat), iDiscard ? "1" : "0");
                      return surface ? text + " -> " + surface->GetLabel() : text;
                  });
}

// Hands out a shared reference. If this is the back buffer, the caller must let go of it before
// Reset, because HoldsDefaultPoolObjects counts it.
GfxResult CGfxDeviceBase::GetRenderTarget(uint32_t iIndex, GfxSurfacePtr& oSurface)
{
    GfxResult result = GFX_OK;
    oSurface.reset();
    if (!Intercept(EGfxCall::GetRenderTarget, result))
    {
        if (iIndex != 0)
            result = GFXERR_INVALIDCALL;
        else if (!mRenderTarget)
            result = GFXERR_NOTFOUND;
        else
            oSurface = mRenderTarget;
    }
    return Finish(EGfxCall::GetRenderTarget, result,
                  [&]
                  {
                      std::string text = CallText(EGfxCall::GetRenderTarget, Num(iIndex));
                      // Tests oSurface and not mRenderTarget: it is set only when the real lookup
                      // succeeded, so intercepted and failed calls log no label and the member is
                      // known to be non-null.
                      return oSurface ? text + " -> " + mRenderTarget->GetLabel() : text;
                  });
}

// Having no depth surface is a normal state here and is reported as GFXERR_NOTFOUND with a null
// pointer, not as an invalid call.
GfxResult CGfxDeviceBase::GetDepthStencilSurface(GfxSurfacePtr& oSurface)
{
    GfxResult result = GFX_OK;
    oSurface.reset();
    if (!Intercept(EGfxCall::GetDepthStencilSurface, result))
    {
        if (!mDepthStencil)
            result = GFXERR_NOTFOUND;
        else
            oSurface = mDepthStencil;
    }
    return Finish(EGfxCall::GetDepthStencilSurface, result,
                  [&]
                  {
                      std::string text = CallText(EGfxCall::GetDepthStencilSurface);
                      return oSurface ? text + " -> " + mDepthStencil->GetLabel() : text;
                  });
}

// Null is refused here, unlike in SetDepthStencilSurface, so a render target can be replaced but
// not unbound through this call.
GfxResult CGfxDeviceBase::SetRenderTarget(uint32_t iIndex, IGfxSurface* iSurface)
{
    GfxResult result = GFX_OK;
    CGfxSurface* surface = dynamic_cast<CGfxSurface*>(iSurface);
    if (!Intercept(EGfxCall::SetRenderTarget, result))
    {
        if (iIndex != 0 || !surface || surface->GetDevice() != this || !surface->IsRenderTarget())
            result = GFXERR_INVALIDCALL;
        else
        {
            mRenderTarget = surface->shared_from_this();
            // A new target always gets a viewport covering all of it, since the old one might
            // reach beyond a smaller surface. Callers that draw to a texture and then switch back
            // must set their own viewport again.
            mState.mViewport = TGfxViewport();
            mState.mViewport.Width = surface->Desc().Width;
            mState.mViewport.Height = surface->Desc().Height;
            Touch(GfxDirtyViewport);
            TouchTarget();
        }
    }
    return Finish(EGfxCall::SetRenderTarget, result,
                  [&] { return CallText(EGfxCall::SetRenderTarget, Num(iIndex), Label(surface)); });
}

// Null unbinds the depth surface; after that, Clear refuses the depth and stencil flags. The
// viewport isn't affected, so no state group is marked, only the target.
GfxResult CGfxDeviceBase::SetDepthStencilSurface(IGfxSurface* iSurface)
{
    GfxResult result = GFX_OK;
    CGfxSurface* surface = dynamic_cast<CGfxSurface*>(iSurface);
    if (!Intercept(EGfxCall::SetDepthStencilSurface, result))
    {
        if (iSurface && (!surface || surface->GetDevice() != this ||
                         surface->GetKind() != CGfxSurface::EKind::DepthStencil))
            result = GFXERR_INVALIDCALL;
        else
        {
            mDepthStencil = surface ? surface->shared_from_this() : nullptr;
            Touch(0);
            TouchTarget();
        }
    }
    return Finish(EGfxCall::SetDepthStencilSurface, result,
                  [&] { return CallText(EGfxCall::SetDepthStencilSurface, Label(surface)); });
}
