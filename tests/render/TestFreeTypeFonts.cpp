// The FreeType kinds with DejaVu Sans: kerning in measured widths, a font without face, glyph cells and
// how they fill rows and pages, the swap of a loaded font into its placeholder, device loss, and the
// device calls of a glyph; on the recording device.

#include "core/ConfigMan.h"
#include "core/MemoryStream.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/FontImpFreeTypeDynamic.h"
#include "render/FontImpFreeTypeStatic.h"
#include "render/RenderTargetTexture.h"
#include "render/TextDX.h"
#include "tests/render/FontTestSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A glyph as FreeType renders it, for the expectations.
struct TFaceGlyph
{
    // Bearings, advance and size in whole pixels, as the expectations add them up.
    TGlyphImage mImage;
    // The face's own glyph index, not a character code: GetKerning takes the pair in this form.
    uint32_t mIndex = 0;
};

// Starts a recording renderer and its device for a test, and opens DejaVu Sans a second time as a
// bare face. The expected sizes, bearings and advances are read from that face rather than written
// as constants, so they follow what FreeType renders where the test runs.
class FreeTypeFonts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the font
        // bytes and mSystem without looking again.
        ASSERT_FALSE(DejaVuSans().empty()) << "fonts-dejavu-core is needed";
        mSystem = StartRecordingRenderer(mRenderer, mConfig, mDisplay);
        ASSERT_NE(nullptr, mSystem);
    }
    void TearDown() override
    {
        // The renderer and the config are members of the fixture and die after TearDown; the
        // global pointers are cleared first so that nothing finds them dangling.
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }

    // DejaVu Sans at the pixel size, opened through the engine's wrapper.
    std::unique_ptr<CFreeTypeFace> OpenFace(int iPixelSize)
    {
        CMemoryStream bytes(DejaVuSans().data(), uint32_t(DejaVuSans().size()));
        std::unique_ptr<CFreeTypeFace> face(mFreeType.mFreeType.GetLibrary().NewFace(&bytes, 0));
        // A face that does not open is returned as null, and the tests assert on it before use.
        if (face)
            face->SetPixelSizes(iPixelSize, iPixelSize);
        return face;
    }

    // Loads and renders the glyph in one step, so the image holds the metrics of the rendered
    // bitmap. It uses EXPECT because gtest's ASSERT macros cannot stand in a function that returns
    // a value.
    TFaceGlyph Render(CFreeTypeFace& iFace, wchar_t iCode)
    {
        TFaceGlyph glyph;
        glyph.mIndex = iFace.GetCharIndex(uint32_t(iCode));
        EXPECT_TRUE(iFace.LoadGlyph(glyph.mIndex, CFreeTypeFace::kLoadRender));
        EXPECT_TRUE(iFace.GetGlyphImage(glyph.mImage));
        return glyph;
    }

    // The kind-2 records of the font's glyph list by code.
    static std::map<wchar_t, const CCharImpFreeTypeDynamic*> Records(const CFont& iFont)
    {
        // The cast is unchecked, so the font must be of kind 2. Two cells with one code would
        // collapse into one entry here; tests that compare sizes rely on codes being distinct.
        std::map<wchar_t, const CCharImpFreeTypeDynamic*> records;
        for (const TCharCell* cell : iFont.GetImp()->GetGlyphList())
            records[wchar_t(cell->mCode)] = static_cast<const CCharImpFreeTypeDynamic*>(cell->mGlyph);
        return records;
    }

    // Unchecked casts: the handle must hold a CFont of the on-demand kind. The pointer should be
    // fetched again after CFont::Assign, which gives the font another imp.
    static CFontImpFreeTypeDynamic* Dynamic(const CResourceHandle& iFont)
    {
        return static_cast<CFontImpFreeTypeDynamic*>(static_cast<CFont*>(iFont.Get())->GetImp());
    }

    CRecordingDevice* Device() const { return mSystem->GetLastDevice(); }

    // Members are destroyed from the last to the first, so the renderer goes before the display
    // and the config it was started with, and FreeType goes after all of them.
    CScopedFreeType mFreeType;
    CConfigMan mConfig;
    CFixedDisplay mDisplay;
    CRenderer mRenderer{EGfxBackend::Recording};
    CRecordingSystem* mSystem = nullptr;
};

