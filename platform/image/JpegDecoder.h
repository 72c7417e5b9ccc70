#pragma once

#include "platform/image/ImageDecoder.h"

// Decodes a JPEG (the start-of-image marker already checked) into opaque BGRA pixels. Grey, YCbCr, RGB,
// CMYK and YCCK images are accepted (CMYK as Adobe writes it: inverted when an Adobe marker is present).
// Data that ends before the image does is refused.
EImageStatus DecodeJpeg(const uint8_t* iData, size_t iSize, TDecodedImage& oImage);
