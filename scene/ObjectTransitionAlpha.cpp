/*
 * Cross-fades two objects by drawing each into its own texture and mixing the textures on one quad
 * over the viewport. ApplyProgress turns the progress into mAlpha, the begin object's weight,
 * which falls from 255 to 0. Render uses that weight as the blend factor of the second texture
 * stage. It changes device state on the way, so it puts the render target, alpha blending and
 * stencil settings back and switches the second stage off. The order of these steps matters,
 * because the textures can be sampled only once they are no longer the target.
 */
#include "scene/ObjectTransitionAlpha.h"

#include "core/Matrix3.h"
#include "core/RGBA.h"
#include "core/Stream.h"
#include "render/DXError.h"
#include "render/Renderer.h"
#include "render/Vertex.h"
#include "scene/GameObject.h"

#include <cmath>

namespace
{
constexpr const char* kFunction = "CObjectTransitionAlpha::Render";
constexpr const char* kClearText =
    "device->Clear(0, 0, D3DCLEAR_TARGET, CRGBA(255, 255, 255, 255).ToDXColor(), 1, 0)";

// Reports a failing device call of the cross-fade under the line it is known by.
void Check(GfxResult iResult, const char* iText, int iLine)
{
    // The text and line number are passed in, so a report names the call that failed and not this
    // helper.
    CheckDXResult(iResult, iText, kFunction, "ObjectTransitionAlpha", iLine);
}

// The viewport the mix covers: the whole of the current target, else the render rectangle of the back
// buffer.
TScreenRect CurrentViewport(const CRenderer& iRenderer)
{
    if (const CRenderTarget* target = iRenderer.GetRenderTarget())
        return TScreenRect{0, 0, target->GetWidth(), target->GetHeight()};
    return iRenderer.GetViewport();
}
} // namespace

CObjectTransitionAlpha::CObjectTransitionAlpha(CGameObject* iBegin, CGameObject* iEnd)
    : CObjectTransition(ObjectTransitionKindAlpha, iBegin, iEnd),
      mBeginObjectRenderTarget(1024, 512, true, false), mEndObjectRenderTarget(1024, 512, true, false)
{
}

void CObjectTransitionAlpha::ApplyProgress()
{
    const double duration = GetDuration();
    // Written as a negated comparison so that NaN lands here too, along with zero, negative and
    // tiny durations that would spoil the division. The begin object then shows fully.
    if (!(duration > 1e-4))
    {
        mAlpha = 255;
        return;
    }
    // In double, so a progress far beyond the duration cannot overflow the conversion.
    const double weight = std::trunc(double(GetProgress()) * 255.0 / duration);
    // With a duration of 2, progress 0.5 gives 63.75, cut to 63, so the weight is 192; progress 2
    // gives 0. Both ends are tested before the conversion to int, which keeps the result within a
    // byte.
    mAlpha = uint8_t(weight <= 0.0 ? 255 : weight >= 255.0 ? 0 : 255 - int(weight));
}

// Leaves iTarget as the current target, so the caller must put the former one back. It also relies
// on the caller having checked the renderer and device.
void CObjectTransitionAlpha::RenderInto(CRenderTarget& iTarget, CGameObject* iObject, int iClearLine)
{
    CRenderer* renderer = SRenderer();
    renderer->SetRenderTarget(&iTarget);
    // The clear must follow the target change to hit iTarget. It removes the previous frame's
    // picture, and whatever the object leaves uncovered fades as white.
    Check(renderer->GetDevice()->Clear(0, nullptr, GFXCLEAR_TARGET, CRGBA(255, 255, 255, 255).ToDXColor(),
                                       1.0f, 0),
          kClearText, iClearLine);
    if (iObject)
        iObject->Render();
}