// Both font kinds must add the pair's kerning to the measured width with its sign turned: the
// face's value is negative, yet the width grows. The same pair is measured with kerning off and
// on, once with glyphs made on demand and once with stored records.
TEST_F(FreeTypeFonts, AKernedPairMeasuresWiderByTheFacesKerning)
{
    std::unique_ptr<CFreeTypeFace> face = OpenFace(48);
    ASSERT_TRUE(face);
    const TFaceGlyph a = Render(*face, L'A');
    const TFaceGlyph v = Render(*face, L'V');
    int32_t kernX = 0;
    int32_t kernY = 0;
    face->GetKerning(a.mIndex, v.mIndex, CFreeTypeFace::kKerningDefault, kernX, kernY);
    // FreeType gives kerning in 26.6 fixed point, 64 units to a pixel, so -192 becomes -3. The
    // shift rounds down: -100 would become -2.
    const int32_t kerning = kernX >> 6;
    ASSERT_LT(kerning, 0) << "DejaVu Sans kerns A and V together";
    // With advances of 33 and 33 and a left bearing of 0, say, this is 70; a kerning of -3 then
    // makes the expected width 73.
    const int32_t unkerned = a.mImage.mAdvance + v.mImage.mAdvance + 4 + a.mImage.mLeft;

    for (uint8_t kerningOn : {0, 1})
    {
        // Kind 2: glyphs made by a layout, then measured.
        TDynamicFontData demand = DejaVuDynamicFont(48);
        demand.mKerning = kerningOn;
        CResourceHandle font = MakeFont(WriteDynamicFont(demand));
        ASSERT_TRUE(font);
        CTextDX text;
        text.SetFont(font);
        text.SetText(L"AV");
        const TTextSize size = static_cast<CFont*>(font.Get())->GetTextSize(L"AV");
        EXPECT_EQ(kerningOn ? unkerned - kerning : unkerned, size.mWidth)
            << "kind 2, kerning " << int(kerningOn);
        // Placement follows the advances alone.
        ASSERT_EQ(2u, text.GetPlacements().size());
        // A glyph is placed at the pen plus its left bearing. The pen is at 0 for A and at A's
        // advance for V, so the distance takes A's bearing off and puts V's on. Kerning does not
        // enter: the expectation is the same in both rounds.
        EXPECT_EQ(a.mImage.mAdvance - a.mImage.mLeft + v.mImage.mLeft,
                  text.GetPlacements()[1].mX - text.GetPlacements()[0].mX);
        EXPECT_EQ(a.mImage.mLeft, text.GetPlacements()[0].mX);
        // The baseline offset here is 48, so a glyph that rises 35 above the baseline starts at y
        // 13.
        EXPECT_EQ(48 - a.mImage.mTop, text.GetPlacements()[0].mY) << "baseline offset less bearing top";

        // Kind 1: the records of the same glyphs, the face only for kerning.
        TStaticFontData advance;
        advance.mHeader.mKind = 1;
        advance.mHeader.mLineHeight = 56;
        for (const auto& glyph : {std::make_pair(L'A', a), std::make_pair(L'V', v)})
        {
            TStaticGlyphEntry entry;
            entry.mCode = uint16_t(glyph.first);
            // The stored record has the bitmap's own size, without the room that a kind 2 cell
            // keeps around it.
            entry.mWidth = glyph.second.mImage.mWidth;
            entry.mHeight = glyph.second.mImage.mRows;
            entry.mBearingLeft = glyph.second.mImage.mLeft;
            entry.mBearingTop = glyph.second.mImage.mTop;
            entry.mAdvance = glyph.second.mImage.mAdvance;
            advance.mGlyphs.push_back(entry);
        }
        advance.mKerning = kerningOn;
        advance.mFace.mHasFace = true;
        advance.mFace.mData = DejaVuSans();
        advance.mFace.mPixelSize = 48;
        CResourceHandle staticFont = MakeFont(WriteStaticFont(advance));
        ASSERT_TRUE(staticFont);
        // The height is the header's line height, 56, whatever the glyphs measure.
        EXPECT_EQ((TTextSize{kerningOn ? unkerned - kerning : unkerned, 56}),
                  static_cast<CFont*>(staticFont.Get())->GetTextSize(L"AV"))
            << "kind 1, kerning " << int(kerningOn);
    }
}

