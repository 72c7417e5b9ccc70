// The font file: the three kinds load, damaged files are refused without a crash or a leak, the kind
// switch, repeated glyph codes, counts and sizes checked against the data, and images that do not decode.

#include "core/MemoryStream.h"
#include "render/Font.h"
#include "render/FontImpDefault.h"
#include "render/FontImpFreeTypeDynamic.h"
#include "render/FontImpFreeTypeStatic.h"
#include "render/Texture.h"
#include "tests/render/FontTestSupport.h"
#include "tests/render/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace
{
// The stream exists only for this call, so whatever the font needs later must have been taken from
// it when this returns. Callers may pass a temporary string, which lives until the full expression
// ends.
bool Load(CFont& ioFont, const std::string& iBytes)
{
    CMemoryStream stream(iBytes.data(), uint32_t(iBytes.size()));
    return ioFont.Load(&stream);
}

// Only the code, the left edge in the image and the advance differ between glyphs. The fixed 4 x 8
// box lets two of them stand side by side in the 8 x 8 image of StaticFont.
TStaticGlyphEntry StaticGlyph(uint16_t iCode, int32_t iX, int32_t iAdvance)
{
    TStaticGlyphEntry glyph;
    glyph.mCode = iCode;
    glyph.mX = iX;
    glyph.mWidth = 4;
    glyph.mHeight = 8;
    glyph.mBearingLeft = 1;
    glyph.mBearingTop = 7;
    glyph.mAdvance = iAdvance;
    return glyph;
}

// iFace: 0 none, 1 the small bitmap face, 2 DejaVu Sans.
TStaticFontData StaticFont(int iFace)
{
    TStaticFontData font;
    font.mHeader.mKind = 1;
    font.mHeader.mLineHeight = 12;
    font.mHeader.mCells = {TFontCellRecord{'A', 5, 12, 1}, TFontCellRecord{'V', 5, 12, 1}};
    // A covers columns 0 to 3 and V columns 4 to 7, so the two boxes exactly fill the image's
    // width. Both advances are 6, which the test of repeated codes relies on when it adds an A
    // with 11.
    font.mGlyphs = {StaticGlyph('A', 0, 6), StaticGlyph('V', 4, 6)};
    font.mKerning = 1;
    font.mBaselineOffset = 9;
    // 64 words are 8 rows of 8 opaque white pixels; the vector's length must stay equal to width
    // times height.
    font.mImage = PngFile(8, 8, std::vector<uint32_t>(64, 0xFFFFFFFF));
    font.mFace.mHasFace = iFace != 0;
    // With iFace 0 the data is empty and mHasFace is false. The pixel size below is still 16 then,
    // because only the bitmap face takes 8.
    font.mFace.mData = iFace == 2 ? DejaVuSans() : iFace == 1 ? MonoBitmapFace() : std::string();
    font.mFace.mPixelSize = iFace == 1 ? 8 : 16;
    return font;
}

// Starts from the DejaVu Sans font at 16 pixels, so iFace 2 needs no change. For 0 only the flag
// is cleared and the face fields keep their values; for 1 the data and the pixel size are replaced
// together.
TDynamicFontData DynamicFont(int iFace)
{
    TDynamicFontData font = DejaVuDynamicFont(16);
    font.mFace.mHasFace = iFace != 0;
    if (iFace == 1)
    {
        font.mFace.mData = MonoBitmapFace();
        font.mFace.mPixelSize = 8;
    }
    // Sets element 25 of a mask with 7 entries to a row. EachKindLoadsIntoItsImplementation reads
    // it back as At(3, 4), the first index being the one multiplied by 7.
    font.mMask[3 * 7 + 4] = 1;
    return font;
}

// A fixture of each kind: its bytes and where its fields lie.
struct TFixture
{
    const char* mName;
    int32_t mKind;
    std::string mBytes;
    std::vector<TFontField> mFields;
};

// iFaces: 0 none, 1 the small bitmap face, 2 DejaVu Sans (kinds 1 and 2).
std::vector<TFixture> Fixtures(int iFaces)
{
    // The order of the pushes matters: a fixture's position equals its kind, and tests pick the
    // on-demand font with [2]. Kind 0 ignores iFaces, so its bytes are the same for each value.
    std::vector<TFixture> fixtures;
    TFixture bitmap{"kind 0", 0, {}, {}};
    bitmap.mBytes = WriteBitmapFont(SyntheticBitmapFont(true), &bitmap.mFields);
    fixtures.push_back(bitmap);
    TFixture advance{"kind 1", 1, {}, {}};
    advance.mBytes = WriteStaticFont(StaticFont(iFaces), &advance.mFields);
    fixtures.push_back(advance);
    TFixture demand{"kind 2", 2, {}, {}};
    demand.mBytes = WriteDynamicFont(DynamicFont(iFaces), &demand.mFields);
    fixtures.push_back(demand);
    return fixtures;
}

// The member is made before a test body runs and destroyed after it, so it outlives the fonts that
// the tests create as locals.
class FontFile : public ::testing::Test
{
protected:
    CScopedFreeType mFreeType;
};

TEST_F(FontFile, EachKindLoadsIntoItsImplementation)
{
    ASSERT_FALSE(DejaVuSans().empty()) << "fonts-dejavu-core is needed";
    for (int faces : {0, 1, 2})
        for (const TFixture& fixture : Fixtures(faces))
        {
            // Each fixture gets a new font, so the valid flag can only come from this load and not
            // from the fixture before.
            CFont font("font");
            EXPECT_FALSE(font.GetValidFlag());
            ASSERT_TRUE(Load(font, fixture.mBytes)) << fixture.mName << ", faces " << faces;
            EXPECT_TRUE(font.GetValidFlag()) << fixture.mName;
            EXPECT_EQ(fixture.mKind, font.GetKind()) << fixture.mName;
            EXPECT_EQ(&font, font.GetImp()->GetOwner()) << fixture.mName;
        }
    CFont font("font");
    // The temporary vector lives until the statement ends, long enough for Load to read the bytes.
    // Face 2 is needed here because the pixel height of the opened face is checked below.
    ASSERT_TRUE(Load(font, Fixtures(2)[2].mBytes));
    const auto* demand = static_cast<const CFontImpFreeTypeDynamic*>(font.GetImp());
    EXPECT_EQ(20, demand->GetLineHeight());
    EXPECT_TRUE(demand->GetKerning());
    EXPECT_EQ(16, demand->GetBaselineOffsetValue());
    EXPECT_EQ(0, demand->GetMargins().left) << "margins from the file, not the default 1";
    ASSERT_NE(nullptr, demand->GetFontFace().GetFace());
    EXPECT_EQ(16, demand->GetFontFace().GetFace()->GetPixelHeight());
    EXPECT_TRUE(demand->GetEffectMask().At(3, 4));
    EXPECT_EQ(2, demand->GetEffectMask().mExtentLeft) << "an inner mask keeps 2 pixels of room";
}

TEST_F(FontFile, EveryCutFileFailsAndLeavesTheFontNotValid)
{
    // One load is made for each byte of a file, so the DejaVu Sans fixtures, whose face is far
    // larger than the small bitmap one, are left out.
    for (int faces : {0, 1})
        for (const TFixture& fixture : Fixtures(faces))
        {
            CFont font("font");
            // Runs from the empty file up to the file that lacks only its last byte. One font
            // takes all the cuts, so each load also starts from what the failed one before it left
            // behind.
            for (size_t length = 0; length < fixture.mBytes.size(); ++length)
            {
                EXPECT_FALSE(Load(font, fixture.mBytes.substr(0, length)))
                    << fixture.mName << " cut at " << length;
                EXPECT_FALSE(font.GetValidFlag()) << fixture.mName << " cut at " << length;
            }
            // The whole file must still load after all the failures: a refused file may not leave
            // the font unusable.
            EXPECT_TRUE(Load(font, fixture.mBytes)) << fixture.mName;
        }
}

TEST_F(FontFile, RandomByteChangesNeverCrashOrLeak)
{
    // The fixed seed gives the same sequence in each run, so a failing round can be repeated.
    // Adding or removing a call to random() shifts all the rounds after it.
    std::mt19937 random(20240611);
    for (int faces : {0, 1})
        for (const TFixture& fixture : Fixtures(faces))
        {
            CFont font("font");
            for (int round = 0; round < 1000; ++round)
            {
                // The changes go into a fresh copy and do not pile up over the rounds, while the
                // font is kept. Two face settings, three kinds and 1000 rounds make 6000 loads.
                std::string bytes = fixture.mBytes;
                const int changes = 1 + int(random() % 3);
                for (int i = 0; i < changes; ++i)
                    bytes[random() % bytes.size()] = char(random() % 256);
                // Either result is right, since a change may hit a harmless byte or write the
                // value that was already there. Only a load that reports success must also set the
                // flag. The measuring below runs after failed loads too.
                if (Load(font, bytes))
                    EXPECT_TRUE(font.GetValidFlag());
                // What was loaded can be measured without overflow whatever the values.
                font.GetTextSize(L"abc Wa\nAV");
            }
        }
}

TEST_F(FontFile, DifferingKindsFailAndAnUnknownKindKeepsTheImplementation)
{
    TDynamicFontData demand = DynamicFont(0);
    CFont font("font");
    ASSERT_TRUE(Load(font, WriteDynamicFont(demand)));
    const CFontImp* before = font.GetImp();

    TBitmapFontData unknown = SyntheticBitmapFont();
    // The rest of the file is a sound bitmap font, so the kind alone causes the refusal. The flag
    // is cleared even though the implementation of kind 2 stays.
    unknown.mHeader.mKind = 3;
    EXPECT_FALSE(Load(font, WriteBitmapFont(unknown)));
    EXPECT_FALSE(font.GetValidFlag());
    EXPECT_EQ(before, font.GetImp()) << "kind 3: the implementation stays";
    EXPECT_EQ(2, font.GetKind());

    TBitmapFontData differing = SyntheticBitmapFont();
    // The kind stands in the file twice. The first one, 0, is acted on before the second is
    // compared with it, so this failed load has already replaced the implementation and the
    // pointer in before must not be used any more.
    differing.mHeader.mKindAgain = 1;
    EXPECT_FALSE(Load(font, WriteBitmapFont(differing)));
    EXPECT_FALSE(font.GetValidFlag());
    EXPECT_EQ(0, font.GetKind()) << "the first kind switched the implementation";
}

TEST_F(FontFile, LoadingAnotherKindReplacesTheImplementation)
{
    // One font goes through kinds 0, 2, 1 and 0 again, so a kind must also load after another has
    // been in its place. dynamic_cast checks the real type, where static_cast would accept a wrong
    // one.
    CFont font("font");
    ASSERT_TRUE(Load(font, WriteBitmapFont(SyntheticBitmapFont())));
    EXPECT_NE(nullptr, dynamic_cast<CFontImpDefault*>(font.GetImp()));
    ASSERT_TRUE(Load(font, WriteDynamicFont(DynamicFont(0))));
    EXPECT_NE(nullptr, dynamic_cast<CFontImpFreeTypeDynamic*>(font.GetImp()));
    ASSERT_TRUE(Load(font, WriteStaticFont(StaticFont(0))));
    EXPECT_NE(nullptr, dynamic_cast<CFontImpFreeTypeStatic*>(font.GetImp()));
    ASSERT_TRUE(Load(font, WriteBitmapFont(SyntheticBitmapFont())));
    EXPECT_NE(nullptr, dynamic_cast<CFontImpDefault*>(font.GetImp()));
}

TEST_F(FontFile, ARepeatedGlyphCodeUsesTheSecondRecordListedOnce)
{
    TBitmapFontData bitmap = SyntheticBitmapFont();
    // The synthetic font already has an 'a'. The new record differs in position and width, so 40
    // and 7 below can only come from the second one.
    bitmap.mGlyphs.push_back(TBitmapGlyphEntry{'a', 40, 2, 7, 9});
    CFont font("font");
    ASSERT_TRUE(Load(font, WriteBitmapFont(bitmap)));
    const TCharCell* cell = font.GetImp()->FindCell('a');
    ASSERT_TRUE(cell->IsPlaced());
    const auto* glyph = static_cast<const CCharImpDefault*>(cell->mGlyph);
    EXPECT_EQ(40, glyph->mX);
    EXPECT_EQ(7, glyph->mWidth);
    // The file holds one record more than the font has distinct codes, hence the minus one.
    EXPECT_EQ(bitmap.mGlyphs.size() - 1, font.GetImp()->GetGlyphList().size());

    TStaticFontData advance = StaticFont(0);
    // The same in kind 1: the advance of A becomes 11 instead of 6, and the three records give two
    // listed glyphs.
    advance.mGlyphs.push_back(StaticGlyph('A', 0, 11));
    ASSERT_TRUE(Load(font, WriteStaticFont(advance)));
    EXPECT_EQ(11, static_cast<const CCharImpFreeTypeStatic*>(font.GetImp()->FindCell('A')->mGlyph)->mAdvance);
    EXPECT_EQ(2u, font.GetImp()->GetGlyphList().size());
}

TEST_F(FontFile, CountsAndSizesBeyondTheDataFailAtOnce)
{
    // A glyph count of 2^31 - 1 in a file of 40 bytes.
    TBitmapFontData bitmap;
    // The count is set apart from mGlyphs, which stays empty, so the file promises records that it
    // does not hold.
    bitmap.mGlyphCount = 0x7FFFFFFF;
    std::string bytes = WriteBitmapFont(bitmap);
    bytes.resize(40, '\0');
    CFont font("font");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Load(font, bytes));
    TStaticFontData advance;
    advance.mHeader.mKind = 1;
    advance.mGlyphCount = 0x7FFFFFFF;
    EXPECT_FALSE(Load(font, WriteStaticFont(advance)));
    // One limit covers both loads. A loader that walked through or made room for the promised
    // count before looking at the data could run past it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    struct TCase
    {
        const char* mName;
        std::string mBytes;
    };
    // Each case starts from a font that loads and changes it in one place, so a refusal points to
    // that change.
    auto bitmapWith = [](auto iChange)
    {
        TBitmapFontData font = SyntheticBitmapFont();
        iChange(font);
        return WriteBitmapFont(font);
    };
    auto demandWith = [](auto iChange)
    {
        // Face 2 makes the face part present, without which the cases on its size, index and pixel
        // size would have nothing to act on.
        TDynamicFontData font = DynamicFont(2);
        iChange(font);
        return WriteDynamicFont(font);
    };
    const TCase refused[] = {
        {"negative cell count", bitmapWith([](TBitmapFontData& f) { f.mHeader.mCellCount = -1; })},
        {"cell count beyond the data", bitmapWith([](TBitmapFontData& f) { f.mHeader.mCellCount = 1000; })},
        {"negative glyph count", bitmapWith([](TBitmapFontData& f) { f.mGlyphCount = -2; })},
        {"negative image size", bitmapWith([](TBitmapFontData& f) { f.mImageSize = -5; })},
        {"image size beyond the data", bitmapWith([](TBitmapFontData& f) { f.mImageSize = 1 << 30; })},
        {"face data size 0", demandWith([](TDynamicFontData& f) { f.mFace.mDataSize = 0; })},
        {"negative face data size", demandWith([](TDynamicFontData& f) { f.mFace.mDataSize = -1; })},
        {"face data size beyond the data",
         demandWith([](TDynamicFontData& f) { f.mFace.mDataSize = int32_t(f.mFace.mData.size()) + 100; })},
        {"pixel size 0", demandWith([](TDynamicFontData& f) { f.mFace.mPixelSize = 0; })},
        {"pixel size 1025", demandWith([](TDynamicFontData& f) { f.mFace.mPixelSize = 1025; })},
        {"page width 0", demandWith([](TDynamicFontData& f) { f.mPageWidth = 0; })},
        {"page height 4097", demandWith([](TDynamicFontData& f) { f.mPageHeight = 4097; })},
        {"negative face index", demandWith([](TDynamicFontData& f) { f.mFace.mFaceIndex = -1; })},
        {"a face FreeType cannot open",
         demandWith([](TDynamicFontData& f) { f.mFace.mData = "not a face"; })},
    };
    for (const TCase& c : refused)
        EXPECT_FALSE(Load(font, c.mBytes)) << c.mName;

    // These are the near sides of the limits refused above: 1024 loads and 1025 does not, and a
    // page side may be 1 or 4096 but not 0 or 4097.
    const TCase accepted[] = {
        {"page 4096 x 1", demandWith(
                              [](TDynamicFontData& f)
                              {
                                  f.mPageWidth = 4096;
                                  f.mPageHeight = 1;
                              })},
        {"pixel size 1024", demandWith([](TDynamicFontData& f) { f.mFace.mPixelSize = 1024; })},
        {"no face", demandWith([](TDynamicFontData& f) { f.mFace.mHasFace = false; })},
    };
    for (const TCase& c : accepted)
        EXPECT_TRUE(Load(font, c.mBytes)) << c.mName;
}

