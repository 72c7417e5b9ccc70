// Text layout on the synthetic bitmap font, in exact integers: measuring, lines, word wrap, alignment,
// character rectangles, when a text lays itself out again, the quads it builds and the colour of its draw;
// and the font's listeners.

#include "core/ConfigMan.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/Renderer.h"
#include "render/TextDX.h"
#include "tests/render/FontTestSupport.h"
#include "tests/support/CpuTime.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Points = std::vector<std::pair<int, int>>;

// Synthetic font: widths a 5, b 6, c 4, space 3, W 12; character spacing 1, so the pen moves a 4, b 5,
// c 3, space 2, W 11; line height 10 plus spacing 2.
class TextLayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFont = MakeFont(WriteBitmapFont(SyntheticBitmapFont()));
        // The same glyphs, but with the line feed flagged in the font, which changes how character
        // indices are matched to placements.
        mFlaggedFont = MakeFont(WriteBitmapFont(SyntheticBitmapFont(true)));
        ASSERT_TRUE(mFont);
        ASSERT_TRUE(mFlaggedFont);
    }

    // The placements of iText laid out in a box of iWidth x iHeight.
    Points Layout(const std::wstring& iText, int iWidth, int iHeight, int32_t iAlignment, bool iWrap)
    {
        // The changes between BeginUpdate and EndUpdate lead to a single layout. The text is
        // local, so its placements are copied out as plain points before it goes.
        CTextDX text;
        text.BeginUpdate();
        text.SetFont(mFont);
        text.SetRect(CRectF(0.0f, 0.0f, float(iWidth), float(iHeight)));
        text.SetAlignment(iAlignment);
        text.SetWordWrap(iWrap);
        text.SetText(iText);
        text.EndUpdate();
        Points points;
        // Spaces have a placement of their own but line feeds have none: "ab\nc" gives three
        // points.
        for (const TGlyphPlacement& placement : text.GetPlacements())
            points.emplace_back(placement.mX, placement.mY);
        return points;
    }

    CResourceHandle mFont;
    CResourceHandle mFlaggedFont;
};

// The last glyph of a line counts with its full width and those before it with their pen moves:
// "ab" is 4 + 6 = 10 and "WW" is 11 + 12 = 23. Characters the font lacks, such as x and q, add no
// width. Each line feed adds 12 to the height, even when nothing follows, so "W\n\n" is 10 + 12 +
// 12 = 34.
TEST_F(TextLayout, TextSizesAreTheWidestLineAndTheLinesHeight)
{
    const struct
    {
        const wchar_t* mText;
        int mWidth;
        int mHeight;
    } cases[] = {
        {L"", 0, 0},     {L"\n", 0, 22},     {L"a", 5, 10}, {L"ab", 10, 10},  {L"ab\nc", 10, 22},
        {L"axa", 9, 10}, {L"W\n\n", 12, 34}, {L"q", 0, 10}, {L"a b", 12, 10}, {L"c\nWW\na", 23, 34},
    };
    const CFont* font = static_cast<const CFont*>(mFont.Get());
    for (const auto& c : cases)
        EXPECT_EQ((TTextSize{c.mWidth, c.mHeight}), font->GetTextSize(c.mText)) << c.mText;
}

