// The stencil clip stack and the render-target stack of CRenderer.
#include "render/Renderer.h"

#include "render/RenderTarget.h"
#include "render/RendererInternal.h"

#include <algorithm>

// Drops the whole clip stack at once. The list is emptied even without a device, so the recorded
// depth returns to 0 either way; the pixel values in the stencil buffer are not touched here, only
// the test and its reference.
void CRenderer::ClearStencils()
{
    constexpr const char* kFunction = "CRenderer::ClearStencils";
    mStencils.clear();
    if (!mInitialised || !mDevice)
        return;
    DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILFUNC, GFXCMP_ALWAYS),
             "mDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS)");
    DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILREF, 0), "mDevice->SetRenderState(D3DRS_STENCILREF, 0)");
    DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILMASK, 0xFF),
             "mDevice->SetRenderState(D3DRS_STENCILMASK, 0xff)");
    DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILENABLE, 0),
             "mDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE)");
}

// Chooses what drawing does to the stencil value of a pixel that passes the stencil test: one up,
// one down or, for other values of iOp, nothing. A pixel that fails the test keeps its value,
// which confines a nested clip to the outer one. The caller's name comes in as iFunction because
// DX_CHECK reports whatever kFunction is in scope.
void CRenderer::SetStencilOps(uint32_t iOp, const char* iFunction)
{
    const char* const kFunction = iFunction;
    DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILFAIL, GFXSTENCILOP_KEEP),
             "mDevice->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP)");
    switch (iOp)
    {
    case GFXSTENCILOP_INCR:
        // A depth failure changes the value just as a pass does, so the clip region does not
        // depend on what the depth buffer holds.
        DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILZFAIL, GFXSTENCILOP_INCR),
                 "mDevice->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR)");
        DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILPASS, GFXSTENCILOP_INCR),
                 "mDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR)");
        break;
    case GFXSTENCILOP_DECR:
        DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILZFAIL, GFXSTENCILOP_DECR),
                 "mDevice->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR)");
        DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILPASS, GFXSTENCILOP_DECR),
                 "mDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_DECR)");
        break;
    default:
        DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILZFAIL, GFXSTENCILOP_KEEP),
                 "mDevice->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP)");
        DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILPASS, GFXSTENCILOP_KEEP),
                 "mDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP)");
        break;
    }
}

// Colour writes are off while the quad is drawn, so the target's colours stay as they are while
// the stencil operation set beforehand runs on the covered pixels.
void CRenderer::DrawStencilQuad(const CQuad& iQuad, const char* iFunction)
{
    const char* const kFunction = iFunction;
    DX_CHECK(mDevice->SetRenderState(GFXRS_COLORWRITEENABLE, 0),
             "mDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0)");
    const CVector2 corners[4] = {iQuad[0], iQuad[1], iQuad[2], iQuad[3]};
    FillPoly(corners, 4, CRGBA(255, 255, 255, 255));
    // All four channels are switched back on, whatever mask was set before the call.
    DX_CHECK(mDevice->SetRenderState(GFXRS_COLORWRITEENABLE,
                                     GFXCOLORWRITEENABLE_RED | GFXCOLORWRITEENABLE_GREEN |
                                         GFXCOLORWRITEENABLE_BLUE | GFXCOLORWRITEENABLE_ALPHA),
             "mDevice->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | "
             "D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA)");
}

// Limits drawing to pixels whose stencil value equals the stack depth, so the list must already
// have its new size when this runs. With two quads pushed, the pixels that pass are those counted
// up twice, inside both.
void CRenderer::SetStencilTest(const char* iFunction)
{
    const char* const kFunction = iFunction;
    DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILFUNC, GFXCMP_EQUAL),
             "mDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL)");
    DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILREF, uint32_t(mStencils.size())),
             "mDevice->SetRenderState(D3DRS_STENCILREF, mStencils.size())");
    DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILMASK, 0xFF),
             "mDevice->SetRenderState(D3DRS_STENCILMASK, 0xff)");
}

// Counts up the pixels that lie in the new quad and in the earlier ones too. Starting from stencil
// values of 0, the first push turns 0 into 1 inside its quad and sets the reference to 1; the
// second turns 1 into 2 only where the quads overlap. Without a device nothing is recorded.
void CRenderer::PushStencil(const CQuad& iQuad)
{
    constexpr const char* kFunction = "CRenderer::PushStencil";
    if (!mInitialised || !mDevice)
        return;
    // The first level has no earlier clip to test against, so the test starts at reference 0;
    // deeper levels use the one left by the previous SetStencilTest.
    if (mStencils.empty())
    {
        DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILENABLE, 1),
                 "mDevice->SetRenderState(D3DRS_STENCILENABLE, TRUE)");
        DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILFUNC, GFXCMP_EQUAL),
                 "mDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL)");
        DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILREF, 0),
                 "mDevice->SetRenderState(D3DRS_STENCILREF, 0)");
        DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILMASK, 0xFF),
                 "mDevice->SetRenderState(D3DRS_STENCILMASK, 0xff)");
    }
    SetStencilOps(GFXSTENCILOP_INCR, kFunction);
    DrawStencilQuad(iQuad, kFunction);
    // Must come before the caller draws again, or ordinary drawing inside the clip would go on
    // changing the counts.
    SetStencilOps(GFXSTENCILOP_KEEP, kFunction);
    mStencils.push_back(iQuad);
    SetStencilTest(kFunction);
}

