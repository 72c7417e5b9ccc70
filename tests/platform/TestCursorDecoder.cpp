// The reader of ".cur" files: every bit depth with its palette and AND mask, alpha, hot spots and the choice
// among several images; damaged files of every kind give nothing.
#include "platform/image/CursorDecoder.h"

#include "tools/cursorwriter/CursorFileWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// The length travels with the pointer, so zero bytes inside a file do not end it early.
bool Decode(const std::string& iBytes, TDecodedCursor& oCursor)
{
    return DecodeCursor(reinterpret_cast<const uint8_t*>(iBytes.data()), iBytes.size(), oCursor);
}

// Pixels run from the top row down: palette indexes up to 8 bits, colours above that, with alpha
// in the top byte at 32. The mask has one byte per pixel, 1 meaning masked out. Fields not set
// here keep the defaults of TCursorImage, and tests that need a hot spot or a false header field
// set it afterwards.
TCursorImage Image(int iWidth, int iHeight, int iBits, std::vector<uint32_t> iPixels,
                   std::vector<uint8_t> iMask = {}, std::vector<uint32_t> iPalette = {})
{
    TCursorImage image;
    image.mWidth = iWidth;
    image.mHeight = iHeight;
    image.mBits = iBits;
    image.mPixels = std::move(iPixels);
    image.mMask = std::move(iMask);
    image.mPalette = std::move(iPalette);
    return image;
}

std::string File(const std::vector<TCursorImage>& iImages)
{
    TCursorFile file;
    file.mImages = iImages;
    return WriteCursorFile(file);
}

// One readable file with the result it must decode to. The file is a function, so its bytes are
// built inside the running test and not while the static table is being set up.
struct TGoodCase
{
    const char* mName;
    std::function<std::string()> mFile;
    int mWidth;
    int mHeight;
    int mHotX;
    int mHotY;
    std::vector<uint32_t> mPixels; // ARGB, top row first; empty: not compared
};

// 16 colours whose index shows in each byte.
std::vector<uint32_t> Palette16()
{
    std::vector<uint32_t> palette;
    // Entry 0 is 0x010203, entry 7 is 0x081018 and entry 15 is 0x102030. The largest byte is 3 *
    // 16 = 48, so no multiple carries into the next byte.
    for (uint32_t i = 0; i < 16; ++i)
        palette.push_back(0x010203u * (i + 1));
    return palette;
}