// A line may be exactly as wide as the box: "aa bb" is 4 + 4 + 2 + 5 + 6 = 21 and stays whole at
// 21, as "WW" does at 23. A word too wide for any line first moves to a line of its own and is
// then broken, which is why "a WWW" takes four lines.
TEST_F(TextLayout, LinesWrapAtSpacesAndInsideWordsWiderThanTheBox)
{
    const struct
    {
        const char* mName;
        const wchar_t* mText;
        int mWidth;
        bool mWrap;
        Points mPlacements;
    } cases[] = {
        {"no wrap: one line",
         L"aa bb cc",
         12,
         false,
         {{0, 0}, {4, 0}, {8, 0}, {10, 0}, {15, 0}, {20, 0}, {22, 0}, {25, 0}}},
        // The two spaces belong to no line: they keep the place (0, 0).
        {"three words, one a line",
         L"aa bb cc",
         12,
         true,
         {{0, 0}, {4, 0}, {0, 0}, {0, 12}, {5, 12}, {0, 0}, {0, 24}, {3, 24}}},
        {"two words fit",
         L"aa bb cc",
         21,
         true,
         {{0, 0}, {4, 0}, {8, 0}, {10, 0}, {15, 0}, {0, 0}, {0, 12}, {3, 12}}},
        {"a word wider than the box breaks between glyphs", L"WWW", 20, true, {{0, 0}, {0, 12}, {0, 24}}},
        {"two glyphs of a wide word fit", L"WWW", 23, true, {{0, 0}, {11, 0}, {0, 12}}},
        {"a box narrower than a glyph keeps one glyph a line", L"ab", 3, true, {{0, 0}, {0, 12}}},
        {"a word after a space", L"a WWW", 20, true, {{0, 0}, {0, 0}, {0, 12}, {0, 24}, {0, 36}}},
        {"lines that fit stay", L"ab\nc", 100, true, {{0, 0}, {4, 0}, {0, 12}}},
        {"empty lines stay", L"a\n\nb", 100, true, {{0, 0}, {0, 24}}},
    };
    // Aligned to the top left, so that the expected points are the pure result of the line
    // breaking: x is the pen and y is 12 times the line number.
    for (const auto& c : cases)
        EXPECT_EQ(c.mPlacements, Layout(c.mText, c.mWidth, 200, TEXT_ALIGN_TOP_LEFT, c.mWrap)) << c.mName;
}

TEST_F(TextLayout, ALongTextWrapsIntoItsLinesWordByWord)
{
    // 50,000 words "abc" and a space each: 200,000 characters. Ten words and their spaces are 10 x 13 +
    // 9 x 3 - 39 = 139 pixels wide (the pen moves 14 a word), eleven 153: ten words a line, the space after
    // the tenth on no line.
    std::wstring text;
    for (int word = 0; word < 50000; ++word)
        text += L"abc ";
    ASSERT_EQ(200000u, text.size());
    CTextDX wrapped;
    wrapped.BeginUpdate();
    wrapped.SetFont(mFont);
    // Nine words move the pen by 9 x 14 = 126, and the tenth is 4 + 5 + 4 = 13 wide, which makes
    // exactly 139. One pixel less would move the tenth word to the next line.
    wrapped.SetRect(CRectF(0.0f, 0.0f, 139.0f, 10.0f));
    wrapped.SetWordWrap(true);
    wrapped.SetText(text);
    wrapped.EndUpdate();
    const std::vector<TGlyphPlacement>& placements = wrapped.GetPlacements();
    ASSERT_EQ(text.size(), placements.size());
    // Where a, b, c and the space stand within their word, from the pen moves 4, 5 and 3.
    const int penInWord[] = {0, 4, 9, 12};
    size_t wrong = 0;
    for (size_t i = 0; i < placements.size(); ++i)
    {
        const size_t word = i / 4, glyph = i % 4, line = word / 10, column = word % 10;
        // The space after the tenth word is where the line breaks. It belongs to no line and keeps
        // the place (0, 0), as characters 39 and 79 do.
        const bool dropped = glyph == 3 && column == 9;
        const int x = dropped ? 0 : int(column) * 14 + penInWord[glyph];
        const int y = dropped ? 0 : int(line) * 12;
        if (placements[i].mX != x || placements[i].mY != y)
        {
            EXPECT_LT(++wrong, 5u) << "character " << i << " at " << placements[i].mX << ", "
                                   << placements[i].mY << " instead of " << x << ", " << y;
        }
    }
    EXPECT_EQ(0u, wrong);
}