TEST_F(FreeTypeFonts, AWrappedLineMeasuresAsTheSameGlyphsAlone)
{
    // Kerning pairs each glyph of "AVAV..." with the one before it; a line broken inside the word starts
    // without that pair, as the same glyphs do alone. Flush right, each line's place shows its width.
    CResourceHandle font = MakeFont(WriteDynamicFont(DejaVuDynamicFont(48)));
    ASSERT_TRUE(font);
    // Returns the x of the placed glyphs in text order. Wrapped and single lines get the same box
    // and alignment, so a line measured wider by one kerning pair would show as a shift of its
    // whole row of values.
    auto xs = [&](const std::wstring& iText, bool iWrap)
    {
        CTextDX text;
        text.BeginUpdate();
        text.SetFont(font);
        text.SetRect(CRectF(0.0f, 0.0f, 200.0f, 100.0f));
        text.SetAlignment(TEXT_ALIGN_TOP_RIGHT);
        text.SetWordWrap(iWrap);
        text.SetText(iText);
        text.EndUpdate();
        std::vector<int32_t> placed;
        for (const TGlyphPlacement& placement : text.GetPlacements())
            placed.push_back(placement.mX);
        return placed;
    };
    // 200 letters without a space, so a break can only fall inside the word.
    std::wstring word;
    for (int i = 0; i < 100; ++i)
        word += L"AV";
    const std::vector<int32_t> wrapped = xs(word, true);
    // One placement per letter is needed below, where an index into the placements is also used as
    // an index into the word.
    ASSERT_EQ(word.size(), wrapped.size());
    // A line ends where the pen goes back.
    size_t lines = 0;
    for (size_t first = 0; first < wrapped.size(); ++lines)
    {
        // Starting one past the first glyph makes a line at least one glyph long, so the outer
        // loop always moves on.
        size_t end = first + 1;
        while (end < wrapped.size() && wrapped[end] > wrapped[end - 1])
            ++end;
        // The glyphs of one line are laid out again as a text of their own. If the pair across the
        // break were still counted, the wrapped line would be wider and its glyphs would stand
        // elsewhere.
        EXPECT_EQ(xs(word.substr(first, end - first), false),
                  std::vector<int32_t>(wrapped.begin() + std::ptrdiff_t(first),
                                       wrapped.begin() + std::ptrdiff_t(end)))
            << "line " << lines << " from glyph " << first;
        first = end;
    }
    // Without any wrapping the loop would compare one line with itself and pass; the bound shows
    // that many breaks were really tested.
    EXPECT_GT(lines, 20u);
}

// Without a face a kind 1 font gives width 0 but still places glyphs by their advances. Wrapping
// and alignment work from the measured width, so such a text never wraps, and it is aligned as if
// it had no width.
TEST_F(FreeTypeFonts, AFontWithoutFaceMeasuresEveryLineAsZero)
{
    TStaticFontData advance;
    advance.mHeader.mKind = 1;
    advance.mHeader.mLineHeight = 12;
    TStaticGlyphEntry glyph;
    glyph.mWidth = 6;
    glyph.mHeight = 9;
    glyph.mBearingLeft = 1;
    glyph.mBearingTop = 8;
    glyph.mAdvance = 7;
    for (wchar_t code : {L'A', L'V', L' '})
    {
        glyph.mCode = uint16_t(code);
        advance.mGlyphs.push_back(glyph);
    }
    advance.mBaselineOffset = 10;
    CResourceHandle font = MakeFont(WriteStaticFont(advance));
    ASSERT_TRUE(font);
    // Only the width is lost; the height is still the header's line height.
    EXPECT_EQ((TTextSize{0, 12}), static_cast<CFont*>(font.Get())->GetTextSize(L"AV"));
    // In a box 100 wide a line of width 0 starts at 0, 50 or 100 for alignment 1, 2 or 4, and the
    // left bearing of 1 is added to that.
    const struct
    {
        int32_t mAlignment;
        int mFirstX;
    } cases[] = {{1, 1}, {2, 51}, {4, 101}};
    for (const auto& c : cases)
    {
        CTextDX text;
        text.SetFont(font);
        text.SetRect(CRectF(0, 0, 100, 50));
        text.SetAlignment(c.mAlignment);
        text.SetWordWrap(true);
        text.SetText(L"AV AV");
        ASSERT_EQ(5u, text.GetPlacements().size()) << "no wrap: the line measures 0";
        EXPECT_EQ(c.mFirstX, text.GetPlacements()[0].mX) << c.mAlignment;
        EXPECT_EQ(2, text.GetPlacements()[0].mY) << "baseline 10 less bearing 8";
        // Both glyphs have the same bearing, so the distance is just the advance of 7.
        EXPECT_EQ(c.mFirstX + 7, text.GetPlacements()[1].mX);
    }
}

