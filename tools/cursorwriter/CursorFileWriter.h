#pragma once

// Writes Windows cursor files (".cur") for the tests and the cursor tool: the icon directory, then per image
// a BITMAPINFOHEADER bitmap (palette, bottom-up XOR rows, AND mask) or PNG bytes. Every value is written as
// given, wrong ones included; the overrides damage a chosen field, and the layout tells where the entries
// and images lie, so a test can patch or cut a file at a field.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One image of a cursor file.
struct TCursorImage
{
    int mWidth = 32;
    int mHeight = 32;
    int mBits = 32; // bits per pixel of the XOR bitmap: 1, 4, 8, 24 or 32 for a valid file
    int mHotX = 0;
    int mHotY = 0;
    // 0x00RRGGBB colours, written B, G, R, 0 (palette images).
    std::vector<uint32_t> mPalette;
    // mWidth x mHeight values, top row first: palette indices, 0x00RRGGBB (24 bits) or 0xAARRGGBB (32 bits).
    std::vector<uint32_t> mPixels;
    // mWidth x mHeight flags, top row first, 1 for a transparent pixel; empty: every pixel opaque.
    std::vector<uint8_t> mMask;
    // When not empty, the entry holds these bytes in place of a bitmap.
    std::string mPng;

    // Damage: the entry's width and height bytes (default the image's, 256 written as 0), the header's
    // height (default twice the image's), its colours-used count (default 0 for a full palette, else the
    // palette's size) and its compression (default 0).
    std::optional<int> mEntryWidth;
    std::optional<int> mEntryHeight;
    std::optional<int32_t> mBitmapHeight;
    std::optional<uint32_t> mColoursUsed;
    std::optional<uint32_t> mCompression;
};

struct TCursorFile
{
    std::vector<TCursorImage> mImages;
    // Damage: the directory's reserved word (default 0), type (default 2) and count (default the images').
    std::optional<uint16_t> mReserved;
    std::optional<uint16_t> mType;
    std::optional<uint16_t> mCount;
};

// Where the parts of a written file lie.
struct TCursorLayout
{
    std::vector<size_t> mEntries; // each directory entry (16 bytes: sizes, hot spot, byte count, offset)
    std::vector<size_t> mImages;  // each image's first byte (its BITMAPINFOHEADER or PNG bytes)
};

// The file's bytes; oLayout, when given, receives where its parts lie.
std::string WriteCursorFile(const TCursorFile& iFile, TCursorLayout* oLayout = nullptr);

// Byte offsets inside a directory entry and inside a BITMAPINFOHEADER, for patching.
constexpr size_t kCursorEntrySizeField = 8;
constexpr size_t kCursorEntryOffsetField = 12;
constexpr size_t kBitmapHeightField = 8;
constexpr size_t kBitmapBitsField = 14;
