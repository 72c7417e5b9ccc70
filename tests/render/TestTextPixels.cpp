// Texts and glyph pages on the OpenGL device: bitmap glyphs land on their pixels upright, on-demand glyphs
// are white coverage with a black stamp under a mask, mono bitmaps expand to full coverage, and a lost
// device takes the glyphs away until the reset brings them back.

#include "core/MemoryStream.h"
#include "render/FontImpDefault.h"
#include "render/FontImpFreeTypeDynamic.h"
#include "render/RenderTarget.h"
#include "render/RenderTargetTexture.h"
#include "render/TextDX.h"
#include "tests/render/FontTestSupport.h"
#include "tests/support/PixelTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// The helpers here read world pixels and glyph page texels back, so that the tests below compare
// colours and not the font's own records. Dynamic and Record suit on-demand fonts only.
class TextPixels : public GlPixelTest
{
protected:
    // Both casts are static and unchecked: the handle must hold a font made by WriteDynamicFont.
    // The glyphs of a bitmap font have another type, CCharImpDefault in the first test.
    static CFontImpFreeTypeDynamic* Dynamic(const CResourceHandle& iFont)
    {
        return static_cast<CFontImpFreeTypeDynamic*>(static_cast<CFont*>(iFont.Get())->GetImp());
    }

    // The page's pixels (0xAARRGGBB, rows top first) and its width.
    static std::vector<uint32_t> ReadPage(CRenderTargetTexture& iPage, int& oWidth)
    {
        std::vector<uint32_t> pixels;
        oWidth = iPage.GetRenderTarget()->GetWidth();
        // A gtest ASSERT needs a function that returns void, so a failed read is recorded here and
        // the test goes on.
        EXPECT_EQ(GFX_OK, iPage.GetRenderTarget()->GetSurface()->ReadPixels(pixels));
        return pixels;
    }

    // The cell is dereferenced unchecked, so PrepareGlyphs must have succeeded for a text holding
    // iCode first.
    static const CCharImpFreeTypeDynamic& Record(const CResourceHandle& iFont, wchar_t iCode)
    {
        return *static_cast<const CCharImpFreeTypeDynamic*>(
            Dynamic(iFont)->FindCell(uint32_t(iCode))->mGlyph);
    }

    // The pixels of the world rectangle [x, x + width) x [y, y + height), in a fixed order.
    std::vector<uint32_t> Region(int iX, int iY, int iWidth, int iHeight) const
    {
        // Lowest world y first, x running fastest: two calls with the same arguments can be
        // compared element by element.
        std::vector<uint32_t> region;
        for (int y = iY; y < iY + iHeight; ++y)
            for (int x = iX; x < iX + iWidth; ++x)
                region.push_back(AtWorld(x, y));
        return region;
    }

    CScopedFreeType mFreeType;
};

// Walks the placements the text laid out and compares the drawn pixels of their cells with the
// pattern the font was built from.
TEST_F(TextPixels, BitmapGlyphsLightTheirPixelsUpright)
{
    Start();
    CResourceHandle font = MakeFont(WriteBitmapFont(SyntheticBitmapFont()));
    ASSERT_TRUE(font);
    CTextDX text;
    text.SetFont(font);
    text.SetRect(CRectF(100, 200, 100, 20));
    text.SetText(L"abW");
    text.SetColor(CRGBA(255, 0, 0, 255));
    text.Draw();
    Finish();
    int lit = 0;
    for (const TGlyphPlacement& placement : text.GetPlacements())
    {
        const auto* glyph = static_cast<const CCharImpDefault*>(placement.mCell->mGlyph);
        for (int gy = 0; gy < glyph->mHeight; ++gy)
            for (int gx = 0; gx < glyph->mWidth; ++gx)
            {
                // Layout rows run down from the rect's top edge at world y 220.
                const int x = 100 + placement.mX + gx;
                // World y grows upwards while glyph rows grow downwards, hence the subtraction;
                // the extra 1 is there because the pixel row under the edge at 220 is row 219.
                // With mY 0, gy 0 lands on 219 and gy 9 on 210.
                const int y = 220 - placement.mY - gy - 1;
                const bool on = SyntheticGlyphPixel(gx, gy, glyph->mWidth);
                // Neighbours overlap by the character spacing: a lit column of the next glyph wins.
                if (!on && gx == glyph->mWidth - 1)
                    continue;
                EXPECT_TRUE(NearPixel(AtWorld(x, y), on ? kPixelRed : kPixelBlack, 8))
                    << "glyph pixel " << gx << "," << gy << " of " << char(placement.mCell->mCode) << ": "
                    << std::hex << AtWorld(x, y);
                lit += on ? 1 : 0;
            }
    }
    // Skipping unlit last columns does not change this count, which must come to 20 + 25 + 55 =
    // 100. Without placements the loops above would compare nothing, and this line is what would
    // fail.
    EXPECT_EQ(4 * 5 + 5 * 5 + 11 * 5, lit);
    // Row 221 lies above the rect's top edge and row 209 below its text line, so text drawn too
    // high or too low shows up here. Starting at 90 also covers ten pixels left of the rect.
    for (int x = 90; x < 140; ++x)
    {
        EXPECT_EQ(kPixelBlack, AtWorld(x, 221)) << x;
        EXPECT_EQ(kPixelBlack, AtWorld(x, 209)) << x;
    }
}

