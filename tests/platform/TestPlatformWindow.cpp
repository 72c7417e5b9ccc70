#include "platform/window/PlatformWindow.h"
#include "platform/window/PointerKeeper.h"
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

TEST(PlatformWindow, APointerMoveIsQueuedAmongTheWindowsEvents)
{
    CPlatformWindow window;
    TPointerPosition pointer;
    EXPECT_FALSE(window.QueryPointer(pointer)); // no window yet
    EXPECT_FALSE(window.PostPointerMove(1, 2));
    ASSERT_TRUE(window.Create("pointer", TScreenRect{30, 40, 320, 240}, true)) << window.GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    ASSERT_TRUE(window.PostPointerMove(7, 8));
    SDL_Event event;
    ASSERT_EQ(SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION), 1);
    EXPECT_EQ(event.motion.windowID, window.GetId());
    EXPECT_EQ(event.motion.x, 7);
    EXPECT_EQ(event.motion.y, 8);
}

// A window on a screen, with the pointer: what the keeper asks of the window system. The window is at
// mWindowX, mWindowY of the screen; the pointer at mScreenX, mScreenY.
class CPointerScreen : public IPointerWindow
{
public:
    bool QueryPointer(TPointerPosition& oPointer) const override
    {
        oPointer = TPointerPosition{mScreenX - mWindowX, mScreenY - mWindowY, mScreenX, mScreenY};
        return mKnown;
    }
    void WarpPointer(int iX, int iY) override
    {
        mScreenX = mWindowX + iX;
        mScreenY = mWindowY + iY;
    }
    bool PostPointerMove(int iX, int iY) override
    {
        mMoves.push_back(std::to_string(iX) + " " + std::to_string(iY));
        return true;
    }
    // The pointer in the window, "x y".
    std::string Pointer() const
    {
        return std::to_string(mScreenX - mWindowX) + " " + std::to_string(mScreenY - mWindowY);
    }
    std::vector<std::string> TakeMoves()
    {
        std::vector<std::string> moves;
        moves.swap(mMoves);
        return moves;
    }

    int mWindowX = 0, mWindowY = 0, mScreenX = 0, mScreenY = 0;
    bool mKnown = true;
    std::vector<std::string> mMoves;
};

// The window changes size (full screen, a window, a wide screen) under a pointer that rests on a place of
// the picture: the pointer goes back to that place, and the game hears of it.
TEST(PointerKeeper, ThePointerKeepsItsPlaceInThePictureThroughAChange)
{
    struct TCase
    {
        const char* mName;
        TScreenRect mFrom, mFromPicture;
        int mX, mY;
        TScreenRect mTo, mToPicture;
        const char* mExpected;
    };
    const TScreenRect window{128, 128, 1024, 768}, full{0, 0, 1280, 1024}, wide{0, 0, 1280, 720};
    const TScreenRect picture{0, 0, 1024, 768}, fullPicture{0, 0, 1280, 1024}, widePicture{160, 0, 960, 720};
    const std::vector<TCase> cases = {
        {"to full screen", window, picture, 212, 264, full, fullPicture, "265 352"},
        {"back to the window", full, fullPicture, 265, 352, window, picture, "212 264"},
        {"to a letterboxed wide screen", window, picture, 212, 264, wide, widePicture, "359 247"},
        {"from the bar beside the picture, kept inside", wide, widePicture, 10, 100, window, picture,
         "0 107"},
        {"the last pixel stays the last", window, picture, 1023, 767, full, fullPicture, "1279 1023"},
    };
    for (const TCase& c : cases)
    {
        CPointerScreen screen;
        screen.mWindowX = c.mFrom.mX;
        screen.mWindowY = c.mFrom.mY;
        screen.WarpPointer(c.mX, c.mY);
        CPointerKeeper keeper;
        keeper.Capture(screen, c.mFromPicture, c.mFrom);
        EXPECT_TRUE(keeper.HasPlace()) << c.mName;
        screen.mWindowX = c.mTo.mX;
        screen.mWindowY = c.mTo.mY;
        keeper.Restore(screen, c.mToPicture, c.mTo);
        EXPECT_EQ(screen.Pointer(), c.mExpected) << c.mName;
        EXPECT_EQ(screen.TakeMoves(), std::vector<std::string>{c.mExpected}) << c.mName;
    }
}

