#pragma once

#include "platform/image/ImageDecoder.h"

// Decodes a PNG (the signature already checked) into BGRA pixels: palettes, grey, transparency chunks,
// 16-bit samples and Adam7 interlacing are all converted. Gamma and colour chunks are ignored.
EImageStatus DecodePng(const uint8_t* iData, size_t iSize, TDecodedImage& oImage);
