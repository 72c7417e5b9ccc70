#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFont;
class CRenderer;
class CStream;
class CText;
struct TGlyphPlacement;

// The three font kinds of the font file.
enum EFontKind : int32_t
{
    FONT_KIND_BITMAP = 0,
    FONT_KIND_FREETYPE_STATIC = 1,
    FONT_KIND_FREETYPE_DYNAMIC = 2,
};

// A measured text, in pixels.
struct TTextSize
{
    int32_t mWidth = 0;
    int32_t mHeight = 0;

    bool operator==(const TTextSize& iOther) const
    {
        return mWidth == iOther.mWidth && mHeight == iOther.mHeight;
    }
};

// The glyph record of one character; each font kind has its own. Owned by the font implementation.
class CCharImp
{
public:
    virtual ~CCharImp() = default;

    // Every field to its start value.
    virtual void Reset() = 0;
    // Reads the fields in order, each whole or not at all; false at the first that cannot be read (the rest
    // keep their values).
    virtual bool Load(CStream& iStream) = 0;
};

// One entry of a font's character table, indexed by UTF-16 code unit. A plain record: the table is made
// zero-filled.
struct TCharCell
{
    uint16_t mCode;
    // The character box in pixels (the caret's rectangle; the on-demand kind puts its glyph cell here).
    int32_t mWidth;
    int32_t mHeight;
    uint8_t mHasGlyph;
    CCharImp* mGlyph; // owned by the implementation, listed in its glyph list

    // Layout places a character only when its cell has both the flag and a record.
    bool IsPlaced() const { return mHasGlyph != 0 && mGlyph != nullptr; }
};

// The part of a font that its kind decides: the character table, loading, measuring and laying out texts.
// Every kind lays texts out in the same six steps (LayoutText); the kinds differ only in the hooks below.
// Layout arithmetic runs in 64 bits and positions are clamped into 32 bits, so no value of a font file
// overflows. Main thread, except Load of a font no one else sees yet.
class CFontImp
{
public:
    static constexpr uint32_t kCellCount = 65536;

    virtual ~CFontImp();
    CFontImp(const CFontImp&) = delete;
    CFontImp& operator=(const CFontImp&) = delete;

    // A new implementation of the kind (0 bitmap, 1 FreeType in advance, 2 FreeType on demand) owned by
    // iOwner; null for any other kind.
    static CFontImp* Create(int32_t iKind, CFont* iOwner);

    // Lays the text out: glyphs prepared (kind 2), lines split, measured, wrapped, placed, quads built.
    virtual void LayoutText(CText& ioText);
    // The largest line width and the height of the lines of iText without word wrap; (0, 0) for an empty
    // text. Kind 2 counts only the glyphs it has made already.
    virtual TTextSize GetTextSize(const std::wstring& iText) const;
    // Line height and spacing 0 and every cell's flag cleared (boxes and records stay).
    virtual void Reset();
    // The header from the second int32 of a font file on (the kind again, line height, line spacing, the
    // character table); false on a short read or a kind other than this implementation's.
    virtual bool Load(CStream& iStream);
    // Drops the CPU-side data once the renderer holds its copy.
    virtual void ReleaseData() {}
    virtual bool IsValid() const { return true; }
    virtual void RegisterTextures(CRenderer* iRenderer) {}
    virtual void UnregisterTextures(CRenderer* iRenderer) {}

    int32_t GetKind() const { return mKind; }
    // The font that holds this implementation (the swap re-points it).
    CFont* GetOwner() const { return mOwner; }
    void SetOwner(CFont* iOwner) { mOwner = iOwner; }
    int32_t GetLineHeight() const { return mLineHeight; }
    int32_t GetLineSpacing() const { return mLineSpacing; }
    // The cell of a UTF-16 code unit; null for a value beyond 0xFFFF.
    const TCharCell* FindCell(uint32_t iCode) const { return iCode < kCellCount ? &mCells[iCode] : nullptr; }
    // The cells that carry a glyph record, in the order they got it.
    const std::vector<TCharCell*>& GetGlyphList() const { return mGlyphList; }

protected:
    CFontImp(int32_t iKind, CFont* iOwner);

