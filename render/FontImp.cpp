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

void CFontImp::WrapLines(CText& ioText, std::vector<TTextLine>& ioLines) const
{
    const TGlyphPlacement* glyphs = ioText.mPlacements.data();
    const int64_t limit = ioText.mBoxWidth;
    // A line split off is inserted right after its line and visited next.
    for (size_t index = 0; index < ioLines.size(); ++index)
    {
        TTextLine line = ioLines[index];
        if (line.mWidth <= limit)
            continue;
        // At the space before the first word that does not fit; the space belongs to neither line.
        TTextLine rest{0, 0, 0};
        bool hasRest = false;
        for (size_t i = 0; i < line.mCount && !hasRest; ++i)
        {
            if (glyphs[line.mFirst + i].mCell->mCode != kSpace)
                continue;
            size_t next = i + 1;
            while (next < line.mCount && glyphs[line.mFirst + next].mCell->mCode != kSpace)
                ++next;
            if (MeasureGlyphs(glyphs + line.mFirst, next) <= limit)
                continue;
            rest = TTextLine{line.mFirst + i + 1, line.mCount - i - 1, 0};
            rest.mWidth = MeasureGlyphs(glyphs + rest.mFirst, rest.mCount);
            line.mCount = i;
            line.mWidth = MeasureGlyphs(glyphs + line.mFirst, line.mCount);
            hasRest = true;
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
                broken.mWidth = MeasureGlyphs(glyphs + broken.mFirst, broken.mCount);
                line.mCount = fitting;
                line.mWidth = MeasureGlyphs(glyphs + line.mFirst, line.mCount);
                hasBroken = true;
            }
        }
        ioLines[index] = line;
        auto at = ioLines.begin() + std::ptrdiff_t(index) + 1;
        if (hasRest)
            at = ioLines.insert(at, rest);
        if (hasBroken)
            ioLines.insert(at, broken);
    }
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
