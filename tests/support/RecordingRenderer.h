#pragma once

#include "render/DisplayModes.h"

#include <vector>

class CConfigMan;
class CRecordingSystem;
class CRenderer;

// One 1024 x 768 display of 32 bits, which is also the work area.
class CFixedDisplay : public IDisplayQuery
{
public:
    bool GetDesktopMode(TDisplayMode& oMode) override;
    bool GetCurrentMode(TDisplayMode& oMode) override { return GetDesktopMode(oMode); }
    bool GetWorkArea(TScreenRect& oArea) override;
    std::vector<TDisplayMode> EnumerateModes() override { return {TDisplayMode{1024, 768, 32}}; }
};

// Puts ioRenderer over a fresh recording device on SDL's offscreen driver and the display iDisplay,
// windowed at 1024 x 768 through ioConfig's default settings; installs both as the shared services and
// initialises the renderer. The recording system (owned by the renderer), or null when Init failed. The
// caller clears the two services again.
CRecordingSystem* StartRecordingRenderer(CRenderer& ioRenderer, CConfigMan& ioConfig, IDisplayQuery& iDisplay);
