#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes the Windows cursor files (".cur") of the game's "SystemCursors" folder from memory: the icon
// directory, then one image of it as a device-independent bitmap (BITMAPINFOHEADER, 1, 4, 8, 24 or 32 bits
// per pixel, uncompressed, bottom-up rows) followed by its 1-bit AND mask. Every count, size, offset and
// palette index is checked before use; damaged data gives false, never a crash. Safe from any thread.

// Largest accepted width and height of a cursor image (a directory entry cannot name more).
constexpr int kMaxCursorSide = 256;

// A decoded cursor: mWidth x mHeight pixels of 32-bit ARGB (0xAARRGGBB, straight alpha), rows from the top
// down; transparent pixels are 0. The hot spot is in pixels from the top-left corner, inside the image.
struct TDecodedCursor
{
    int mWidth = 0;
    int mHeight = 0;
    int mHotX = 0;
    int mHotY = 0;
    std::vector<uint32_t> mPixels;
};

// Decodes iSize bytes at iData. The directory entry whose size is closest to 32 x 32 (the sum of the
// distances of width and height; the first on a tie) is the one read; its hot spot comes from the entry's
// planes (x) and bit-count (y) fields and is clamped into the image. The bitmap's width must be the entry's
// and its height twice the entry's (the XOR rows and the AND rows). Palette images take their colours from
// the palette; a 32-bit image takes its alpha channel, unless every alpha is 0, when the AND mask decides as
// for the other depths (a set bit is a transparent pixel, a clear one an opaque pixel).
// False, with oCursor empty, for null or damaged data, an entry holding a PNG image, a compressed bitmap or
// another bit depth.
bool DecodeCursor(const uint8_t* iData, size_t iSize, TDecodedCursor& oCursor);
