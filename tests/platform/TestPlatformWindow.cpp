#include "platform/window/PlatformWindow.h"
#include "platform/window/VideoSystem.h"
#include "tests/support/ScopedEnvironment.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TEST(PlatformWindow, CreatedHiddenAtTheClientSizeWithItsTitle)
{
    CPlatformWindow window;
    EXPECT_FALSE(window.IsCreated());
    EXPECT_EQ(window.GetNativeHandle(), nullptr);

    const std::string title = "Vellomire \xE2\x80\x94 t\xC3\xA9st";
    ASSERT_TRUE(window.Create(title, TScreenRect{40, 30, 1024, 768}, true)) << window.GetError();
    EXPECT_TRUE(window.IsCreated());
    EXPECT_EQ(window.GetTitle(), title);
    TScreenRect client = window.GetClientRect();
    EXPECT_EQ(client.mWidth, 1024);
    EXPECT_EQ(client.mHeight, 768);
    EXPECT_EQ(client.mX, 40);
    EXPECT_EQ(client.mY, 30);
    EXPECT_FALSE(window.IsVisible());
    EXPECT_TRUE(window.IsCaptioned());

    SDL_Window* native = static_cast<SDL_Window*>(window.GetNativeHandle());
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(SDL_GetWindowFromID(window.GetId()), native);
    Uint32 flags = SDL_GetWindowFlags(native);
    EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
    EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS);

    window.SetTitle("second \xF0\x9F\x98\x80");
    EXPECT_EQ(window.GetTitle(), "second \xF0\x9F\x98\x80");
}

TEST(PlatformWindow, PopupWindowIsBorderless)
{
    CPlatformWindow window;
    ASSERT_TRUE(window.Create("popup", TScreenRect{0, 0, 320, 240}, false)) << window.GetError();
    EXPECT_FALSE(window.IsCaptioned());
    EXPECT_TRUE(SDL_GetWindowFlags(static_cast<SDL_Window*>(window.GetNativeHandle())) &
                SDL_WINDOW_BORDERLESS);
}

TEST(PlatformWindow, TheDeviceLayerCanMakeAnOpenGl33CoreContextOnIt)
{
    CPlatformWindow window;
    ASSERT_TRUE(window.Create("gl", TScreenRect{0, 0, 64, 64}, true)) << window.GetError();
    SDL_Window* native = static_cast<SDL_Window*>(window.GetNativeHandle());
    SDL_GLContext context = SDL_GL_CreateContext(native);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    int major = 0, minor = 0, profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_DeleteContext(context);
}

TEST(PlatformWindow, ClosingTheLastWindowDoesNotQuit)
{
    CPlatformWindow window;
    ASSERT_TRUE(window.Create("hint", TScreenRect{0, 0, 64, 64}, true)) << window.GetError();
    EXPECT_FALSE(SDL_GetHintBoolean(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, SDL_TRUE));
}

TEST(PlatformWindow, ShowHideRestyleAndPlace)
{
    CPlatformWindow window;
    ASSERT_TRUE(window.Create("state", TScreenRect{0, 0, 640, 480}, true)) << window.GetError();

    window.Show();
    EXPECT_TRUE(window.IsVisible());
    window.Hide();
    EXPECT_FALSE(window.IsVisible());

    window.SetCaptioned(false);
    EXPECT_FALSE(window.IsCaptioned());
    window.SetCaptioned(true);
    EXPECT_TRUE(window.IsCaptioned());

    window.SetClientRect(TScreenRect{12, 34, 800, 600});
    EXPECT_EQ(window.GetClientRect(), (TScreenRect{12, 34, 800, 600}));

    int top = -1, left = -1, bottom = -1, right = -1;
    window.GetBorders(top, left, bottom, right);
    EXPECT_GE(top, 0);
    EXPECT_GE(left, 0);
    EXPECT_GE(bottom, 0);
    EXPECT_GE(right, 0);
}

TEST(PlatformWindow, FullScreenSwitches)
{
    CPlatformWindow window;
    ASSERT_TRUE(window.Create("fullscreen", TScreenRect{0, 0, 640, 480}, true)) << window.GetError();
    EXPECT_FALSE(window.IsFullscreen());
    ASSERT_TRUE(window.SetFullscreenDesktop());
    EXPECT_TRUE(window.IsFullscreen());
    ASSERT_TRUE(window.SetWindowed());
    EXPECT_FALSE(window.IsFullscreen());
    EXPECT_FALSE(window.SetFullscreenMode(0, 480));
    EXPECT_FALSE(window.IsFullscreen());
}

TEST(PlatformWindow, IconSizeIsChecked)
{
    CPlatformWindow window;
    std::vector<uint32_t> pixels(16 * 16, 0xFF336699u);
    EXPECT_FALSE(window.SetIcon(pixels.data(), 16, 16)); // no window yet
    ASSERT_TRUE(window.Create("icon", TScreenRect{0, 0, 64, 64}, true)) << window.GetError();
    EXPECT_TRUE(window.SetIcon(pixels.data(), 16, 16));
    EXPECT_FALSE(window.SetIcon(pixels.data(), 0, 16));
    EXPECT_FALSE(window.SetIcon(pixels.data(), 16, -1));
    EXPECT_FALSE(window.SetIcon(nullptr, 16, 16));
    EXPECT_FALSE(window.SetIcon(pixels.data(), 100000, 100000));
}

TEST(PlatformWindow, DestroyAndRecreate)
{
    CPlatformWindow window;
    ASSERT_TRUE(window.Create("one", TScreenRect{0, 0, 100, 100}, true)) << window.GetError();
    uint32_t first = window.GetId();
    ASSERT_TRUE(window.Create("two", TScreenRect{0, 0, 200, 150}, false)) << window.GetError();
    EXPECT_EQ(SDL_GetWindowFromID(first), nullptr);
    EXPECT_EQ(window.GetClientRect().mWidth, 200);
    window.Destroy();
    EXPECT_FALSE(window.IsCreated());
    EXPECT_EQ(window.GetId(), 0u);
    window.Show(); // harmless without a window
    EXPECT_FALSE(window.IsVisible());
}

// Without a display SDL would fall back to its offscreen driver: that serves only when asked for by name.
TEST(VideoSystem, WithoutADisplayOnlyANamedScreenlessDriverServes)
{
    const struct
    {
        const char* mDisplay;
        const char* mDriver;
        std::string mError; // empty: ready
    } cases[] = {
        {nullptr, nullptr, "No display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {":59871", nullptr, "No display: cannot open the X display \":59871\""},
        {nullptr, "offscreen", ""},
        {":59871", "x11,OffScreen", ""},
    };
    CEnvironmentVariable display("DISPLAY");
    CEnvironmentVariable wayland("WAYLAND_DISPLAY");
    CEnvironmentVariable driver("SDL_VIDEODRIVER");
    wayland.Unset();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.mDisplay ? c.mDisplay : "-") + " " + (c.mDriver ? c.mDriver : "-"));
        c.mDisplay ? display.Set(c.mDisplay) : display.Unset();
        c.mDriver ? driver.Set(c.mDriver) : driver.Unset();
        CVideoSystem video;
        EXPECT_EQ(c.mError.empty(), video.IsReady());
        EXPECT_EQ(c.mError, video.GetError());
        if (!video.IsReady())
        {
            // Nothing stays started.
            EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO));
        }
        // A window of the refused system fails with the same reason.
        CPlatformWindow window;
        EXPECT_EQ(c.mError.empty(), window.Create("w", TScreenRect{0, 0, 64, 64}, true));
        EXPECT_EQ(c.mError, window.GetError());
    }
}
} // namespace
