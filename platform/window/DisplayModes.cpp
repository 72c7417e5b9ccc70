/*
 * Answers questions about the primary display in the platform's own types. Each query holds its
 * own CVideoSystem for the length of the call and asks SDL only once that is ready. A failed query
 * gives an empty list or false and leaves the caller's output untouched, as sizes are checked
 * before anything is written.
 */
#include "platform/window/DisplayModes.h"

#include "platform/window/VideoSystem.h"

#include <SDL.h>

namespace
{
const int kPrimaryDisplay = 0;

bool ToPlatformMode(const SDL_DisplayMode& iMode, TPlatformDisplayMode& oMode)
{
    if (iMode.w <= 0 || iMode.h <= 0)
        return false;
    oMode.mWidth = iMode.w;
    oMode.mHeight = iMode.h;
    oMode.mBitsPerPixel = BitsPerPixelOfFormat(iMode.format);
    oMode.mRefreshRate = iMode.refresh_rate;
    return true;
}
} // namespace

int BitsPerPixelOfFormat(uint32_t iSdlPixelFormat)
{
    // A FOURCC format is a four-character code with no bit count in it, so the macro below would
    // give a meaningless number.
    if (iSdlPixelFormat == SDL_PIXELFORMAT_UNKNOWN || SDL_ISPIXELFORMAT_FOURCC(iSdlPixelFormat))
        return 0;
    // SDL counts only the bits that carry colour: RGB888 gives 24 though its pixel takes four
    // bytes, and RGB555 gives 15 in two. RGB565 is 16 already.
    int bits = SDL_BITSPERPIXEL(iSdlPixelFormat);
    if (bits == 24)
        return 32;
    if (bits == 15)
        return 16;
    return bits;
}

std::vector<TPlatformDisplayMode> EnumerateDisplayModes()
{
    std::vector<TPlatformDisplayMode> modes;
    CVideoSystem video;
    if (!video.IsReady())
        return modes;
    // Negative on an error, which skips the loop and leaves the list empty.
    int count = SDL_GetNumDisplayModes(kPrimaryDisplay);
    for (int i = 0; i < count; ++i)
    {
        SDL_DisplayMode mode;
        TPlatformDisplayMode platformMode;
        // A driver without real modes lists one of size 0, which no window can use.
        if (SDL_GetDisplayMode(kPrimaryDisplay, i, &mode) == 0 && ToPlatformMode(mode, platformMode))
            modes.push_back(platformMode);
    }
    return modes;
}

bool GetDesktopDisplayMode(TPlatformDisplayMode& oMode)
{
    CVideoSystem video;
    SDL_DisplayMode mode;
    return video.IsReady() && SDL_GetDesktopDisplayMode(kPrimaryDisplay, &mode) == 0 &&
           ToPlatformMode(mode, oMode);
}

bool GetCurrentDisplayMode(TPlatformDisplayMode& oMode)
{
    CVideoSystem video;
    SDL_DisplayMode mode;
    return video.IsReady() && SDL_GetCurrentDisplayMode(kPrimaryDisplay, &mode) == 0 &&
           ToPlatformMode(mode, oMode);
}

bool GetDesktopWorkArea(TScreenRect& oArea)
{
    CVideoSystem video;
    SDL_Rect area;
    if (!video.IsReady() || SDL_GetDisplayUsableBounds(kPrimaryDisplay, &area) != 0 || area.w <= 0 ||
        area.h <= 0)
        return false;
    // The origin need not be 0, 0: a panel along the top or left edge moves it.
    oArea.mX = area.x;
    oArea.mY = area.y;
    oArea.mWidth = area.w;
    oArea.mHeight = area.h;
    return true;
}
