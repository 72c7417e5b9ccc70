/*
 * Fills the four vertices of a sprite quad, either with zeros or from a position rectangle, a
 * texture rectangle and one colour. The centred form only works out the corners and passes them to
 * Set.
 */
#include "render/SpriteQuad.h"

#include <cstring>

void TQuad::Clear()
{
    std::memset(mVertices, 0, sizeof(mVertices));
}

void TQuad::Set(const CRectF& iRect, const CRectF& iTexRect, const CRGBA& iColor)
{
    const uint32_t color = iColor.ToDXColor();
    const float x1 = iRect.left, y1 = iRect.top, x2 = iRect.right, y2 = iRect.bottom;
    const float u1 = iTexRect.left, v1 = iTexRect.top, u2 = iTexRect.right, v2 = iTexRect.bottom;
    mVertices[0] = TVertexColorTextured{x1, y2, 0.0f, color, u1, v1};
    mVertices[1] = TVertexColorTextured{x1, y1, 0.0f, color, u1, v2};
    mVertices[2] = TVertexColorTextured{x2, y1, 0.0f, color, u2, v2};
    mVertices[3] = TVertexColorTextured{x2, y2, 0.0f, color, u2, v1};
}

void TQuad::SetCentered(const CVector2& iCentre, const CVector2& iSize, const CRectF& iTexRect,
                        const CRGBA& iColor)
{
    // Centre (10, 20) with size (4, 6) gives x from 8 to 12 and y from 17 to 23.
    Set(CRectF(iCentre.x - 0.5f * iSize.x, iCentre.y - 0.5f * iSize.y, iCentre.x + 0.5f * iSize.x,
               iCentre.y + 0.5f * iSize.y),
        iTexRect, iColor);
}
