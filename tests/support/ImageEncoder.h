#pragma once

#include <cstdint>
#include <vector>

// Test-only encoders that build PNG and JPEG files in memory, so decoder tests need no fixture files.

// PNG colour types, with the values the file format gives them.
enum EPngColourType
{
    PngGrey = 0,
    PngRgb = 2,
    PngPalette = 3,
    PngGreyAlpha = 4,
    PngRgba = 6
};

struct TPngSpec
{
    int mWidth = 0;
    int mHeight = 0;
    EPngColourType mColourType = PngRgba;
    int mBitDepth = 8;
    bool mInterlaced = false;
    std::vector<uint8_t> mRows;    // the rows as the format stores them: packed samples, 16-bit big-endian
    std::vector<uint8_t> mPalette; // R, G, B triples
    std::vector<uint8_t> mPaletteAlpha; // tRNS alphas of the first palette entries
    std::vector<uint16_t> mColourKey;   // tRNS colour of grey (1 value) or RGB (3 values) images
};

// The encoded file; empty when libpng refuses the desc.
std::vector<uint8_t> EncodePng(const TPngSpec& iSpec);

// Encodes iComponents samples per pixel (1 grey, 3 RGB, 4 CMYK as Adobe stores it: 255 is no ink) at the
// given quality, without chroma subsampling. The encoded file; empty on failure.
std::vector<uint8_t> EncodeJpeg(int iWidth, int iHeight, int iComponents,
                                const std::vector<uint8_t>& iSamples, int iQuality);