TEST_F(FontFile, TheImageMustDecodeUnlessThereIsNone)
{
    TBitmapFontData bitmap = SyntheticBitmapFont();
    bitmap.mImage.clear();
    CFont font("font");
    ASSERT_TRUE(Load(font, WriteBitmapFont(bitmap))) << "image size 0";
    EXPECT_TRUE(font.GetValidFlag());
    // The texture object exists even without an image; it only has no size and no pixels.
    const CTexture* texture = static_cast<CFontImpDefault*>(font.GetImp())->GetTexture();
    EXPECT_EQ(0, texture->GetWidth());
    EXPECT_EQ(nullptr, texture->GetData());
    EXPECT_TRUE(font.GetImp()->FindCell('a')->IsPlaced()) << "the glyphs are there all the same";

    bitmap.mImage = "this is no image at all";
    EXPECT_FALSE(Load(font, WriteBitmapFont(bitmap)));
    EXPECT_FALSE(font.GetValidFlag());
    TStaticFontData advance = StaticFont(0);
    advance.mImage = "neither is this";
    EXPECT_FALSE(Load(font, WriteStaticFont(advance)));

    ASSERT_TRUE(Load(font, WriteBitmapFont(SyntheticBitmapFont())));
    // The pointer is fetched again because the kind 1 file in between switched the implementation,
    // and the earlier texture belonged to the old one.
    texture = static_cast<CFontImpDefault*>(font.GetImp())->GetTexture();
    EXPECT_EQ(64, texture->GetWidth());
    EXPECT_EQ(16, texture->GetHeight());
    EXPECT_EQ("zlibu", texture->GetName());
}

