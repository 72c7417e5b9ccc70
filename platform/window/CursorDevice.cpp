/*
 * Makes, shows and frees pointer images through SDL, handing each SDL_Cursor out as an opaque
 * TPlatformCursor. The SDL device is a single object without state of its own, built on first
 * request. Which device is in use is a separate pointer, null until SetCursorDevice is called, so
 * asking for the SDL device does not install it.
 */
#include "platform/window/CursorDevice.h"

#include <SDL.h>

namespace
{
SDL_Cursor* ToSdl(TPlatformCursor* iCursor)
{
    return reinterpret_cast<SDL_Cursor*>(iCursor);
}

TPlatformCursor* FromSdl(SDL_Cursor* iCursor)
{
    return reinterpret_cast<TPlatformCursor*>(iCursor);
}

class CSdlCursorDevice final : public ICursorDevice
{
public:
    TPlatformCursor* CreateColorCursor(const uint32_t* iPixels, int iWidth, int iHeight, int iHotX,
                                       int iHotY) override
    {
        if (!iPixels || iWidth < 1 || iHeight < 1)
            return nullptr;
        // SDL copies the pixels into the cursor; the surface only lends them.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint32_t*>(iPixels), iWidth, iHeight, 32, iWidth * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!surface)
            return nullptr;
        SDL_Cursor* cursor = SDL_CreateColorCursor(surface, iHotX, iHotY);
        SDL_FreeSurface(surface);
        // A null from SDL stays null through the cast, so the caller sees the failure.
        return FromSdl(cursor);
    }

    TPlatformCursor* CreateArrowCursor() override
    {
        return FromSdl(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW));
    }

    void SetCursor(TPlatformCursor* iCursor) override
    {
        // SDL_SetCursor(nullptr) only redraws the current pointer, so the default has to be passed
        // by name.
        SDL_SetCursor(iCursor ? ToSdl(iCursor) : SDL_GetDefaultCursor());
    }

    void ShowCursor(bool iShow) override { SDL_ShowCursor(iShow ? SDL_ENABLE : SDL_DISABLE); }

    void FreeCursor(TPlatformCursor* iCursor) override
    {
        if (iCursor)
            SDL_FreeCursor(ToSdl(iCursor));
    }
};

ICursorDevice* sDevice = nullptr;
} // namespace

ICursorDevice& GetSdlCursorDevice()
{
    static CSdlCursorDevice sSdl;
    return sSdl;
}

ICursorDevice* SCursorDevice()
{
    return sDevice;
}

void SetCursorDevice(ICursorDevice* iDevice)
{
    // Only the address is kept: the device must outlive its use here.
    sDevice = iDevice;
}
