/*
 * Builds effect documents as text from the inside out. A solid colour becomes RGBA rows, then a
 * PNG, then base64 inside a texture element, which a caller can place in the document's body. The
 * size written on the element is the caller's and is not checked against the picture.
 */
#include "tests/support/EffectWriter.h"

#include "tests/support/ImageEncoder.h"

std::string EncodeBase64(const std::vector<uint8_t>& iBytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < iBytes.size(); i += 3)
    {
        const size_t left = iBytes.size() - i;
        // Missing bytes count as zero: the single byte 0x4D gives 0x4D0000, whose first two digits
        // are 19 and 16, so the text is "TQ==".
        const uint32_t bits = uint32_t(iBytes[i]) << 16 | (left > 1 ? uint32_t(iBytes[i + 1]) << 8 : 0) |
                              (left > 2 ? uint32_t(iBytes[i + 2]) : 0);
        text += kDigits[bits >> 18 & 63];
        text += kDigits[bits >> 12 & 63];
        text += left > 1 ? kDigits[bits >> 6 & 63] : '=';
        text += left > 2 ? kDigits[bits & 63] : '=';
    }
    return text;
}

std::vector<uint8_t> SolidPng(int iWidth, int iHeight, uint32_t iArgb)
{
    TPngSpec picture;
    picture.mWidth = iWidth;
    picture.mHeight = iHeight;
    picture.mColourType = PngRgba;
    for (int i = 0; i < iWidth * iHeight; ++i)
    {
        // PNG stores red, green, blue, alpha: 0x80FF0000 becomes FF 00 00 80.
        picture.mRows.push_back(uint8_t(iArgb >> 16));
        picture.mRows.push_back(uint8_t(iArgb >> 8));
        picture.mRows.push_back(uint8_t(iArgb));
        picture.mRows.push_back(uint8_t(iArgb >> 24));
    }
    return EncodePng(picture);
}

std::string TextureElement(const std::vector<uint8_t>& iPng, int iWidth, int iHeight)
{
    return "<TEXTURE width=\"" + std::to_string(iWidth) + "\" height=\"" + std::to_string(iHeight) + "\">" +
           EncodeBase64(iPng) + "</TEXTURE>";
}

std::string SolidTexture(int iWidth, int iHeight, uint32_t iArgb)
{
    return TextureElement(SolidPng(iWidth, iHeight, iArgb), iWidth, iHeight);
}

std::string Effect(const std::string& iBody)
{
    return "<?xml version=\"1.0\"?>\n<EFFECT version=\"1\">" + iBody + "</EFFECT>";
}
