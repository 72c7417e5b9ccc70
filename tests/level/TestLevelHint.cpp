// The level's hover hint on the recording device: the box of the text's size at the mouse in the
// location's back colour, then the text in its colour; nothing without a hint font or a hint text.

#include "app/FontLookup.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/FontMan.h"
#include "scene/GameObject.h"
#include "tests/level/LevelTestSupport.h"
#include "tests/support/ImageEncoder.h"
#include "tools/fontwriter/FontFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// A bitmap font: 'H' 6 and 'i' 2 pixels wide, 8 high, line height 8, in an 8 x 8 white image.
std::string HintFont()
{
    TBitmapFontData font;
    font.mHeader.mLineHeight = 8;
    font.mHeader.mCells = {TFontCellRecord{'H', 6, 8, 1}, TFontCellRecord{'i', 2, 8, 1}};
    font.mGlyphs = {TBitmapGlyphEntry{'H', 0, 0, 6, 8}, TBitmapGlyphEntry{'i', 6, 0, 2, 8}};
    TPngSpec image;
    image.mWidth = 8;
    image.mHeight = 8;
    image.mRows.assign(8 * 8 * 4, 255);
    const std::vector<uint8_t> png = EncodePng(image);
    font.mImage.assign(png.begin(), png.end());
    return WriteBitmapFont(font);
}

// What one draw handed to the device: its vertices' positions and colours.
struct TDrawn
{
    EGfxCall mCall;
    std::vector<float> mX;
    std::vector<float> mY;
    std::vector<uint32_t> mColors;
};

class LevelHint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mWorld.StartRenderer();
        mWorld.WriteAsset("fonts.xml", "<FONTS><FONT ID=\"hint\" path=\"Fonts/hint.fnt\"/></FONTS>");
        mWorld.WriteAsset("Fonts/hint.fnt", HintFont());
        mFonts = std::make_unique<CFontMan>();
        InstallFontMan(mFonts.get());
        ASSERT_TRUE(mFonts->Init());
        // Text opaque red, box opaque blue (alpha, red, green, blue).
        const std::string colours = "hint_text_color=\"255;255;0;0\" hint_back_color=\"255;0;0;255\"";
        const std::string objects =
            "<OBJECT name=\"lamp\" position=\"300;300\" size=\"100;100\" hint_text=\"Hi\"/>"
            "<OBJECT name=\"bare\" position=\"600;300\" size=\"100;100\"/>"
            // In the top-right corner of the 1024 x 768 viewport, and one whose hint is wider than it.
            "<OBJECT name=\"corner\" position=\"1000;740\" size=\"48;56\" hint_text=\"HiHi\"/>"
            "<OBJECT name=\"long\" position=\"100;100\" size=\"50;50\" hint_text=\"" +
            std::string(2 * 150, 'i').replace(0, 150, 150, 'H') + "\"/>";
        mWorld.WriteRoom("Room", objects, "hint_font_id=\"hint\" " + colours);
        mWorld.WriteRoom("Plain", objects, colours);
    }
    void TearDown() override
    {
        mWorld.mLevelMan->Unload();
        mWorld.mLevelMan->PostUpdate();
        InstallFontMan(nullptr);
        mFonts.reset();
    }

    void Open(const std::string& iName)
    {
        ASSERT_TRUE(mWorld.mLevelMan->LoadLocationPack(iName));
        ASSERT_TRUE(mWorld.mLevelMan->SetCurrentLocation(mWorld.mLevelMan->FindLocationPack(iName)));
    }

    CRecordingDevice* Device() { return static_cast<CRecordingDevice*>(mWorld.mRenderer->GetDevice()); }

    // RenderHint inside a scene; its answer, and the draws it made.
    bool Hint(std::vector<TDrawn>& oDraws)
    {
        Device()->ClearCalls();
        mWorld.mRenderer->BeginScene();
        const bool answer = mWorld.mLevelMan->RenderHint();
        mWorld.mRenderer->EndScene();
        oDraws.clear();
        for (const TGfxCall& call : Device()->GetCalls())
        {
            if (call.mCall != EGfxCall::DrawPrimitiveUP && call.mCall != EGfxCall::DrawIndexedPrimitiveUP)
                continue;
            TDrawn drawn{call.mCall, {}, {}, {}};
            const size_t stride = call.mCall == EGfxCall::DrawPrimitiveUP ? 16 : 24;
            for (size_t at = 0; at + stride <= call.mVertices.size(); at += stride)
            {
                float x = 0;
                float y = 0;
                uint32_t colour = 0;
                std::memcpy(&x, call.mVertices.data() + at, 4);
                std::memcpy(&y, call.mVertices.data() + at + 4, 4);
                std::memcpy(&colour, call.mVertices.data() + at + 12, 4);
                drawn.mX.push_back(x);
                drawn.mY.push_back(y);
                drawn.mColors.push_back(colour);
            }
            oDraws.push_back(drawn);
        }
        return answer;
    }

    CLevelWorld mWorld;
    std::unique_ptr<CFontMan> mFonts;
};

