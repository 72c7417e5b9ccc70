// Makes an on-demand font file (kind 2) of the engine from a font file FreeType reads, such as a TrueType
// face: the face embedded whole, kerning on, no margins, and optionally a one-pixel shadow to the lower
// right. The line height and the baseline come from the face at the chosen pixel size.
//
// Usage: vellomire-makefont <face file> <output file> <pixel size> [--shadow]

#include "tools/fontwriter/FontFileWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace
{
// The room a glyph cell keeps above its bitmap with no margins (the mask's extent).
constexpr int kTopRoom = 2;

bool ReadFile(const char* iPath, std::string& oData)
{
    std::ifstream file(iPath, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream data;
    data << file.rdbuf();
    oData = data.str();
    return bool(file) || file.eof();
}

// The pixel sizes of a face's bitmap strikes, "8, 10 and 12".
std::string ListStrikes(FT_Face iFace)
{
    std::string sizes;
    for (int i = 0; i < iFace->num_fixed_sizes; ++i)
    {
        if (i > 0)
            sizes += i + 1 == iFace->num_fixed_sizes ? " and " : ", ";
        sizes += std::to_string((iFace->available_sizes[i].y_ppem + 32) >> 6);
    }
    return sizes;
}

// Line height and ascender of the face at the pixel size, in whole pixels; "" on success, else why FreeType
// cannot give them.
std::string MeasureFace(const std::string& iFace, int iPixelSize, int& oLineHeight, int& oAscender)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return "FreeType cannot start";
    FT_Face face = nullptr;
    std::string problem;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(iFace.data()), FT_Long(iFace.size()), 0,
                           &face) != 0)
        problem = "FreeType cannot open it: it is no font file FreeType reads";
    else if (FT_Set_Pixel_Sizes(face, FT_UInt(iPixelSize), FT_UInt(iPixelSize)) != 0)
        // A face of bitmaps only has the sizes of its strikes and no other.
        problem = !FT_IS_SCALABLE(face) && face->num_fixed_sizes > 0
                      ? "it holds bitmaps only, and none of " + std::to_string(iPixelSize) +
                            " pixels: its sizes are " + ListStrikes(face)
                      : "FreeType cannot set it to " + std::to_string(iPixelSize) + " pixels";
    else
    {
        oLineHeight = int(face->size->metrics.height >> 6);
        oAscender = int(face->size->metrics.ascender >> 6);
    }
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return problem;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "--shadow") != 0))
    {
        std::fprintf(stderr, "usage: %s <face file> <output file> <pixel size> [--shadow]\n", argv[0]);
        return 2;
    }
    const int pixelSize = std::atoi(argv[3]);
    if (pixelSize < 1 || pixelSize > 1024)
    {
        std::fprintf(stderr, "the pixel size must lie in 1..1024\n");
        return 2;
    }
    TDynamicFontData font;
    if (!ReadFile(argv[1], font.mFace.mData) || font.mFace.mData.empty())
    {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    int lineHeight = 0;
    int ascender = 0;
    const std::string problem = MeasureFace(font.mFace.mData, pixelSize, lineHeight, ascender);
    if (!problem.empty())
    {
        std::fprintf(stderr, "%s: %s\n", argv[1], problem.c_str());
        return 1;
    }
    font.mHeader.mKind = 2;
    font.mHeader.mLineHeight = lineHeight;
    font.mHeader.mLineSpacing = 0;
    font.mKerning = 1;
    // Glyphs stand below their cell's top room: the baseline moves up by it, so the text fills its line.
    font.mBaselineOffset = ascender - kTopRoom;
    font.mPageWidth = 512;
    font.mPageHeight = 256;
    font.mFace.mHasFace = true;
    font.mFace.mPixelSize = pixelSize;
    if (argc == 5)
        font.mMask[4 * 7 + 4] = 1; // one pixel right and down of the centre
    const std::string data = WriteDynamicFont(font);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(data.data(), std::streamsize(data.size()));
    if (!out)
    {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