// Cell size is checked glyph by glyph against the bare face, once with the default mask and once
// with a mask whose outermost entry is set, and at the end with margins added.
TEST_F(FreeTypeFonts, CellsKeepTwoPixelsAroundTheBitmapAndThreeForAnOuterMask)
{
    std::unique_ptr<CFreeTypeFace> face = OpenFace(16);
    ASSERT_TRUE(face);
    for (bool outer : {false, true})
    {
        TDynamicFontData demand = DejaVuDynamicFont(16);
        // The mask is laid out as row * 7 + column, so entry 0 is a corner, three steps from the
        // middle in both directions. That raises the room from 2 to 3.
        if (outer)
            demand.mMask[0] = 1;
        CResourceHandle handle = MakeFont(WriteDynamicFont(demand));
        ASSERT_TRUE(handle);
        CFont& font = *static_cast<CFont*>(handle.Get());
        const int32_t room = outer ? 3 : 2;
        EXPECT_EQ(room, Dynamic(handle)->GetEffectMask().mExtentTop);
        // The text mixes capitals, descenders, a tall bar, a small dot and a space, which has no
        // bitmap; no letter occurs twice, so text and record counts can be compared.
        const std::wstring text = L"AVgj|. ";
        EXPECT_TRUE(Dynamic(handle)->PrepareGlyphs(text));
        const auto records = Records(font);
        ASSERT_EQ(text.size(), records.size());
        for (wchar_t code : text)
        {
            const TFaceGlyph glyph = Render(*face, code);
            const CCharImpFreeTypeDynamic* record = records.at(code);
            // An 11 pixel wide bitmap gets a cell of 15 with a room of 2, and of 17 with a room of
            // 3. Bearings and advance stay those of the bare glyph.
            EXPECT_EQ(glyph.mImage.mWidth + 2 * room, record->mWidth) << char(code);
            EXPECT_EQ(glyph.mImage.mRows + 2 * room, record->mHeight) << char(code);
            EXPECT_EQ(glyph.mImage.mAdvance, record->mAdvance) << char(code);
            EXPECT_EQ(glyph.mImage.mLeft, record->mBearingLeft) << char(code);
            EXPECT_EQ(glyph.mImage.mTop, record->mBearingTop) << char(code);
            // The height here includes the room. For a top of 12, 12 rows and a room of 2 the cell
            // is 16 high and the bottom is at -4.
            EXPECT_EQ(glyph.mImage.mTop - record->mHeight, record->mBoxBottom) << char(code);
            EXPECT_EQ(0, record->mPage);
            const TCharCell* cell = font.GetImp()->FindCell(uint32_t(code));
            EXPECT_EQ(record->mWidth, cell->mWidth) << "the character box becomes the cell";
            EXPECT_EQ(record->mHeight, cell->mHeight);
            EXPECT_EQ(1, cell->mHasGlyph);
        }
        EXPECT_EQ(2 * room, records.at(L' ')->mWidth) << "a space: its room only";
    }
    // Margins add to the room: 1 pixel each side.
    TDynamicFontData demand = DejaVuDynamicFont(16);
    demand.mMargins = TFontMargins{1, 1, 1, 1};
    CResourceHandle handle = MakeFont(WriteDynamicFont(demand));
    ASSERT_TRUE(Dynamic(handle)->PrepareGlyphs(L"A"));
    // The margin of 1 joins the room of 2, so each side takes 3 and the width grows by 6.
    EXPECT_EQ(Render(*face, L'A').mImage.mWidth + 6,
              Records(*static_cast<CFont*>(handle.Get())).at(L'A')->mWidth);
}

