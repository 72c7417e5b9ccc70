/*
 * Checks image decoding end to end on files built in memory. A test describes pixels as a function
 * of x and y, PackRows or a sample list turns them into encoder input, EncodePng or EncodeJpeg
 * makes the file, and DecodeImage reads it back. The result is compared with bytes that
 * ExpectedBgra computes from the same kind of function, exactly for PNG and within a tolerance for
 * JPEG. Other tests cut, damage or patch encoded files and check the status, and that no pixels
 * remain. The tests share helpers but no state, so they can run in any order.
 */
#include "platform/image/ImageDecoder.h"

#include "core/NameHash.h"
#include "tests/support/ImageEncoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace
{
struct TRgba
{
    // The order matters: the braced initialisers throughout this code list red, green, blue,
    // alpha. Only ExpectedBgra turns them into the decoder's order.
    uint8_t mR, mG, mB, mA;
};

using PixelFunction = std::function<TRgba(int, int)>;

// Distinct colours and alphas everywhere, so a swapped channel, a flipped row or a premultiplied colour
// shows.
TRgba Pattern(int iX, int iY)
{
    // The casts wrap modulo 256 where a formula leaves the byte range. At (10, 8) green is 240 -
    // 240 - 10 = -10, stored as 246, and blue is 522, stored as 10. That does no harm, because the
    // encoded samples and the expected bytes both come from here.
    return {uint8_t(17 + iX * 20 + iY), uint8_t(240 - iY * 30 - iX), uint8_t((iX * 7 + iY * 13) * 3),
            uint8_t(255 - (iX + iY) * 15)};
}

// The decoder's output for an image: B, G, R, A per pixel, top row first.
std::vector<uint8_t> ExpectedBgra(int iWidth, int iHeight, const PixelFunction& iPixel)
{
    std::vector<uint8_t> bgra;
    for (int y = 0; y < iHeight; ++y)
        for (int x = 0; x < iWidth; ++x)
        {
            const TRgba p = iPixel(x, y);
            // Red and blue change places: Pattern(0, 0) is RGBA 17, 240, 0, 255 and is appended as
            // 0, 240, 17, 255.
            bgra.insert(bgra.end(), {p.mB, p.mG, p.mR, p.mA});
        }
    return bgra;
}

// Copies the decoded buffer into a vector, so that a test can compare it as a whole. It takes the
// rows to be tightly packed, width * 4 bytes each with no padding between them. An image without
// pixels gives an empty vector, which then fails the comparison instead of reading through null.
std::vector<uint8_t> PixelsOf(const TDecodedImage& iImage)
{
    if (!iImage.mPixels)
        return {};
    return std::vector<uint8_t>(iImage.mPixels.get(),
                                iImage.mPixels.get() + size_t(iImage.mWidth) * iImage.mHeight * 4);
}

// Packs samples of iBits bits (1, 2, 4, 8 or 16, big-endian) into PNG rows, each row starting on a byte.
std::vector<uint8_t> PackRows(int iWidth, int iHeight, int iSamplesPerPixel, int iBits,
                              const std::function<std::vector<unsigned>(int, int)>& iSamples)
{
    std::vector<uint8_t> rows;
    for (int y = 0; y < iHeight; ++y)
    {
        // Rounds up to whole bytes: 11 samples of 2 bits are 22 bits, so (22 + 7) / 8 = 3 bytes.
        // The row must start as zeros because small samples are ORed in; the unused bits at its
        // end stay 0.
        std::vector<uint8_t> row((size_t(iWidth) * iSamplesPerPixel * iBits + 7) / 8, 0);
        size_t bit = 0;
        // The callback must return iSamplesPerPixel values for each pixel. The row is sized from
        // that count, and the writes below do not check their index.
        for (int x = 0; x < iWidth; ++x)
            for (unsigned value : iSamples(x, y))
            {
                // Samples of 8 bits or fewer fill a byte from its top bit down. With 2 bits, the
                // second sample starts at bit 2 and is shifted left by 8 - 2 - 2 = 4. A value must
                // fit in iBits bits, or it would spill into its neighbour. A 16-bit sample starts
                // on a byte, so its two halves can be stored directly.
                if (iBits == 16)
                {
                    row[bit / 8] = uint8_t(value >> 8);
                    row[bit / 8 + 1] = uint8_t(value);
                }
                else
                    row[bit / 8] |= uint8_t(value << (8 - iBits - bit % 8));
                bit += iBits;
            }
        rows.insert(rows.end(), row.begin(), row.end());
    }
    return rows;
}

// Describes an 8-bit RGBA PNG of Pattern. The rows are packed top to bottom even when iInterlaced
// is set, so the rearranging into passes is left to the encoder. The bit depth is not set here and
// relies on the default in TPngSpec matching the 8 bits given to PackRows.
TPngSpec RgbaPng(int iWidth, int iHeight, bool iInterlaced)
{
    TPngSpec desc;
    desc.mWidth = iWidth;
    desc.mHeight = iHeight;
    desc.mColourType = PngRgba;
    desc.mInterlaced = iInterlaced;
    desc.mRows = PackRows(iWidth, iHeight, 4, 8,
                          [](int x, int y)
                          {
                              const TRgba p = Pattern(x, y);
                              return std::vector<unsigned>{p.mR, p.mG, p.mB, p.mA};
                          });
    return desc;
}

// Writes a big-endian 32-bit value.
void PutBig32(std::vector<uint8_t>& ioBytes, size_t iOffset, uint32_t iValue)
{
    // The shifts run 24, 16, 8, 0, so 16385 (0x4001) is stored as 0, 0, 0x40, 0x01. The vector
    // must already hold the four bytes, as nothing is appended.
    for (int i = 0; i < 4; ++i)
        ioBytes[iOffset + i] = uint8_t(iValue >> (24 - 8 * i));
}

// Rewrites the size in a PNG's header chunk, with a valid checksum, so only the size can make it fail.
std::vector<uint8_t> WithHeaderSize(std::vector<uint8_t> iPng, uint32_t iWidth, uint32_t iHeight)
{
    // A PNG starts with 8 signature bytes, then the header chunk's 4-byte length and 4-byte type,
    // so the width is at 8 + 4 + 4 = 16 and the height at 20. The vector was passed by value, so
    // the caller's file stays as it was.
    PutBig32(iPng, 16, iWidth);
    PutBig32(iPng, 20, iHeight);
    // This has to come after both sizes are written, since the checksum covers them. The covered
    // bytes run from 12 up to 12 + 17 = 29, which is where the checksum itself is stored.
    PutBig32(iPng, 29, Crc32(iPng.data() + 12, 17)); // over the chunk type and its 13 data bytes
    return iPng;
}

TEST(ImageDecoder, FormatIsRecognisedByTheFirstBytes)
{
    // Each accepted signature stands next to a near miss. A PNG signature one byte short is
    // unknown, so the length counts, and FF D8 is not enough for JPEG without a third byte of FF.
    // The damaged line ending is what a text-mode transfer does to the CR LF that PNG puts in its
    // signature.
    const struct
    {
        const char* mName;
        std::vector<uint8_t> mBytes;
        EImageFormat mFormat;
    } cases[] = {
        {"PNG signature", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ImageFormatPng},
        {"PNG signature cut short", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, ImageFormatUnknown},
        {"PNG signature with a damaged line ending",
         {0x89, 'P', 'N', 'G', '\n', '\n', 0x1A, '\n'},
         ImageFormatUnknown},
        {"JPEG start of image", {0xFF, 0xD8, 0xFF, 0xE0}, ImageFormatJpeg},
        {"JPEG start without a following marker", {0xFF, 0xD8, 0x00}, ImageFormatUnknown},
        {"BMP is not read", {'B', 'M', 0x36, 0, 0, 0}, ImageFormatUnknown},
        {"GIF is not read", {'G', 'I', 'F', '8', '9', 'a'}, ImageFormatUnknown},
        {"no bytes", {}, ImageFormatUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectImageFormat(c.mBytes.data(), c.mBytes.size()), c.mFormat) << c.mName;
    // A null pointer with a length that would be enough for a signature must be answered without
    // reading it.
    EXPECT_EQ(DetectImageFormat(nullptr, 8), ImageFormatUnknown);
}

TEST(ImageDecoder, SizeLimitsHoldPerSideAndInTotal)
{
    // The rows stand on both sides of two limits: 16384 per side, and 16384 * 4096 = 67108864
    // pixels in total. 16384 x 4097 passes the first and fails the second. -1 x -1 has the
    // harmless-looking product 1, so the sign has to be checked on the sides and not only on the
    // total.
    const struct
    {
        int64_t mWidth, mHeight;
        bool mAccepted;
    } cases[] = {
        {1, 1, true},
        {16384, 1, true},
        {1, 16384, true},
        {16384, 4096, true},
        {16384, 4097, false},
        {4097, 16384, false},
        {16385, 1, false},
        {1, 16385, false},
        {16384, 16384, false},
        {0, 10, false},
        {10, 0, false},
        {-1, -1, false},
        {100000, 100000, false},
        {int64_t(1) << 32, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsImageSizeAccepted(c.mWidth, c.mHeight), c.mAccepted) << c.mWidth << " x " << c.mHeight;
}

TEST(ImageDecoder, RgbaPngGivesStraightBgraTopRowFirst)
{
    // Hand-checked bytes for the first and last pixels, besides the full comparison.
    const std::vector<uint8_t> png = EncodePng(RgbaPng(3, 2, false));
    // Stops here if encoding failed, so that the failure is not reported as one of the decoder.
    ASSERT_FALSE(png.empty());

    TDecodedImage image;
    // The checks down to the size are ASSERTs because the iterator arithmetic below needs at least
    // four bytes of pixels.
    ASSERT_EQ(DecodeImage(png.data(), png.size(), image), ImageStatusOk);
    ASSERT_EQ(image.mWidth, 3);
    ASSERT_EQ(image.mHeight, 2);
    const std::vector<uint8_t> pixels = PixelsOf(image);
    // Top-left pixel RGBA (17, 240, 0, 255) and bottom-right RGBA (58, 208, 81, 210).
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4),
              (std::vector<uint8_t>{0, 240, 17, 255}));
    // Alpha 210 makes this pixel tell straight from premultiplied colour: premultiplied red would
    // be about 58 * 210 / 255 = 48 instead of 58.
    EXPECT_EQ(std::vector<uint8_t>(pixels.end() - 4, pixels.end()), (std::vector<uint8_t>{81, 208, 58, 210}));
    EXPECT_EQ(pixels, ExpectedBgra(3, 2, Pattern));
}

// Every kind of PNG the decoder converts, each with the exact BGRA it must produce.
TEST(ImageDecoder, PngKindsConvertToBgra)
{
    // One PNG to encode and the pixels it must decode to. A width of 0 in mSpec means that the
    // size and interlacing are still to be filled in at the end of the loop pass.
    struct TCase
    {
        std::string mName;
        TPngSpec mSpec;
        PixelFunction mExpected;
    };
    std::vector<TCase> cases;

    // Odd sizes leave Adam7's last blocks partly filled.
    const int w = 11, h = 9;
    // For the kinds without an alpha channel: the colours of Pattern with the alpha that the
    // decoder has to supply.
    const auto opaque = [](int x, int y)
    {
        TRgba p = Pattern(x, y);
        p.mA = 255;
        return p;
    };
    // The mask keeps the value in a byte: at (10, 8) it is 230 + 40 = 270, which becomes 14.
    // Multiplied by 257 it therefore still fits in 16 bits. It is declared outside the loop
    // because the stored expectations refer to it and are called after the loop has ended.
    const auto grey = [](int x, int y) { return unsigned((x * 23 + y * 5) & 255); };
    const auto greyPixel = [&](unsigned g, unsigned a) {
        return TRgba{uint8_t(g), uint8_t(g), uint8_t(g), uint8_t(a)};
    };

    for (bool interlaced : {false, true})
    {
        const std::string suffix = interlaced ? " interlaced" : "";
        cases.push_back({"RGBA 8-bit" + suffix, RgbaPng(w, h, interlaced), Pattern});

        TPngSpec rgb;
        rgb.mColourType = PngRgb;
        rgb.mRows = PackRows(w, h, 3, 8,
                             [&](int x, int y)
                             {
                                 const TRgba p = Pattern(x, y);
                                 return std::vector<unsigned>{p.mR, p.mG, p.mB};
                             });
        cases.push_back({"RGB 8-bit gets opaque alpha" + suffix, rgb, opaque});

        // 16-bit samples of v * 257 come back as exactly v whichever way they are reduced.
        TPngSpec rgba16;
        rgba16.mColourType = PngRgba;
        rgba16.mBitDepth = 16;
        rgba16.mRows =
            PackRows(w, h, 4, 16,
                     [](int x, int y)
                     {
                         const TRgba p = Pattern(x, y);
                         // Multiplying by 257 repeats the byte: 17 becomes 4369, or 0x1111. Taking
                         // the high byte and dividing by 257 both give 17 again.
                         return std::vector<unsigned>{p.mR * 257u, p.mG * 257u, p.mB * 257u, p.mA * 257u};
                     });
        cases.push_back({"RGBA 16-bit" + suffix, rgba16, Pattern});

        // Copied for its bit depth, so only the colour type and the rows have to be replaced. The
        // rows must change along with the type, as they now hold three samples per pixel instead
        // of four.
        TPngSpec rgb16 = rgba16;
        rgb16.mColourType = PngRgb;
        rgb16.mRows = PackRows(w, h, 3, 16,
                               [](int x, int y)
                               {
                                   const TRgba p = Pattern(x, y);
                                   return std::vector<unsigned>{p.mR * 257u, p.mG * 257u, p.mB * 257u};
                               });
        cases.push_back({"RGB 16-bit gets opaque alpha" + suffix, rgb16, opaque});

        TPngSpec grey8;
        grey8.mColourType = PngGrey;
        grey8.mRows = PackRows(w, h, 1, 8, [&](int x, int y) { return std::vector<unsigned>{grey(x, y)}; });
        cases.push_back(
            {"grey 8-bit" + suffix, grey8, [&](int x, int y) { return greyPixel(grey(x, y), 255); }});

        TPngSpec grey16 = grey8;
        grey16.mBitDepth = 16;
        grey16.mRows =
            PackRows(w, h, 1, 16, [&](int x, int y) { return std::vector<unsigned>{grey(x, y) * 257}; });
        cases.push_back(
            {"grey 16-bit" + suffix, grey16, [&](int x, int y) { return greyPixel(grey(x, y), 255); }});

        // Two-bit grey levels 0..3 stretch to 0, 85, 170, 255.
        TPngSpec grey2 = grey8;
        // The remainder below keeps each value under 4, which a two-bit slot in PackRows requires.
        // At (2, 1) the level is 3, and the expected grey is 3 * 85 = 255.
        grey2.mBitDepth = 2;
        grey2.mRows =
            PackRows(w, h, 1, 2, [](int x, int y) { return std::vector<unsigned>{unsigned(x + y) % 4}; });
        cases.push_back(
            {"grey 2-bit" + suffix, grey2, [&](int x, int y) { return greyPixel((x + y) % 4 * 85, 255); }});

        TPngSpec greyAlpha;
        greyAlpha.mColourType = PngGreyAlpha;
        // Two samples per pixel, grey first. The alpha is taken from Pattern, so it varies
        // independently of the grey.
        greyAlpha.mRows = PackRows(w, h, 2, 8,
                                   [&](int x, int y) {
                                       return std::vector<unsigned>{grey(x, y), Pattern(x, y).mA};
                                   });
        cases.push_back({"grey with alpha" + suffix, greyAlpha,
                         [&](int x, int y) { return greyPixel(grey(x, y), Pattern(x, y).mA); }});

        // A grey colour key makes exactly the pixels of that grey transparent.
        TPngSpec greyKey = grey8;
        // grey(3, 2) is 69 + 10 = 79, and in an 11 x 9 image no other pixel has that value, so a
        // key that matched too widely would show at once.
        greyKey.mColourKey = {grey(3, 2)};
        cases.push_back({"grey with a transparent colour" + suffix, greyKey, [&](int x, int y) {
                             // The keyed pixel keeps its grey of 79 and loses only its alpha;
                             // clearing it to black would fail the comparison.
                             return greyPixel(grey(x, y), grey(x, y) == grey(3, 2) ? 0 : 255);
                         }});

        // Palette entries 0..2 carry alphas in the transparency chunk; entry 3 has none and stays opaque.
        const TRgba palette[4] = {{255, 0, 0, 0}, {0, 200, 0, 128}, {10, 20, 250, 1}, {90, 80, 70, 255}};
        const auto paletteIndex = [](int x, int y) { return unsigned(x * 3 + y) % 4; };
        // With 8 bits an index takes a whole byte. With 4 bits two share one, and the odd width of
        // 11 leaves half of the sixth byte unused.
        for (int bits : {8, 4})
        {
            TPngSpec indexed;
            indexed.mColourType = PngPalette;
            indexed.mBitDepth = bits;
            for (const TRgba& p : palette)
                indexed.mPalette.insert(indexed.mPalette.end(), {p.mR, p.mG, p.mB});
            // Entry 0 has alpha 0 but is still expected as red, BGRA 0, 0, 255, 0: a fully
            // transparent palette entry keeps its colour.
            indexed.mPaletteAlpha = {palette[0].mA, palette[1].mA, palette[2].mA};
            indexed.mRows = PackRows(w, h, 1, bits,
                                     [&](int x, int y) { return std::vector<unsigned>{paletteIndex(x, y)}; });
            cases.push_back({"palette " + std::to_string(bits) + "-bit with transparency" + suffix, indexed,
                             [&, palette](int x, int y) { return palette[paletteIndex(x, y)]; }});
        }

        // Runs at the end of both passes over the same growing list. The width test skips the
        // cases sized in the first pass, which would otherwise all become interlaced in the
        // second. It also skips those from RgbaPng, which sets its own size and interlacing.
        for (TCase& c : cases)
            if (c.mSpec.mWidth == 0)
            {
                c.mSpec.mWidth = w;
                c.mSpec.mHeight = h;
                c.mSpec.mInterlaced = interlaced;
            }
    }

    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const std::vector<uint8_t> png = EncodePng(c.mSpec);
        // Makes sure that byte 28, read next, exists.
        ASSERT_GT(png.size(), 29u);
        // The header data starts at 16, and its last byte, 12 further on, is the interlace method.
        // Interlacing does not change the decoded pixels, so without this check an encoder that
        // ignored the flag would go unnoticed.
        ASSERT_EQ(png[28], c.mSpec.mInterlaced ? 1 : 0); // the header's interlace method

        TDecodedImage image;
        ASSERT_EQ(DecodeImage(png.data(), png.size(), image), ImageStatusOk);
        EXPECT_EQ(image.mWidth, c.mSpec.mWidth);
        EXPECT_EQ(image.mHeight, c.mSpec.mHeight);
        EXPECT_EQ(PixelsOf(image), ExpectedBgra(c.mSpec.mWidth, c.mSpec.mHeight, c.mExpected));
    }
}

