/*
 * Scales a rectangle of 32-bit pixels into a temporary block and uploads it to a surface in one
 * write. Arguments are checked before the block is allocated, and the block is filled completely
 * before WritePixels, so a rejected call or a failed allocation leaves the surface untouched.
 */
#include "platform/gfx/GfxDevice.h"

#include <cstring>
#include <memory>
#include <new>

GfxResult GfxLoadSurfaceFromMemory(IGfxSurface* iDest, const TGfxRect* iDestRect, const void* iSrc,
                                   uint32_t iSrcFormat, uint32_t iSrcPitch, const TGfxRect* iSrcRect,
                                   uint32_t iFilter, uint32_t iColorKey)
{
    TGfxSurfaceDesc desc;
    if (!iDest || !iSrc || !iSrcRect || GfxFailed(iDest->GetDesc(&desc)))
        return GFXERR_INVALIDCALL;
    if ((iSrcFormat != GFXFMT_A8R8G8B8 && iSrcFormat != GFXFMT_X8R8G8B8) ||
        (iFilter != GFXX_FILTER_POINT && iFilter != GFXX_FILTER_NONE))
        return GFXERR_INVALIDCALL;

    const TGfxRect& src = *iSrcRect;
    TGfxRect dest{0, 0, int32_t(desc.Width), int32_t(desc.Height)};
    if (iDestRect)
        dest = *iDestRect;
    // The pitch must cover a row up to src.right. The source's height is not passed in, so iSrc
    // must hold rows down to src.bottom - 1.
    if (src.left < 0 || src.top < 0 || src.left >= src.right || src.top >= src.bottom ||
        uint64_t(src.right) * 4 > iSrcPitch)
        return GFXERR_INVALIDCALL;
    if (dest.left < 0 || dest.top < 0 || dest.left >= dest.right || dest.top >= dest.bottom ||
        uint32_t(dest.right) > desc.Width || uint32_t(dest.bottom) > desc.Height)
        return GFXERR_INVALIDCALL;

    uint32_t srcWidth = uint32_t(src.right - src.left);
    uint32_t srcHeight = uint32_t(src.bottom - src.top);
    uint32_t width = uint32_t(dest.right - dest.left);
    uint32_t height = uint32_t(dest.bottom - dest.top);
    std::unique_ptr<uint32_t[]> block(new (std::nothrow) uint32_t[size_t(width) * height]);
    if (!block)
        return GFX_E_OUTOFMEMORY;

    const uint8_t* bytes = static_cast<const uint8_t*>(iSrc);
    // Shrinking 4 pixels to 2 takes source columns 1 and 3; stretching 2 to 4 takes 0, 0, 1, 1.
    // The quotient stays below the source size, so no read leaves the rectangle.
    for (uint32_t y = 0; y < height; ++y)
    {
        // Nearest source pixel: the one whose centre is closest to the destination pixel's centre.
        uint32_t sy = src.top + uint32_t((uint64_t(y) * 2 + 1) * srcHeight / (uint64_t(height) * 2));
        const uint8_t* row = bytes + size_t(sy) * iSrcPitch;
        for (uint32_t x = 0; x < width; ++x)
        {
            uint32_t sx = src.left + uint32_t((uint64_t(x) * 2 + 1) * srcWidth / (uint64_t(width) * 2));
            uint32_t pixel;
            std::memcpy(&pixel, row + size_t(sx) * 4, 4);
            // Alpha is filled in before the key test, so a key for this format needs 0xFF on top:
            // 0xFFFF00FF matches a stored 0x00FF00FF.
            if (iSrcFormat == GFXFMT_X8R8G8B8)
                pixel |= 0xFF000000u;
            if (iColorKey != 0 && pixel == iColorKey)
                pixel = 0;
            block[size_t(y) * width + x] = pixel;
        }
    }
    return iDest->WritePixels(dest, block.get());
}