// Renders an H directly through FreeType as the reference, then builds the font's page once
// without and once with a mask entry and compares both pages with that reference.
TEST_F(TextPixels, OnDemandGlyphsAreWhiteCoverageWithABlackStampUnderTheMask)
{
    Start();
    std::unique_ptr<CFreeTypeFace> face;
    {
        CMemoryStream bytes(DejaVuSans().data(), uint32_t(DejaVuSans().size()));
        face.reset(mFreeType.mFreeType.GetLibrary().NewFace(&bytes, 0));
        ASSERT_TRUE(face);
        face->SetPixelSizes(16, 16);
        // Loaded and rendered inside the block, while the stream over the font bytes still exists.
        ASSERT_TRUE(face->LoadGlyph(face->GetCharIndex('H'), CFreeTypeFace::kLoadRender));
    }
    TGlyphImage image;
    ASSERT_TRUE(face->GetGlyphImage(image));
    // Anything outside the bitmap counts as empty, so the lower right neighbour of an edge pixel
    // can be asked for: at x = mWidth - 1 the lookup of x + 1 gives 0.
    auto coverage = [&](int iX, int iY)
    {
        if (iX < 0 || iY < 0 || iX >= image.mWidth || iY >= image.mRows)
            return 0;
        return int(image.mBuffer[iY * image.mPitch + iX]);
    };

    for (bool shadow : {false, true})
    {
        TDynamicFontData demand = DejaVuDynamicFont(16);
        // Index 32 is row 4, column 4 in rows of seven. An offset of one right and one down
        // therefore puts the mask's centre at row 3, column 3.
        demand.mMask[4 * 7 + 4] = shadow ? 1 : 0; // one pixel right and down
        CResourceHandle font = MakeFont(WriteDynamicFont(demand));
        ASSERT_TRUE(Dynamic(font)->PrepareGlyphs(L"xH"));
        ASSERT_EQ(1u, Dynamic(font)->GetPageCount());
        int width = 0;
        const std::vector<uint32_t> page = ReadPage(*Dynamic(font)->GetPage(0), width);
        const CCharImpFreeTypeDynamic& glyph = Record(font, 'H');
        // The image starts two texels inside its cell, which leaves room for a stamp that reaches
        // one texel past the ink.
        const int x0 = glyph.mX + 2;
        const int y0 = glyph.mY + 2;
        int full = 0;
        int stamped = 0;
        for (int y = 0; y < image.mRows; ++y)
            for (int x = 0; x < image.mWidth; ++x)
            {
                // Only full coverage has a colour that is the same in both passes: opaque white
                // hides whatever stamp lies beneath it. Partly covered pixels would mix with the
                // stamp.
                if (coverage(x, y) != 255)
                    continue;
                ++full;
                EXPECT_TRUE(NearPixel(page[size_t((y0 + y) * width + x0 + x)], 0xFFFFFFFF, 2))
                    << std::hex << page[size_t((y0 + y) * width + x0 + x)];
                // The texel one right and down must hold no ink of its own, or its colour would
                // say nothing about the stamp. It then has to be opaque black with the mask entry
                // set and fully transparent without it.
                if (coverage(x + 1, y + 1) != 0)
                    continue;
                ++stamped;
                const uint32_t below = page[size_t((y0 + y + 1) * width + x0 + x + 1)];
                EXPECT_TRUE(NearPixel(below, shadow ? 0xFF000000 : 0x00000000, 2)) << std::hex << below;
            }
        // Both branches above skip pixels, so these minimums keep the test from passing with
        // hardly anything compared.
        EXPECT_GT(full, 10);
        EXPECT_GT(stamped, 5);
        EXPECT_EQ(0u, page[size_t(glyph.mY * width + glyph.mX)]) << "the cell's corner stays clear";
    }
    Finish();
}

