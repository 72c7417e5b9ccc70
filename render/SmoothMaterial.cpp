/*
 * Cross-fades two textures into an off-screen render target, then draws that target's texture as
 * the sprite. The smooth factor picks the mix: 0 shows the main texture, 1 the alternative one.
 * The target takes its size from the main texture, both when that texture is set and when it
 * reports that it has loaded, so the material registers itself as the texture's listener and moves
 * the registration when the handle changes. Loading and copying go through CMaterial first, then
 * handle the extra properties.
 */
#include "core/Stream.h"
#include "render/DXError.h"
#include "render/Material.h"
#include "render/MaterialTarget.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "render/Vertex.h"

const std::string CSmoothMaterial::kTypeKey = "SMOOTH_MATERIAL";

namespace
{
constexpr const char* kFunction = "CSmoothMaterial::Render";

// Reports a failing device call of the cross-fade under the line it is known by.
void Check(GfxResult iResult, const char* iText, int iLine)
{
    CheckDXResult(iResult, iText, kFunction, "SmoothMaterial", iLine);
}
} // namespace

CSmoothMaterial::CSmoothMaterial()
    : mTextureAlt("texture_alt", std::string(), std::string()), mSmoothFactor("smooth_factor", 0.0f, 0.0f),
      mAlphaBlend("alpha_blend", true, true), mRenderTarget(256, 256, true, false)
{
    mKind = MaterialKindSmooth;
    mProperties.push_back(&mTextureAlt);
    mProperties.push_back(&mSmoothFactor);
    mProperties.push_back(&mAlphaBlend);
}

CSmoothMaterial::~CSmoothMaterial()
{
    // This body runs before the texture handle is destroyed, so the texture is still there;
    // without the call it would keep a pointer to a dead listener.
    Listen(nullptr);
}

void CSmoothMaterial::Assign(const CMaterial& iOther)
{
    if (&iOther == this)
        return;
    CMaterial::Assign(iOther);
    // A material of another kind supplies only the base part; the check is also what makes the
    // cast below valid.
    if (iOther.GetKind() != MaterialKindSmooth)
        return;
    const CSmoothMaterial& other = static_cast<const CSmoothMaterial&>(iOther);
    mTextureAlt.Set(other.mTextureAlt.GetValue());
    mSmoothFactor.Set(other.mSmoothFactor.GetValue());
}

const std::string& CSmoothMaterial::GetTypeKey() const
{
    return kTypeKey;
}

void CSmoothMaterial::ChangeTextureHandle(const CResourceHandle& iHandle)
{
    // The listener moves with the texture before the old handle goes, so no texture ever keeps a listener
    // that no longer holds it.
    Listen(iHandle.Get());
    CMaterial::ChangeTextureHandle(iHandle);
}

// Keeps at most one registration, the one on mListened: the same resource again returns early, and
// null only unregisters.
void CSmoothMaterial::Listen(CResource* iResource)
{
    if (iResource == mListened)
        return;
    if (mListened)
        mListened->RemoveListener(this);
    mListened = iResource;
    if (mListened)
        mListened->AddListener(this);
}

void CSmoothMaterial::SetTexture(const CResourceHandle& iHandle)
{
    CMaterial::SetTexture(iHandle);
    if (CTexture* texture = GetTexture())
        mRenderTarget.SetSize(texture->GetWidth(), texture->GetHeight());
}

// Unlike the main texture, this one gets no listener and does not size the target; Render
// stretches it over the whole quad.
void CSmoothMaterial::SetAltTexture(const CResourceHandle& iHandle)
{
    mAltTextureHandle = iHandle;
    mTextureAlt.Store(iHandle ? iHandle->GetName() : std::string());
}

CTexture* CSmoothMaterial::GetAltTexture() const
{
    CResource* resource = mAltTextureHandle.Get();
    return resource && (resource->GetKindFlags() & RESOURCE_KIND_TEXTURE) ? static_cast<CTexture*>(resource)
                                                                          : nullptr;
}

void CSmoothMaterial::OnResourceLoaded(CResource* iResource)
{
    if (!iResource || iResource != mTextureHandle.Get())
        return;
    if (CTexture* texture = GetTexture())
        mRenderTarget.SetSize(texture->GetWidth(), texture->GetHeight());
}

void CSmoothMaterial::LoadFromXml(const TiXmlElement* iElement)
{
    CMaterial::LoadFromXml(iElement);
    mAltTextureHandle = ResolveTexture(mTextureAlt.GetValue());
}

bool CSmoothMaterial::Load(CStream& iStream)
{
    const bool loaded = CMaterial::Load(iStream);
    mAltTextureHandle = ResolveTexture(mTextureAlt.GetValue());
    return loaded;
}

bool CSmoothMaterial::SaveCopy(CStream& iStream)
{
    return CMaterial::Save(iStream);
}

uint8_t CSmoothMaterial::TextureFactorOf(float iSmoothFactor)
{
    // Clamped before the conversion, so NaN and huge factors stay defined.
    const double scaled = double(iSmoothFactor) * 255.0;
    int f = 0;
    if (scaled >= 255.0)
        f = 255;
    else if (scaled > 0.0)
        f = int(scaled);
    return uint8_t(255 - f);
}

