/*
 * Builds a cursor file in memory as one byte string: directory, entries, then image data.
 * WriteCursorFile first renders each image through Bitmap, because an entry states its image's
 * byte count and offset before the images are appended. Bitmap takes its rows from XorRow and
 * AndRow, which read pixels and mask through bounds-checked lookups. An override replaces only the
 * written number and leaves the data as it is.
 */
#include "tools/cursorwriter/CursorFileWriter.h"

namespace
{
void Put16(std::string& ioBytes, uint32_t iValue)
{
    ioBytes += char(iValue & 0xFF);
    ioBytes += char((iValue >> 8) & 0xFF);
}

void Put32(std::string& ioBytes, uint32_t iValue)
{
    Put16(ioBytes, iValue & 0xFFFF);
    Put16(ioBytes, iValue >> 16);
}

size_t Stride(int iWidth, int iBits)
{
    // Rounds the row's bits up to whole 32-bit words: 33 pixels of 1 bit give (33 + 31) / 32 * 4 =
    // 8 bytes, 32 pixels give 4.
    return (size_t(iWidth) * size_t(iBits) + 31) / 32 * 4;
}

// A pixel list shorter than the image reads as 0 past its end, so rows keep their full length.
uint32_t PixelAt(const TCursorImage& iImage, int iX, int iY)
{
    const size_t at = size_t(iY) * size_t(iImage.mWidth) + size_t(iX);
    return at < iImage.mPixels.size() ? iImage.mPixels[at] : 0;
}

bool MaskAt(const TCursorImage& iImage, int iX, int iY)
{
    const size_t at = size_t(iY) * size_t(iImage.mWidth) + size_t(iX);
    return at < iImage.mMask.size() && iImage.mMask[at] != 0;
}

// One XOR row (the image's row iY), padded to four bytes.
std::string XorRow(const TCursorImage& iImage, int iY)
{
    std::string row(Stride(iImage.mWidth, iImage.mBits), '\0');
    for (int x = 0; x < iImage.mWidth; ++x)
    {
        const uint32_t value = PixelAt(iImage, x, iY);
        if (iImage.mBits == 32 || iImage.mBits == 24)
        {
            const size_t bytes = size_t(iImage.mBits / 8);
            for (size_t i = 0; i < bytes; ++i)
                row[size_t(x) * bytes + i] = char((value >> (8 * i)) & 0xFF);
        }
        else if (iImage.mBits > 0 && iImage.mBits <= 8)
        {
            // Packed pixels fill a byte from its high bits down: at 4 bits, x = 2 starts at bit 8
            // and shifts by 4, x = 3 starts at bit 12 and shifts by 0, so both share byte 1.
            const size_t bit = size_t(x) * size_t(iImage.mBits);
            const uint32_t mask = (1u << iImage.mBits) - 1;
            row[bit / 8] = char(uint8_t(row[bit / 8]) | ((value & mask) << (8 - iImage.mBits - bit % 8)));
        }
    }
    return row;
}

std::string AndRow(const TCursorImage& iImage, int iY)
{
    std::string row(Stride(iImage.mWidth, 1), '\0');
    for (int x = 0; x < iImage.mWidth; ++x)
        if (MaskAt(iImage, x, iY))
            row[size_t(x) / 8] = char(uint8_t(row[size_t(x) / 8]) | (0x80 >> (x % 8)));
    return row;
}

std::string Bitmap(const TCursorImage& iImage)
{
    if (!iImage.mPng.empty())
        return iImage.mPng;
    const uint32_t fullPalette = iImage.mBits > 0 && iImage.mBits <= 8 ? (1u << iImage.mBits) : 0;
    // Sixteen colours at 4 bits are a full palette and give 0; three colours give 3.
    const uint32_t coloursUsed = iImage.mColoursUsed.value_or(
        iImage.mPalette.size() == fullPalette ? 0 : uint32_t(iImage.mPalette.size()));
    std::string bytes;
    Put32(bytes, 40);
    Put32(bytes, uint32_t(iImage.mWidth));
    Put32(bytes, uint32_t(iImage.mBitmapHeight.value_or(2 * iImage.mHeight)));
    Put16(bytes, 1);
    Put16(bytes, uint32_t(iImage.mBits));
    Put32(bytes, iImage.mCompression.value_or(0));
    Put32(bytes, 0); // image size: may be 0 for uncompressed bitmaps
    Put32(bytes, 0);
    Put32(bytes, 0);
    Put32(bytes, coloursUsed);
    Put32(bytes, 0);
    for (uint32_t colour : iImage.mPalette)
        Put32(bytes, colour & 0x00FFFFFF);
    for (int y = iImage.mHeight - 1; y >= 0; --y)
        bytes += XorRow(iImage, y);
    for (int y = iImage.mHeight - 1; y >= 0; --y)
        bytes += AndRow(iImage, y);
    return bytes;
}
} // namespace

std::string WriteCursorFile(const TCursorFile& iFile, TCursorLayout* oLayout)
{
    std::string bytes;
    Put16(bytes, iFile.mReserved.value_or(0));
    Put16(bytes, iFile.mType.value_or(2));
    Put16(bytes, iFile.mCount.value_or(uint16_t(iFile.mImages.size())));
    std::vector<std::string> images;
    for (const TCursorImage& image : iFile.mImages)
        images.push_back(Bitmap(image));
    TCursorLayout layout;
    // With two 32 x 32 images of 32 bits and no palette, the first lies at 6 + 2 * 16 = 38 and the
    // second at 38 + 4264 = 4302. The mCount override does not move them.
    size_t offset = bytes.size() + 16 * iFile.mImages.size();
    for (size_t i = 0; i < iFile.mImages.size(); ++i)
    {
        const TCursorImage& image = iFile.mImages[i];
        layout.mEntries.push_back(bytes.size());
        bytes += char(image.mEntryWidth.value_or(image.mWidth) & 0xFF);
        bytes += char(image.mEntryHeight.value_or(image.mHeight) & 0xFF);
        // Only palette depths state a colour count, and 256 wraps to 0 in the single byte.
        bytes += char(image.mBits <= 8 && image.mBits > 0 ? (image.mPalette.size() & 0xFF) : 0);
        bytes += '\0';
        Put16(bytes, uint32_t(image.mHotX));
        Put16(bytes, uint32_t(image.mHotY));
        Put32(bytes, uint32_t(images[i].size()));
        Put32(bytes, uint32_t(offset));
        layout.mImages.push_back(offset);
        offset += images[i].size();
    }
    for (const std::string& image : images)
        bytes += image;
    if (oLayout)
        *oLayout = layout;
    return bytes;
}
