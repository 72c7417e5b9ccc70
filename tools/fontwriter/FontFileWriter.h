#pragma once

// Writes the engine's font files (kinds 0, 1 and 2) for the tests and the font tool. Every value is written
// as given, wrong ones included, and the place of every field is recorded, so a test can cut or damage a
// file at a chosen field. Counts and sizes follow the data unless an override is set.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where a field lies in a written file.
struct TFontField
{
    std::string mName;
    size_t mOffset = 0;
    size_t mSize = 0;
};

struct TFontCellRecord
{
    uint16_t mCode = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    uint8_t mHasGlyph = 1;
};

// The header every kind starts with.
struct TFontHeaderData
{
    int32_t mKind = 0;
    std::optional<int32_t> mKindAgain; // the kind when not set
    int32_t mLineHeight = 0;
    int32_t mLineSpacing = 0;
    std::vector<TFontCellRecord> mCells;
    std::optional<int32_t> mCellCount;
};

// Margins in file order.
struct TFontMargins
{
    int32_t mLeft = 0;
    int32_t mRight = 0;
    int32_t mTop = 0;
    int32_t mBottom = 0;
};

// The face block of kinds 1 and 2.
struct TFontFaceBlock
{
    bool mHasFace = false;
    std::string mData; // a font file FreeType opens
    std::optional<int32_t> mDataSize;
    int32_t mFaceIndex = 0;
    int32_t mPixelSize = 16;
};

// A kind-0 glyph: its rectangle in the font image.
struct TBitmapGlyphEntry
{
    uint16_t mCode = 0;
    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

// A kind-1 glyph: its rectangle in the font image, bearing, box and advance.
struct TStaticGlyphEntry
{
    uint16_t mCode = 0;
    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mBearingLeft = 0;
    int32_t mBearingTop = 0;
    int32_t mBox[4] = {0, 0, 0, 0};
    int32_t mAdvance = 0;
};

struct TBitmapFontData
{
    TFontHeaderData mHeader;
    std::vector<TBitmapGlyphEntry> mGlyphs;
    std::optional<int32_t> mGlyphCount;
    TFontMargins mMargins;
    int32_t mCharacterSpacing = 0;
    std::string mImage; // an image file (PNG, JPEG); empty: none
    std::optional<int32_t> mImageSize;
};

struct TStaticFontData
{
    TFontHeaderData mHeader;
    std::vector<TStaticGlyphEntry> mGlyphs;
    std::optional<int32_t> mGlyphCount;
    TFontMargins mMargins;
    uint8_t mKerning = 0;
    int32_t mBaselineOffset = 0;
    std::string mImage;
    std::optional<int32_t> mImageSize;
    TFontFaceBlock mFace;
};

struct TDynamicFontData
{
    TFontHeaderData mHeader;
    TFontMargins mMargins;
    uint8_t mKerning = 0;
    int32_t mBaselineOffset = 0;
    int32_t mPageWidth = 1024;
    int32_t mPageHeight = 512;
    TFontFaceBlock mFace;
    uint8_t mMask[49] = {}; // 7 rows of 7, row by row
};

// The file's bytes; oFields, when given, receives the fields in file order.
std::string WriteBitmapFont(const TBitmapFontData& iFont, std::vector<TFontField>* oFields = nullptr);
std::string WriteStaticFont(const TStaticFontData& iFont, std::vector<TFontField>* oFields = nullptr);
std::string WriteDynamicFont(const TDynamicFontData& iFont, std::vector<TFontField>* oFields = nullptr);

// The field of that name (the first when repeated), or null.
const TFontField* FindFontField(const std::vector<TFontField>& iFields, const std::string& iName);