    TCharCell& GetCell(uint16_t iCode) { return mCells[iCode]; }
    // Sets a cell's flag; the cells whose flag was set are remembered, so clearing every flag costs only
    // as much as there are.
    void SetFlag(TCharCell& ioCell, uint8_t iFlag);
    // Clears every cell's flag.
    void ClearFlags();
    // Reads the cell count and the cell records; false on a short read or a count the remaining bytes
    // cannot hold.
    bool LoadCharTable(CStream& iStream);
    // Gives the cell of iCode the record (owned from now on) and its flag; a record it had before is deleted
    // and the cell stays listed once.
    void AttachGlyph(uint16_t iCode, CCharImp* iGlyph);
    // Deletes every record of the glyph list, empties it and clears every cell's flag.
    void ClearGlyphs();
    // Reads a glyph count and checks it against the remaining bytes at iEntrySize each; false when it
    // cannot be read or cannot fit.
    static bool ReadGlyphCount(CStream& iStream, uint32_t iEntrySize, int32_t& oCount);

    // ---- Layout hooks of the kinds
    // A line measured glyph by glyph.
    struct TLineMeasure
    {
        int64_t mSum = 0;
        uint32_t mCount = 0;
        int32_t mFirstBearing = 0;
        uint32_t mPreviousIndex = 0; // the face's glyph index of the previous glyph (kerning)
    };
    // Before the layout of iText (kind 2 makes the glyphs it lacks).
    virtual void PrepareText(const std::wstring& iText) {}
    // Adds the glyph to the line. What it adds to the sum may depend on the glyph before it (kerning) but on
    // nothing earlier: word wrap measures runs of a line from sums over the whole text.
    virtual void AddToLine(TLineMeasure& ioLine, const TCharCell& iCell) const = 0;
    virtual int64_t GetLineWidth(const TLineMeasure& iLine) const = 0;
    // The index of the first glyph that would make the line wider than iLimit, or iCount when all fit.
    virtual size_t GetFittingGlyphCount(const TGlyphPlacement* iGlyphs, size_t iCount,
                                        int64_t iLimit) const = 0;
    // How far the pen moves after the glyph.
    virtual int64_t GetPenAdvance(const TCharCell& iCell) const = 0;
    // Where the glyph's top-left corner lies from the pen (x) and the line's top (y).
    virtual void GetPlacementOffset(const TCharCell& iCell, int64_t& oX, int64_t& oY) const
    {
        oX = 0;
        oY = 0;
    }
    // Pixels added to the vertical start of the text.
    virtual int32_t GetBaselineOffset() const { return 0; }
    // Rebuilds the text's batches from its placements.
    virtual void BuildQuads(CText& ioText) const = 0;

    int32_t mKind;
    CFont* mOwner; // not owned
    int32_t mLineHeight = 0;
    int32_t mLineSpacing = 0;
    std::unique_ptr<TCharCell[]> mCells;
    std::vector<TCharCell*> mGlyphList;
    std::vector<uint16_t> mFlagged; // codes whose flag may be set

private:
    // A line during layout: a run of the text's placements.
    struct TTextLine
    {
        size_t mFirst;
        size_t mCount;
        int64_t mWidth;
    };

    int64_t MeasureGlyphs(const TGlyphPlacement* iGlyphs, size_t iCount) const;
    // The width of glyphs iFirst to iFirst + iCount - 1 as a line of their own, from the text's step sums
    // (see WrapLines).
    int64_t MeasureRun(const TGlyphPlacement* iGlyphs, const std::vector<int64_t>& iSums, size_t iFirst,
                       size_t iCount) const;
    void SplitTextIntoLines(CText& ioText, std::vector<TTextLine>& oLines) const;
    void WrapLines(CText& ioText, std::vector<TTextLine>& ioLines) const;
    void PlaceGlyphs(CText& ioText, const std::vector<TTextLine>& iLines) const;
};

// A 64-bit layout value clamped into 32 bits.
int32_t ClampToInt32(int64_t iValue);
