#pragma once

#include "render/DisplayModes.h"

#include <vector>

// A display of the test's choosing.
class CFakeDisplay : public IDisplayQuery
{
public:
    bool GetDesktopMode(TDisplayMode& oMode) override;
    // The desktop mode unless mCurrent is set.
    bool GetCurrentMode(TDisplayMode& oMode) override;
    bool GetWorkArea(TScreenRect& oArea) override;
    std::vector<TDisplayMode> EnumerateModes() override;

    TDisplayMode mDesktop{1024, 768, 32};
    TDisplayMode mCurrent;
    TScreenRect mWorkArea{0, 0, 1024, 768};
    std::vector<TDisplayMode> mModes;
};
