#pragma once

#include "core/Rect.h"
#include "render/FontImp.h"
#include "render/Text.h"

#include <cstdint>
#include <memory>

class CTexture;

// The glyph record of a bitmap font: the glyph's rectangle in the font texture, in pixels.
class CCharImpDefault : public CCharImp
{
public:
    void Reset() override;
    // x, y, width, height: 16 bytes.
    bool Load(CStream& iStream) override;

    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

// Kind 0, the bitmap font: a glyph table and one image stored in the file. The pen moves by the glyph's
// width less the character spacing.
class CFontImpDefault : public CFontImp
{
public:
    // An empty texture named "zlibu", margins and spacing 0.
    explicit CFontImpDefault(CFont* iOwner);
    ~CFontImpDefault() override;

    void Reset() override;
    // The header, the glyph entries, margins, spacing and the image. False on a short read, a count or an
    // image size the remaining bytes cannot hold, or an image that does not decode; an image size of 0 loads
    // and leaves the texture without pixels.
    bool Load(CStream& iStream) override;
    void ReleaseData() override;
    void RegisterTextures(CRenderer* iRenderer) override;
    void UnregisterTextures(CRenderer* iRenderer) override;

    CTexture* GetTexture() const { return mTexture.get(); }
    int32_t GetCharacterSpacing() const { return mCharacterSpacing; }
    const CRect& GetMargins() const { return mMargins; }

protected:
    void AddToLine(TLineMeasure& ioLine, const TCharCell& iCell) const override;
    int64_t GetLineWidth(const TLineMeasure& iLine) const override;
    size_t GetFittingGlyphCount(const TGlyphPlacement* iGlyphs, size_t iCount, int64_t iLimit) const override;
    int64_t GetPenAdvance(const TCharCell& iCell) const override;
    void BuildQuads(CText& ioText) const override;

private:
    void ClearOwn();

    CRect mMargins; // left, top, right, bottom; kept, not used
    int32_t mCharacterSpacing = 0;
    std::unique_ptr<CTexture> mTexture;
};

// Reads iSize image bytes (0 <= iSize <= the remaining bytes) into a memory stream and decodes them into
// ioTexture; false when they cannot be read or do not decode to a valid image. The font files' image block.
bool LoadFontImage(CStream& iStream, int32_t iSize, CTexture& ioTexture);

// Rebuilds the text's quads from the glyph rectangles of TRecord (x, y, width, height in the font texture)
// in one texture: the bitmap and the FreeType-in-advance kinds.
template <class TRecord> void BuildTextureQuads(CText& ioText, CTexture* iTexture)
{
    ioText.ResetBatches();
    ioText.SetBatchTexture(iTexture);
    for (const TGlyphPlacement& placement : ioText.GetPlacements())
    {
        const TRecord* glyph = static_cast<const TRecord*>(placement.mCell->mGlyph);
        const TPixelRect source{glyph->mX, glyph->mY, glyph->mWidth, glyph->mHeight};
        ioText.AddGlyphQuad(TPixelRect{placement.mX, placement.mY, glyph->mWidth, glyph->mHeight}, source);
    }
}