// Checks the cells of a small page against the packing rules: ascending codes, each cell right of the one
// before, or at the start of the next row (advanced by the tallest cell of the row, at least line height
// plus room) when it did not fit, or at the top of a new page when it did not fit below; none overlapping.
void ExpectPacked(const CFont& iFont, int32_t iPageSide, int32_t iRowAtLeast)
{
    // Kept in the order of the glyph list, since the replay below walks the cells in the order
    // they were given out.
    const auto records = [&]
    {
        std::vector<const CCharImpFreeTypeDynamic*> list;
        for (const TCharCell* cell : iFont.GetImp()->GetGlyphList())
            list.push_back(static_cast<const CCharImpFreeTypeDynamic*>(cell->mGlyph));
        return list;
    }();
    // The replay's own pen, restarted from the first cell on each call. The font must therefore be
    // checked with its whole list, not only with the glyphs added last.
    int32_t x = 0;
    int32_t y = 0;
    int32_t page = 0;
    int32_t tallest = 0;
    for (size_t i = 0; i < records.size(); ++i)
    {
        // The replay counts pages from 0, so it suits only fonts whose glyphs all got a page; a
        // record with page -1 would fail here.
        const CCharImpFreeTypeDynamic* r = records[i];
        // Width is tested before height, because a new row can itself run off the bottom. On a 64
        // pixel page a cell of 14 at x 52 would end at 66, so it opens a row; if that row has too
        // little height left, the next test opens a page.
        if (x + r->mWidth > iPageSide)
        {
            y += std::max(tallest, iRowAtLeast);
            x = 0;
            tallest = 0;
        }
        if (y + r->mHeight > iPageSide)
        {
            ++page;
            x = 0;
            y = 0;
            tallest = 0;
        }
        EXPECT_EQ(x, r->mX) << "glyph " << i;
        EXPECT_EQ(y, r->mY) << "glyph " << i;
        EXPECT_EQ(page, r->mPage) << "glyph " << i;
        x += r->mWidth;
        tallest = std::max(tallest, r->mHeight);
        // This does not depend on the replay: two cells are apart when they are on different pages
        // or when one ends at or before the other's start along x or y. Touching edges are
        // allowed.
        for (size_t j = 0; j < i; ++j)
        {
            const CCharImpFreeTypeDynamic* o = records[j];
            const bool apart = o->mPage != r->mPage || o->mX + o->mWidth <= r->mX ||
                               r->mX + r->mWidth <= o->mX || o->mY + o->mHeight <= r->mY ||
                               r->mY + r->mHeight <= o->mY;
            EXPECT_TRUE(apart) << "glyphs " << j << " and " << i << " overlap";
        }
        EXPECT_LE(r->mX + r->mWidth, iPageSide);
        EXPECT_LE(r->mY + r->mHeight, iPageSide);
    }
}

TEST_F(FreeTypeFonts, CellsFillRowsAndPagesOfASmallPage)
{
    TDynamicFontData demand = DejaVuDynamicFont(16);
    demand.mPageWidth = 64;
    demand.mPageHeight = 64;
    CResourceHandle handle = MakeFont(WriteDynamicFont(demand));
    CFont& font = *static_cast<CFont*>(handle.Get());
    // The capitals are given backwards, so the ascending order of the list can only come from
    // PrepareGlyphs.
    ASSERT_TRUE(Dynamic(handle)->PrepareGlyphs(L"ZYXWVUTSRQPONMLKJIHGFEDCBA"));
    ASSERT_EQ(26u, font.GetImp()->GetGlyphList().size());
    EXPECT_EQ(uint16_t('A'), font.GetImp()->GetGlyphList().front()->mCode) << "made in ascending order";
    ExpectPacked(font, 64, 24);
    // Capitals are at most 24 high with their room: the second row starts 24 down, as the line height says.
    int32_t secondRow = 0;
    // Finds the smallest y above 0 on the first page, which is where the second row starts. Zero
    // can mean "none yet" because cells of the first row are passed over.
    for (const auto& record : Records(font))
        if (record.second->mPage == 0 && record.second->mY > 0)
            secondRow = secondRow == 0 ? record.second->mY : std::min(secondRow, record.second->mY);
    EXPECT_EQ(24, secondRow);
    EXPECT_GE(Dynamic(handle)->GetPageCount(), 2u);
    ASSERT_NE(nullptr, Dynamic(handle)->GetPage(0));
    EXPECT_EQ(64, Dynamic(handle)->GetPage(0)->GetWidth());
    EXPECT_EQ(nullptr, Dynamic(handle)->GetPage(-1));
    // A second text goes on where the first stopped.
    const size_t pages = Dynamic(handle)->GetPageCount();
    // The small letters have higher codes than the capitals, so the list stays in the order of
    // making, and the replay shows that 'a' took the place after 'Z'.
    ASSERT_TRUE(Dynamic(handle)->PrepareGlyphs(L"abcdefghijklmnopqrstuvwxyz"));
    ExpectPacked(font, 64, 24);
    EXPECT_GE(Dynamic(handle)->GetPageCount(), pages);
}