// Compares each channel within a tolerance, naming the first pixel that is off.
void ExpectNearBgra(const std::vector<uint8_t>& iActual, const std::vector<uint8_t>& iExpected,
                    int iTolerance)
{
    // Equal sizes keep the index valid for both vectors. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    ASSERT_EQ(iActual.size(), iExpected.size());
    for (size_t i = 0; i < iActual.size(); ++i)
        if (std::abs(int(iActual[i]) - int(iExpected[i])) > iTolerance)
        {
            // Index 38 is reported as pixel 9, channel 2, which is red in BGRA order. Returning
            // after the first difference keeps a wrong image from printing a line for every byte.
            ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << ": " << int(iActual[i]) << " vs "
                          << int(iExpected[i]);
            return;
        }
}

TEST(ImageDecoder, JpegKindsConvertToOpaqueBgra)
{
    // Four flat quadrants of 8 x 8 (one block each), so compression leaves the colours nearly exact.
    const int w = 16, h = 16;
    const TRgba quadrants[4] = {
        {220, 30, 40, 255}, {20, 200, 60, 255}, {30, 40, 210, 255}, {240, 230, 20, 255}};
    // The index counts row by row: (12, 3) gives 0 * 2 + 1 = 1, the top right colour.
    const auto quadrant = [&](int x, int y) { return quadrants[(y / 8) * 2 + x / 8]; };
    const auto greyLevel = [](int x, int y) { return uint8_t(y < 8 ? 40 : 200); };

    struct TCase
    {
        const char* mName;
        int mComponents;
        std::vector<uint8_t> mSamples;
        PixelFunction mExpected;
    };
    std::vector<TCase> cases;

    // The three cases are built by name so that one loop over the pixels can fill their samples.
    // They are copied into the list only after that, since a copy made earlier would have none.
    TCase rgb = {"RGB", 3, {}, quadrant};
    TCase grey = {"grey",
                  1,
                  {},
                  [&](int x, int y)
                  {
                      const uint8_t g = greyLevel(x, y);
                      return TRgba{g, g, g, 255};
                  }};
    // Adobe CMYK: 255 means no ink, so red is C 255, M 0, Y 0 at K 255 (none), and K 128 halves every
    // channel.
    TCase cmyk = {"CMYK", 4, {}, [](int x, int y) {
                      // These follow from multiplying each ink value by K / 255: red is 255 * 255
                      // / 255 = 255 on the left, and every channel is 255 * 128 / 255 = 128 on the
                      // right.
                      return x < 8 ? TRgba{255, 0, 0, 255} : TRgba{128, 128, 128, 255};
                  }};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const TRgba p = quadrant(x, y);
            rgb.mSamples.insert(rgb.mSamples.end(), {p.mR, p.mG, p.mB});
            grey.mSamples.push_back(greyLevel(x, y));
            if (x < 8)
                cmyk.mSamples.insert(cmyk.mSamples.end(), {255, 0, 0, 255});
            else
                cmyk.mSamples.insert(cmyk.mSamples.end(), {255, 255, 255, 128});
        }
    cases = {rgb, grey, cmyk};

    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const std::vector<uint8_t> jpeg = EncodeJpeg(w, h, c.mComponents, c.mSamples, 95);
        ASSERT_FALSE(jpeg.empty());
        TDecodedImage image;
        ASSERT_EQ(DecodeImage(jpeg.data(), jpeg.size(), image), ImageStatusOk);
        ASSERT_EQ(image.mWidth, w);
        ASSERT_EQ(image.mHeight, h);
        const std::vector<uint8_t> pixels = PixelsOf(image);
        // JPEG is lossy, so even flat blocks may come back a few steps off.
        ExpectNearBgra(pixels, ExpectedBgra(w, h, c.mExpected), 6);
        // Alpha is checked again without tolerance, because a value of 250 would have passed the
        // comparison above.
        for (size_t i = 3; i < pixels.size(); i += 4)
            ASSERT_EQ(pixels[i], 255) << "pixel " << i / 4;
    }
}

