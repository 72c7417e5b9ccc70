/*
 * Turns glyph metrics and the face's kerning into line widths, fitting counts, pen moves and glyph
 * offsets. The metrics come from GetGlyphMetrics, which a derived class supplies for its own
 * record class. AddToLine and GetFittingGlyphCount both step through KernedAdvance, and each
 * caller carries the previous face index from glyph to glyph, starting at 0 for a new line.
 */
#include "render/FontImpFreeType.h"

#include "core/Stream.h"
#include "render/Text.h"

#include <algorithm>

CFontImpFreeType::CFontImpFreeType(int32_t iKind, CFont* iOwner) : CFontImp(iKind, iOwner)
{
}

void CFontImpFreeType::ResetFreeType()
{
    mMargins = CRect(1, 1, 1, 1);
    mKerning = 0;
    mBaselineOffset = 0;
    mFace.Release();
}

void CFontImpFreeType::ReadLayoutFields(CStream& iStream)
{
    // Cut short, they keep their values: the next field that must be there fails the load.
    iStream.ReadValue(mMargins.left);
    iStream.ReadValue(mMargins.right);
    iStream.ReadValue(mMargins.top);
    iStream.ReadValue(mMargins.bottom);
    iStream.ReadValue(mKerning);
    iStream.ReadValue(mBaselineOffset);
}

int64_t CFontImpFreeType::KernedAdvance(const TCharCell& iCell, uint32_t& ioPrevious) const
{
    int64_t advance = GetGlyphMetrics(*iCell.mGlyph).mAdvance;
    const CFreeTypeFace* face = mFace.GetFace();
    if (mKerning != 0 && face)
    {
        const uint32_t index = face->GetCharIndex(iCell.mCode);
        int32_t x = 0;
        int32_t y = 0;
        face->GetKerning(ioPrevious, index, CFreeTypeFace::kKerningDefault, x, y);
        // The kerning is in 64ths of a pixel: 128 becomes 2 pixels.
        advance -= x >> 6;
        ioPrevious = index;
    }
    return advance;
}

void CFontImpFreeType::AddToLine(TLineMeasure& ioLine, const TCharCell& iCell) const
{
    if (ioLine.mCount == 0)
        ioLine.mFirstBearing = GetGlyphMetrics(*iCell.mGlyph).mBearingLeft;
    ioLine.mSum += KernedAdvance(iCell, ioLine.mPreviousIndex);
    ++ioLine.mCount;
}

int64_t CFontImpFreeType::GetLineWidth(const TLineMeasure& iLine) const
{
    if (iLine.mCount == 0 || !mFace.GetFace())
        return 0;
    // Advances 10 and 12 with a first bearing of 1 give 22 + 4 + 1 = 27. A strongly negative
    // bearing could take the result below 0, hence the floor.
    return std::max<int64_t>(iLine.mSum + 4 + iLine.mFirstBearing, 0);
}

size_t CFontImpFreeType::GetFittingGlyphCount(const TGlyphPlacement* iGlyphs, size_t iCount,
                                              int64_t iLimit) const
{
    // Without a face everything fits, in step with the width of 0 that GetLineWidth reports.
    if (!mFace.GetFace())
        return iCount;
    int64_t sum = 0;
    uint32_t previous = 0;
    for (size_t i = 0; i < iCount; ++i)
    {
        sum += KernedAdvance(*iGlyphs[i].mCell, previous);
        if (sum > iLimit)
            return i;
    }
    return iCount;
}

int64_t CFontImpFreeType::GetPenAdvance(const TCharCell& iCell) const
{
    return GetGlyphMetrics(*iCell.mGlyph).mAdvance;
}

void CFontImpFreeType::GetPlacementOffset(const TCharCell& iCell, int64_t& oX, int64_t& oY) const
{
    const TFreeTypeGlyphMetrics metrics = GetGlyphMetrics(*iCell.mGlyph);
    oX = metrics.mBearingLeft;
    // Widened before the sign changes, as the lowest 32-bit value has no positive counterpart.
    oY = -int64_t(metrics.mBearingTop);
}
