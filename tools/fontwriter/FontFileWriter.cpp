/*
 * Serialises three kinds of font field by field into a little-endian byte string. Each public
 * Write function makes one CFieldWriter, passes it through the shared helpers in file order and
 * returns the collected bytes. The writer can note each field's name, offset and size as it
 * appends, so the order of calls is the file layout. FindFontField looks a field up in such a list
 * by name.
 */
#include "tools/fontwriter/FontFileWriter.h"

namespace
{
// Little-endian bytes with their fields recorded.
class CFieldWriter
{
public:
    // A null oFields turns recording off; otherwise the list is appended to, not cleared, and must
    // outlive the writing.
    explicit CFieldWriter(std::vector<TFontField>* oFields) : mFields(oFields) {}

    void Int32(const std::string& iName, int32_t iValue)
    {
        // Each char keeps the low byte of its shifted value: 300 becomes 2C 01 00 00, and -1
        // becomes four FF bytes.
        const uint32_t value = uint32_t(iValue);
        Raw(iName, {char(value), char(value >> 8), char(value >> 16), char(value >> 24)});
    }
    void UInt16(const std::string& iName, uint16_t iValue) { Raw(iName, {char(iValue), char(iValue >> 8)}); }
    void Byte(const std::string& iName, uint8_t iValue) { Raw(iName, std::string(1, char(iValue))); }
    void Raw(const std::string& iName, const std::string& iBytes)
    {
        // Recorded before the bytes are appended, while mData.size() is still the field's offset.
        if (mFields)
            mFields->push_back(TFontField{iName, mData.size(), iBytes.size()});
        mData += iBytes;
    }
    const std::string& GetData() const { return mData; }

private:
    std::string mData;
    std::vector<TFontField>* mFields;
};

void WriteHeader(CFieldWriter& ioWriter, const TFontHeaderData& iHeader)
{
    ioWriter.Int32("kind", iHeader.mKind);
    ioWriter.Int32("kind again", iHeader.mKindAgain.value_or(iHeader.mKind));
    ioWriter.Int32("line height", iHeader.mLineHeight);
    ioWriter.Int32("line spacing", iHeader.mLineSpacing);
    // The override changes only this number; the loop still writes the cells present, 11 bytes
    // each. With no cells the header is 20 bytes.
    ioWriter.Int32("cell count", iHeader.mCellCount.value_or(int32_t(iHeader.mCells.size())));
    for (const TFontCellRecord& cell : iHeader.mCells)
    {
        ioWriter.UInt16("cell code", cell.mCode);
        ioWriter.Int32("cell width", cell.mWidth);
        ioWriter.Int32("cell height", cell.mHeight);
        ioWriter.Byte("cell flag", cell.mHasGlyph);
    }
}

void WriteMargins(CFieldWriter& ioWriter, const TFontMargins& iMargins)
{
    ioWriter.Int32("margin left", iMargins.mLeft);
    ioWriter.Int32("margin right", iMargins.mRight);
    ioWriter.Int32("margin top", iMargins.mTop);
    ioWriter.Int32("margin bottom", iMargins.mBottom);
}

void WriteImage(CFieldWriter& ioWriter, const std::string& iImage, const std::optional<int32_t>& iSize)
{
    // The size is written even without an image, as 0 unless overridden; no "image" field is
    // recorded then.
    ioWriter.Int32("image size", iSize.value_or(int32_t(iImage.size())));
    if (!iImage.empty())
        ioWriter.Raw("image", iImage);
}

void WriteFace(CFieldWriter& ioWriter, const TFontFaceBlock& iFace)
{
    ioWriter.Byte("has face", iFace.mHasFace ? 1 : 0);
    // Without a face the block is just the flag byte, and the fields below are not recorded
    // either.
    if (!iFace.mHasFace)
        return;
    ioWriter.Int32("face data size", iFace.mDataSize.value_or(int32_t(iFace.mData.size())));
    ioWriter.Raw("face data", iFace.mData);
    ioWriter.Int32("face index", iFace.mFaceIndex);
    ioWriter.Int32("pixel size", iFace.mPixelSize);
}
} // namespace

std::string WriteBitmapFont(const TBitmapFontData& iFont, std::vector<TFontField>* oFields)
{
    CFieldWriter writer(oFields);
    WriteHeader(writer, iFont.mHeader);
    writer.Int32("glyph count", iFont.mGlyphCount.value_or(int32_t(iFont.mGlyphs.size())));
    for (const TBitmapGlyphEntry& glyph : iFont.mGlyphs)
    {
        writer.UInt16("glyph code", glyph.mCode);
        writer.Int32("glyph x", glyph.mX);
        writer.Int32("glyph y", glyph.mY);
        writer.Int32("glyph width", glyph.mWidth);
        writer.Int32("glyph height", glyph.mHeight);
    }
    WriteMargins(writer, iFont.mMargins);
    writer.Int32("character spacing", iFont.mCharacterSpacing);
    WriteImage(writer, iFont.mImage, iFont.mImageSize);
    return writer.GetData();
}

std::string WriteStaticFont(const TStaticFontData& iFont, std::vector<TFontField>* oFields)
{
    CFieldWriter writer(oFields);
    WriteHeader(writer, iFont.mHeader);
    writer.Int32("glyph count", iFont.mGlyphCount.value_or(int32_t(iFont.mGlyphs.size())));
    for (const TStaticGlyphEntry& glyph : iFont.mGlyphs)
    {
        writer.UInt16("glyph code", glyph.mCode);
        writer.Int32("glyph x", glyph.mX);
        writer.Int32("glyph y", glyph.mY);
        writer.Int32("glyph width", glyph.mWidth);
        writer.Int32("glyph height", glyph.mHeight);
        writer.Int32("glyph bearing left", glyph.mBearingLeft);
        writer.Int32("glyph bearing top", glyph.mBearingTop);
        // The four values share one name, so a lookup finds the first value of the first glyph. A
        // whole glyph record takes 2 + 11 * 4 = 46 bytes.
        for (int32_t value : glyph.mBox)
            writer.Int32("glyph box", value);
        writer.Int32("glyph advance", glyph.mAdvance);
    }
    WriteMargins(writer, iFont.mMargins);
    writer.Byte("kerning", iFont.mKerning);
    writer.Int32("baseline offset", iFont.mBaselineOffset);
    WriteImage(writer, iFont.mImage, iFont.mImageSize);
    WriteFace(writer, iFont.mFace);
    return writer.GetData();
}

std::string WriteDynamicFont(const TDynamicFontData& iFont, std::vector<TFontField>* oFields)
{
    CFieldWriter writer(oFields);
    WriteHeader(writer, iFont.mHeader);
    WriteMargins(writer, iFont.mMargins);
    writer.Byte("kerning", iFont.mKerning);
    writer.Int32("baseline offset", iFont.mBaselineOffset);
    writer.Int32("page width", iFont.mPageWidth);
    writer.Int32("page height", iFont.mPageHeight);
    WriteFace(writer, iFont.mFace);
    // The mask follows the face block whether or not a face is present, as 49 one-byte fields of
    // the same name. With no cells and no face the file is 99 bytes.
    for (uint8_t entry : iFont.mMask)
        writer.Byte("mask", entry);
    return writer.GetData();
}

// The result points into iFields, so it holds only until that vector changes or goes away.
const TFontField* FindFontField(const std::vector<TFontField>& iFields, const std::string& iName)
{
    for (const TFontField& field : iFields)
        if (field.mName == iName)
            return &field;
    return nullptr;
}
