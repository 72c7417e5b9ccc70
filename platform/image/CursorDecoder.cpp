/*
 * Turns a cursor file held in memory into top-down ARGB pixels. DecodeCursor picks one directory
 * entry, ReadBitmap checks that entry's bitmap and fills a TBitmap with pointers into the caller's
 * bytes, and MaskBit, XorPixel and HasAlpha then read through it. Those three do not check
 * positions themselves, so they may run only after ReadBitmap has returned true, and only for
 * pixels inside the entry's size. The cursor is filled in last, once every pixel has decoded.
 */
#include "platform/image/CursorDecoder.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint16_t kCursorType = 2;
constexpr uint32_t kUncompressed = 0;

uint16_t ReadU16(const uint8_t* iData)
{
    return uint16_t(iData[0] | (iData[1] << 8));
}

uint32_t ReadU32(const uint8_t* iData)
{
    // Each byte is widened to unsigned before the shift; as a promoted int, a top byte of 0x80 or
    // more shifted by 24 would not fit.
    return uint32_t(iData[0]) | (uint32_t(iData[1]) << 8) | (uint32_t(iData[2]) << 16) |
           (uint32_t(iData[3]) << 24);
}

int32_t ReadI32(const uint8_t* iData)
{
    return static_cast<int32_t>(ReadU32(iData));
}

// One directory entry, its 0 sizes read as 256.
struct TEntry
{
    int mWidth;
    int mHeight;
    int mHotX;
    int mHotY;
    uint32_t mSize;
    uint32_t mOffset;
};

// Needs kEntrySize readable bytes at iData; DecodeCursor checks the whole directory's length
// before the first call.
TEntry ReadEntry(const uint8_t* iData)
{
    TEntry entry;
    entry.mWidth = iData[0] == 0 ? 256 : iData[0];
    entry.mHeight = iData[1] == 0 ? 256 : iData[1];
    entry.mHotX = ReadU16(iData + 4);
    entry.mHotY = ReadU16(iData + 6);
    entry.mSize = ReadU32(iData + 8);
    entry.mOffset = ReadU32(iData + 12);
    return entry;
}

// The bitmap of one entry, its sizes checked against the entry's bytes.
struct TBitmap
{
    // The three pointers borrow from the input data, which must outlive this struct.
    const uint8_t* mPalette;
    uint32_t mColours;
    const uint8_t* mXor; // the bottom row first
    const uint8_t* mAnd;
    size_t mXorStride;
    size_t mAndStride;
    int mBits;
};

// Bytes per row, padded to a multiple of 4. 33 pixels at 1 bit give (33 + 31) / 32 * 4 = 8, while
// 32 pixels give 4.
size_t Stride(int iWidth, int iBits)
{
    return (size_t(iWidth) * size_t(iBits) + 31) / 32 * 4;
}

// Checks the header first, then lays out palette, XOR rows and AND rows one after another behind
// it. oBitmap is usable only when the result is true, as some fields are set before the last
// check.
bool ReadBitmap(const uint8_t* iImage, size_t iSize, const TEntry& iEntry, TBitmap& oBitmap)
{
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (iSize >= sizeof(kPngSignature) && std::memcmp(iImage, kPngSignature, sizeof(kPngSignature)) == 0)
        return false;
    if (iSize < kInfoHeaderSize)
        return false;
    const uint32_t headerSize = ReadU32(iImage);
    const int32_t width = ReadI32(iImage + 4);
    const int32_t height = ReadI32(iImage + 8);
    const int bits = ReadU16(iImage + 14);
    const uint32_t compression = ReadU32(iImage + 16);
    const uint32_t coloursUsed = ReadU32(iImage + 32);
    if (headerSize < kInfoHeaderSize || headerSize > iSize || compression != kUncompressed)
        return false;
    // The match also bounds both sides to 1..256, which the size sums below rely on, and refuses
    // negative (top-down) heights.
    if (width != iEntry.mWidth || height != 2 * iEntry.mHeight)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return false;
    // Palette images have up to 2^bits colours (all of them when the count is 0); deeper images may carry a
    // table they do not use.
    const uint32_t maxColours = bits <= 8 ? (1u << bits) : 256u;
    // With a stored count of 0, a 4-bit image gets 16 colours and a 24-bit image gets none.
    const uint32_t colours = coloursUsed == 0 && bits <= 8 ? maxColours : coloursUsed;
    if (colours > maxColours)
        return false;
    oBitmap.mBits = bits;
    oBitmap.mColours = colours;
    oBitmap.mXorStride = Stride(width, bits);
    oBitmap.mAndStride = Stride(width, 1);
    // Every term is small: sides are at most 256 and the colours at most 256.
    const size_t paletteSize = size_t(colours) * 4;
    // For 32 x 32 at 4 bits with a 40-byte header and 16 colours: 40 + 64 + (16 + 4) * 32 = 744
    // bytes.
    const size_t needed =
        size_t(headerSize) + paletteSize + (oBitmap.mXorStride + oBitmap.mAndStride) * size_t(iEntry.mHeight);
    if (needed > iSize)
        return false;
    oBitmap.mPalette = iImage + headerSize;
    oBitmap.mXor = oBitmap.mPalette + paletteSize;
    oBitmap.mAnd = oBitmap.mXor + oBitmap.mXorStride * size_t(iEntry.mHeight);
    return true;
}