const TGoodCase kGood[] = {
    // Three pixels wide: rows padded to four bytes; the middle pixel of the top row is masked out.
    {"OneBit",
     [] {
         // Index 1 picks 0xA0B0C0 and index 0 picks 0x112233, each with alpha FF added; a masked
         // pixel becomes 0 altogether, colour included.
         return File({Image(3, 2, 1, {1, 0, 1, 0, 1, 1}, {0, 1, 0, 0, 0, 0}, {0x112233, 0xA0B0C0})});
     },
     3,
     2,
     0,
     0,
     {0xFFA0B0C0, 0, 0xFFA0B0C0, 0xFF112233, 0xFFA0B0C0, 0xFFA0B0C0}},
    {"FourBit",
     [] {
         // An odd width leaves the last byte of indexes half used. Index 15 reaches the end of the
         // palette, and the masked fifth pixel gives 0 although index 9 has a colour.
         return File({Image(5, 1, 4, {0, 15, 7, 1, 9}, {0, 0, 0, 0, 1}, Palette16())});
     },
     5,
     1,
     0,
     0,
     {0xFF010203, 0xFF102030, 0xFF081018, 0xFF020406, 0}},
    // A palette of five colours (colours-used 5).
    {"EightBitShortPalette",
     [] {
         // Index 4 is the last of the five entries and still valid. With no mask given, every
         // pixel comes out opaque.
         return File({Image(2, 2, 8, {4, 0, 2, 3}, {}, {0x000001, 0x000002, 0x000003, 0x000004, 0xFEDCBA})});
     },
     2,
     2,
     0,
     0,
     {0xFFFEDCBA, 0xFF000001, 0xFF000003, 0xFF000004}},
    {"TwentyFourBit",
     []
     {
         // Three pixels take 9 bytes and the row is padded to 12; a reader that skipped the
         // padding would get the second row wrong.
         return File({Image(3, 2, 24, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203},
                            {0, 0, 0, 0, 0, 1})});
     },
     3,
     2,
     0,
     0,
     {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0}},
    // Alpha rules: the AND mask is ignored; an alpha of 0 is a clear pixel whatever its colour.
    {"ThirtyTwoBitAlpha",
     [] {
         // The first two pixels are masked and still come out. 0x80102030 keeps its colour as
         // stored, not multiplied by its alpha.
         return File({Image(2, 2, 32, {0x80102030, 0xFF405060, 0x00708090, 0x01A0B0C0}, {1, 1, 0, 0})});
     },
     2,
     2,
     0,
     0,
     {0x80102030, 0xFF405060, 0, 0x01A0B0C0}},
    {"ThirtyTwoBitWithoutAlphaTakesTheMask",
     [] {
         // Every alpha byte is 0, which counts as having no alpha at all: the mask decides and the
         // pixels left become opaque. Taken as real alpha, the whole cursor would be invisible.
         return File({Image(2, 2, 32, {0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0}, {0, 1, 1, 0})});
     },
     2,
     2,
     0,
     0,
     {0xFF102030, 0, 0, 0xFFA0B0C0}},
    {"HotSpot",
     []
     {
         TCursorImage image = Image(4, 3, 24, std::vector<uint32_t>(12, 0x123456));
         image.mHotX = 3;
         image.mHotY = 1;
         return File({image});
     },
     4, 3, 3, 1, std::vector<uint32_t>(12, 0xFF123456)},
    {"HotSpotOutsideIsClamped",
     []
     {
         // In a 4 x 3 image the last column is 3 and the last row 2, so (40, 7) becomes (3, 2).
         TCursorImage image = Image(4, 3, 24, std::vector<uint32_t>(12, 0x123456));
         image.mHotX = 40;
         image.mHotY = 7;
         return File({image});
     },
     4,
     3,
     3,
     2,
     {}},
    // Of 16, 48 and 32 pixels the 32 wins; its single pixel tells it apart.
    {"SeveralImagesTheClosestTo32Wins",
     []
     {
         // The distances from 32 are 16, 16 and 0. The winner stands last and is not the largest,
         // so neither "first" nor "biggest" would pass.
         return File({Image(16, 16, 24, std::vector<uint32_t>(256, 1)),
                      Image(48, 48, 24, std::vector<uint32_t>(48 * 48, 2)),
                      Image(32, 32, 24, std::vector<uint32_t>(1024, 3))});
     },
     32, 32, 0, 0, std::vector<uint32_t>(1024, 0xFF000003)},
    {"OnATieTheFirstWins",
     []
     {
         // Both sides are 2 away from 32.
         return File({Image(30, 30, 24, std::vector<uint32_t>(900, 1)),
                      Image(34, 34, 24, std::vector<uint32_t>(34 * 34, 2))});
     },
     30, 30, 0, 0, std::vector<uint32_t>(900, 0xFF000001)},
    // A size byte of 0 is 256.
    {"Side256",
     []
     {
         // The hot spot of 300 is clamped to 255, which shows that the width was read as 256 and
         // not as 0.
         TCursorImage image = Image(256, 256, 1, std::vector<uint32_t>(256 * 256, 1), {}, {0, 0xFFFFFF});
         image.mHotX = 300;
         return File({image});
     },
     256, 256, 255, 0, std::vector<uint32_t>(256 * 256, 0xFFFFFFFF)},
};

class CursorDecoderGood : public ::testing::TestWithParam<TGoodCase>
{
};

TEST_P(CursorDecoderGood, GivesTheImagesPixelsAndHotSpot)
{
    const TGoodCase& c = GetParam();
    TDecodedCursor cursor;
    ASSERT_TRUE(Decode(c.mFile(), cursor));
    EXPECT_EQ(c.mWidth, cursor.mWidth);
    EXPECT_EQ(c.mHeight, cursor.mHeight);
    EXPECT_EQ(c.mHotX, cursor.mHotX);
    EXPECT_EQ(c.mHotY, cursor.mHotY);
    // Checked for every case, also those whose pixels are not compared.
    ASSERT_EQ(size_t(c.mWidth) * c.mHeight, cursor.mPixels.size());
    if (!c.mPixels.empty())
    {
        EXPECT_EQ(c.mPixels, cursor.mPixels);
    }
}

