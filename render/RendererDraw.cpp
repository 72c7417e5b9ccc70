// Drawing operations of CRenderer: sprites, batched quads, lines, polygons and rectangles.
#include "render/Renderer.h"

#include "core/Panic.h"
#include "render/RenderTarget.h"
#include "render/RenderTargetTexture.h"
#include "render/RendererInternal.h"
#include "render/Texture.h"

#include <algorithm>

// ---- Drawing ---------------------------------------------------------------------------------------------

void CRenderer::SetTexture(uint32_t iStage, CTexture* iTexture)
{
    // Stage state is left as set here, so the caller binds a texture before each textured draw
    // that follows an untextured one: DrawColored and FillRect unbind stage 0.
    constexpr const char* kFunction = "CRenderer::SetTexture";
    if (!mInitialised || !mDevice)
        return;
    IGfxTexture* texture = nullptr;
    // The kind flag is tested first because it is what makes the downcast below valid. This path
    // adds no entry to mTextures.
    if (iTexture && (iTexture->GetKindFlags() & RESOURCE_KIND_RENDER_TARGET_TEXTURE))
    {
        // A texture drawn into has no pixels to upload: its render target's own texture is bound.
        CRenderTarget* target = static_cast<CRenderTargetTexture*>(iTexture)->GetRenderTarget();
        texture = target ? target->GetTexture() : nullptr;
    }
    else if (iTexture)
    {
        // The first use may upload pixels here, in the middle of a frame. A null result is passed
        // on and leaves the stage unbound.
        texture = RegisterTexture(iTexture);
    }
    DX_CHECK(mDevice->SetTexture(iStage, texture), "mDevice->SetTexture(iStage, tex)");
}

void CRenderer::SetTexture0(CTexture* iTexture)
{
    SetTexture(0, iTexture);
}

void CRenderer::SetSpriteAddressing(bool iWrap, const char* iFunction)
{
    // The caller's name is taken over so that a failing call is reported under the drawing
    // operation that asked for the change.
    const char* const kFunction = iFunction;
    // mSamplerWrap mirrors what sampler 0 was last told, which saves two device calls per sprite
    // when the mode stays the same. Code that changes these two sampler states elsewhere has to
    // keep the flag in step, or this early return skips a change that is needed.
    if (iWrap == mSamplerWrap)
        return;
    if (iWrap)
    {
        DX_CHECK(mDevice->SetSamplerState(0, GFXSAMP_ADDRESSU, GFXTADDRESS_WRAP),
                 "mDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP)");
        DX_CHECK(mDevice->SetSamplerState(0, GFXSAMP_ADDRESSV, GFXTADDRESS_WRAP),
                 "mDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP)");
    }
    else
    {
        DX_CHECK(mDevice->SetSamplerState(0, GFXSAMP_ADDRESSU, GFXTADDRESS_CLAMP),
                 "mDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP)");
        DX_CHECK(mDevice->SetSamplerState(0, GFXSAMP_ADDRESSV, GFXTADDRESS_CLAMP),
                 "mDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP)");
    }
    mSamplerWrap = iWrap;
}

void CRenderer::DrawSprite(const TQuad& iQuad)
{
    constexpr const char* kFunction = "CRenderer::DrawSprite";
    if (!mInitialised || !mDevice)
        return;
    const TVertexColorTextured* vertices = iQuad.GetVertices();
    // The tolerance absorbs rounding in computed coordinates: 1.00005 still counts as inside,
    // while 1.25 does not.
    auto inside = [](float iCoordinate) { return iCoordinate >= -0.0001f && iCoordinate <= 1.0001f; };
    // Corners 0 and 2 lie opposite each other, so for an upright texture rectangle they hold both
    // limits of u and v. A quad from 0 to 1 clamps, which keeps filtering from blending in the
    // opposite edge; one with u from 0 to 2 wraps, so the texture repeats.
    const bool clamp =
        inside(vertices[0].u) && inside(vertices[0].v) && inside(vertices[2].u) && inside(vertices[2].v);
    SetSpriteAddressing(!clamp, kFunction);
    DX_CHECK(mDevice->SetFVF(kFVFVertexColorTextured),
             "mDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1)");
    DX_CHECK(mDevice->SetVertexShader(nullptr), "mDevice->SetVertexShader(0)");
    // The fan makes the triangles 0-1-2 and 0-2-3, so the four corners must run around the
    // outline.
    DX_CHECK(
        mDevice->DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, vertices, kVertexStride),
        "mDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, iQuad.GetVertices(), sizeof(TVertexColorTextured))");
}

