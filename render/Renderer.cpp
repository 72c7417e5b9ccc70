#include "render/Renderer.h"

#include "render/RenderWindow.h"
#include "render/Texture.h"

IRendererListener::~IRendererListener()
{
    if (mRegisteredWith)
        mRegisteredWith->RemoveRendererListener(this);
}

CRenderer::CRenderer(EGfxBackend iBackend)
    : mDisplayModes(new CDisplayModes()), mBackend(iBackend), mDefaultCamera(*this), mCamera(&mDefaultCamera)
{
}

CRenderer::~CRenderer() = default;
void CRenderer::UseGfxSystem(std::unique_ptr<IGfxSystem> iSystem) { mGivenSystem = std::move(iSystem); }
bool CRenderer::Init() { return false; }
void CRenderer::SetFullscreen(bool iFullscreen) {}
void CRenderer::SetResolution(int iWidth, int iHeight) {}
void CRenderer::GetDisplayModeSize(int& oWidth, int& oHeight) const
{
    oWidth = mDisplayModes->GetCurrentMode().mWidth;
    oHeight = mDisplayModes->GetCurrentMode().mHeight;
}
void CRenderer::SetCamera(IRendererCamera* iCamera) { mCamera = iCamera ? iCamera : &mDefaultCamera; }
void CRenderer::UpdateCamera() { mCamera->UpdateTree(); }
bool CRenderer::CheckDevice() { return false; }
void CRenderer::Clear() {}
void CRenderer::BeginScene() { mInScene = true; }
void CRenderer::EndScene() { mInScene = false; }
void CRenderer::Present() {}
void CRenderer::Reset() {}
void CRenderer::ClearStencils() {}
void CRenderer::SetModelViewMatrix(const CMatrix3& iMatrix) {}
void CRenderer::SetProjectionMatrix(const CMatrix3& iMatrix) {}
bool CRenderer::AddRendererListener(IRendererListener* iListener) { return false; }
bool CRenderer::RemoveRendererListener(IRendererListener* iListener) { return false; }
IGfxTexture* CRenderer::RegisterTexture(CTexture* iTexture) { return nullptr; }
bool CRenderer::UnregisterTexture(CTexture* iTexture) { return false; }
void CRenderer::OnResourceLoaded(CResource* iResource) {}
void CRenderer::OnResourceUnloading(CResource* iResource) {}
void CRenderer::SetTexture(uint32_t iStage, CTexture* iTexture) {}
void CRenderer::SetTexture0(CTexture* iTexture) {}
void CRenderer::DrawSprite(const TQuad& iQuad) {}
void CRenderer::DrawSprites(const TQuad* iQuads, uint32_t iCount) {}
void CRenderer::AddTexturedQuad(const CVector2& iP0, const CVector2& iP1, const CVector2& iP2, const CVector2& iP3,
                                const CRectF& iTexRect, const CRGBA& iColor)
{
}
void CRenderer::DrawAddedTexturedQuads() {}
void CRenderer::DrawLines(const CVector2* iPoints, int iCount, const CRGBA& iColor) {}
void CRenderer::DrawLineStrip(const CVector2* iPoints, int iCount, const CRGBA& iColor) {}
void CRenderer::DrawPoly(const CVector2* iPoints, int iCount, const CRGBA& iColor) {}
void CRenderer::FillPoly(const CVector2* iPoints, int iCount, const CRGBA& iColor) {}
void CRenderer::FillRect(const CRectF& iRect, const CRGBA& iColor) {}
void CRenderer::FillRectCentered(const CVector2& iCentre, const CVector2& iSize, const CRGBA& iColor) {}
TDisplayMode CRenderer::ChooseMode(const CDisplayModes& iModes, const TDisplayMode& iRequested, bool iFullscreen)
{
    return iRequested;
}
TScreenRect CRenderer::FitToWorkArea(int iWidth, int iHeight, const TScreenRect& iWorkArea)
{
    return TScreenRect{0, 0, iWidth, iHeight};
}
TScreenRect CRenderer::ComputeRenderRect(int iWidth, int iHeight) { return TScreenRect{0, 0, iWidth, iHeight}; }
