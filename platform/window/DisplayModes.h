#pragma once

#include "platform/window/ScreenRect.h"

#include <cstdint>
#include <vector>

// One display mode of the primary display.
struct TPlatformDisplayMode
{
    int mWidth = 0;
    int mHeight = 0;
    int mBitsPerPixel = 0; // see BitsPerPixelOfFormat
    int mRefreshRate = 0;  // Hz, 0 when unknown
};

// The depth the engine reports for an SDL pixel format: the bits a pixel takes in memory, so 24-bit
// colour stored in 32 bits counts as 32 and 15-bit colour as 16; 0 for an unknown format.
int BitsPerPixelOfFormat(uint32_t iSdlPixelFormat);

// Every mode the primary display offers, in SDL's order (largest first); modes that differ only in
// refresh rate are separate entries. Empty when the video system cannot start.
std::vector<TPlatformDisplayMode> EnumerateDisplayModes();

// The desktop's own mode (the one it returns to after a game's full-screen mode). False when unknown.
bool GetDesktopDisplayMode(TPlatformDisplayMode& oMode);

// The mode the primary display runs in now. False when unknown.
bool GetCurrentDisplayMode(TPlatformDisplayMode& oMode);

// The desktop's work area: the primary display less task bars and docks. False when unknown.
bool GetDesktopWorkArea(TScreenRect& oArea);