void CRenderer::DrawSprites(const TQuad* iQuads, uint32_t iCount)
{
    constexpr const char* kFunction = "CRenderer::DrawSprites";
    if (!mInitialised || !mDevice || (!iQuads && iCount))
        return;
    // Addressing cannot change within one draw call, so the quads are not examined one by one as
    // in DrawSprite.
    SetSpriteAddressing(true, kFunction);
    DX_CHECK(mDevice->SetFVF(kFVFVertexColorTextured),
             "mDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1)");
    DX_CHECK(mDevice->SetVertexShader(nullptr), "mDevice->SetVertexShader(0)");
    // With 450 quads the passes start at 0, 200 and 400 and draw 200, 200 and 50. A count of zero
    // makes no draw call.
    for (uint32_t offset = 0; offset < iCount; offset += kSpriteBatchQuads)
    {
        const uint32_t numQuads = std::min(iCount - offset, kSpriteBatchQuads);
        // Indices count from the vertex pointer handed over, so the same index array serves each
        // batch. The array must cover 200 quads, and the quads must lie in memory as four vertices
        // each with no gap, because the device reads straight across them. The batch of 50 passes
        // 200 vertices and 100 triangles.
        DX_CHECK(mDevice->DrawIndexedPrimitiveUP(GFXPT_TRIANGLELIST, 0, numQuads * 4, numQuads * 2,
                                                 mSpriteIndexBuffer.get(), GFXFMT_INDEX16,
                                                 iQuads[offset].GetVertices(), kVertexStride),
                 "mDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, numQuads*4, numQuads*2, "
                 "mSpriteIndexBuffer, D3DFMT_INDEX16, iQuads[offset].GetVertices(), "
                 "sizeof(TVertexColorTextured))");
    }
}

bool CRenderer::LockSegment()
{
    constexpr const char* kFunction = "CRenderer::AddTexturedQuad";
    void* memory = nullptr;
    // Segment 0 is locked with DISCARD, which yields fresh memory while the device may still be
    // reading the old contents. The later segments use NOOVERWRITE, a promise not to touch
    // vertices already submitted, and that holds because each lock covers just the current
    // segment. Without a buffer, memory stays null and the check below catches it.
    if (mVertexBuffer)
        DX_CHECK(mVertexBuffer->Lock(mCurrentSegment * kSegmentBytes, kSegmentBytes, &memory,
                                     mCurrentSegment ? GFXLOCK_NOOVERWRITE : GFXLOCK_DISCARD),
                 "mVertexBuffer->Lock(offset, segmentSize, (void**)&mVertexBufferPointer, mCurrentSegment ? "
                 "D3DLOCK_NOOVERWRITE: D3DLOCK_DISCARD)");
    mVertexBufferPointer = static_cast<TVertexColorTextured*>(memory);
    mNumAddedVertices = 0;
    if (mVertexBufferPointer)
        return true;
    Panic("Renderer", __LINE__, "Buffer lock error");
    return false;
}

void CRenderer::AddTexturedQuad(const CVector2& iP0, const CVector2& iP1, const CVector2& iP2,
                                const CVector2& iP3, const CRectF& iTexRect, const CRGBA& iColor)
{
    if (!mDeviceObjects)
        return;
    // The first quad after a draw locks the segment, and it stays locked across calls until
    // DrawAddedTexturedQuads unlocks it.
    if (!mVertexBufferPointer && !LockSegment())
        return;
    // A segment holds 1200 / 4 = 300 quads, so the 301st draws the full segment and locks the
    // next. That draw can happen inside any append, so the texture and matrices meant for the
    // batch must be in effect before its first quad is added.
    if (kNumVerticesInSegment - mNumAddedVertices < 4)
    {
        DrawAddedTexturedQuads();
        if (!LockSegment())
            return;
    }
    const uint32_t color = iColor.ToDXColor();
    TVertexColorTextured* vertex = mVertexBufferPointer + mNumAddedVertices;
    vertex[0] = TVertexColorTextured{iP0.x, iP0.y, 0.0f, color, iTexRect.left, iTexRect.top};
    vertex[1] = TVertexColorTextured{iP1.x, iP1.y, 0.0f, color, iTexRect.right, iTexRect.top};
    vertex[2] = TVertexColorTextured{iP2.x, iP2.y, 0.0f, color, iTexRect.right, iTexRect.bottom};
    vertex[3] = TVertexColorTextured{iP3.x, iP3.y, 0.0f, color, iTexRect.left, iTexRect.bottom};
    mNumAddedVertices += 4;
}