TEST_F(FreeTypeFonts, TallGlyphsOverlapNoOtherCell)
{
    TDynamicFontData demand = DejaVuDynamicFont(24);
    demand.mHeader.mLineHeight = 1; // rows of 5 pixels by the line height alone
    demand.mPageWidth = 96;
    demand.mPageHeight = 96;
    CResourceHandle handle = MakeFont(WriteDynamicFont(demand));
    CFont& font = *static_cast<CFont*>(handle.Get());
    // Here the tallest cell of a row sets the step to the next one, as the line height gives only
    // 5.
    ASSERT_TRUE(Dynamic(handle)->PrepareGlyphs(L"|gjÅ()[]{}Qy"));
    ExpectPacked(font, 96, 5);

    // A cell larger than a page gets an empty record.
    demand.mPageWidth = 8;
    // The room alone takes 4 of the 8 pixels, so only a bitmap of at most 4 pixels in width fits.
    CResourceHandle narrow = MakeFont(WriteDynamicFont(demand));
    ASSERT_TRUE(Dynamic(narrow)->PrepareGlyphs(L"W."));
    const auto records = Records(*static_cast<CFont*>(narrow.Get()));
    // A glyph too large for any page is no failure of PrepareGlyphs. It gets a record with page -1
    // and advance 0, and the glyphs after it are still placed.
    EXPECT_EQ(-1, records.at(L'W')->mPage);
    EXPECT_EQ(0, records.at(L'W')->mAdvance);
    EXPECT_EQ(0, records.at(L'.')->mPage) << "a narrow glyph still fits";
}

TEST_F(FreeTypeFonts, ATextGetsOneBatchPerChangeOfPage)
{
    TDynamicFontData demand = DejaVuDynamicFont(16);
    // A page of 24 by 24 holds one capital at this size: a second one does not fit beside it, and
    // a row below would start at 24. This puts A and Z on different pages, which the test needs.
    demand.mPageWidth = 24;
    demand.mPageHeight = 24;
    CResourceHandle handle = MakeFont(WriteDynamicFont(demand));
    CTextDX text;
    text.SetFont(handle);
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the last A would become part of the character code.
    text.SetText(L"AZAZZ\xE000"
                 L"A");
    const auto records = Records(*static_cast<CFont*>(handle.Get()));
    ASSERT_NE(records.at(L'A')->mPage, records.at(L'Z')->mPage);
    ASSERT_EQ(-1, records.at(L'\xE000')->mPage);
    // A, Z, A, ZZ; the glyph without page switches to no texture and adds no quad, and the last A takes
    // that empty batch over.
    const std::vector<TTextBatch>& batches = text.GetBatches();
    ASSERT_EQ(5u, batches.size());
    // Seven characters give six quads. Neighbouring glyphs from one page share a batch, as ZZ
    // does, but going back to an earlier page starts a new one.
    const size_t quads[] = {1, 1, 1, 2, 1};
    for (size_t i = 0; i < batches.size(); ++i)
        EXPECT_EQ(quads[i], batches[i].mQuads.size()) << i;
    CRenderTargetTexture* pageA = Dynamic(handle)->GetPage(records.at(L'A')->mPage);
    CRenderTargetTexture* pageZ = Dynamic(handle)->GetPage(records.at(L'Z')->mPage);
    EXPECT_EQ(pageA, batches[0].mTexture);
    EXPECT_EQ(pageZ, batches[1].mTexture);
    EXPECT_EQ(pageA, batches[2].mTexture);
    EXPECT_EQ(pageZ, batches[3].mTexture);
    EXPECT_EQ(pageA, batches[4].mTexture);
}

TEST_F(FreeTypeFonts, GlyphsAreMadeOnceAndAbsentOnesGetEmptyRecords)
{
    CResourceHandle handle = MakeFont(WriteDynamicFont(DejaVuDynamicFont(16)));
    CFontImpFreeTypeDynamic* imp = Dynamic(handle);
    // Counted before the glyphs are made, as starting the renderer and loading the font may create
    // textures too.
    const size_t textures = Device()->CountCalls(EGfxCall::CreateTexture);
    ASSERT_TRUE(imp->PrepareGlyphs(L"aaa\n\xE000"));
    // 'a' and the page; the line feed and the private-use character have no glyph texture.
    EXPECT_EQ(textures + 2, Device()->CountCalls(EGfxCall::CreateTexture));
    const auto records = Records(*static_cast<CFont*>(handle.Get()));
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(-1, records.at(L'\xE000')->mPage) << "the face has no such glyph";
    EXPECT_EQ(0, records.at(L'\xE000')->mAdvance);
    EXPECT_EQ(1, imp->FindCell(10)->mHasGlyph) << "a line feed is prepared like any code unit";
    const size_t made = Device()->CountCalls(EGfxCall::CreateTexture);
    // The absent character is asked for again as well: its empty record counts as made, so it is
    // not looked up a second time.
    ASSERT_TRUE(imp->PrepareGlyphs(L"a\xE000"));
    EXPECT_EQ(made, Device()->CountCalls(EGfxCall::CreateTexture)) << "nothing again";
    EXPECT_EQ(3u, imp->GetGlyphList().size());
}

