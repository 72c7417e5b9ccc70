/*
 * Keeps a snapshot of the screen's modes, desktop size and work area, and picks modes from it. All
 * readings go through Query, so a replaced source affects Refresh and Enumerate alike, but values
 * already stored stay until one of them runs again. FindNearest and GetMode work on the stored
 * list and do not touch the display.
 */
#include "render/DisplayModes.h"

#include "platform/window/DisplayModes.h"

#include <cstdlib>

namespace
{
// The primary display, through the window layer.
class CSystemDisplayQuery final : public IDisplayQuery
{
public:
    bool GetDesktopMode(TDisplayMode& oMode) override
    {
        TPlatformDisplayMode mode;
        // On failure oMode is left untouched, so the caller must check the result before using it.
        if (!GetDesktopDisplayMode(mode))
            return false;
        oMode = TDisplayMode{mode.mWidth, mode.mHeight, mode.mBitsPerPixel};
        return true;
    }

    bool GetCurrentMode(TDisplayMode& oMode) override
    {
        TPlatformDisplayMode mode;
        if (!GetCurrentDisplayMode(mode))
            return false;
        oMode = TDisplayMode{mode.mWidth, mode.mHeight, mode.mBitsPerPixel};
        return true;
    }

    bool GetWorkArea(TScreenRect& oArea) override { return GetDesktopWorkArea(oArea); }

    std::vector<TDisplayMode> EnumerateModes() override
    {
        std::vector<TDisplayMode> modes;
        for (const TPlatformDisplayMode& mode : EnumerateDisplayModes())
            modes.push_back(TDisplayMode{mode.mWidth, mode.mHeight, mode.mBitsPerPixel});
        return modes;
    }
};

// Sizes are widened to 64 bits before subtracting, so extreme values cannot overflow. 1280x720
// against 1024x768 gives 256 + 48 = 304.
int64_t Distance(const TDisplayMode& iA, const TDisplayMode& iB)
{
    return std::llabs(int64_t(iA.mWidth) - iB.mWidth) + std::llabs(int64_t(iA.mHeight) - iB.mHeight);
}
} // namespace

CDisplayModes::CDisplayModes() = default;

IDisplayQuery& CDisplayModes::Query() const
{
    // Created on first use and shared by all instances; it has no state of its own.
    static CSystemDisplayQuery sSystem;
    return mQuery ? *mQuery : sSystem;
}

bool CDisplayModes::Init()
{
    Refresh();
    Enumerate();
    // Failed queries are not reported here: they leave the earlier values, or zeros, in place.
    return true;
}

void CDisplayModes::Refresh()
{
    // The desktop's depth is reported as 32 whatever it is: the engine always asks for 32-bit modes.
    TDisplayMode desktop;
    // Read before the current mode, because the size comparison below relies on an up-to-date
    // desktop size.
    if (Query().GetDesktopMode(desktop))
        mDesktopMode = TDisplayMode{desktop.mWidth, desktop.mHeight, 32};

    // While a full-screen mode of the game's own is in force the work area describes that mode, not the
    // desktop the window returns to, so it is kept.
    TDisplayMode current;
    if (!Query().GetCurrentMode(current))
        return;
    if (current.mWidth != mDesktopMode.mWidth || current.mHeight != mDesktopMode.mHeight)
        return;
    // Read into a local so that a failed query cannot disturb the stored area.
    TScreenRect area;
    if (Query().GetWorkArea(area))
        mWorkArea = area;
}

void CDisplayModes::Enumerate()
{
    mModes = Query().EnumerateModes();
}

TDisplayMode CDisplayModes::FindNearest(const TDisplayMode& iRequested) const
{
    const TDisplayMode* best = nullptr;
    int64_t bestDistance = 0;
    for (const TDisplayMode& mode : mModes)
    {
        if (mode.mBitsPerPixel != iRequested.mBitsPerPixel)
            continue;
        int64_t distance = Distance(mode, iRequested);
        // The strict comparison keeps the earlier of two equal modes. For 1300x760, 1280x720 (20 +
        // 40 = 60) wins over 1366x768 (66 + 8 = 74).
        if (!best || distance < bestDistance)
        {
            best = &mode;
            bestDistance = distance;
        }
    }
    // Returned by value, so the result outlives the next Enumerate, which replaces the list.
    return best ? *best : mDesktopMode;
}

TDisplayMode CDisplayModes::GetMode(int iIndex) const
{
    if (iIndex < 0 || iIndex >= int(mModes.size()))
        return TDisplayMode();
    return mModes[size_t(iIndex)];
}