// The case name becomes part of the test's name, so it has to be unique in its table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, CursorDecoderGood, ::testing::ValuesIn(kGood),
                         [](const ::testing::TestParamInfo<TGoodCase>& iInfo) { return iInfo.param.mName; });

// ---- damaged files

// A well-formed file of one 8-bit image, 3 x 2, with a palette of 4 colours.
TCursorImage BaseImage()
{
    // The indexes use all four colours, so 4 is the first index out of range. The image takes 40
    // bytes of header, 16 of palette, 8 of pixels and 8 of mask, 72 in all, as rows are padded to
    // 4 bytes; a size of 60 is therefore too small.
    return Image(3, 2, 8, {0, 1, 2, 3, 2, 1}, {}, {1, 2, 3, 4});
}

// The layout, when asked for, tells where the entries and images start, so that a test can patch
// the finished bytes.
std::string BaseFile(TCursorLayout* oLayout = nullptr)
{
    TCursorFile file;
    file.mImages = {BaseImage()};
    return WriteCursorFile(file, oLayout);
}

// Writes the low byte first, as the format stores numbers: 0x20 becomes 20 00 00 00. The four
// bytes from iAt must lie inside the string.
void Patch32(std::string& ioBytes, size_t iAt, uint32_t iValue)
{
    for (int i = 0; i < 4; ++i)
        ioBytes[iAt + i] = char((iValue >> (8 * i)) & 0xFF);
}

// The change is made before writing, so the writer lays the file out from the changed image.
std::string WithImage(const std::function<void(TCursorImage&)>& iChange)
{
    TCursorImage image = BaseImage();
    iChange(image);
    return File({image});
}

std::string WithDirectory(const std::function<void(TCursorFile&)>& iChange)
{
    TCursorFile file;
    file.mImages = {BaseImage()};
    iChange(file);
    return WriteCursorFile(file);
}

// The base file with a 32-bit field of the first entry (iEntryField) or of the header (iHeaderField) set.
std::string WithEntryField(size_t iField, uint32_t iValue)
{
    // The layout comes from the same write as the bytes, so its offsets fit them; iField counts
    // from the start of the entry.
    TCursorLayout layout;
    std::string bytes = BaseFile(&layout);
    Patch32(bytes, layout.mEntries[0] + iField, iValue);
    return bytes;
}

struct TBadCase
{
    const char* mName;
    std::function<std::string()> mFile;
};

