#include "app/HintDrawing.h"

#include "core/Matrix3.h"
#include "core/Rect.h"
#include "render/ICamera.h"
#include "render/Renderer.h"
#include "render/TextDX.h"

#include <algorithm>

namespace
{
// The box's corner moved the least so that the box lies inside the screen. A box larger than the screen
// keeps the edge where its text begins on the screen: the left edge, and the top (the higher world y).
CVector2 KeepInsideScreen(const CVector2& iCorner, float iWidth, float iHeight, const CVector2& iScreenA,
                          const CVector2& iScreenB)
{
    const float left = std::min(iScreenA.x, iScreenB.x);
    const float right = std::max(iScreenA.x, iScreenB.x);
    const float bottom = std::min(iScreenA.y, iScreenB.y);
    const float top = std::max(iScreenA.y, iScreenB.y);
    return CVector2(std::max(std::min(iCorner.x, right - iWidth), left),
                    std::min(std::max(iCorner.y, bottom), top - iHeight));
}
} // namespace

void DrawHint(const CResourceHandle& iFont, CTextDX& ioText, const CRGBA& iTextColor, const CRGBA& iBackColor,
              const CVector2& iMouse)
{
    CRenderer* renderer = SRenderer();
    if (!renderer || !renderer->GetCamera() || !iFont || iFont->GetType() != RESOURCE_TYPE_FONT ||
        ioText.GetText().empty())
        return;
    ioText.SetFont(iFont);
    const TTextSize size = ioText.GetMeasuredSize();
    renderer->SetModelViewMatrix(CMatrix3());
    const TScreenRect& viewport = renderer->GetViewport();
    const IRendererCamera& camera = *renderer->GetCamera();
    const float width = float(size.mWidth);
    const float height = float(size.mHeight);
    const CVector2 point = KeepInsideScreen(
        camera.ScreenToWorld(CVector2(iMouse.x - float(viewport.mX), iMouse.y - float(viewport.mY))), width,
        height, camera.ScreenToWorld(CVector2(0.0f, 0.0f)),
        camera.ScreenToWorld(CVector2(float(viewport.mWidth), float(viewport.mHeight))));
    ioText.BeginUpdate();
    ioText.SetRect(CRectF(point.x, point.y, width, height));
    ioText.SetFont(iFont);
    ioText.SetAlignment(TEXT_ALIGN_TOP_LEFT);
    ioText.SetColor(iTextColor);
    ioText.SetWordWrap(false);
    ioText.EndUpdate();
    renderer->FillRect(CRectF(point.x, point.y, point.x + width, point.y + height), iBackColor);
    ioText.Draw();
}