void CRenderer::PopStencil()
{
    constexpr const char* kFunction = "CRenderer::PopStencil";
    if (mStencils.empty())
        return;
    if (!mInitialised || !mDevice)
    {
        // With no device there are no pixels to restore, but the recorded depth still goes down by
        // one.
        mStencils.pop_back();
        return;
    }
    const CQuad quad = mStencils.back();
    // The reference still equals the old depth while the quad is drawn, so the list may shrink
    // only afterwards. At depth 2, pixels holding 2 go back to 1, then the reference becomes 1.
    SetStencilOps(GFXSTENCILOP_DECR, kFunction);
    DrawStencilQuad(quad, kFunction);
    SetStencilOps(GFXSTENCILOP_KEEP, kFunction);
    mStencils.pop_back();
    SetStencilTest(kFunction);
    if (mStencils.empty())
        DX_CHECK(mDevice->SetRenderState(GFXRS_STENCILENABLE, 0),
                 "mDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE)");
}

// ---- Render targets --------------------------------------------------------------------------------------

void CRenderer::SetRenderTarget(CRenderTarget* iTarget)
{
    if (iTarget == mRenderTarget)
        return;
    mRenderTarget = iTarget;
    // The choice is stored before this test, so it is kept even when nothing can be bound yet.
    if (!mDeviceObjects)
        return;
    BindRenderTarget("CRenderer::SetRenderTarget");
}

void CRenderer::BindRenderTarget(const char* iFunction)
{
    const char* const kFunction = iFunction;
    if (!mInitialised || !mDevice)
        return;
    if (mRenderTarget)
    {
        DX_CHECK(mDevice->SetRenderTarget(0, mRenderTarget->GetSurface()),
                 "mDevice->SetRenderTarget(0, mRenderTarget->GetSurface())");
        DX_CHECK(mDevice->SetDepthStencilSurface(mRenderTarget->GetDepthStencilSurface()),
                 "mDevice->SetDepthStencilSurface(mRenderTarget->GetDepthStencilSurface())");
        return;
    }
    DX_CHECK(mDevice->SetRenderTarget(0, mBackBufferSurface.get()),
             "mDevice->SetRenderTarget(0, mBackBufferSurface)");
    DX_CHECK(mDevice->SetDepthStencilSurface(mBackBufferDepthStencilSurface.get()),
             "mDevice->SetDepthStencilSurface(mBackBufferDepthStencilSurface)");
    // Direct3D 9 resets the viewport to the full surface whenever a render target is set, so the
    // render rectangle has to be applied after the back buffer is bound. The branch above relies
    // on that reset for its own target.
    TGfxViewport vp;
    // A negative value cast straight to uint32_t would become huge; -8 gives 0 here instead of
    // 4294967288.
    vp.X = uint32_t(std::max(mRenderRect.mX, 0));
    vp.Y = uint32_t(std::max(mRenderRect.mY, 0));
    vp.Width = uint32_t(std::max(mRenderRect.mWidth, 0));
    vp.Height = uint32_t(std::max(mRenderRect.mHeight, 0));
    vp.MinZ = 0.0f;
    vp.MaxZ = 1.0f;
    DX_CHECK(mDevice->SetViewport(&vp), "mDevice->SetViewport(&vp)");
}

// Saves the current target, null for the back buffer, so calls nest. From the back buffer, pushing
// A and then B leaves null and A on the stack; the first pop returns to A, the second to the back
// buffer.
void CRenderer::PushRenderTarget(CRenderTarget* iTarget)
{
    mRenderTargets.push_back(mRenderTarget);
    SetRenderTarget(iTarget);
}

void CRenderer::PopRenderTarget()
{
    if (mRenderTargets.empty())
        return;
    CRenderTarget* previous = mRenderTargets.back();
    mRenderTargets.pop_back();
    SetRenderTarget(previous);
}

void CRenderer::ForgetRenderTarget(CRenderTarget* iTarget)
{
    if (!iTarget)
        return;
    // Entries are nulled rather than removed, so each later PopRenderTarget still matches its
    // push; popping such an entry selects the back buffer.
    for (CRenderTarget*& entry : mRenderTargets)
        if (entry == iTarget)
            entry = nullptr;
    if (mRenderTarget == iTarget)
    {
        // Not through SetRenderTarget's early return: the pointer must go even when nothing is bound.
        mRenderTarget = nullptr;
        if (mDeviceObjects)
            BindRenderTarget("CRenderer::SetRenderTarget");
    }
}
