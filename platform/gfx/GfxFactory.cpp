/*
 * Makes the graphics system for the chosen backend. The OpenGL one answers the desktop-mode query
 * from SDL, and its devices end in CGlDevice::Create just as direct calls to CreateGlDevice do,
 * only without an error text.
 */
#include "platform/gfx/GfxFactory.h"

#include "platform/gfx/gl/GlDevice.h"
#include "platform/gfx/recording/RecordingDevice.h"

#include <SDL.h>

#include <new>

namespace
{
class CGlSystem final : public IGfxSystem
{
public:
    GfxResult GetAdapterDisplayMode(TGfxDisplayMode* oMode) override
    {
        if (!oMode)
            return GFXERR_INVALIDCALL;
        *oMode = TGfxDisplayMode();
        SDL_DisplayMode mode;
        // With SDL video not started, or the query failing, the sizes keep their defaults and the
        // call still succeeds.
        if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0)
        {
            oMode->Width = mode.w > 0 ? uint32_t(mode.w) : 0;
            oMode->Height = mode.h > 0 ? uint32_t(mode.h) : 0;
            oMode->RefreshRate = mode.refresh_rate > 0 ? uint32_t(mode.refresh_rate) : 0;
        }
        // Every desktop counts as 32 bits.
        oMode->Format = GFXFMT_X8R8G8B8;
        return GFX_OK;
    }

    GfxResult CreateDevice(void* iWindow, TGfxPresentParams* ioParams, GfxDevicePtr& oDevice) override
    {
        if (!ioParams)
            return GFXERR_INVALIDCALL;
        // An explicit window wins over the one in the parameters.
        return CreateGlDevice(iWindow ? iWindow : ioParams->hDeviceWindow, ioParams, oDevice);
    }
};
} // namespace

std::unique_ptr<IGfxSystem> CreateGfxSystem(EGfxBackend iBackend)
{
    // A failed allocation gives an empty pointer instead of throwing.
    if (iBackend == EGfxBackend::Recording)
        return std::unique_ptr<IGfxSystem>(new (std::nothrow) CRecordingSystem());
    return std::unique_ptr<IGfxSystem>(new (std::nothrow) CGlSystem());
}

GfxResult CreateGlDevice(void* iWindow, TGfxPresentParams* ioParams, GfxDevicePtr& oDevice,
                         std::string* oError)
{
    return CGlDevice::Create(iWindow, ioParams, oDevice, oError);
}