void CRenderer::DrawAddedTexturedQuads()
{
    constexpr const char* kFunction = "CRenderer::DrawAddedTexturedQuads";
    if (!mDeviceObjects)
        return;
    SetSpriteAddressing(true, kFunction);
    // The buffer has to be unlocked before the device draws from it. The null pointer then tells
    // AddTexturedQuad to lock again.
    if (mVertexBufferPointer)
    {
        DX_CHECK(mVertexBuffer->Unlock(), "mVertexBuffer->Unlock()");
        mVertexBufferPointer = nullptr;
    }
    // An empty batch draws nothing, but still moves the ring on.
    if (mNumAddedVertices > 0)
    {
        DX_CHECK(mDevice->SetFVF(kFVFVertexColorTextured),
                 "mDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1)");
        DX_CHECK(mDevice->SetVertexShader(nullptr), "mDevice->SetVertexShader(0)");
        DX_CHECK(mDevice->SetStreamSource(0, mVertexBuffer.get(), 0, kVertexStride),
                 "mDevice->SetStreamSource(0, mVertexBuffer, 0, sizeof(TVertexColorTextured))");
        DX_CHECK(mDevice->SetIndices(mIndexBuffer.get()), "mDevice->SetIndices(mIndexBuffer)");
        // The base vertex selects the segment, which lets one set of indices, counted from 0,
        // serve all of them. In segment 2 with 40 vertices added, the base is 2400 and 40 / 2 = 20
        // triangles draw 10 quads.
        DX_CHECK(
            mDevice->DrawIndexedPrimitive(GFXPT_TRIANGLELIST,
                                          int32_t(mCurrentSegment * kNumVerticesInSegment), 0,
                                          mNumAddedVertices, 0, mNumAddedVertices / 2),
            "mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, mCurrentSegment*mNumVerticesInSegment, 0, "
            "mNumAddedVertices, 0, mNumAddedVertices/2)");
        DX_CHECK(mDevice->SetStreamSource(0, nullptr, 0, 0), "mDevice->SetStreamSource(0, 0, 0, 0)");
        DX_CHECK(mDevice->SetIndices(nullptr), "mDevice->SetIndices(0)");
    }
    // After segment 3 the ring returns to 0, where the next lock discards. Staying on a drawn
    // segment would let a NOOVERWRITE lock write over vertices still in use.
    mCurrentSegment = (mCurrentSegment + 1) % kNumSegments;
    mNumAddedVertices = 0;
}

void CRenderer::DrawColored(uint32_t iType, uint32_t iPrimitives, const CVector2* iPoints, int iCount,
                            bool iClose, const CRGBA& iColor, const char* iFunction, const char* iDrawText)
{
    const char* const kFunction = iFunction;
    // A draw of nothing never reaches the device.
    if (!mInitialised || !mDevice || !iPoints || iCount <= 0 || iPrimitives == 0)
        return;
    // These vertices carry no texture coordinates, so a texture left bound would tint the shape.
    // Stage 0 stays unbound afterwards.
    DX_CHECK(mDevice->SetTexture(0, nullptr), "mDevice->SetTexture(0, 0)");
    DX_CHECK(mDevice->SetFVF(kFVFVertexColor), "mDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE)");
    DX_CHECK(mDevice->SetVertexShader(nullptr), "mDevice->SetVertexShader(0)");
    const uint32_t color = iColor.ToDXColor();
    // The vector is a member so that its capacity is reused from one call to the next.
    mVerticesColored.clear();
    for (int i = 0; i < iCount; ++i)
        mVerticesColored.push_back(TVertexColor{iPoints[i].x, iPoints[i].y, 0.0f, color});
    // Repeating the first point gives a line strip its closing edge: 4 points become 5 vertices
    // and 4 lines.
    if (iClose)
        mVerticesColored.push_back(mVerticesColored.front());
    DX_CHECK(mDevice->DrawPrimitiveUP(iType, iPrimitives, &mVerticesColored[0], kColorStride), iDrawText);
}

