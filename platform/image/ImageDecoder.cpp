/*
 * Chooses the PNG or JPEG decoder from the data's leading bytes and passes its status back. The
 * decoders in turn call IsImageSizeAccepted once they have read the header, before they allocate
 * pixels.
 */
#include "platform/image/ImageDecoder.h"

#include "platform/image/JpegDecoder.h"
#include "platform/image/PngDecoder.h"

#include <cstring>

EImageFormat DetectImageFormat(const uint8_t* iData, size_t iSize)
{
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (iData == nullptr)
        return ImageFormatUnknown;
    if (iSize >= sizeof(kPngSignature) && std::memcmp(iData, kPngSignature, sizeof(kPngSignature)) == 0)
        return ImageFormatPng;
    if (iSize >= 3 && iData[0] == 0xFF && iData[1] == 0xD8 && iData[2] == 0xFF)
        return ImageFormatJpeg;
    return ImageFormatUnknown;
}

// The side limits alone are not enough: 8192 x 8192 takes exactly 256 MiB and passes, while 16384
// x 16384 would take 1 GiB and is refused.
bool IsImageSizeAccepted(int64_t iWidth, int64_t iHeight)
{
    if (iWidth < 1 || iHeight < 1 || iWidth > kMaxImageSide || iHeight > kMaxImageSide)
        return false;
    // Both sides are at most 2^14, so the product fits in 64 bits.
    return static_cast<uint64_t>(iWidth) * static_cast<uint64_t>(iHeight) * 4 <= kMaxImageBytes;
}

EImageStatus DecodeImage(const uint8_t* iData, size_t iSize, TDecodedImage& oImage)
{
    oImage = TDecodedImage();
    if (iData == nullptr || iSize == 0)
        return ImageStatusEmpty;

    // This status stands when no decoder is chosen.
    EImageStatus status = ImageStatusUnknownFormat;
    switch (DetectImageFormat(iData, iSize))
    {
    case ImageFormatPng:
        status = DecodePng(iData, iSize, oImage);
        break;
    case ImageFormatJpeg:
        status = DecodeJpeg(iData, iSize, oImage);
        break;
    case ImageFormatUnknown:
        break;
    }
    // Clearing here keeps the empty-on-failure rule independent of what a decoder left behind.
    if (status != ImageStatusOk)
        oImage = TDecodedImage();
    return status;
}
