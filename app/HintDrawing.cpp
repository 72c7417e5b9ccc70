#include "app/HintDrawing.h"

#include "core/Matrix3.h"
#include "core/Rect.h"
#include "render/ICamera.h"
#include "render/Renderer.h"
#include "render/TextDX.h"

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
    const CVector2 point = renderer->GetCamera()->ScreenToWorld(
        CVector2(iMouse.x - float(viewport.mX), iMouse.y - float(viewport.mY)));
    const float width = float(size.mWidth);
    const float height = float(size.mHeight);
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
