#include "render/FontImp.h"

#include "core/Stream.h"
#include "render/FontImpDefault.h"
#include "render/FontImpFreeTypeDynamic.h"
#include "render/FontImpFreeTypeStatic.h"
#include "render/Text.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr uint32_t kCellRecordSize = 11; // code, width, height, flag
constexpr wchar_t kLineFeed = 10;
constexpr wchar_t kSpace = 32;

bool IsCentreColumn(int32_t iAlignment)
{
    return iAlignment == TEXT_ALIGN_TOP_CENTER || iAlignment == TEXT_ALIGN_MIDDLE_CENTER ||
           iAlignment == TEXT_ALIGN_BOTTOM_CENTER;
}

bool IsRightColumn(int32_t iAlignment)
{
    return iAlignment == TEXT_ALIGN_TOP_RIGHT || iAlignment == TEXT_ALIGN_MIDDLE_RIGHT ||
           iAlignment == TEXT_ALIGN_BOTTOM_RIGHT;
}

bool IsMiddleRow(int32_t iAlignment)
{
    return iAlignment == TEXT_ALIGN_MIDDLE_LEFT || iAlignment == TEXT_ALIGN_MIDDLE_CENTER ||
           iAlignment == TEXT_ALIGN_MIDDLE_RIGHT;
}

bool IsBottomRow(int32_t iAlignment)
{
    return iAlignment == TEXT_ALIGN_BOTTOM_LEFT || iAlignment == TEXT_ALIGN_BOTTOM_CENTER ||
           iAlignment == TEXT_ALIGN_BOTTOM_RIGHT;
}

// The offset of something of size iSize in a box of iBox: half the room for the centre, all of it for the
// far side, truncated toward zero (negative when it does not fit).
int64_t AlignOffset(int64_t iBox, int64_t iSize, bool iCentre, bool iFar)
{
    if (iCentre)
        return (iBox - iSize) / 2;
    if (iFar)
        return iBox - iSize;
    return 0;
}
} // namespace

int32_t ClampToInt32(int64_t iValue)
{
    return int32_t(std::min<int64_t>(std::max<int64_t>(iValue, std::numeric_limits<int32_t>::min()),
                                     std::numeric_limits<int32_t>::max()));
}

CFontImp::CFontImp(int32_t iKind, CFont* iOwner)
    : mKind(iKind), mOwner(iOwner), mCells(new TCharCell[kCellCount]())
{
    for (uint32_t code = 0; code < kCellCount; ++code)
        mCells[code].mCode = uint16_t(code);
}

CFontImp::~CFontImp()
{
    ClearGlyphs();
}

CFontImp* CFontImp::Create(int32_t iKind, CFont* iOwner)
{
    switch (iKind)
    {
    case FONT_KIND_BITMAP:
        return new CFontImpDefault(iOwner);
    case FONT_KIND_FREETYPE_STATIC:
        return new CFontImpFreeTypeStatic(iOwner);
    case FONT_KIND_FREETYPE_DYNAMIC:
        return new CFontImpFreeTypeDynamic(iOwner);
    default:
        return nullptr;
    }
}

// ---- Loading ---------------------------------------------------------------------------------------------

void CFontImp::Reset()
{
    mLineHeight = 0;
    mLineSpacing = 0;
    ClearFlags();
}

void CFontImp::SetFlag(TCharCell& ioCell, uint8_t iFlag)
{
    if (iFlag != 0 && ioCell.mHasGlyph == 0)
        mFlagged.push_back(ioCell.mCode);
    ioCell.mHasGlyph = iFlag;
}

void CFontImp::ClearFlags()
{
    for (uint16_t code : mFlagged)
        mCells[code].mHasGlyph = 0;
    mFlagged.clear();
}

bool CFontImp::Load(CStream& iStream)
{
    CFontImp::Reset();
    int32_t kind = 0;
    if (!iStream.ReadValue(kind) || kind != mKind)
        return false;
    if (!iStream.ReadValue(mLineHeight) || !iStream.ReadValue(mLineSpacing))
        return false;
    return LoadCharTable(iStream);
}

bool CFontImp::LoadCharTable(CStream& iStream)
{
    int32_t count = 0;
    if (!iStream.ReadValue(count) || count < 0 || uint32_t(count) > iStream.GetRemaining() / kCellRecordSize)
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        uint16_t code = 0;
        int32_t width = 0;
        int32_t height = 0;
        uint8_t flag = 0;
        if (!iStream.ReadValue(code) || !iStream.ReadValue(width) || !iStream.ReadValue(height) ||
            !iStream.ReadValue(flag))
            return false;
        TCharCell& cell = mCells[code];
        cell.mWidth = width;
        cell.mHeight = height;
        // The glyph pointer is null already: every kind clears its records before reading the header.
        SetFlag(cell, flag);
    }
    return true;
}

