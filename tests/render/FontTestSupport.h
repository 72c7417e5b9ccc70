#pragma once

#include "render/Font.h"
#include "render/FreeTypeMan.h"
#include "tools/fontwriter/FontFileWriter.h"

#include <memory>
#include <string>

// The synthetic bitmap font of the layout tables: line height 10, line spacing 2, character spacing 1;
// glyphs 'a' 5, 'b' 6, 'c' 4, ' ' 3 and 'W' 12 pixels wide, 10 high, side by side in a 64 x 16 image; each
// cell's box is the glyph's width by 11. 'x' has a flagged cell but no glyph. With iFlaggedLineFeed the line
// feed's cell is flagged too (it never gets a glyph).
TBitmapFontData SyntheticBitmapFont(bool iFlaggedLineFeed = false);
// Whether the glyph pixel (x, y) of the synthetic font's image is lit (opaque white): the top five rows,
// the glyph's last column left dark.
bool SyntheticGlyphPixel(int iX, int iY, int iWidth);

// The bytes of DejaVu Sans (fonts-dejavu-core); empty when the file is missing.
const std::string& DejaVuSans();
// A small bitmap face (BDF) of one 8 x 8 glyph 'A' at pixel size 8: four rows of the left half, then four
// of the right half. FreeType gives its glyphs as mono bitmaps.
const std::string& MonoBitmapFace();
// A kind-2 font of DejaVu Sans at the pixel size: kerning on, margins 0, no mask, page 1024 x 512, line
// height 20, baseline offset iPixelSize.
TDynamicFontData DejaVuDynamicFont(int iPixelSize);

// Loads the bytes into the font (CResource::LoadFromStream: listeners are told); its answer.
bool LoadFontBytes(CFont& ioFont, const std::string& iBytes);
// A new font loaded from the bytes, held by a handle; null when it does not load.
CResourceHandle MakeFont(const std::string& iBytes, const std::string& iName = "font");

// Installs a FreeType service for its lifetime.
class CScopedFreeType
{
public:
    CScopedFreeType() { SetFreeTypeMan(&mFreeType); }
    ~CScopedFreeType() { SetFreeTypeMan(nullptr); }

    CFreeTypeMan mFreeType;
};
