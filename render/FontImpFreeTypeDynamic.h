#pragma once

#include "platform/gfx/GfxDevice.h"
#include "render/FontImpFreeType.h"
#include "render/Renderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CRenderTargetTexture;
struct TGlyphImage;

// The glyph effect (an outline or a shadow): 7 x 7 bytes, row by row, centre at row 3, column 3; each
// non-zero entry stamps a black copy of the glyph that far from it. The extents are the room a cell keeps
// around its glyph for the stamps: 2 on every side, 3 when an entry of the outer ring is set.
struct TGlyphEffectMask
{
    static constexpr int32_t kSide = 7;

    uint8_t mMask[kSide * kSide] = {};
    int32_t mExtentLeft = 2;
    int32_t mExtentTop = 2;
    int32_t mExtentRight = 2;
    int32_t mExtentBottom = 2;

    // All zero, extents 2.
    void Clear();
    // The extents from the entries.
    void UpdateExtents();
    bool At(int32_t iRow, int32_t iColumn) const { return mMask[iRow * kSide + iColumn] != 0; }
};

// The glyph record of a font rasterised on demand: the glyph's cell in its page, the page index (-1: none),
// the bitmap's bearing, a box relative to the pen (kept, not used by layout) and the advance.
class CCharImpFreeTypeDynamic : public CCharImp
{
public:
    // Page -1, every other field 0.
    void Reset() override;
    // The twelve fields in order: 48 bytes.
    bool Load(CStream& iStream) override;

    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mPage = -1;
    int32_t mBearingLeft = 0;
    int32_t mBearingTop = 0;
    int32_t mBoxLeft = 0;
    int32_t mBoxBottom = 0;
    int32_t mBoxRight = 0;
    int32_t mBoxTop = 0;
    int32_t mAdvance = 0;
};

// Kind 2: an embedded face rasterised when a text first needs a glyph, stamped with the effect mask and
// packed into render-target pages row by row. A row advances by its tallest cell (at least line height plus
// the top and bottom room); a new page starts when a cell does not fit below. Device loss and device reset
// drop every glyph and page; the texts hear of it and lay out again, which makes the glyphs again once the
// device is back. The font registers with the renderer on the main thread at its first PrepareGlyphs (no
// page exists before) and leaves it when destroyed.
class CFontImpFreeTypeDynamic : public CFontImpFreeType, public IRendererListener
{
public:
    static constexpr int32_t kMaxPageSide = 4096;

    // No glyphs, no pages, page size 1024 x 512, an empty mask.
    explicit CFontImpFreeTypeDynamic(CFont* iOwner);
    // Drops glyphs and pages (the owner's listeners hear it), then the face.
    ~CFontImpFreeTypeDynamic() override;

    void Reset() override;
    // The header, margins, kerning, baseline offset, the page size (1..4096 each), the face block and the
    // mask. False on a short read of a tested field, a page size out of range or a face that does not open.
    bool Load(CStream& iStream) override;

    // Makes the glyphs the text lacks (each code unit once, in ascending order), drawn into the last page or
    // new ones. False without a face, or while the device objects are missing (nothing is made then); true
    // when nothing was missing or the glyphs were made.
    bool PrepareGlyphs(const std::wstring& iText);
    // Deletes every page and glyph record, clears every cell's flag and tells the owner's listeners.
    void ClearGlyphsAndPages();

    void OnDeviceLost() override { ClearGlyphsAndPages(); }
    void OnDeviceReset() override { ClearGlyphsAndPages(); }

    int32_t GetPageWidth() const { return mPageWidth; }
    int32_t GetPageHeight() const { return mPageHeight; }
    size_t GetPageCount() const { return mPages.size(); }
    // The page of that index, or null.
    CRenderTargetTexture* GetPage(int32_t iIndex) const;
    const TGlyphEffectMask& GetEffectMask() const { return mMask; }

protected:
    TFreeTypeGlyphMetrics GetGlyphMetrics(const CCharImp& iGlyph) const override;
    void PrepareText(const std::wstring& iText) override { PrepareGlyphs(iText); }
    void BuildQuads(CText& ioText) const override;

private:
    void ResetOwn();
    // Appends a page of the page size.
    void NewPage();
    // Makes the last page the render target (cleared when it is new); false when it cannot be drawn into.
    bool BeginPage(CRenderer& iRenderer, bool iNew);
    void BeginGlyphDrawing(CRenderer& iRenderer);
    void EndGlyphDrawing(CRenderer& iRenderer);
    // A managed texture of the bitmap, white with the coverage as alpha; null for an empty bitmap or when
    // the device refuses.
    GfxTexturePtr CreateGlyphTexture(IGfxDevice& iDevice, const TGlyphImage& iImage);
    // The mask's stamps in black, then the glyph in white, with its bitmap's top-left corner at (iX, iY).
    void StampGlyph(IGfxDevice& iDevice, IGfxTexture* iTexture, int32_t iX, int32_t iY, int32_t iWidth,
                    int32_t iHeight);
    // Places, draws and records one glyph; false when a new page was needed and could not be made.
    bool MakeGlyph(CRenderer& iRenderer, uint16_t iCode);

    int32_t mPageWidth = 1024;
    int32_t mPageHeight = 512;
    std::vector<std::unique_ptr<CRenderTargetTexture>> mPages;
    TGlyphEffectMask mMask;
    int32_t mCursorX = 0;
    int32_t mCursorY = 0;
    int32_t mRowTallest = 0; // the tallest cell of the current row
    uint32_t mSavedAlphaBlend = 0;
    uint32_t mSavedStencil = 0;
    uint32_t mSavedColorArg1 = 0;
    uint32_t mSavedColorArg2 = 0;
    uint32_t mSavedColorOp = 0;
};