TEST_F(LevelHint, TheBoxOfTheTextsSizeAtTheMouseThenTheText)
{
    Open("Room");
    // Viewport pixel (300, 468) is the world point (300, 300).
    ASSERT_TRUE(mWorld.HoverAt(300, 468));
    std::vector<TDrawn> draws;
    ASSERT_TRUE(Hint(draws));
    ASSERT_EQ(2u, draws.size());
    // "Hi" is 8 x 8: the box from the mouse point up and to the right.
    const TDrawn& box = draws[0];
    EXPECT_EQ(EGfxCall::DrawPrimitiveUP, box.mCall);
    EXPECT_EQ((std::vector<float>{300, 300, 308, 308}), box.mX);
    EXPECT_EQ((std::vector<float>{300, 308, 308, 300}), box.mY);
    EXPECT_EQ(std::vector<uint32_t>(4, 0xFF0000FFu), box.mColors);
    const TDrawn& text = draws[1];
    EXPECT_EQ(EGfxCall::DrawIndexedPrimitiveUP, text.mCall);
    ASSERT_EQ(8u, text.mX.size()) << "two glyph quads";
    EXPECT_EQ(std::vector<uint32_t>(8, 0xFFFF0000u), text.mColors);
    EXPECT_FLOAT_EQ(300.0f, *std::min_element(text.mX.begin(), text.mX.end()));
    EXPECT_FLOAT_EQ(308.0f, *std::max_element(text.mX.begin(), text.mX.end()));
    EXPECT_FLOAT_EQ(300.0f, *std::min_element(text.mY.begin(), text.mY.end()));
    EXPECT_FLOAT_EQ(308.0f, *std::max_element(text.mY.begin(), text.mY.end()));

    // The same hint at the same point lays nothing out again.
    CTextDX& hint = mWorld.mLevelMan->GetHoveredObject()->GetHintTextObject();
    const uint32_t layouts = hint.GetLayoutCount();
    ASSERT_TRUE(Hint(draws));
    EXPECT_EQ(layouts, hint.GetLayoutCount());
    // Elsewhere on the lamp, the box follows the mouse.
    ASSERT_TRUE(mWorld.HoverAt(320, 458));
    ASSERT_TRUE(Hint(draws));
    ASSERT_EQ(2u, draws.size());
    EXPECT_EQ((std::vector<float>{320, 320, 328, 328}), draws[0].mX);
    EXPECT_EQ((std::vector<float>{310, 318, 318, 310}), draws[0].mY);
}

// The box stays inside the viewport (world x 0..1024, y 0..768) wherever the mouse is: near the right or the
// top edge it moves left or down the least; a box wider than the viewport starts at its left edge.
TEST_F(LevelHint, TheBoxStaysInsideTheScreen)
{
    struct TCase
    {
        const char* mName;
        int mPixelX;
        int mPixelY;
        std::vector<float> mX; // the box's corners, as drawn
        std::vector<float> mY;
    };
    // "HiHi" is 16 x 8; the long hint is 150 * 6 + 150 * 2 = 1200 wide.
    const std::vector<TCase> cases = {
        {"near the right edge", 1018, 40, {1008, 1008, 1024, 1024}, {728, 736, 736, 728}},
        {"near the top edge", 990, 3, {990, 990, 1006, 1006}, {760, 768, 768, 760}},
        {"in the top-right corner", 1023, 1, {1008, 1008, 1024, 1024}, {760, 768, 768, 760}},
        {"wider than the screen", 120, 668, {0, 0, 1200, 1200}, {100, 108, 108, 100}},
    };
    Open("Room");
    for (const TCase& c : cases)
    {
        ASSERT_TRUE(mWorld.HoverAt(c.mPixelX, c.mPixelY)) << c.mName;
        std::vector<TDrawn> draws;
        ASSERT_TRUE(Hint(draws)) << c.mName;
        // The box, then the text (a long one in more than one draw).
        ASSERT_GE(draws.size(), 2u) << c.mName;
        EXPECT_EQ(c.mX, draws[0].mX) << c.mName;
        EXPECT_EQ(c.mY, draws[0].mY) << c.mName;
        std::vector<float> textX;
        std::vector<float> textY;
        for (size_t i = 1; i < draws.size(); ++i)
        {
            textX.insert(textX.end(), draws[i].mX.begin(), draws[i].mX.end());
            textY.insert(textY.end(), draws[i].mY.begin(), draws[i].mY.end());
        }
        EXPECT_FLOAT_EQ(c.mX[0], *std::min_element(textX.begin(), textX.end())) << c.mName;
        EXPECT_FLOAT_EQ(c.mX[2], *std::max_element(textX.begin(), textX.end())) << c.mName;
        EXPECT_FLOAT_EQ(c.mY[0], *std::min_element(textY.begin(), textY.end())) << c.mName;
        EXPECT_FLOAT_EQ(c.mY[1], *std::max_element(textY.begin(), textY.end())) << c.mName;
    }
}

TEST_F(LevelHint, NothingIsDrawnWithoutAHintFontOrAHintText)
{
    Open("Room");
    std::vector<TDrawn> draws;
    ASSERT_TRUE(mWorld.HoverAt(600, 468)) << "the object without hint text";
    EXPECT_TRUE(Hint(draws));
    EXPECT_TRUE(draws.empty());
    EXPECT_FALSE(mWorld.HoverAt(900, 100));
    EXPECT_FALSE(Hint(draws)) << "no hover object";
    EXPECT_TRUE(draws.empty());

    Open("Plain");
    ASSERT_TRUE(mWorld.HoverAt(300, 468));
    EXPECT_TRUE(Hint(draws)) << "a location without hint font";
    EXPECT_TRUE(draws.empty());
}
} // namespace
