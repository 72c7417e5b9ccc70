#pragma once

#include "core/RGBA.h"
#include "core/Vector2.h"

class CResourceHandle;
class CTextDX;

// Draws a hover hint: the hint text in a box of its measured size whose lower-left corner is at the mouse
// (client pixels, turned into world units by the renderer's viewport and camera), moved the least that keeps
// it inside the viewport (a box wider than the viewport starts at its left edge), the box filled with
// iBackColor first, the text in iTextColor, top-left aligned, without word wrap, through the identity
// model-view matrix. The font is given to the text before it is measured, so an on-demand font measures the
// glyphs it has just made. Nothing is drawn without a renderer, without a font or for an empty text. An
// unchanged hint at an unchanged point lays nothing out again and allocates nothing. Shared by the level and
// the GUI managers.
void DrawHint(const CResourceHandle& iFont, CTextDX& ioText, const CRGBA& iTextColor, const CRGBA& iBackColor,
              const CVector2& iMouse);