TEST_F(TextLayout, LayoutCostGrowsInProportionToTheText)
{
    // Ten times the text may cost ten times as much, far from the hundred times of a cost that grows with
    // the square of the length. Processor time of this thread only, the fastest of three runs.
    const struct
    {
        const char* mName;
        const wchar_t* mPiece; // repeated
        int mWidth;
        bool mWrap;
    } cases[] = {
        {"words wrapped", L"abc ", 139, true},
        {"one glyph a line", L"abc", 3, true},
        {"words wider than the box", L"abcabcabc ", 20, true},
        {"one line unwrapped", L"abc ", 139, false},
    };
    for (const auto& c : cases)
    {
        double seconds[2] = {};
        for (int scale : {0, 1})
        {
            std::wstring text;
            // Adds whole pieces until the length is reached, so a text may be slightly longer than
            // asked: pieces of three characters end at 4002.
            while (text.size() < (scale == 0 ? 4000u : 40000u))
                text += c.mPiece;
            CTextDX laidOut;
            laidOut.BeginUpdate();
            laidOut.SetFont(mFont);
            laidOut.SetRect(CRectF(0.0f, 0.0f, float(c.mWidth), 10.0f));
            laidOut.SetWordWrap(c.mWrap);
            laidOut.SetText(text);
            laidOut.EndUpdate();
            ASSERT_EQ(text.size(), laidOut.GetPlacements().size());
            // Relayout does the work even though nothing has changed; setting the same text again
            // would be skipped and measure nothing.
            seconds[scale] = FastestRun([&] { laidOut.Relayout(); });
        }
        // 30 lies between the 10 of a cost in proportion and the 100 of a quadratic one, with room
        // for the noise of short measurements.
        EXPECT_LT(seconds[1], 30.0 * seconds[0])
            << c.mName << ": " << seconds[0] << " s for 4,000 characters, " << seconds[1] << " s for 40,000";
    }
}

