#include "tests/support/RenderTestSupport.h"

#include "platform/window/PlatformWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Every window in these tests is made by SDL's offscreen driver: no display is needed or touched. One GL
// window stays for the whole process: Mesa unloads its driver with the last GL window, after which
// LeakSanitizer reports the driver's still-referenced allocations as leaks.
class COffscreenVideo : public ::testing::Environment
{
public:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        static CPlatformWindow* sKeepAlive = []
        {
            CPlatformWindow* window = new CPlatformWindow();
            window->Create("keep-alive", TScreenRect{0, 0, 16, 16}, true);
            return window;
        }();
        (void)sKeepAlive;
    }
};

::testing::Environment* const gOffscreenVideo = ::testing::AddGlobalTestEnvironment(new COffscreenVideo);
} // namespace

bool CFakeDisplay::GetDesktopMode(TDisplayMode& oMode)
{
    oMode = mDesktop;
    return mDesktop.mWidth > 0;
}

bool CFakeDisplay::GetCurrentMode(TDisplayMode& oMode)
{
    oMode = mCurrent.mWidth > 0 ? mCurrent : mDesktop;
    return oMode.mWidth > 0;
}

bool CFakeDisplay::GetWorkArea(TScreenRect& oArea)
{
    oArea = mWorkArea;
    return mWorkArea.mWidth > 0;
}

std::vector<TDisplayMode> CFakeDisplay::EnumerateModes()
{
    return mModes;
}