// Uses a one-bit face, whose pixels are either on or off, so the page can be compared exactly and
// without a tolerance.
TEST_F(TextPixels, MonoBitmapsExpandToFullCoverage)
{
    Start();
    TDynamicFontData demand;
    demand.mHeader.mKind = 2;
    demand.mHeader.mLineHeight = 8;
    demand.mFace.mHasFace = true;
    demand.mFace.mData = MonoBitmapFace();
    demand.mFace.mPixelSize = 8;
    CResourceHandle font = MakeFont(WriteDynamicFont(demand));
    ASSERT_TRUE(font) << "FreeType reads BDF faces";
    ASSERT_TRUE(Dynamic(font)->PrepareGlyphs(L"A"));
    const CCharImpFreeTypeDynamic& glyph = Record(font, 'A');
    // Eight pixels of bitmap and a border of two on either side make a cell 12 wide.
    ASSERT_EQ(8 + 4, glyph.mWidth);
    int width = 0;
    const std::vector<uint32_t> page = ReadPage(*Dynamic(font)->GetPage(0), width);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            // The upper four rows light the left half and the lower four the right half: (0,0) is
            // on, (4,0) is clear, (4,4) is on. Flipping or mirroring the bitmap would turn each
            // pixel into its opposite.
            const bool on = y < 4 ? x < 4 : x >= 4;
            EXPECT_EQ(on ? 0xFFFFFFFFu : 0u, page[size_t((glyph.mY + 2 + y) * width + glyph.mX + 2 + x)])
                << x << "," << y;
        }
    Finish();
}

// Draws and captures a text, loses the device, checks that glyphs and pages are gone, then lets
// the next frame restore the device and draws the same text object again without a new SetText.
TEST_F(TextPixels, ALostDeviceTakesTheGlyphsAwayUntilTheReset)
{
    Start();
    CResourceHandle font = MakeFont(WriteDynamicFont(DejaVuDynamicFont(16)));
    CTextDX text;
    text.SetFont(font);
    text.SetRect(CRectF(300, 400, 120, 24));
    text.SetColor(CRGBA(255, 255, 255, 255));
    text.SetText(L"Hello");
    ASSERT_EQ(5u, text.GetPlacements().size());
    text.Draw();
    Finish();
    // Four pixels wider than the text's rect on each side, so stray pixels around the text are
    // compared as well.
    const std::vector<uint32_t> shown = Region(296, 396, 128, 32);
    int lit = 0;
    // The low byte is blue; the text is white, so one colour channel is enough to tell lit from
    // dark.
    for (uint32_t pixel : shown)
        lit += (pixel & 0xFF) > 128 ? 1 : 0;
    EXPECT_GT(lit, 40) << "the text shows";

    mRenderer.GetDevice()->SimulateDeviceLoss(1);
    EXPECT_FALSE(mRenderer.CheckDevice());
    // Placements point at font cells, so the text must not keep them once the font has dropped its
    // glyphs.
    EXPECT_TRUE(text.GetPlacements().empty()) << "laid out again without glyphs";
    EXPECT_FALSE(Dynamic(font)->PrepareGlyphs(L"Hello"));
    EXPECT_EQ(0u, Dynamic(font)->GetPageCount());

    NextFrame(); // the reset: the text lays itself out again and its glyphs are made anew
    EXPECT_EQ(5u, text.GetPlacements().size());
    text.Draw();
    Finish();
    EXPECT_EQ(shown, Region(296, 396, 128, 32)) << "the same pixels as before the loss";
}
} // namespace
