/*
 * Gives tests a renderer that works on a recording system, with a display that answers the same
 * mode and work area on every machine.
 */
#include "tests/support/RecordingRenderer.h"

#include "core/ConfigMan.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/Renderer.h"

#include <cstdlib>
#include <memory>

bool CFixedDisplay::GetDesktopMode(TDisplayMode& oMode)
{
    oMode = TDisplayMode{1024, 768, 32};
    return true;
}

bool CFixedDisplay::GetWorkArea(TScreenRect& oArea)
{
    oArea = TScreenRect{0, 0, 1024, 768};
    return true;
}

CRecordingSystem* StartRecordingRenderer(CRenderer& ioRenderer, CConfigMan& ioConfig, IDisplayQuery& iDisplay)
{
    // The render window comes from SDL's offscreen driver: no display is touched.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto system = std::make_unique<CRecordingSystem>();
    // Taken before the move leaves system null; the renderer owns the object, so this pointer must
    // not outlive it.
    CRecordingSystem* recording = system.get();
    ioRenderer.UseGfxSystem(std::move(system));
    ioRenderer.GetDisplayModes()->SetQuery(&iDisplay);
    ioRenderer.SetLostDeviceSleep(0);
    ioConfig.GetDefaultSettings().SetFullscreen(false);
    SetConfigMan(&ioConfig);
    SetRenderer(&ioRenderer);
    // Nothing here undoes the two shared services when Init fails, so the caller clears them in
    // that case too.
    return ioRenderer.Init() ? recording : nullptr;
}
