/*
 * Encodes small images in memory and opens file system sources on a temporary folder, as inputs
 * for resource tests.
 */
#include "tests/render/ResourceTestSupport.h"

#include "tests/support/ImageEncoder.h"

std::wstring WidenAscii(const std::string& iText)
{
    // Each char becomes one wchar_t with no decoding, so multi-byte UTF-8 text would not survive.
    return std::wstring(iText.begin(), iText.end());
}

std::string PngFile(int iWidth, int iHeight, const std::vector<uint32_t>& iArgb)
{
    TPngSpec desc;
    desc.mWidth = iWidth;
    desc.mHeight = iHeight;
    desc.mColourType = PngRgba;
    // Splits each 0xAARRGGBB value into the R, G, B, A byte order of the rows: 0x80112233 becomes
    // 11 22 33 80.
    for (uint32_t pixel : iArgb)
    {
        desc.mRows.push_back(uint8_t(pixel >> 16));
        desc.mRows.push_back(uint8_t(pixel >> 8));
        desc.mRows.push_back(uint8_t(pixel));
        desc.mRows.push_back(uint8_t(pixel >> 24));
    }
    const std::vector<uint8_t> bytes = EncodePng(desc);
    return std::string(bytes.begin(), bytes.end());
}

std::string JpegFile(int iWidth, int iHeight, uint8_t iRed, uint8_t iGreen, uint8_t iBlue)
{
    std::vector<uint8_t> samples;
    for (int i = 0; i < iWidth * iHeight; ++i)
    {
        samples.push_back(iRed);
        samples.push_back(iGreen);
        samples.push_back(iBlue);
    }
    const std::vector<uint8_t> bytes = EncodeJpeg(iWidth, iHeight, 3, samples, 95);
    return std::string(bytes.begin(), bytes.end());
}

CAssetFolder::CAssetFolder() : mSource(new CFileSystemSource(WidenAscii(mTemp.GetPath())))
{
}

// Each call makes a new source on the same folder, separate from mSource, and keeps no pointer to
// it.
CFileSystemSource* CAssetFolder::OpenSource() const
{
    return new CFileSystemSource(WidenAscii(mTemp.GetPath()));
}
