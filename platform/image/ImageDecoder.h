#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Decodes PNG and JPEG images held in memory into 32-bit pixels for textures. Safe to call from any thread
// (each call has its own decoder state). No colour management: gamma, ICC profiles and EXIF orientation are
// ignored.

// Largest accepted width and height in pixels, and largest accepted pixel array in bytes. Both are checked
// from the image's header before any pixel memory is allocated.
constexpr int kMaxImageSide = 16384;
constexpr size_t kMaxImageBytes = size_t(256) << 20;

// Formats recognised by their first bytes.
enum EImageFormat
{
    ImageFormatUnknown = 0,
    ImageFormatPng = 1,  // the 8-byte PNG signature
    ImageFormatJpeg = 2, // start-of-image marker FF D8 followed by FF
};

// Outcome of DecodeImage.
enum EImageStatus
{
    ImageStatusOk = 0,
    ImageStatusEmpty,         // no data or zero bytes
    ImageStatusUnknownFormat, // neither PNG nor JPEG
    ImageStatusCorrupt,       // malformed, truncated, or a kind the decoders do not read
    ImageStatusTooLarge,      // a side is 0 or above kMaxImageSide, or the pixels exceed kMaxImageBytes
    ImageStatusOutOfMemory,   // the pixel array could not be allocated
};

// A decoded image: mWidth x mHeight pixels of 4 bytes, rows from the top of the image down, each pixel in
// memory order blue, green, red, alpha with straight (not premultiplied) alpha. Images without alpha are
// opaque (alpha 255). The array was allocated with new[] and is freed with delete[], so a texture can take it
// over with release().
struct TDecodedImage
{
    int mWidth = 0;
    int mHeight = 0;
    std::unique_ptr<uint8_t[]> mPixels;
};

// The format named by the data's first bytes; ImageFormatUnknown for anything else, including null or short
// data.
EImageFormat DetectImageFormat(const uint8_t* iData, size_t iSize);

// Whether an image of the given size may be decoded: both sides 1..kMaxImageSide and width x height x 4 at
// most kMaxImageBytes (computed without overflow).
bool IsImageSizeAccepted(int64_t iWidth, int64_t iHeight);

// Decodes iSize bytes at iData. On success returns ImageStatusOk with oImage holding the pixels. On any other
// status oImage is empty (0 x 0, no pixels); nothing is printed. Never throws, never exits the process.
EImageStatus DecodeImage(const uint8_t* iData, size_t iSize, TDecodedImage& oImage);