TEST_F(FreeTypeFonts, EachGlyphIsStampedOncePerMaskEntryAndThenDrawnWhite)
{
    TDynamicFontData demand = DejaVuDynamicFont(16);
    demand.mMask[3 * 7 + 4] = 1;
    demand.mMask[4 * 7 + 3] = 1;
    // The value 7 still gives one stamp, so the three entries that are not zero make three draws,
    // and the glyph itself is the fourth.
    demand.mMask[4 * 7 + 4] = 7;
    CResourceHandle handle = MakeFont(WriteDynamicFont(demand));
    // Cleared after loading, so that the counts below belong to PrepareGlyphs alone.
    Device()->ClearCalls();
    ASSERT_TRUE(Dynamic(handle)->PrepareGlyphs(L"o"));
    EXPECT_EQ(4u, Device()->CountCalls(EGfxCall::DrawPrimitiveUP)) << "three stamps and the glyph";
    const std::vector<std::string> factors = Device()->GetCallTexts(EGfxCall::SetRenderState);
    EXPECT_NE(factors.end(),
              std::find(factors.begin(), factors.end(), "SetRenderState(TEXTUREFACTOR, 0xff000000)"))
        << ::testing::PrintToString(factors);
    EXPECT_EQ(1u, Device()->CountCalls(EGfxCall::BeginScene)) << "outside the frame it opens a scene";
    EXPECT_FALSE(Device()->InScene());
    EXPECT_EQ(nullptr, Device()->GetBoundTexture(0)) << "stage 0 left unbound";
    EXPECT_EQ(nullptr, mRenderer.GetRenderTarget()) << "the back buffer is current again";

    // Inside the frame it draws into the open scene.
    mRenderer.BeginScene();
    Device()->ClearCalls();
    ASSERT_TRUE(Dynamic(handle)->PrepareGlyphs(L"x"));
    // Direct3D 9 refuses a second BeginScene before EndScene, so glyphs made during a frame have
    // to use the scene that is already open, and leave it open.
    EXPECT_EQ(0u, Device()->CountCalls(EGfxCall::BeginScene));
    EXPECT_TRUE(Device()->InScene());
    mRenderer.EndScene();
}

TEST_F(FreeTypeFonts, AGlyphTextureTheDeviceRefusesIsReportedAndTheGlyphKeepsItsCell)
{
    CResourceHandle handle = MakeFont(WriteDynamicFont(DejaVuDynamicFont(16)));
    ASSERT_TRUE(Dynamic(handle)->PrepareGlyphs(L"a")); // the page exists
    CMessageRecorder recorder;
    // Only the next CreateTexture fails. With the page already made, that is the texture of the
    // glyph 'b'.
    Device()->FailNext(EGfxCall::CreateTexture, GFXERR_OUTOFVIDEOMEMORY);
    ASSERT_TRUE(Dynamic(handle)->PrepareGlyphs(L"b"));
    ASSERT_EQ(1u, recorder.GetCount());
    const TMessage message = recorder.GetMessages()[0];
    EXPECT_EQ("Panic. File: FontImpFreeTypeDynamic line: 369", message.mCaption);
    // The code in the text is the refused call's result, D3DERR_OUTOFVIDEOMEMORY, in hexadecimal.
    EXPECT_EQ(
        "DX error. \ncrash in: device->CreateTexture(size.x, size.y, 1, 0, D3DFMT_A8R8G8B8, "
        "D3DPOOL_MANAGED, &texture, 0) \ncode: 8876017c \nfunction: CFontImpFreeTypeDynamic::CreateTexture "
        "\nline: 369",
        message.mText);
    const auto records = Records(*static_cast<CFont*>(handle.Get()));
    // The record is filled in although the texture was refused, so the text keeps its spacing and
    // the cell is not handed out to another glyph.
    EXPECT_EQ(0, records.at(L'b')->mPage);
    EXPECT_GT(records.at(L'b')->mAdvance, 0);
    EXPECT_GT(records.at(L'b')->mX, 0) << "its cell follows the first";
}