// The free space is 30 - 10 = 20 across and 40 - 10 = 30 down: none, half or all of it goes before
// the text. The values are compared as a whole and not as bits, so 3 and 1025 fall back to the top
// left like any unknown value.
TEST_F(TextLayout, TheNineAlignmentsAndAnyOtherValue)
{
    // "ab" is 10 x 10 in a box of 30 x 40.
    const struct
    {
        int32_t mAlignment;
        int mX;
        int mY;
    } cases[] = {
        {1, 0, 0},     {2, 10, 0},     {4, 20, 0}, {16, 0, 15}, {32, 10, 15}, {64, 20, 15}, {256, 0, 30},
        {512, 10, 30}, {1024, 20, 30}, {3, 0, 0},  {0, 0, 0},   {1025, 0, 0}, {-1, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ((Points{{c.mX, c.mY}, {c.mX + 4, c.mY}}), Layout(L"ab", 30, 40, c.mAlignment, false))
            << c.mAlignment;
    // Each line on its own; the block as a whole.
    EXPECT_EQ((Points{{20, 18}, {24, 18}, {26, 30}}), Layout(L"ab\nc", 30, 40, 1024, false));
    // The block is 22 high, so it starts at (40 - 22) / 2 = 9. The lines are centred separately,
    // "ab" at (30 - 10) / 2 = 10 and "c" at (30 - 4) / 2 = 13.
    EXPECT_EQ((Points{{10, 9}, {14, 9}, {13, 21}}), Layout(L"ab\nc", 30, 40, 32, false));
}

TEST_F(TextLayout, ATextLargerThanItsBoxOverhangsOnBothSides)
{
    // 34 x 10 in 10 x 4: (10 - 34) / 2 = -12, (4 - 10) / 2 = -3.
    EXPECT_EQ((Points{{-12, -3}, {-1, -3}, {10, -3}}), Layout(L"WWW", 10, 4, 32, false));
    // Truncated toward zero: (5 - 10) / 2 = -2.
    EXPECT_EQ((Points{{-2, 0}, {2, 0}}), Layout(L"ab", 5, 40, 2, false));
    // Right and bottom alignment take the whole difference, 5 - 10 = -5 and 4 - 10 = -6, so here
    // the text overhangs only at the left and the top.
    EXPECT_EQ((Points{{-5, -6}, {-1, -6}}), Layout(L"ab", 5, 4, 1024, false));
}

// An index counts code units, but placements exist only for glyphs, so the index is turned into
// the number of flagged units before it. In "ab\nc" the c has index 3 with two flagged units
// before it and gets placement 2. If the line feed is flagged too, there are three before it and
// no such placement, so the answer is the empty rectangle at the text's origin.
TEST_F(TextLayout, CharacterRectanglesFollowTheFlaggedCodeUnits)
{
    const CRectF origin(100, 50, 0, 0);
    const struct
    {
        const char* mName;
        bool mFlaggedLineFeed;
        int32_t mIndex;
        CRectF mRect;
    } cases[] = {
        {"first", false, 0, CRectF(100, 50, 5, 11)},
        {"second", false, 1, CRectF(104, 50, 6, 11)},
        {"an unflagged line feed counts nothing", false, 2, CRectF(100, 62, 4, 11)},
        {"after the line feed", false, 3, CRectF(100, 62, 4, 11)},
        {"at the end", false, 4, origin},
        {"past the end", false, 9, origin},
        {"a flagged line feed takes the next placement", true, 2, CRectF(100, 62, 4, 11)},
        {"and the last character has none", true, 3, origin},
    };
    for (const auto& c : cases)
    {
        CTextDX text;
        text.SetFont(c.mFlaggedLineFeed ? mFlaggedFont : mFont);
        text.SetRect(CRectF(100, 50, 200, 80));
        text.SetText(L"ab\nc");
        EXPECT_EQ(c.mRect, text.GetCharRect(c.mIndex)) << c.mName;
    }
    // Without a font there are no placements, so even a valid index gives the origin.
    CTextDX bare;
    bare.SetRect(CRectF(100, 50, 200, 80));
    bare.SetText(L"ab");
    EXPECT_EQ(origin, bare.GetCharRect(0)) << "no font";
    EXPECT_TRUE(bare.GetPlacements().empty());
}

TEST_F(TextLayout, OnlyChangedValuesLayTheTextOutAgain)
{
    CTextDX text;
    text.SetFont(mFont);
    text.SetText(L"ab c");
    text.SetRect(CRectF(1, 2, 30, 40));
    text.SetAlignment(32);
    text.SetWordWrap(true);
    // Taken after the text is fully set up. Everything up to the next check repeats the standing
    // values, changes only the colour, or opens and closes an update without a change, and none of
    // it may lay out.
    const uint32_t count = text.GetLayoutCount();
    text.SetFont(mFont);
    text.SetText(L"ab c");
    text.SetRect(CRectF(1, 2, 30, 40));
    text.SetAlignment(32);
    text.SetWordWrap(true);
    text.SetColor(CRGBA(1, 2, 3, 4));
    text.BeginUpdate();
    text.EndUpdate();
    EXPECT_EQ(count, text.GetLayoutCount());

    const struct
    {
        const char* mName;
        void (*mChange)(CTextDX&);
    } changes[] = {
        {"text", [](CTextDX& t) { t.SetText(L"ab"); }},
        {"rect x only", [](CTextDX& t) { t.SetRect(CRectF(5, 2, 30, 40)); }},
        {"alignment", [](CTextDX& t) { t.SetAlignment(1); }},
        {"wrap", [](CTextDX& t) { t.SetWordWrap(false); }},
        {"font", [](CTextDX& t) { t.SetFont(CResourceHandle()); }},
    };
    // The changes are applied to the same text one after the other, so each has to differ from
    // what the text holds at that moment. Removing the font comes last and counts as a layout too.
    for (const auto& change : changes)
    {
        const uint32_t before = text.GetLayoutCount();
        change.mChange(text);
        EXPECT_EQ(before + 1, text.GetLayoutCount()) << change.mName;
    }
    text.SetFont(mFont);
    const uint32_t before = text.GetLayoutCount();
    text.BeginUpdate();
    text.SetText(L"W");
    text.SetAlignment(4);
    text.SetRect(CRectF(0, 0, 9, 9));
    // Between BeginUpdate and EndUpdate the count must stand still, although three values have
    // changed.
    EXPECT_EQ(before, text.GetLayoutCount()) << "deferred";
    text.EndUpdate();
    EXPECT_EQ(before + 1, text.GetLayoutCount()) << "one layout for three changes";
}

TEST_F(TextLayout, QuadsLieInTheRectWithYUpAndTheDrawTakesTheNewColour)
{
    CConfigMan config;
    CFixedDisplay display;
    CRenderer renderer(EGfxBackend::Recording);
    CRecordingSystem* system = StartRecordingRenderer(renderer, config, display);
    ASSERT_NE(nullptr, system);
    {
        // In a block of its own, so that the text is gone before the renderer and the
        // configuration are taken back.
        CTextDX text;
        text.SetFont(mFont);
        text.SetRect(CRectF(100, 50, 200, 80));
        text.SetText(L"ab");
        ASSERT_EQ(1u, text.GetBatches().size());
        ASSERT_EQ(2u, text.GetBatches()[0].mQuads.size());
        // 'a' (5 x 10 at (0, 0) of the 64 x 16 image) at layout (0, 0): world x 100..105, y 120..130.
        const TVertexColorTextured* a = text.GetBatches()[0].mQuads[0].GetVertices();
        EXPECT_FLOAT_EQ(100.0f, a[0].x);
        // Layout y grows down from the top edge of the rect, which is 50 + 80 = 130 in the world
        // where y grows up. The glyph's 10 rows reach down to 120.
        EXPECT_FLOAT_EQ(130.0f, a[0].y);
        EXPECT_FLOAT_EQ(0.0f, a[0].u);
        EXPECT_FLOAT_EQ(0.0f, a[0].v);
        EXPECT_FLOAT_EQ(105.0f, a[2].x);
        EXPECT_FLOAT_EQ(120.0f, a[2].y);
        EXPECT_FLOAT_EQ(5.0f / 64.0f, a[2].u);
        EXPECT_FLOAT_EQ(10.0f / 16.0f, a[2].v);

        CRecordingDevice* device = system->GetLastDevice();
        const Points placements = [&]
        {
            Points points;
            for (const TGlyphPlacement& placement : text.GetPlacements())
                points.emplace_back(placement.mX, placement.mY);
            return points;
        }();
        const uint32_t layouts = text.GetLayoutCount();
        for (const CRGBA& colour : {CRGBA(255, 0, 0, 255), CRGBA(0, 255, 0, 128)})
        {
            text.SetColor(colour);
            // Forgets the calls of the start and of the previous colour, so that the vertices
            // counted below come from this draw alone.
            device->ClearCalls();
            renderer.BeginScene();
            text.Draw();
            renderer.EndScene();
            const std::vector<TGfxCall>& calls = device->GetCalls();
            size_t vertices = 0;
            for (const TGfxCall& call : calls)
            {
                if (call.mCall != EGfxCall::DrawIndexedPrimitiveUP)
                    continue;
                // The recorded vertices are plain bytes, so each is copied into a real vertex
                // before it is read.
                for (size_t at = 0; at + sizeof(TVertexColorTextured) <= call.mVertices.size();
                     at += sizeof(TVertexColorTextured), ++vertices)
                {
                    TVertexColorTextured vertex;
                    std::memcpy(&vertex, call.mVertices.data() + at, sizeof(vertex));
                    EXPECT_EQ(colour.ToDXColor(), vertex.color);
                }
            }
            // Two glyphs of four corners each. The count also makes sure that the loop above found
            // something to compare.
            EXPECT_EQ(8u, vertices);
        }
        EXPECT_EQ(layouts, text.GetLayoutCount()) << "a colour never lays out";
        Points after;
        for (const TGlyphPlacement& placement : text.GetPlacements())
            after.emplace_back(placement.mX, placement.mY);
        EXPECT_EQ(placements, after);
    }
    // The renderer and the configuration are locals of this test, so the global pointers must be
    // cleared before they are destroyed.
    SetRenderer(nullptr);
    SetConfigMan(nullptr);
}

// Records the font events it hears; optionally leaves the font when told of its end.
class CRecordingFontListener : public IFontListener
{
public:
    void OnFontChanged(CFont* iFont) override { ++mChanged; }
    void OnFontDestroyed(CFont* iFont) override
    {
        ++mDestroyed;
        // Called while the font is going through its listeners, so this changes the list in the
        // middle of that walk.
        if (mLeaveOnDestroy)
            iFont->RemoveListener(this);
        if (mAlsoRemove)
            iFont->RemoveListener(mAlsoRemove);
    }
    int mChanged = 0;
    int mDestroyed = 0;
    bool mLeaveOnDestroy = false;
    // Another listener to take off the font in the same call, to test the removal of one whose
    // turn has not yet come.
    IFontListener* mAlsoRemove = nullptr;
};

// The font's destructor has to cope with a list that shrinks while it is being told. All listeners
// are declared outside the block, so they outlive the font.
TEST(FontListeners, DestructionTellsEachListenerOnceAlsoOneThatLeaves)
{
    CRecordingFontListener staying;
    CRecordingFontListener leaving;
    leaving.mLeaveOnDestroy = true;
    CRecordingFontListener last;
    CRecordingFontListener removedEarly;
    leaving.mAlsoRemove = &removedEarly;
    {
        CFont font("font");
        font.AddListener(&staying);
        font.AddListener(&leaving);
        font.AddListener(&staying); // moved behind
        font.AddListener(&last);
        font.AddListener(&removedEarly);
        font.AddListener(static_cast<IFontListener*>(nullptr));
        // The order is now leaving, staying, last, removedEarly. The second AddListener moved
        // "staying" without doubling it, and the null pointer was not added.
        EXPECT_EQ(4u, font.GetFontListenerCount());
        font.NotifyListeners();
    }
    EXPECT_EQ(1, staying.mChanged);
    EXPECT_EQ(1, staying.mDestroyed);
    // Told first, it takes itself and removedEarly off the list; staying and last must still be
    // told, and only once each.
    EXPECT_EQ(1, leaving.mDestroyed);
    EXPECT_EQ(1, last.mDestroyed);
    EXPECT_EQ(0, removedEarly.mDestroyed) << "a listener removed before its turn hears nothing";
}

// A text both listens to its font and holds a reference to it, so the font cannot go before the
// text lets go of it.
TEST(FontListeners, ATextLetsGoOfAFontThatGoes)
{
    auto* font = new CFont("font");
    ASSERT_TRUE(LoadFontBytes(*font, WriteBitmapFont(SyntheticBitmapFont())));
    CResourceHandle handle(font);
    CTextDX text;
    text.SetFont(handle);
    text.SetText(L"ab");
    EXPECT_TRUE(font->HasListener(&text));
    EXPECT_EQ(2u, text.GetPlacements().size());
    // The text's own reference is the only one left after this, and it keeps the font alive.
    handle.Release();
    EXPECT_EQ(font, text.GetFont()) << "the text holds the font";
    // Gives up the last reference, so the bare pointer may not be followed from here on.
    text.SetFont(CResourceHandle());
    EXPECT_EQ(nullptr, text.GetFont());
    EXPECT_TRUE(text.GetPlacements().empty());
    // The batch itself stays without a font, but it has no quads to draw.
    ASSERT_EQ(1u, text.GetBatches().size());
    EXPECT_TRUE(text.GetBatches()[0].mQuads.empty());
}
} // namespace