// A pointer outside the window, or one the window system cannot tell of, stays where it is, and the game
// hears of no move.
TEST(PointerKeeper, APointerOutsideTheWindowIsLeftWhereItIs)
{
    const TScreenRect client{0, 0, 640, 480}, full{0, 0, 1280, 1024};
    for (bool known : {true, false})
    {
        CPointerScreen screen;
        screen.mWindowX = 100;
        screen.mScreenX = 20;
        screen.mScreenY = 30;
        screen.mKnown = known;
        CPointerKeeper keeper;
        keeper.Capture(screen, client, client);
        EXPECT_FALSE(keeper.HasPlace());
        screen.mWindowX = 0;
        keeper.Restore(screen, client, client);
        EXPECT_EQ(screen.mScreenX, 20);
        EXPECT_EQ(screen.mScreenY, 30);
        // Into full screen the window comes under the pointer: the game hears where it is, when it can.
        keeper.Restore(screen, full, full);
        EXPECT_EQ(screen.TakeMoves(),
                  (known ? std::vector<std::string>{"20 30", "20 30"} : std::vector<std::string>{}));
    }
}

// Switches in a row, the pointer resting: each starts from the place the first noted, so rounding to the
// pixels of a small window does not creep; a pointer moved in between notes its new place.
TEST(PointerKeeper, ARestingPointerKeepsTheFirstPlaceThroughSwitches)
{
    const TScreenRect large{0, 0, 1024, 768}, small{0, 0, 100, 75};
    CPointerScreen screen;
    screen.WarpPointer(212, 264);
    CPointerKeeper keeper;
    TScreenRect now = large;
    for (const TScreenRect& next : {small, large, small, large})
    {
        keeper.Capture(screen, now, now);
        keeper.Restore(screen, next, next);
        now = next;
    }
    EXPECT_EQ(screen.Pointer(), "212 264");

    screen.WarpPointer(500, 100);
    keeper.Capture(screen, large, large);
    keeper.Restore(screen, small, small);
    EXPECT_EQ(screen.Pointer(), "48 9");
}

// A window manager places the window after the switch, moving it under the resting pointer: each notice
// puts the pointer back on its place; once the pointer has moved, its place is forgotten.
TEST(PointerKeeper, ALatePlacementTakesTheRestingPointerAlong)
{
    const TScreenRect window{0, 0, 1024, 768}, full{0, 0, 1280, 1024};
    CPointerScreen screen;
    screen.mWindowX = 129;
    screen.mWindowY = 148;
    screen.WarpPointer(212, 264);
    CPointerKeeper keeper;
    keeper.Capture(screen, window, window);
    screen.mWindowX = screen.mWindowY = 0;
    keeper.Restore(screen, full, full);
    EXPECT_EQ(screen.Pointer(), "265 352");

    // Back in a window, first where the full screen was, then where the window manager puts it.
    keeper.Capture(screen, full, full);
    keeper.Restore(screen, window, window);
    EXPECT_EQ(screen.Pointer(), "212 264");
    screen.TakeMoves();
    screen.mWindowX = 129;
    screen.mWindowY = 148;
    keeper.Follow(screen, window, window, false);
    EXPECT_EQ(screen.Pointer(), "212 264");
    EXPECT_EQ(screen.TakeMoves(), std::vector<std::string>{"212 264"});
    // A notice that changes nothing moves nothing.
    keeper.Follow(screen, window, window, false);
    EXPECT_TRUE(screen.TakeMoves().empty());
    // A late new size: the place in the new picture.
    keeper.Follow(screen, full, full, true);
    EXPECT_EQ(screen.Pointer(), "265 352");
    EXPECT_EQ(screen.TakeMoves(), std::vector<std::string>{"265 352"});

    // The player moves the pointer: it stays where the player put it.
    screen.WarpPointer(600, 600);
    screen.mWindowX = 10;
    keeper.Follow(screen, full, full, false);
    EXPECT_FALSE(keeper.HasPlace());
    EXPECT_EQ(screen.Pointer(), "719 600");
    EXPECT_TRUE(screen.TakeMoves().empty());
    keeper.Follow(screen, window, window, true);
    EXPECT_EQ(screen.TakeMoves(), std::vector<std::string>{"719 600"});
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
