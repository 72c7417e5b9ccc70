/*
 * Checks what the display queries report under SDL's offscreen video driver, whose desktop is 1024
 * x 768, and how a pixel format turns into a colour depth. The depth table needs no video. The
 * queries are tried both with a video system held open by the test and without one.
 */
#include "platform/window/DisplayModes.h"
#include "platform/window/VideoSystem.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace
{
TEST(DisplayModes, DepthIsTheStorageSizeOfAPixel)
{
    // The depth is not the count of colour bits: RGB24 fills 3 bytes and still gives 32, RGB555
    // has 15 bits and gives 16. Formats without a usable depth give 0.
    const struct
    {
        const char* mName;
        uint32_t mFormat;
        int mBits;
    } cases[] = {
        {"RGB888 is 24-bit colour in 32 bits", SDL_PIXELFORMAT_RGB888, 32},
        {"BGR888", SDL_PIXELFORMAT_BGR888, 32},
        {"ARGB8888", SDL_PIXELFORMAT_ARGB8888, 32},
        {"ARGB2101010", SDL_PIXELFORMAT_ARGB2101010, 32},
        {"packed RGB24 counts as 32 too", SDL_PIXELFORMAT_RGB24, 32},
        {"RGB565", SDL_PIXELFORMAT_RGB565, 16},
        {"RGB555 counts as 16", SDL_PIXELFORMAT_RGB555, 16},
        {"palette", SDL_PIXELFORMAT_INDEX8, 8},
        {"unknown", SDL_PIXELFORMAT_UNKNOWN, 0},
        {"YUV has no depth", SDL_PIXELFORMAT_YV12, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BitsPerPixelOfFormat(c.mFormat), c.mBits) << c.mName;
}

TEST(DisplayModes, OffscreenDisplayReportsItsDesktopAndWorkArea)
{
    CVideoSystem video; // keeps video up across the calls, as the renderer's window does
    ASSERT_TRUE(video.IsReady()) << video.GetError();

    TPlatformDisplayMode desktop;
    ASSERT_TRUE(GetDesktopDisplayMode(desktop));
    EXPECT_EQ(desktop.mWidth, 1024);
    EXPECT_EQ(desktop.mHeight, 768);
    EXPECT_EQ(desktop.mBitsPerPixel, 32);

    TPlatformDisplayMode current;
    ASSERT_TRUE(GetCurrentDisplayMode(current));
    EXPECT_EQ(current.mWidth, desktop.mWidth);
    EXPECT_EQ(current.mHeight, desktop.mHeight);

    TScreenRect area;
    ASSERT_TRUE(GetDesktopWorkArea(area));
    EXPECT_EQ(area, (TScreenRect{0, 0, 1024, 768}));

    // The offscreen driver lists a single mode of size 0, which is left out.
    for (const TPlatformDisplayMode& mode : EnumerateDisplayModes())
    {
        EXPECT_GT(mode.mWidth, 0);
        EXPECT_GT(mode.mHeight, 0);
    }
}

// No CVideoSystem is held here, so the query has to start video itself. The last check shows that
// it also shuts it down again.
TEST(DisplayModes, QueriesStartTheVideoSystemThemselves)
{
    TPlatformDisplayMode desktop;
    EXPECT_TRUE(GetDesktopDisplayMode(desktop));
    EXPECT_EQ(desktop.mWidth, 1024);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}
} // namespace
