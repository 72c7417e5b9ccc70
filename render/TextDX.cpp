/*
 * Turns the glyph rectangles of a laid-out text into textured quads and draws them through the
 * renderer. Quads are gathered in batches, a new one starting when the texture changes, and one
 * batch always exists until destruction. In the text's rectangle, left and top are the position
 * while right and bottom hold the width and height. The object listens to its font, so that a
 * changed font rebuilds the quads and a destroyed one is let go.
 */
#include "render/TextDX.h"

#include "render/Renderer.h"
#include "render/Texture.h"

#include <cmath>
#include <limits>

namespace
{
// A box side from a float: plus 0.5, truncated toward zero, kept inside 32 bits (NaN gives 0).
int32_t BoxSide(float iValue)
{
    const double value = double(iValue) + 0.5;
    if (!(value > double(std::numeric_limits<int32_t>::min())))
        return value < 0.0 ? std::numeric_limits<int32_t>::min() : 0;
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(value);
}
} // namespace

CTextDX::CTextDX() : mBatches(1)
{
}

CTextDX::~CTextDX()
{
    mBatches.clear();
    // The font handle in CText is released only after this body, so the font still exists here.
    if (CFont* font = GetFont())
        font->RemoveListener(this);
}

void CTextDX::SetFont(const CResourceHandle& iFont)
{
    // Unregistered before the base call, which may drop the last handle to the old font. Setting
    // the same font again removes and adds the listener, leaving it registered once.
    if (CFont* old = GetFont())
        old->RemoveListener(this);
    CText::SetFont(iFont);
    if (CFont* font = GetFont())
        font->AddListener(this);
}

void CTextDX::SetRect(const CRectF& iRect)
{
    if (iRect == mRect)
        return;
    mRect = iRect;
    SetBoxSize(BoxSide(iRect.right), BoxSide(iRect.bottom));
    RequestLayout();
}

CRectF CTextDX::GetCharRect(int32_t iIndex) const
{
    const CRectF origin(mRect.left, mRect.top, 0.0f, 0.0f);
    const CFont* font = GetFont();
    const std::wstring& text = GetText();
    if (!font || iIndex < 0 || size_t(iIndex) >= text.size())
        return origin;
    // Flagged code units count, placed or not (a flagged line feed among them).
    size_t flagged = 0;
    // Turns the text index into a placement index by counting the glyphs before it: in "a b", with
    // a space that has no glyph, index 2 counts one and reads placements[1].
    for (int32_t i = 0; i < iIndex; ++i)
    {
        const TCharCell* cell = font->GetImp()->FindCell(uint32_t(text[size_t(i)]));
        if (cell && cell->mHasGlyph)
            ++flagged;
    }
    const std::vector<TGlyphPlacement>& placements = GetPlacements();
    if (flagged >= placements.size())
        return origin;
    const TGlyphPlacement& placement = placements[flagged];
    return CRectF(float(placement.mX) + mRect.left, float(placement.mY) + mRect.top,
                  float(placement.mCell->mWidth), float(placement.mCell->mHeight));
}

void CTextDX::ResetBatches()
{
    // The first batch keeps its memory: an unchanged text laid out again allocates nothing.
    mBatches.resize(1);
    mBatches[0].mTexture = nullptr;
    mBatches[0].mQuads.clear();
}

void CTextDX::SetBatchTexture(CTexture* iTexture)
{
    if (mBatches.back().mTexture == iTexture)
        return;
    // An empty last batch is reused for the new texture, so no empty batch is left between filled
    // ones.
    if (!mBatches.back().mQuads.empty())
        mBatches.emplace_back();
    mBatches.back().mTexture = iTexture;
}

void CTextDX::AddGlyphQuad(const TPixelRect& iDestination, const TPixelRect& iSource)
{
    TTextBatch& batch = mBatches.back();
    const CTexture* texture = batch.mTexture;
    if (!texture || texture->GetWidth() <= 0 || texture->GetHeight() <= 0)
        return;
    const float textureWidth = float(texture->GetWidth());
    const float textureHeight = float(texture->GetHeight());
    const float u1 = float(iSource.mX) / textureWidth;
    const float v1 = float(iSource.mY) / textureHeight;
    const float u2 = u1 + float(iSource.mWidth) / textureWidth;
    const float v2 = v1 + float(iSource.mHeight) / textureHeight;
    // Layout y runs down from the box's top edge; the world's y runs up.
    const float x1 = float(iDestination.mX) + mRect.left;
    // Top plus bottom is the box's upper edge, since bottom is a height. With top 10 and height
    // 100, a glyph 20 high at layout y 5 spans 85 to 105, which is 5 below the edge at 110.
    const float y1 = mRect.top + mRect.bottom - float(iDestination.mHeight) - float(iDestination.mY);
    const float x2 = x1 + float(iDestination.mWidth);
    const float y2 = y1 + float(iDestination.mHeight);
    TQuad quad;
    quad.Clear();
    quad.Set(CRectF(x1, y1, x2, y2), CRectF(u1, v1, u2, v2), GetColor());
    batch.mQuads.push_back(quad);
}

void CTextDX::Draw()
{
    CRenderer* renderer = SRenderer();
    if (!renderer)
        return;
    const uint32_t color = GetColor().ToDXColor();
    for (TTextBatch& batch : mBatches)
    {
        renderer->SetTexture0(batch.mTexture);
        if (batch.mQuads.empty())
            continue;
        // SetColor makes no layout, so the quads may carry an older colour. The first vertex
        // stands for the whole batch, which is recoloured as one.
        if (batch.mQuads[0].mVertices[0].color != color)
            for (TQuad& quad : batch.mQuads)
                for (TVertexColorTextured& vertex : quad.mVertices)
                    vertex.color = color;
        renderer->DrawSprites(batch.mQuads.data(), uint32_t(batch.mQuads.size()));
    }
}

void CTextDX::OnFontChanged(CFont* iFont)
{
    ResetBatches();
    ForgetMeasuredSize();
    // Called directly rather than through RequestLayout, so the old placements, which point to the
    // font's cells, are cleared at once even during a deferred update.
    Relayout();
}

void CTextDX::OnFontDestroyed(CFont* iFont)
{
    SetFont(CResourceHandle());
}