void CSmoothMaterial::Render(IMaterialSprite* iSprite)
{
    CRenderer* renderer = SRenderer();
    IGfxDevice* device = renderer ? renderer->GetDevice() : nullptr;
    if (!iSprite || !device)
        return;
    // Activated and checked before the push, so leaving here needs no pop.
    mRenderTarget.Activate();
    if (!mRenderTarget.IsCreated())
        return;

    renderer->PushRenderTarget(&mRenderTarget);
    // The target may still hold the previous mix, and an alpha-blended draw would blend with it.
    Check(device->Clear(0, nullptr, GFXCLEAR_TARGET, 0, 1.0f, 0),
          "device->Clear(0, 0, D3DCLEAR_TARGET, 0, 1, 0)", 74);
    renderer->SetTexture(0, GetTexture());
    renderer->SetTexture(1, GetAltTexture());

    // Stage 1 computes factor * current + (1 - factor) * texture, where current is the output of
    // stage 0 and texture is the alternative one. Alpha uses the same formula below.
    Check(device->SetTextureStageState(1, GFXTSS_COLORARG1, GFXTA_CURRENT),
          "device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT)", 79);
    Check(device->SetTextureStageState(1, GFXTSS_COLORARG2, GFXTA_TEXTURE),
          "device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE)", 80);
    Check(device->SetTextureStageState(1, GFXTSS_COLORARG0, GFXTA_TFACTOR),
          "device->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_TFACTOR)", 81);
    Check(device->SetTextureStageState(1, GFXTSS_COLOROP, GFXTOP_LERP),
          "device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_LERP)", 82);
    Check(device->SetTextureStageState(1, GFXTSS_ALPHAARG1, GFXTA_CURRENT),
          "device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT)", 84);
    Check(device->SetTextureStageState(1, GFXTSS_ALPHAARG2, GFXTA_TEXTURE),
          "device->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TEXTURE)", 85);
    Check(device->SetTextureStageState(1, GFXTSS_ALPHAARG0, GFXTA_TFACTOR),
          "device->SetTextureStageState(1, D3DTSS_ALPHAARG0, D3DTA_TFACTOR)", 86);
    Check(device->SetTextureStageState(1, GFXTSS_ALPHAOP, GFXTOP_LERP),
          "device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_LERP)", 87);
    // The quad carries one set of texture coordinates, so stage 1 has to read set 0 as well.
    Check(device->SetTextureStageState(1, GFXTSS_TEXCOORDINDEX, 0),
          "device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0)", 89);

    const uint32_t factor = TextureFactorOf(mSmoothFactor.GetValue());
    // The same weight in all four bytes makes colour and alpha fade together: 192 gives
    // 0xC0C0C0C0.
    const uint32_t color = factor << 24 | factor << 16 | factor << 8 | factor;
    Check(device->SetRenderState(GFXRS_TEXTUREFACTOR, color),
          "device->SetRenderState(D3DRS_TEXTUREFACTOR, color)", 93);
    Check(device->SetFVF(kFVFVertex), "device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1)", 95);
    Check(device->SetVertexShader(nullptr), "device->SetVertexShader(0)", 96);

    const float w = float(mRenderTarget.GetWidth());
    const float h = float(mRenderTarget.GetHeight());
    // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift lines texels up
    // with pixels: a target 256 wide spans -0.5 to 255.5.
    const TVertex verts[4] = {{-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
                              {-0.5f, h - 0.5f, 0.0f, 1.0f, 0.0f, 1.0f},
                              {w - 0.5f, h - 0.5f, 0.0f, 1.0f, 1.0f, 1.0f},
                              {w - 0.5f, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f}};

    // The stencil and blend states belong to the caller, so they are saved here and put back after
    // the draw. A stencil test left on could mask parts of the mix.
    uint32_t stencil = 0;
    Check(device->GetRenderState(GFXRS_STENCILENABLE, &stencil),
          "device->GetRenderState(D3DRS_STENCILENABLE, &stencil)", 125);
    Check(device->SetRenderState(GFXRS_STENCILENABLE, 0),
          "device->SetRenderState(D3DRS_STENCILENABLE, FALSE)", 126);
    uint32_t alphaBlend = 0;
    Check(device->GetRenderState(GFXRS_ALPHABLENDENABLE, &alphaBlend),
          "device->GetRenderState(D3DRS_ALPHABLENDENABLE, &alphaBlend)", 129);
    Check(device->SetRenderState(GFXRS_ALPHABLENDENABLE, mAlphaBlend.GetValue() ? 1 : 0),
          "device->SetRenderState(D3DRS_ALPHABLENDENABLE, mAlphaBlend.GetValue() ? TRUE : FALSE)", 130);
    Check(device->DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, verts, sizeof(TVertex)),
          "device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, verts, sizeof(TVertex))", 132);
    Check(device->SetRenderState(GFXRS_STENCILENABLE, stencil),
          "device->SetRenderState(D3DRS_STENCILENABLE, stencil)", 134);
    Check(device->SetRenderState(GFXRS_ALPHABLENDENABLE, alphaBlend),
          "device->SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend)", 135);
    // Stage 1 is switched off again, or the sprite drawn below would be mixed with the alternative
    // texture a second time.
    Check(device->SetTextureStageState(1, GFXTSS_COLOROP, GFXTOP_DISABLE),
          "device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE)", 137);
    Check(device->SetTextureStageState(1, GFXTSS_ALPHAOP, GFXTOP_DISABLE),
          "device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE)", 138);
    // The pop comes before the target's texture is bound, because a texture must not be sampled
    // while it is being rendered to.
    renderer->PopRenderTarget();

    Check(device->SetTexture(0, mRenderTarget.GetTexture()),
          "device->SetTexture(0, mRenderTarget.GetTexture())", 142);
    PrepareQuad(iSprite);
    renderer->DrawSprite(iSprite->GetQuad());
    // Unbound so that the next Render does not draw into a texture still set for sampling.
    Check(device->SetTexture(0, nullptr), "device->SetTexture(0, 0)", 156);
}