void CRenderer::DrawLines(const CVector2* iPoints, int iCount, const CRGBA& iColor)
{
    if (iCount < 1)
        return;
    // An odd last point has no partner and is not drawn: 5 points give 2 lines. A single point
    // gives 0 primitives, which DrawColored turns away.
    DrawColored(
        GFXPT_LINELIST, uint32_t(iCount / 2), iPoints, iCount, false, iColor, "CRenderer::DrawLines",
        "mDevice->DrawPrimitiveUP(D3DPT_LINELIST, iCount/2, &mVerticesColored[0], sizeof(TVertexColor))");
}

void CRenderer::DrawLineStrip(const CVector2* iPoints, int iCount, const CRGBA& iColor)
{
    // This guard keeps iCount - 1 from going negative and turning into a huge unsigned count.
    if (iCount < 1)
        return;
    DrawColored(
        GFXPT_LINESTRIP, uint32_t(iCount - 1), iPoints, iCount, false, iColor, "CRenderer::DrawLineStrip",
        "mDevice->DrawPrimitiveUP(D3DPT_LINESTRIP, iCount-1, &mVerticesColored[0], sizeof(TVertexColor))");
}

void CRenderer::DrawPoly(const CVector2* iPoints, int iCount, const CRGBA& iColor)
{
    if (iCount < 3)
        return;
    // The primitive count equals the point count only because the closing flag adds one vertex.
    DrawColored(
        GFXPT_LINESTRIP, uint32_t(iCount), iPoints, iCount, true, iColor, "CRenderer::DrawPoly",
        "mDevice->DrawPrimitiveUP(D3DPT_LINESTRIP, iCount, &mVerticesColored[0], sizeof(TVertexColor))");
}

void CRenderer::FillPoly(const CVector2* iPoints, int iCount, const CRGBA& iColor)
{
    if (iCount < 3)
        return;
    // Each point after the second adds a triangle that shares the first point, so 5 points give 3.
    DrawColored(
        GFXPT_TRIANGLEFAN, uint32_t(iCount - 2), iPoints, iCount, false, iColor, "CRenderer::FillPoly",
        "mDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, iCount-2, &mVerticesColored[0], sizeof(TVertexColor))");
}

void CRenderer::FillRect(const CRectF& iRect, const CRGBA& iColor)
{
    constexpr const char* kFunction = "CRenderer::FillRect";
    if (!mInitialised || !mDevice)
        return;
    DX_CHECK(mDevice->SetTexture(0, nullptr), "mDevice->SetTexture(0, 0)");
    DX_CHECK(mDevice->SetFVF(kFVFVertexColor), "mDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE)");
    DX_CHECK(mDevice->SetVertexShader(nullptr), "mDevice->SetVertexShader(0)");
    const uint32_t color = iColor.ToDXColor();
    // The corners go around the outline, as the fan needs; a crossed order would leave part of the
    // rectangle unfilled.
    const TVertexColor verts[4] = {{iRect.left, iRect.top, 0.0f, color},
                                   {iRect.left, iRect.bottom, 0.0f, color},
                                   {iRect.right, iRect.bottom, 0.0f, color},
                                   {iRect.right, iRect.top, 0.0f, color}};
    DX_CHECK(mDevice->DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, verts, kColorStride),
             "mDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, verts, sizeof(TVertexColor))");
}

void CRenderer::FillRectCentered(const CVector2& iCentre, const CVector2& iSize, const CRGBA& iColor)
{
    // A centre of 100;50 with size 40;20 becomes left 80, top 40, right 120, bottom 60.
    FillRect(CRectF(iCentre.x - 0.5f * iSize.x, iCentre.y - 0.5f * iSize.y, iCentre.x + 0.5f * iSize.x,
                    iCentre.y + 0.5f * iSize.y),
             iColor);
}