TEST_F(FreeTypeFonts, APageTheDeviceRefusesIsAskedForAgainWithoutOverlap)
{
    TDynamicFontData demand = DejaVuDynamicFont(16);
    // With its room an 'A' is about 15 wide and a 'W' about 20, together more than 32. The next
    // row would start 24 down and leave only 8.
    demand.mPageWidth = 32;
    demand.mPageHeight = 32;
    CResourceHandle handle = MakeFont(WriteDynamicFont(demand));
    ASSERT_TRUE(Dynamic(handle)->PrepareGlyphs(L"A"));
    CMessageRecorder recorder;
    // 'W' fits neither beside 'A' nor below it: the page it needs is the first texture made.
    Device()->FailNext(EGfxCall::CreateTexture, GFXERR_OUTOFVIDEOMEMORY);
    EXPECT_TRUE(Dynamic(handle)->PrepareGlyphs(L"W"));
    EXPECT_EQ(1u, recorder.GetCount()) << "the render target reports the refusal";
    // The refused page is not counted, and the render target is the back buffer again, as after a
    // successful call.
    EXPECT_EQ(1u, Dynamic(handle)->GetPageCount());
    EXPECT_EQ(nullptr, mRenderer.GetRenderTarget());
    EXPECT_EQ(-1, Records(*static_cast<CFont*>(handle.Get())).at(L'W')->mPage);

    // After the refusal the pen stays at the top of a page still to be made. 'V' asks for that
    // page again and gets its first cell, at (0, 0).
    ASSERT_TRUE(Dynamic(handle)->PrepareGlyphs(L"V"));
    const auto records = Records(*static_cast<CFont*>(handle.Get()));
    EXPECT_EQ(2u, Dynamic(handle)->GetPageCount());
    EXPECT_EQ(0, records.at(L'A')->mPage);
    EXPECT_EQ(1, records.at(L'V')->mPage) << "not over 'A' on the first page";
    EXPECT_EQ(0, records.at(L'V')->mX);
    EXPECT_EQ(0, records.at(L'V')->mY);
}

TEST_F(FreeTypeFonts, TheSwapRepointsOwnersAndTheTextsLayOutAgain)
{
    // The handle owns this font. It has no glyph data yet, as a placeholder that is shown while
    // the real font loads.
    CResourceHandle placeholder(new CFont("hint"));
    CFont& cached = *static_cast<CFont*>(placeholder.Get());
    CTextDX text;
    text.SetFont(placeholder);
    text.SetText(L"AV");
    EXPECT_TRUE(text.GetPlacements().empty()) << "an empty font places nothing";
    const uint32_t layouts = text.GetLayoutCount();

    auto* loaded = new CFont("hint");
    ASSERT_TRUE(LoadFontBytes(*loaded, WriteDynamicFont(DejaVuDynamicFont(16))));
    // Taken before Assign, which moves this very object into the placeholder rather than copying
    // it.
    CFontImp* imp = loaded->GetImp();
    ASSERT_TRUE(cached.Assign(loaded));
    EXPECT_EQ(imp, cached.GetImp());
    EXPECT_EQ(&cached, imp->GetOwner());
    // The two fonts trade data, and each imp must point at the font that now holds it, or its
    // later news would go to the wrong listeners.
    EXPECT_EQ(loaded, loaded->GetImp()->GetOwner());
    EXPECT_TRUE(cached.GetValidFlag());
    // Exactly one new layout: the swap tells the placeholder's listeners once.
    EXPECT_EQ(layouts + 1, text.GetLayoutCount());
    EXPECT_EQ(2u, text.GetPlacements().size());
    // This font was never given to a handle, so the test deletes it, and with it the placeholder's
    // former data.
    delete loaded;
    EXPECT_EQ(2u, text.GetPlacements().size()) << "the old data went without a word to the text";

    // The on-demand kind's own news now reach the placeholder's listeners: a device loss.
    const uint32_t before = text.GetLayoutCount();
    Device()->SimulateDeviceLoss(1);
    // The first check finds the device lost and the second, below, resets it. Each of them leads
    // to one new layout: the first without glyphs, the second making page and glyphs afresh.
    EXPECT_FALSE(mRenderer.CheckDevice());
    EXPECT_EQ(before + 1, text.GetLayoutCount());
    EXPECT_TRUE(text.GetPlacements().empty()) << "no glyphs while the device is lost";
    EXPECT_FALSE(Dynamic(placeholder)->PrepareGlyphs(L"A"));
    EXPECT_EQ(0u, Dynamic(placeholder)->GetPageCount());
    EXPECT_TRUE(mRenderer.CheckDevice());
    EXPECT_EQ(before + 2, text.GetLayoutCount());
    EXPECT_EQ(2u, text.GetPlacements().size()) << "made again after the reset";
    EXPECT_EQ(1u, Dynamic(placeholder)->GetPageCount());

    // Swapping with itself only recomputes the flag.
    EXPECT_TRUE(cached.Assign(&cached));
    // Assigning a font to itself must not notify, so the layout count stays where the reset left
    // it.
    EXPECT_EQ(before + 2, text.GetLayoutCount());
}
} // namespace