TEST_F(FontFile, TheCharacterTableSetsBoxesAndFlagsWithoutGlyphs)
{
    CFont font("font");
    ASSERT_TRUE(Load(font, WriteBitmapFont(SyntheticBitmapFont(true))));
    const CFontImp* imp = font.GetImp();
    const TCharCell* x = imp->FindCell('x');
    EXPECT_EQ(7, x->mWidth);
    EXPECT_EQ(11, x->mHeight);
    // The flag comes from the character table and the pointer from the glyph records. 'x' is only
    // in the table, so it has a box and the flag but nothing to draw.
    EXPECT_EQ(1, x->mHasGlyph);
    EXPECT_EQ(nullptr, x->mGlyph);
    EXPECT_FALSE(x->IsPlaced());
    EXPECT_EQ(uint16_t('x'), x->mCode);
    EXPECT_EQ(0, imp->FindCell('q')->mHasGlyph);
    // 0x10000 is the first value past the 16-bit range, so there is no cell, whereas 'q' above has
    // a cell that is merely unset.
    EXPECT_EQ(nullptr, imp->FindCell(0x10000)) << "one cell per UTF-16 unit";
    EXPECT_EQ(10, imp->GetLineHeight());
    EXPECT_EQ(2, imp->GetLineSpacing());
    // The table of a later load replaces the flags of the earlier one.
    TBitmapFontData other = SyntheticBitmapFont();
    // Both files are of kind 0, so no change of kind clears the old table; the load itself has to
    // reset the flag of 'x'.
    other.mHeader.mCells.clear();
    ASSERT_TRUE(Load(font, WriteBitmapFont(other)));
    EXPECT_EQ(0, font.GetImp()->FindCell('x')->mHasGlyph);
}
} // namespace
