#pragma once

#include "core/Rect.h"
#include "render/Font.h"
#include "render/SpriteQuad.h"
#include "render/Text.h"

#include <cstdint>
#include <vector>

class CTexture;

// Quads that sample one texture (null: none; not owned), in world coordinates.
struct TTextBatch
{
    CTexture* mTexture = nullptr;
    std::vector<TQuad> mQuads;
};

// A text that draws itself: its glyph quads grouped in batches by texture, in text order, drawn through the
// renderer's sprite path with the transforms the caller set. It listens to its font and lays itself out
// again when the font's glyphs change. Main thread only.
class CTextDX : public CText, public IFontListener
{
public:
    // One empty batch without texture; the rect 0, 0, 0, 0.
    CTextDX();
    // Drops the batches and leaves the font's listeners.
    ~CTextDX() override;

    // Leaves the old font's listeners, stores the handle (laying out when it names another font), joins the
    // new font's listeners.
    void SetFont(const CResourceHandle& iFont) override;
    // The box in world units as x, y (the lower-left corner), width and height; when any value changes the
    // box size becomes width and height plus 0.5, truncated, and the text is laid out.
    void SetRect(const CRectF& iRect);
    const CRectF& GetRect() const { return mRect; }

    // The rectangle of the character at iIndex: its placement (layout pixels, y down) moved by the rect's x
    // and y, with the cell's box as size. The rect's origin with size 0 without a font, at or past the end,
    // or when the character has no placement.
    CRectF GetCharRect(int32_t iIndex) const override;
    void ResetBatches() override;
    // Nothing when the current batch samples the texture already; otherwise a batch holding quads is
    // followed by a new one, and the current batch takes the texture.
    void SetBatchTexture(CTexture* iTexture) override;
    // One quad into the current batch: the destination in layout pixels within the rect, the source in the
    // texture's pixels. Nothing when the batch has no texture or the texture has no size.
    void AddGlyphQuad(const TPixelRect& iDestination, const TPixelRect& iSource) override;
    // Each batch: its texture bound on stage 0, the quads' colours brought to the text colour when it
    // changed, the quads drawn. Sets no transform.
    void Draw() override;

    void OnFontChanged(CFont* iFont) override;
    void OnFontDestroyed(CFont* iFont) override;

    const std::vector<TTextBatch>& GetBatches() const { return mBatches; }

private:
    std::vector<TTextBatch> mBatches;
    CRectF mRect;
};