TEST(ImageDecoder, BadDataIsRefusedAndLeavesNoImage)
{
    const std::vector<uint8_t> png = EncodePng(RgbaPng(20, 20, false));
    std::vector<uint8_t> jpegSamples(32 * 32 * 3);
    // Neighbouring samples differ, so the compressed part does not shrink to almost nothing. The
    // last case below needs its cut at two thirds of the file to fall inside that part.
    for (size_t i = 0; i < jpegSamples.size(); ++i)
        jpegSamples[i] = uint8_t(i * 37);
    const std::vector<uint8_t> jpeg = EncodeJpeg(32, 32, 3, jpegSamples, 90);
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpeg.empty());

    std::vector<uint8_t> badChecksum = png;
    // The header's checksum fills bytes 29 to 32. Flipping one of them leaves the size and the
    // image data intact, so the checksum alone is wrong.
    badChecksum[30] ^= 0xFF; // inside the header chunk's checksum

    // The statuses separate three stages: no bytes at all, a start that matches no format, and a
    // recognised start with broken content behind it. The two garbage rows differ only in whether
    // a PNG signature comes first.
    const struct
    {
        const char* mName;
        std::vector<uint8_t> mBytes;
        EImageStatus mStatus;
    } cases[] = {
        {"zero bytes", {}, ImageStatusEmpty},
        {"garbage", std::vector<uint8_t>(100, 0x5A), ImageStatusUnknownFormat},
        {"PNG signature alone", std::vector<uint8_t>(png.begin(), png.begin() + 8), ImageStatusCorrupt},
        {"PNG cut inside the header chunk", std::vector<uint8_t>(png.begin(), png.begin() + 20),
         ImageStatusCorrupt},
        {"PNG cut inside the image data", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2),
         ImageStatusCorrupt},
        {"PNG with a damaged header checksum", badChecksum, ImageStatusCorrupt},
        {"PNG signature then garbage",
         [&]
         {
             std::vector<uint8_t> bytes(png.begin(), png.begin() + 8);
             bytes.resize(200, 0xA5);
             return bytes;
         }(),
         ImageStatusCorrupt},
        {"JPEG start of image alone", {0xFF, 0xD8, 0xFF}, ImageStatusCorrupt},
        {"JPEG cut inside the header", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 40),
         ImageStatusCorrupt},
        {"JPEG cut inside the image data",
         std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3), ImageStatusCorrupt},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        // Start from a decoded image, so a failure must also clear what was there.
        TDecodedImage image;
        ASSERT_EQ(DecodeImage(png.data(), png.size(), image), ImageStatusOk);
        EXPECT_EQ(DecodeImage(c.mBytes.data(), c.mBytes.size(), image), c.mStatus);
        EXPECT_EQ(image.mWidth, 0);
        EXPECT_EQ(image.mHeight, 0);
        EXPECT_EQ(image.mPixels, nullptr);
    }

    TDecodedImage image;
    // A null pointer counts as empty whatever length is claimed with it.
    EXPECT_EQ(DecodeImage(nullptr, 0, image), ImageStatusEmpty);
    EXPECT_EQ(DecodeImage(nullptr, 100, image), ImageStatusEmpty);
}