// The first cuts each stop one byte short of a whole part: 5 of the 6 bytes of the directory
// header, 15 of the 16 of an entry, 39 of the 40 of the bitmap header.
const TBadCase kBad[] = {
    {"Empty", [] { return std::string(); }},
    {"DirectoryCut", [] { return BaseFile().substr(0, 5); }},
    {"EntryCut", [] { return BaseFile().substr(0, 6 + 15); }},
    {"HeaderCut", [] { return BaseFile().substr(0, 6 + 16 + 39); }},
    {"MaskCutByOneByte",
     []
     {
         // The AND mask comes last in the image, so the missing byte is one of its own.
         std::string bytes = BaseFile();
         return bytes.substr(0, bytes.size() - 1);
     }},
    {"CountZero", [] { return WithDirectory([](TCursorFile& f) { f.mCount = 0; }); }},
    {"CountBeyondTheEntries", [] { return WithDirectory([](TCursorFile& f) { f.mCount = 40; }); }},
    {"ReservedNotZero", [] { return WithDirectory([](TCursorFile& f) { f.mReserved = 1; }); }},
    {"IconNotCursor", [] { return WithDirectory([](TCursorFile& f) { f.mType = 1; }); }},
    {"OffsetPastTheEnd", [] { return WithEntryField(kCursorEntryOffsetField, 100000); }},
    {"SizePastTheEnd", [] { return WithEntryField(kCursorEntrySizeField, 100000); }},
    {"OffsetAndSizeOverflow",
     []
     {
         // In 32 bits 0xFFFFFFF0 + 0x20 wraps round to 0x10, which looks like an end inside the
         // file. The range must be refused all the same.
         TCursorLayout layout;
         std::string bytes = BaseFile(&layout);
         Patch32(bytes, layout.mEntries[0] + kCursorEntryOffsetField, 0xFFFFFFF0u);
         Patch32(bytes, layout.mEntries[0] + kCursorEntrySizeField, 0x20);
         return bytes;
     }},
    {"SizeTooSmallForTheBitmap", [] { return WithEntryField(kCursorEntrySizeField, 60); }},
    {"HeightNotDoubled", [] { return WithImage([](TCursorImage& i) { i.mBitmapHeight = 2; }); }},
    {"TopDownHeight", [] { return WithImage([](TCursorImage& i) { i.mBitmapHeight = -4; }); }},
    {"WidthNotTheEntrys", [] { return WithImage([](TCursorImage& i) { i.mEntryWidth = 4; }); }},
    {"SixteenBits", [] { return WithImage([](TCursorImage& i) { i.mBits = 16; }); }},
    {"TwoBits", [] { return WithImage([](TCursorImage& i) { i.mBits = 2; }); }},
    {"Compressed", [] { return WithImage([](TCursorImage& i) { i.mCompression = 1; }); }},
    {"PaletteIndexPastThePalette", [] { return WithImage([](TCursorImage& i) { i.mPixels[4] = 4; }); }},
    {"MoreColoursThanTheDepthHolds", [] { return WithImage([](TCursorImage& i) { i.mColoursUsed = 257; }); }},
    {"PaletteBeyondTheData", [] { return WithImage([](TCursorImage& i) { i.mColoursUsed = 200; }); }},
    {"HeaderSizeBelow40",
     []
     {
         TCursorLayout layout;
         std::string bytes = BaseFile(&layout);
         Patch32(bytes, layout.mImages[0], 12);
         return bytes;
     }},
    {"HeaderSizeBeyondTheImage",
     []
     {
         // This size is still positive as a signed number, so it has to be compared with the bytes
         // the image has.
         TCursorLayout layout;
         std::string bytes = BaseFile(&layout);
         Patch32(bytes, layout.mImages[0], 0x7FFFFFF0u);
         return bytes;
     }},
    {"PngImage",
     []
     {
         // The signature and 60 zeros make 68 bytes, more than a 40-byte bitmap header, so the
         // data is not refused merely for being short.
         return WithImage([](TCursorImage& i)
                          { i.mPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(60, '\0'); });
     }},
    // The closest image is the damaged one: no other image stands in for it.
    {"ChosenImageDamaged",
     []
     {
         // The 16-pixel image is sound and comes first, but 32 is the closer size. Falling back to
         // the sound one would make the decode succeed.
         TCursorImage good = Image(16, 16, 24, std::vector<uint32_t>(256, 1));
         TCursorImage bad = Image(32, 32, 24, std::vector<uint32_t>(1024, 3));
         bad.mBits = 16;
         return File({good, bad});
     }},
};

class CursorDecoderBad : public ::testing::TestWithParam<TBadCase>
{
};

TEST_P(CursorDecoderBad, GivesNothing)
{
    TDecodedCursor cursor;
    // Filled beforehand, so the checks below show that a failed decode clears what the cursor
    // held.
    cursor.mWidth = 5;
    cursor.mPixels.assign(3, 1);
    EXPECT_FALSE(Decode(GetParam().mFile(), cursor));
    EXPECT_EQ(0, cursor.mWidth);
    EXPECT_EQ(0, cursor.mHeight);
    EXPECT_TRUE(cursor.mPixels.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, CursorDecoderBad, ::testing::ValuesIn(kBad),
                         [](const ::testing::TestParamInfo<TBadCase>& iInfo) { return iInfo.param.mName; });

// The damaged cases prove something only while their base is readable; if it were refused, they
// would all pass for the wrong reason.
TEST(CursorDecoder, TheBaseOfTheDamagedFilesReads)
{
    TDecodedCursor cursor;
    ASSERT_TRUE(Decode(BaseFile(), cursor));
    EXPECT_EQ((std::vector<uint32_t>{0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000003, 0xFF000002}),
              cursor.mPixels);
}

// The length is not 0, so the null pointer itself has to be noticed.
TEST(CursorDecoder, NullDataGivesNothing)
{
    TDecodedCursor cursor;
    EXPECT_FALSE(DecodeCursor(nullptr, 100, cursor));
}
} // namespace