bool MaskBit(const TBitmap& iBitmap, int iX, int iRow)
{
    const uint8_t byte = iBitmap.mAnd[size_t(iRow) * iBitmap.mAndStride + size_t(iX) / 8];
    // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted down by 5.
    return (byte >> (7 - iX % 8)) & 1;
}

// The colour (0x00RRGGBB, or 0xAARRGGBB for 32 bits) of pixel iX of the stored row iRow; false for a palette
// index past the palette.
bool XorPixel(const TBitmap& iBitmap, int iX, int iRow, uint32_t& oColour)
{
    const uint8_t* row = iBitmap.mXor + size_t(iRow) * iBitmap.mXorStride;
    if (iBitmap.mBits == 32)
    {
        oColour = ReadU32(row + size_t(iX) * 4);
        return true;
    }
    if (iBitmap.mBits == 24)
    {
        const uint8_t* p = row + size_t(iX) * 3;
        oColour = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
        return true;
    }
    const size_t bit = size_t(iX) * size_t(iBitmap.mBits);
    // Leftmost pixels sit in the high bits here too. At 4 bits, pixel 3 starts at bit 12, so byte
    // 1 is shifted by 8 - 4 - 4 = 0 and its low half is the index.
    const unsigned index = (row[bit / 8] >> (8 - iBitmap.mBits - bit % 8)) & ((1u << iBitmap.mBits) - 1);
    if (index >= iBitmap.mColours)
        return false;
    oColour = ReadU32(iBitmap.mPalette + size_t(index) * 4) & 0x00FFFFFF;
    return true;
}

// One non-zero alpha byte is enough to make the whole image use its alpha channel instead of the
// mask.
bool HasAlpha(const TBitmap& iBitmap, int iWidth, int iHeight)
{
    if (iBitmap.mBits != 32)
        return false;
    for (int row = 0; row < iHeight; ++row)
        for (int x = 0; x < iWidth; ++x)
            if (iBitmap.mXor[size_t(row) * iBitmap.mXorStride + size_t(x) * 4 + 3] != 0)
                return true;
    return false;
}

bool DecodeEntry(const uint8_t* iData, size_t iSize, const TEntry& iEntry, TDecodedCursor& oCursor)
{
    // The sum is made in 64 bits because two 32-bit values could wrap round to a small number and
    // pass the test.
    if (uint64_t(iEntry.mOffset) + iEntry.mSize > iSize)
        return false;
    TBitmap bitmap;
    if (!ReadBitmap(iData + iEntry.mOffset, iEntry.mSize, iEntry, bitmap))
        return false;
    const int width = iEntry.mWidth;
    const int height = iEntry.mHeight;
    const bool alpha = HasAlpha(bitmap, width, height);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
    {
        const int row = height - 1 - y; // rows are stored bottom-up
        for (int x = 0; x < width; ++x)
        {
            uint32_t colour = 0;
            // The colour is read before the mask is looked at, so a bad palette index fails the
            // image even under a transparent pixel.
            if (!XorPixel(bitmap, x, row, colour))
                return false;
            if (alpha)
                pixels[size_t(y) * width + x] = (colour >> 24) == 0 ? 0 : colour;
            else
                pixels[size_t(y) * width + x] = MaskBit(bitmap, x, row) ? 0 : (colour | 0xFF000000u);
        }
    }
    oCursor.mWidth = width;
    oCursor.mHeight = height;
    // Hot spots are read as unsigned, so only the upper end needs clamping: 40 in a 32-wide image
    // becomes 31.
    oCursor.mHotX = iEntry.mHotX < width ? iEntry.mHotX : width - 1;
    oCursor.mHotY = iEntry.mHotY < height ? iEntry.mHotY : height - 1;
    oCursor.mPixels.swap(pixels);
    return true;
}
} // namespace

bool DecodeCursor(const uint8_t* iData, size_t iSize, TDecodedCursor& oCursor)
{
    oCursor = TDecodedCursor();
    if (!iData || iSize < kDirectorySize)
        return false;
    const uint16_t reserved = ReadU16(iData);
    const uint16_t type = ReadU16(iData + 2);
    const size_t count = ReadU16(iData + 4);
    // A count is at most 65535, so the product stays near 1 MB and cannot overflow. Passing this
    // test puts every entry read below inside the data.
    if (reserved != 0 || type != kCursorType || count == 0 || kDirectorySize + count * kEntrySize > iSize)
        return false;
    TEntry chosen = ReadEntry(iData + kDirectorySize);
    int best = std::abs(chosen.mWidth - 32) + std::abs(chosen.mHeight - 32);
    for (size_t i = 1; i < count; ++i)
    {
        const TEntry entry = ReadEntry(iData + kDirectorySize + i * kEntrySize);
        const int distance = std::abs(entry.mWidth - 32) + std::abs(entry.mHeight - 32);
        // The strict comparison keeps the earlier entry on equal distance: 48 x 48 and 16 x 16
        // both score 32.
        if (distance < best)
        {
            best = distance;
            chosen = entry;
        }
    }
    // Only the chosen entry is tried; if it fails, the other entries are not used instead.
    if (!DecodeEntry(iData, iSize, chosen, oCursor))
    {
        oCursor = TDecodedCursor();
        return false;
    }
    return true;
}
