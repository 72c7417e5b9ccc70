#pragma once

#include "core/RGBA.h"
#include "core/Rect.h"
#include "core/Vector2.h"
#include "render/Vertex.h"

// A sprite quad: four textured vertices drawn as a triangle fan in the order 0, 1, 2, 3
// (CRenderer::DrawSprite, CRenderer::DrawSprites).
struct TQuad
{
    TVertexColorTextured mVertices[4];

    // Every field of the four vertices zero.
    void Clear();
    // Vertex 0 at (x1, y2) with (u1, v1), 1 at (x1, y1) with (u1, v2), 2 at (x2, y1) with (u2, v2), 3 at
    // (x2, y2) with (u2, v1); z 0; all with the colour's device word. With y up and y2 > y1 the texture's
    // top row (v1) lies at the top edge. iRect and iTexRect are read as (x1, y1, x2, y2) / (u1, v1, u2, v2).
    void Set(const CRectF& iRect, const CRectF& iTexRect, const CRGBA& iColor);
    // Set with the rectangle centred on iCentre of size iSize.
    void SetCentered(const CVector2& iCentre, const CVector2& iSize, const CRectF& iTexRect,
                     const CRGBA& iColor);

    TVertexColorTextured* GetVertices() { return mVertices; }
    const TVertexColorTextured* GetVertices() const { return mVertices; }
};

static_assert(sizeof(TQuad) == 4 * sizeof(TVertexColorTextured), "quads are drawn from contiguous memory");
