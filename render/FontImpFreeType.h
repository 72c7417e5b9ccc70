#pragma once

#include "core/Rect.h"
#include "render/FontImp.h"
#include "render/FreeTypeFace.h"

#include <cstdint>

// The metrics of a FreeType glyph record that layout reads.
struct TFreeTypeGlyphMetrics
{
    int32_t mBearingLeft = 0;
    int32_t mBearingTop = 0; // measured up from the baseline
    int32_t mAdvance = 0;
};

// What the two FreeType kinds share: margins, the kerning switch, the baseline offset, the face, and the
// layout rules. A glyph stands at (pen + bearing left, line top - bearing top) and the pen moves by its
// advance; a line is as wide as its advances (less the face's kerning when the switch is on) plus 4 plus the
// first glyph's bearing, at least 0, and 0 when the font has no face. Kerning enters widths and fitting
// counts only, never placement.
class CFontImpFreeType : public CFontImp
{
public:
    // Margins 1, kerning off, baseline offset 0, no face.
    CFontImpFreeType(int32_t iKind, CFont* iOwner);

    const CRect& GetMargins() const { return mMargins; }
    bool GetKerning() const { return mKerning != 0; }
    int32_t GetBaselineOffsetValue() const { return mBaselineOffset; }
    const CFontFace& GetFontFace() const { return mFace; }

protected:
    // The record's metrics; the kinds know their record class.
    virtual TFreeTypeGlyphMetrics GetGlyphMetrics(const CCharImp& iGlyph) const = 0;
    // Margins 1, kerning off, baseline 0, the face released.
    void ResetFreeType();
    // Margins (left, right, top, bottom), the kerning byte and the baseline offset, each read if it is there.
    void ReadLayoutFields(CStream& iStream);

    void AddToLine(TLineMeasure& ioLine, const TCharCell& iCell) const override;
    int64_t GetLineWidth(const TLineMeasure& iLine) const override;
    size_t GetFittingGlyphCount(const TGlyphPlacement* iGlyphs, size_t iCount, int64_t iLimit) const override;
    int64_t GetPenAdvance(const TCharCell& iCell) const override;
    void GetPlacementOffset(const TCharCell& iCell, int64_t& oX, int64_t& oY) const override;
    int32_t GetBaselineOffset() const override { return mBaselineOffset; }

    CRect mMargins{1, 1, 1, 1}; // left, top, right, bottom
    uint8_t mKerning = 0;
    int32_t mBaselineOffset = 0;
    CFontFace mFace;

private:
    // The glyph's advance less the kerning with the previous glyph (ioPrevious: the previous face index).
    int64_t KernedAdvance(const TCharCell& iCell, uint32_t& ioPrevious) const;
};