bool CFontImp::ReadGlyphCount(CStream& iStream, uint32_t iEntrySize, int32_t& oCount)
{
    oCount = 0;
    if (!iStream.ReadValue(oCount))
        return false;
    return oCount >= 0 && uint32_t(oCount) <= iStream.GetRemaining() / iEntrySize;
}

void CFontImp::AttachGlyph(uint16_t iCode, CCharImp* iGlyph)
{
    TCharCell& cell = mCells[iCode];
    // Only listed cells carry a record: a repeated code replaces the earlier record and stays listed once.
    if (cell.mGlyph)
        delete cell.mGlyph;
    else
        mGlyphList.push_back(&cell);
    cell.mGlyph = iGlyph;
    SetFlag(cell, 1);
}

void CFontImp::ClearGlyphs()
{
    for (TCharCell* cell : mGlyphList)
    {
        delete cell->mGlyph;
        cell->mGlyph = nullptr;
    }
    mGlyphList.clear();
    ClearFlags();
}

// ---- Layout ----------------------------------------------------------------------------------------------

void CFontImp::LayoutText(CText& ioText)
{
    PrepareText(ioText.mText);
    std::vector<TTextLine> lines;
    SplitTextIntoLines(ioText, lines);
    for (TTextLine& line : lines)
        line.mWidth = MeasureGlyphs(ioText.mPlacements.data() + line.mFirst, line.mCount);
    if (ioText.mWordWrap)
        WrapLines(ioText, lines);
    PlaceGlyphs(ioText, lines);
    BuildQuads(ioText);
}

TTextSize CFontImp::GetTextSize(const std::wstring& iText) const
{
    TTextSize size;
    if (iText.empty())
        return size;
    int64_t width = 0;
    int64_t lines = 1;
    TLineMeasure line;
    for (wchar_t unit : iText)
    {
        if (unit == kLineFeed)
        {
            width = std::max(width, GetLineWidth(line));
            line = TLineMeasure();
            ++lines;
            continue;
        }
        const TCharCell* cell = FindCell(uint32_t(unit));
        if (cell && cell->IsPlaced())
            AddToLine(line, *cell);
    }
    width = std::max(width, GetLineWidth(line));
    size.mWidth = ClampToInt32(width);
    size.mHeight = ClampToInt32(lines * (int64_t(mLineHeight) + mLineSpacing) - mLineSpacing);
    return size;
}

int64_t CFontImp::MeasureGlyphs(const TGlyphPlacement* iGlyphs, size_t iCount) const
{
    TLineMeasure line;
    for (size_t i = 0; i < iCount; ++i)
        AddToLine(line, *iGlyphs[i].mCell);
    return GetLineWidth(line);
}

void CFontImp::SplitTextIntoLines(CText& ioText, std::vector<TTextLine>& oLines) const
{
    std::vector<TGlyphPlacement>& placements = ioText.mPlacements;
    placements.clear();
    size_t first = 0;
    for (wchar_t unit : ioText.mText)
    {
        if (unit == kLineFeed)
        {
            oLines.push_back(TTextLine{first, placements.size() - first, 0});
            first = placements.size();
            continue;
        }
        const TCharCell* cell = FindCell(uint32_t(unit));
        if (cell && cell->IsPlaced())
            placements.push_back(TGlyphPlacement{cell, 0, 0});
    }
    // The last line is closed too: one line more than line feeds, empty lines kept.
    oLines.push_back(TTextLine{first, placements.size() - first, 0});
}

int64_t CFontImp::MeasureRun(const TGlyphPlacement* iGlyphs, const std::vector<int64_t>& iSums, size_t iFirst,
                             size_t iCount) const
{
    TLineMeasure line;
    if (iCount == 0)
        return GetLineWidth(line);
    // The first glyph is measured as a line's first; the steps of the others are those of the whole text.
    AddToLine(line, *iGlyphs[iFirst].mCell);
    line.mSum += iSums[iFirst + iCount] - iSums[iFirst + 1];
    line.mCount = uint32_t(iCount);
    return GetLineWidth(line);
}

