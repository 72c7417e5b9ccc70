/*
 * Builds the fonts the render tests load: a synthetic bitmap font drawn pixel by pixel, a dynamic
 * font around DejaVu Sans, and a tiny BDF face held as text. The two builders return font data
 * structures, not bytes. LoadFontBytes takes bytes and reads them into a CFont through a memory
 * stream, and MakeFont adds allocation, cleanup and a handle on top.
 */
#include "tests/render/FontTestSupport.h"

#include "core/MemoryStream.h"
#include "tests/render/ResourceTestSupport.h"

#include <fstream>
#include <sstream>

namespace
{
struct TSyntheticGlyph
{
    wchar_t mCode;
    int mWidth;
};
const TSyntheticGlyph kGlyphs[] = {{L'a', 5}, {L'b', 6}, {L'c', 4}, {L' ', 3}, {L'W', 12}};
constexpr int kImageWidth = 64;
constexpr int kImageHeight = 16;
} // namespace

// Only upper bounds are tested, so coordinates must count from 0 at the glyph's own corner, not
// the image's. For 'a', 5 wide, columns 0 to 3 of rows 0 to 4 are lit.
bool SyntheticGlyphPixel(int iX, int iY, int iWidth)
{
    return iY < 5 && iX < iWidth - 1;
}

TBitmapFontData SyntheticBitmapFont(bool iFlaggedLineFeed)
{
    TBitmapFontData font;
    font.mHeader.mKind = 0;
    font.mHeader.mLineHeight = 10;
    font.mHeader.mLineSpacing = 2;
    font.mCharacterSpacing = 1;
    std::vector<uint32_t> pixels(size_t(kImageWidth * kImageHeight), 0);
    // Left edge of the current glyph in the image. It runs 0, 5, 11, 15, 18 and ends at 30, so a
    // longer table must still sum to at most kImageWidth.
    int x = 0;
    for (const TSyntheticGlyph& glyph : kGlyphs)
    {
        const uint16_t code = uint16_t(glyph.mCode);
        font.mHeader.mCells.push_back(TFontCellRecord{code, glyph.mWidth, 11, 1});
        font.mGlyphs.push_back(TBitmapGlyphEntry{code, x, 0, glyph.mWidth, 10});
        // The space keeps its cell, its glyph entry and its place in the image, but its pixels
        // stay fully transparent.
        if (glyph.mCode != L' ')
            for (int row = 0; row < 10; ++row)
                for (int column = 0; column < glyph.mWidth; ++column)
                    if (SyntheticGlyphPixel(column, row, glyph.mWidth))
                        pixels[size_t(row * kImageWidth + x + column)] = 0xFFFFFFFF;
        x += glyph.mWidth;
    }
    font.mHeader.mCells.push_back(TFontCellRecord{uint16_t(L'x'), 7, 11, 1});
    if (iFlaggedLineFeed)
        font.mHeader.mCells.push_back(TFontCellRecord{10, 0, 11, 1});
    font.mImage = PngFile(kImageWidth, kImageHeight, pixels);
    return font;
}

const std::string& DejaVuSans()
{
    // Read once, on the first call. A file that cannot be opened adds no characters, so the empty
    // string is then kept for the rest of the run.
    static const std::string sBytes = []
    {
        std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::ostringstream data;
        data << file.rdbuf();
        return data.str();
    }();
    return sBytes;
}

const std::string& MonoBitmapFace()
{
    static const std::string sFace = "STARTFONT 2.1\n"
                                     "FONT -test-mono-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
                                     "SIZE 8 75 75\n"
                                     "FONTBOUNDINGBOX 8 8 0 0\n"
                                     "STARTPROPERTIES 4\n"
                                     "FONT_ASCENT 8\n"
                                     "FONT_DESCENT 0\n"
                                     "CHARSET_REGISTRY \"ISO10646\"\n"
                                     "CHARSET_ENCODING \"1\"\n"
                                     "ENDPROPERTIES\n"
                                     "CHARS 1\n"
                                     "STARTCHAR A\n"
                                     "ENCODING 65\n"
                                     "SWIDTH 500 0\n"
                                     "DWIDTH 8 0\n"
                                     "BBX 8 8 0 0\n"
                                     "BITMAP\nF0\nF0\nF0\nF0\n0F\n0F\n0F\n0F\n"
                                     "ENDCHAR\n"
                                     "ENDFONT\n";
    return sFace;
}

TDynamicFontData DejaVuDynamicFont(int iPixelSize)
{
    TDynamicFontData font;
    font.mHeader.mKind = 2;
    font.mHeader.mLineHeight = 20;
    font.mKerning = 1;
    font.mBaselineOffset = iPixelSize;
    font.mFace.mHasFace = true;
    font.mFace.mData = DejaVuSans();
    font.mFace.mPixelSize = iPixelSize;
    return font;
}

bool LoadFontBytes(CFont& ioFont, const std::string& iBytes)
{
    // The stream is given a pointer into iBytes, so the string must stay alive and unchanged until
    // the load returns.
    CMemoryStream stream(iBytes.data(), uint32_t(iBytes.size()));
    return ioFont.LoadFromStream(&stream);
}

CResourceHandle MakeFont(const std::string& iBytes, const std::string& iName)
{
    CFont* font = new CFont(iName);
    if (!LoadFontBytes(*font, iBytes))
    {
        // No handle holds the font yet, so a failed load has to free it here.
        delete font;
        return CResourceHandle();
    }
    return CResourceHandle(font);
}