TEST(ImageDecoder, OversizedHeadersAreRefusedBeforeDecoding)
{
    // The image data still describes a 4 x 4 image; only the header claims more.
    const std::vector<uint8_t> png = EncodePng(RgbaPng(4, 4, false));
    ASSERT_FALSE(png.empty());
    {
        // Patches in the size the file already has. If this decodes, the offsets and the checksum
        // are right, and the refusals below can only come from the sizes.
        const std::vector<uint8_t> same = WithHeaderSize(png, 4, 4);
        TDecodedImage image;
        ASSERT_EQ(DecodeImage(same.data(), same.size(), image), ImageStatusOk)
            << "patching keeps a valid file";
    }

    const struct
    {
        uint32_t mWidth, mHeight;
    } sizes[] = {{100000, 100000}, {16385, 1}, {1, 16385}, {16384, 4097}};
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(std::to_string(s.mWidth) + " x " + std::to_string(s.mHeight));
        const std::vector<uint8_t> patched = WithHeaderSize(png, s.mWidth, s.mHeight);
        TDecodedImage image;
        // The file holds data for only 16 pixels, so decoding before checking the size would end
        // in some other status. Getting this one shows that the header is judged first.
        EXPECT_EQ(DecodeImage(patched.data(), patched.size(), image), ImageStatusTooLarge);
        EXPECT_EQ(image.mPixels, nullptr);
    }

    // A JPEG frame header claiming 20000 x 20000 (height, then width, after length and precision).
    std::vector<uint8_t> jpeg = EncodeJpeg(8, 8, 1, std::vector<uint8_t>(64, 99), 90);
    // 0 stands for not found. No match can have that value, as the search starts at 2, behind the
    // start-of-image marker.
    size_t frame = 0;
    // The bound leaves room for the bytes patched below, the last of which is at frame + 8. FF C0
    // marks a baseline frame header.
    for (size_t i = 2; i + 9 < jpeg.size() && frame == 0; ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0)
            frame = i;
    ASSERT_NE(frame, 0u);
    // Two bytes of marker, two of length and one of precision put the height at frame + 5 and the
    // width at frame + 7.
    for (size_t offset : {frame + 5, frame + 7})
    {
        // 20000 is 0x4E20, stored high byte first as 78 and 32. JPEG headers carry no checksum, so
        // nothing else has to be adjusted.
        jpeg[offset] = 20000 >> 8;
        jpeg[offset + 1] = 20000 & 0xFF;
    }
    TDecodedImage image;
    EXPECT_EQ(DecodeImage(jpeg.data(), jpeg.size(), image), ImageStatusTooLarge);
    EXPECT_EQ(image.mPixels, nullptr);
}
} // namespace