void CObjectTransitionAlpha::Render()
{
    CRenderer* renderer = SRenderer();
    IGfxDevice* device = renderer ? renderer->GetDevice() : nullptr;
    if (!device)
        return;
    mBeginObjectRenderTarget.Activate();
    mEndObjectRenderTarget.Activate();
    // Asked after both activations and before any render state is changed, so giving up here
    // leaves nothing to restore.
    if (!mBeginObjectRenderTarget.IsCreated() || !mEndObjectRenderTarget.IsCreated())
        return;

    // Should a query fail without writing its value, these starting values are what the end of the
    // method puts back.
    uint32_t oldAlphaBlend = 1;
    uint32_t oldStencil = 0;
    Check(device->GetRenderState(GFXRS_ALPHABLENDENABLE, &oldAlphaBlend),
          "device->GetRenderState(D3DRS_ALPHABLENDENABLE, &oldAlphaBlend)", 35);
    Check(device->GetRenderState(GFXRS_STENCILENABLE, &oldStencil),
          "device->GetRenderState(D3DRS_STENCILENABLE, &oldStencil)", 36);
    // Both states are switched on before the objects are drawn into their textures, not just for
    // the final quad.
    Check(device->SetRenderState(GFXRS_ALPHABLENDENABLE, 1),
          "device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE)", 37);
    Check(device->SetRenderState(GFXRS_STENCILENABLE, 1), "device->SetRenderState(D3DRS_STENCILENABLE, TRUE)",
          38);

    CRenderTarget* previous = renderer->GetRenderTarget();
    RenderInto(mBeginObjectRenderTarget, GetBeginObject(), 43);
    RenderInto(mEndObjectRenderTarget, GetEndObject(), 47);
    // Must come before the textures are bound, since Direct3D does not allow sampling a texture
    // that is still the render target. CurrentViewport below also depends on it to measure the
    // real destination.
    renderer->SetRenderTarget(previous);

    // Stage 1 mixes: factor x begin (the current colour) + (1 - factor) x end, the factor an opaque grey.
    Check(device->SetTexture(0, mBeginObjectRenderTarget.GetTexture()),
          "device->SetTexture(0, mBeginObjectRenderTarget.GetTexture())", 51);
    Check(device->SetTexture(1, mEndObjectRenderTarget.GetTexture()),
          "device->SetTexture(1, mEndObjectRenderTarget.GetTexture())", 52);
    Check(device->SetSamplerState(0, GFXSAMP_MAGFILTER, GFXTEXF_LINEAR),
          "device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR)", 54);
    Check(device->SetSamplerState(1, GFXSAMP_MAGFILTER, GFXTEXF_LINEAR),
          "device->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR)", 55);
    // The current colour is what stage 0 puts out. Stage 0's own operation is not set here, so the
    // mix relies on it passing the begin texture through.
    Check(device->SetTextureStageState(1, GFXTSS_COLORARG1, GFXTA_CURRENT),
          "device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT)", 59);
    Check(device->SetTextureStageState(1, GFXTSS_COLORARG2, GFXTA_TEXTURE),
          "device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE)", 60);
    Check(device->SetTextureStageState(1, GFXTSS_COLORARG0, GFXTA_TFACTOR),
          "device->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_TFACTOR)", 61);
    // Argument 0 is the factor. At weight 192 it is about 0.753, so the pixel is 0.753 of the
    // begin colour plus 0.247 of the end colour.
    Check(device->SetTextureStageState(1, GFXTSS_COLOROP, GFXTOP_LERP),
          "device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_LERP)", 62);
    // The factor's alpha is always 255, so with usual source-alpha blending the quad hides what
    // was there before, whatever alpha the textures hold.
    Check(device->SetTextureStageState(1, GFXTSS_ALPHAARG1, GFXTA_TFACTOR),
          "device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TFACTOR)", 64);
    Check(device->SetTextureStageState(1, GFXTSS_ALPHAOP, GFXTOP_SELECTARG1),
          "device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1)", 65);
    // The vertices carry a single set of texture coordinates, so the second stage must share set
    // 0.
    Check(device->SetTextureStageState(1, GFXTSS_TEXCOORDINDEX, 0),
          "device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0)", 67);
    // The multiplication copies the weight into red, green and blue: 192 is 0xC0 and gives
    // 0xFFC0C0C0. A byte cannot carry into the next channel.
    const uint32_t color = 0xFF000000u + uint32_t(mAlpha) * 0x010101u;
    Check(device->SetRenderState(GFXRS_TEXTUREFACTOR, color),
          "device->SetRenderState(D3DRS_TEXTUREFACTOR, color)", 70);

    renderer->SetModelViewMatrix(CMatrix3(1.0f));
    Check(device->SetFVF(kFVFVertex), "device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1)", 75);
    // The vertices are already in screen space, so the fixed-function path has to take them, not a
    // shader left bound by an earlier draw.
    Check(device->SetVertexShader(nullptr), "device->SetVertexShader(0)", 76);

    // Pixel space with the half-pixel offset, so texels fall on pixels.
    const TScreenRect viewport = CurrentViewport(*renderer);
    // For a viewport of 1024 by 768 at the origin, the quad runs from (-0.5, -0.5) to (1023.5,
    // 767.5).
    const float x = float(viewport.mX) - 0.5f;
    const float y = float(viewport.mY) - 0.5f;
    const float w = float(viewport.mWidth);
    const float h = float(viewport.mHeight);
    const TVertex verts[4] = {{x, y, 0.0f, 1.0f, 0.0f, 0.0f},
                              {x, y + h, 0.0f, 1.0f, 0.0f, 1.0f},
                              {x + w, y + h, 0.0f, 1.0f, 1.0f, 1.0f},
                              {x + w, y, 0.0f, 1.0f, 1.0f, 0.0f}};
    // The corners go round the outline from the top left, so the fan's two triangles share the
    // diagonal to the bottom right.
    Check(device->DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, verts, sizeof(TVertex)),
          "device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, verts, sizeof(TVertex))", 106);

    // Left on, stage 1 would mix the end texture into later draws. The bound textures, filters and
    // texture factor stay as set above.
    Check(device->SetTextureStageState(1, GFXTSS_COLOROP, GFXTOP_DISABLE),
          "device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE)", 108);
    Check(device->SetTextureStageState(1, GFXTSS_ALPHAOP, GFXTOP_DISABLE),
          "device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE)", 109);
    Check(device->SetRenderState(GFXRS_ALPHABLENDENABLE, oldAlphaBlend),
          "device->SetRenderState(D3DRS_ALPHABLENDENABLE, oldAlphaBlend)", 111);
    Check(device->SetRenderState(GFXRS_STENCILENABLE, oldStencil),
          "device->SetRenderState(D3DRS_STENCILENABLE, oldStencil)", 112);
}

bool CObjectTransitionAlpha::SaveKindData(CStream& iStream)
{
    // The weight is saved by itself because the common Load writes the progress without calling
    // ApplyProgress, which would otherwise compute it.
    return iStream.WriteValue(mAlpha);
}

bool CObjectTransitionAlpha::LoadKindData(CStream& iStream)
{
    return iStream.ReadValue(mAlpha);
}