void CFontImp::WrapLines(CText& ioText, std::vector<TTextLine>& ioLines) const
{
    const TGlyphPlacement* glyphs = ioText.mPlacements.data();
    const size_t count = ioText.mPlacements.size();
    const int64_t limit = ioText.mBoxWidth;
    // Every width below is taken in constant time, and the walk over a line's spaces jumps from space to
    // space, so that a long text costs in proportion to its length. sums[i]: the steps of glyphs 0 to
    // i - 1, each measured after the glyph before it (a glyph's step depends on that one at most, for
    // kerning); a line's first step, taken after the line before, never enters a run's width.
    std::vector<int64_t> sums(count + 1, 0);
    TLineMeasure whole;
    for (size_t i = 0; i < count; ++i)
    {
        AddToLine(whole, *glyphs[i].mCell);
        sums[i + 1] = whole.mSum;
    }
    // nextSpace[i]: the first space at i or after it, count when there is none.
    std::vector<size_t> nextSpace(count + 1, count);
    for (size_t i = count; i-- > 0;)
        nextSpace[i] = glyphs[i].mCell->mCode == kSpace ? i : nextSpace[i + 1];

    // A line split off comes right after its line and is visited next: the lines still to visit wait on a
    // stack, and every line visited is final.
    std::vector<TTextLine> wrapped;
    wrapped.reserve(ioLines.size());
    std::vector<TTextLine> pending;
    for (size_t original = ioLines.size(); original-- > 0;)
        pending.push_back(ioLines[original]);
    while (!pending.empty())
    {
        TTextLine line = pending.back();
        pending.pop_back();
        if (line.mWidth <= limit)
        {
            wrapped.push_back(line);
            continue;
        }
        // At the space before the first word that does not fit; the space belongs to neither line.
        const size_t end = line.mFirst + line.mCount;
        TTextLine rest{0, 0, 0};
        bool hasRest = false;
        for (size_t space = nextSpace[line.mFirst]; space < end; space = nextSpace[space + 1])
        {
            const size_t wordEnd = std::min(nextSpace[space + 1], end);
            if (MeasureRun(glyphs, sums, line.mFirst, wordEnd - line.mFirst) <= limit)
                continue;
            rest = TTextLine{space + 1, end - space - 1, 0};
            rest.mWidth = MeasureRun(glyphs, sums, rest.mFirst, rest.mCount);
            line.mCount = space - line.mFirst;
            line.mWidth = MeasureRun(glyphs, sums, line.mFirst, line.mCount);
            hasRest = true;
            break;
        }
        // A word wider than the box breaks between glyphs; every line keeps one glyph at least.
        TTextLine broken{0, 0, 0};
        bool hasBroken = false;
        if (line.mWidth > limit)
        {
            const size_t fitting =
                std::max<size_t>(GetFittingGlyphCount(glyphs + line.mFirst, line.mCount, limit), 1);
            if (fitting < line.mCount)
            {
                broken = TTextLine{line.mFirst + fitting, line.mCount - fitting, 0};
                broken.mWidth = MeasureRun(glyphs, sums, broken.mFirst, broken.mCount);
                line.mCount = fitting;
                line.mWidth = MeasureRun(glyphs, sums, line.mFirst, line.mCount);
                hasBroken = true;
            }
        }
        wrapped.push_back(line);
        // The broken part comes first, then the rest after the space.
        if (hasRest)
            pending.push_back(rest);
        if (hasBroken)
            pending.push_back(broken);
    }
    ioLines.swap(wrapped);
}

void CFontImp::PlaceGlyphs(CText& ioText, const std::vector<TTextLine>& iLines) const
{
    const int32_t alignment = ioText.mAlignment;
    const int64_t count = int64_t(iLines.size());
    const int64_t height = count > 0 ? count * mLineHeight + (count - 1) * mLineSpacing : 0;
    int64_t y = AlignOffset(ioText.mBoxHeight, height, IsMiddleRow(alignment), IsBottomRow(alignment)) +
                GetBaselineOffset();
    for (const TTextLine& line : iLines)
    {
        int64_t pen =
            AlignOffset(ioText.mBoxWidth, line.mWidth, IsCentreColumn(alignment), IsRightColumn(alignment));
        for (size_t i = 0; i < line.mCount; ++i)
        {
            TGlyphPlacement& placement = ioText.mPlacements[line.mFirst + i];
            int64_t dx = 0;
            int64_t dy = 0;
            GetPlacementOffset(*placement.mCell, dx, dy);
            placement.mX = ClampToInt32(pen + dx);
            placement.mY = ClampToInt32(y + dy);
            pen += GetPenAdvance(*placement.mCell);
        }
        y += int64_t(mLineHeight) + mLineSpacing;
    }
}
