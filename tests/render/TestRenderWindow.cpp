// The render window and its procedure: placement and style, and the window's events as the engine's calls.

#include "core/AppServices.h"
#include "core/ConfigMan.h"
#include "core/InputHandler.h"
#include "core/MemoryStream.h"
#include "core/Settings.h"
#include "core/SettingsServices.h"
#include "core/Source.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "platform/window/EventPump.h"
#include "render/RenderWindow.h"
#include "render/Renderer.h"
#include "tests/support/RenderTestSupport.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Texts = std::vector<std::string>;

// Takes one window through its life and compares, step by step, what CWindowWin reports with what
// the platform window below it has.
TEST(RenderWindow, CreatedHiddenThenPlacedByClientOrOuterRectangle)
{
    // Declared before the window, which holds its address, and so destroyed after it.
    CWindowProc proc;
    CWindowWin window(40, 30, 320, 240, L"Vellomire \x2014 t\xE9st", L"MorloDX_Plovane", &proc);
    ASSERT_TRUE(window.IsCreated());
    EXPECT_NE(window.GetHandle(), nullptr);
    EXPECT_EQ(window.GetWindowProc(), &proc);
    EXPECT_EQ(window.GetClassName(), L"MorloDX_Plovane");
    CPlatformWindow& platform = window.GetPlatformWindow();
    EXPECT_FALSE(window.IsVisible());
    EXPECT_FALSE(platform.IsVisible());
    EXPECT_TRUE(platform.IsCaptioned());
    // The wide title arrives as UTF-8: U+2014 becomes the three bytes E2 80 94 and U+00E9 the two
    // bytes C3 A9.
    EXPECT_EQ(platform.GetTitle(), "Vellomire \xE2\x80\x94 t\xC3\xA9st");
    EXPECT_EQ(window.GetClientRect(), (TScreenRect{40, 30, 320, 240}));
    EXPECT_EQ(platform.GetClientRect(), (TScreenRect{40, 30, 320, 240}));

    // By the client rectangle: kept as handed in.
    window.SetClientRect(0, 0, 1024, 768);
    window.Show();
    EXPECT_TRUE(window.IsVisible());
    EXPECT_TRUE(platform.IsVisible());
    EXPECT_EQ(window.GetClientRect(), (TScreenRect{0, 0, 1024, 768}));
    // Of the platform's rectangle just the size is compared, as a window manager may put a shown
    // window somewhere else.
    EXPECT_EQ(platform.GetClientRect().mWidth, 1024);
    EXPECT_EQ(platform.GetClientRect().mHeight, 768);
    const TScreenRect outer = window.GetWindowRect();
    // The outer rectangle includes the frame. It may equal the client size where there is no
    // frame, but it cannot be smaller.
    EXPECT_GE(outer.mWidth, 1024);
    EXPECT_GE(outer.mHeight, 768);

    // By the outer rectangle: the client rectangle is read back at the origin.
    window.SetWindowRect(5, 6, 640, 480);
    TScreenRect client = window.GetClientRect();
    EXPECT_EQ(client.mX, 0);
    EXPECT_EQ(client.mY, 0);
    EXPECT_EQ(client.mWidth, platform.GetClientRect().mWidth);
    EXPECT_EQ(client.mHeight, platform.GetClientRect().mHeight);
    // Here 640 is the outer width, so the frame, if there is one, is taken from the client area.
    EXPECT_LE(client.mWidth, 640);

    // An unchanged style neither restyles nor moves the window.
    platform.SetClientRect(TScreenRect{100, 110, 200, 150});
    // Both values are the ones in force already. The window was just moved through the platform
    // object, so a needless placement with any other rectangle would show in the next check.
    window.SetCaption(true);
    window.SetPopup(false);
    EXPECT_EQ(platform.GetClientRect(), (TScreenRect{100, 110, 200, 150}));
    // A real change this time, which must reach the platform window as well.
    window.SetCaption(false);
    EXPECT_FALSE(platform.IsCaptioned());
    EXPECT_FALSE(window.HasCaption());

    window.SetTitle(L"second");
    EXPECT_EQ(platform.GetTitle(), "second");
    EXPECT_EQ(window.GetTitle(), L"second");
    window.Hide();
    EXPECT_FALSE(window.IsVisible());
    EXPECT_FALSE(platform.IsVisible());
}

// The input singleton, the application's close request and the profile folder, as the window sees them.
class CInputLog : public IInputSink
{
public:
    bool OnMouseDown(int iButtons) override { return Add("down " + std::to_string(iButtons)); }
    bool OnMouseUp(int iButtons) override { return Add("up " + std::to_string(iButtons)); }
    bool OnMouseMove() override { return Add("move"); }
    bool OnMouseLeave() override { return Add("leave"); }
    bool OnKeyDown(int iKey) override { return Add("keydown " + std::to_string(iKey)); }
    bool OnKeyUp(int iKey) override { return Add("keyup " + std::to_string(iKey)); }
    bool OnChar(wchar_t iCharacter) override { return Add("char " + std::to_string(int(iCharacter))); }
    // Returns nothing, unlike the other calls, so Add's result is dropped. The position is logged
    // but not remembered.
    void SetMousePosition(int32_t iX, int32_t iY) override
    {
        Add("position " + std::to_string(iX) + " " + std::to_string(iY));
    }
    // The mouse is reported at (0, 0) whatever was stored before. A press at Button's default
    // point is therefore not away from the mouse, even after a Motion(1, 2), while a press at (30,
    // 40) is.
    int32_t GetMouseX() const override { return 0; }
    int32_t GetMouseY() const override { return 0; }

    Texts mCalls;

private:
    // Logs the call as text, so that a test can compare a whole sequence at once, and reports it
    // as handled.
    bool Add(const std::string& iCall)
    {
        mCalls.push_back(iCall);
        return true;
    }
};

// Counts the close requests and does nothing else, so the test process keeps running.
class CCloseLog : public ICloseHandler
{
public:
    void Close() override { ++mCloses; }
    int mCloses = 0;
};

// Stands in for a profile's folder and keeps what is saved in memory instead of writing a file.
class CProfileSource : public CSource
{
public:
    bool SaveFile(const std::wstring& iFolder, const std::wstring& iName, CMemoryStream* iContent) override
    {
        // The bar between folder and name makes an empty folder visible: the settings arrive as
        // "|settings.xml".
        mSaved.push_back(iFolder + L"|" + iName);
        // Copied with its length, so the bytes can be read after the caller's stream is gone, and
        // a zero byte would not cut them short.
        mContent.assign(reinterpret_cast<const char*>(iContent->GetData()), iContent->GetSize());
        return true;
    }
    std::vector<std::wstring> mSaved;
    std::string mContent;
};

class CProfiles : public IProfileFolder
{
public:
    CSource* GetCurrentProfileSource() override { return mCurrent; }
    // Not owned. Null means that no profile is current, which is how each test starts.
    CSource* mCurrent = nullptr;
};

// Builds a window event addressed to one window by its SDL id. The rest of the event is zeroed,
// the data fields included.
SDL_Event WindowEvent(uint32_t iWindowId, Uint8 iEvent)
{
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = iWindowId;
    event.window.event = iEvent;
    return event;
}

SDL_Event Motion(int iX, int iY)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = iX;
    event.motion.y = iY;
    return event;
}

SDL_Event Button(Uint32 iType, Uint8 iButton, int iX = 0, int iY = 0)
{
    SDL_Event event = {};
    event.type = iType;
    event.button.button = iButton;
    // Derived from the type, so that the event's two statements about the button cannot disagree.
    event.button.state = iType == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = iX;
    event.button.y = iY;
    return event;
}

SDL_Event Key(Uint32 iType, SDL_Keycode iKey, SDL_Scancode iScancode, Uint16 iModifiers = KMOD_NONE)
{
    SDL_Event event = {};
    event.type = iType;
    event.key.state = iType == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    // Key code and scan code are passed separately and have to be a matching pair, since this
    // function does not derive one from the other.
    event.key.keysym.sym = iKey;
    event.key.keysym.scancode = iScancode;
    event.key.keysym.mod = iModifiers;
    return event;
}

SDL_Event TextInput(const char* iUtf8)
{
    SDL_Event event = {};
    event.type = SDL_TEXTINPUT;
    // The event holds its text in an array of fixed size. SDL_strlcpy cuts longer text off and
    // always ends it with a zero; the longest text used here has 10 bytes.
    SDL_strlcpy(event.text.text, iUtf8, sizeof(event.text.text));
    return event;
}

class WindowProcedure : public ::testing::Test
{
protected:
    // Builds a windowed renderer on the recording device and puts logs in place of the engine's
    // services. The pump is connected after Init because the window exists only from then on. The
    // engine is left as not ready, and a test that needs it ready sets the flag itself.
    void SetUp() override
    {
        mConfig.GetDefaultSettings().SetFullscreen(false);
        SetConfigMan(&mConfig);
        auto system = std::make_unique<CRecordingSystem>();
        mSystem = system.get();
        mRenderer.UseGfxSystem(std::move(system));
        mRenderer.GetDisplayModes()->SetQuery(&mDisplay);
        ASSERT_TRUE(mRenderer.Init());
        SetRenderer(&mRenderer);
        SetInputHandler(&mInput);
        SetCloseHandler(&mClose);
        SetProfileFolder(&mProfiles);
        mRenderer.GetWindow()->ConnectPump(mPump);
        // Creating and showing a window queues events of its own. They are pumped away here and
        // what they logged is cleared, so that a test sees the effect of its own events.
        mPump.Pump(); // what the window system queued by itself
        mInput.mCalls.clear();
    }

    void TearDown() override
    {
        // A plain global that outlives the fixture. Left true, it would break the tests that
        // expect an engine that is not ready.
        gEngineReady = false;
        SetProfileFolder(nullptr);
        SetCloseHandler(nullptr);
        SetInputHandler(nullptr);
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }

    uint32_t WindowId() { return mRenderer.GetWindow()->GetPlatformWindow().GetId(); }

    // Queues the events and pumps them; the input calls they made.
    Texts Deliver(std::vector<SDL_Event> iEvents)
    {
        mInput.mCalls.clear();
        // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a
        // negative value on an error, so comparing with 1 catches both.
        for (SDL_Event& event : iEvents)
            EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        EXPECT_TRUE(mPump.Pump());
        // Returns a copy, which the next Deliver does not clear.
        return mInput.mCalls;
    }

    CConfigMan mConfig;
    CFakeDisplay mDisplay;
    CRecordingSystem* mSystem = nullptr;
    CRenderer mRenderer{EGfxBackend::Recording};
    CInputLog mInput;
    CCloseLog mClose;
    CProfiles mProfiles;
    CEventPump mPump;
};

// Checks the window that the renderer made for itself: shown at 1024 x 768, with the renderer's
// own procedure and no title until one is set.
TEST_F(WindowProcedure, RendererWindowIsShownAtTheClientSizeWithTheClassName)
{
    CWindowWin* window = mRenderer.GetWindow();
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(window->GetClassName(), L"MorloDX_Plovane");
    EXPECT_EQ(window->GetTitle(), L"");
    EXPECT_EQ(window->GetClientRect(), (TScreenRect{0, 0, 1024, 768}));
    EXPECT_EQ(window->GetWindowProc(), mRenderer.GetWindowProc());
    window->SetTitle(L"Pellorin");
    EXPECT_EQ(window->GetPlatformWindow().GetTitle(), "Pellorin");
}

TEST_F(WindowProcedure, NothingReachesTheEngineBeforeItIsReady)
{
    mProfiles.mCurrent = nullptr;
    // The motion comes before the leave on purpose of order: a leave without an earlier move would
    // log nothing even with the engine ready, and so would prove nothing here.
    Texts calls = Deliver(
        {Motion(5, 6), Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), Key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A),
         TextInput("a"), WindowEvent(WindowId(), SDL_WINDOWEVENT_CLOSE),
         WindowEvent(WindowId(), SDL_WINDOWEVENT_MAXIMIZED), WindowEvent(WindowId(), SDL_WINDOWEVENT_LEAVE)});
    EXPECT_EQ(calls, Texts{});
    EXPECT_EQ(mClose.mCloses, 0);
    EXPECT_FALSE(mRenderer.IsFullscreen());
}

TEST_F(WindowProcedure, EventsBecomeTheInputCallsOnceReady)
{
    gEngineReady = true;
    // The cases share one window and run in this order, with the procedure's state carried along.
    // The first leave finds no earlier move and gives nothing, while the leave in "one leave per
    // entry" is armed by the moves of the case before it. Reordering the table would change the
    // results.
    const struct
    {
        const char* mName;
        // Left, right and middle are bits, 1, 2 and 4, and the extra button X1 gives no call. Keys
        // arrive as Windows virtual key codes: the key a is 65 whether or not shift is held, and
        // left shift is the general 16. Enter brings its character 13 along with the key, because
        // SDL sends no text event for it.
        std::vector<SDL_Event> mEvents;
        // U+1F600 lies above 16 bits: less 0x10000 it is 0xF600, which splits into 0xD83D and
        // 0xDE00, that is 55357 and 56832. In malformed text each bad byte gives its own 65533.
        // The lone C3 gives one and the bracket after it survives as 40; the encoded surrogate ED
        // A0 80 gives three and the value above U+10FFFF four.
        Texts mCalls;
    } cases[] = {
        {"leave without a move first", {WindowEvent(WindowId(), SDL_WINDOWEVENT_LEAVE)}, {}},
        {"moves store the position first",
         {Motion(10, 20), Motion(11, 21)},
         {"position 10 20", "move", "position 11 21", "move"}},
        {"one leave per entry",
         {WindowEvent(WindowId(), SDL_WINDOWEVENT_LEAVE), WindowEvent(WindowId(), SDL_WINDOWEVENT_LEAVE)},
         {"leave"}},
        {"a move re-arms the leave",
         {Motion(1, 2), WindowEvent(WindowId(), SDL_WINDOWEVENT_LEAVE)},
         {"position 1 2", "move", "leave"}},
        {"buttons 1, 2 and 4",
         {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT),
          Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT), Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE),
          Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE), Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1)},
         {"down 1", "up 1", "down 2", "down 4", "up 4"}},
        {"a press away from the mouse is a move there first, its release is not",
         {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 30, 40),
          Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 31, 41)},
         {"position 30 40", "move", "down 1", "up 1"}},
        {"keys as virtual keys",
         {Key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A), Key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A),
          Key(SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT), Key(SDL_KEYDOWN, SDLK_DELETE, SDL_SCANCODE_DELETE),
          Key(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT)},
         {"keydown 65", "keyup 65", "keydown 37", "keydown 46", "keydown 16"}},
        {"enter types its character",
         {Key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN)},
         {"keydown 13", "char 13"}},
        {"text as UTF-16 units, a surrogate pair as two",
         {TextInput("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")},
         {"char 97", "char 233", "char 8364", "char 55357", "char 56832"}},
        {"malformed text gives replacement characters",
         {TextInput("\xC3("), TextInput("\xED\xA0\x80"), TextInput("\xF4\x90\x80\x80")},
         {"char 65533", "char 40", "char 65533", "char 65533", "char 65533", "char 65533", "char 65533",
          "char 65533", "char 65533"}},
        {"system keys are not delivered",
         {Key(SDL_KEYDOWN, SDLK_F10, SDL_SCANCODE_F10), Key(SDL_KEYDOWN, SDLK_x, SDL_SCANCODE_X, KMOD_LALT)},
         {}},
    };
    // Each list is compared whole, so an additional call or a changed order fails as well.
    for (const auto& c : cases)
        EXPECT_EQ(Deliver(c.mEvents), c.mCalls) << c.mName;

    // The same event that was ignored before the engine was ready now asks the application to
    // close, once.
    Deliver({WindowEvent(WindowId(), SDL_WINDOWEVENT_CLOSE)});
    EXPECT_EQ(mClose.mCloses, 1);
}

// Maximising means full screen here. The first half runs without a current profile, where the
// switch must work with nowhere to save to; the second half has one and reads the saved file back.
TEST_F(WindowProcedure, MaximiseSwitchesToFullScreenAndSavesOnlyWithAProfile)
{
    gEngineReady = true;
    Deliver({WindowEvent(WindowId(), SDL_WINDOWEVENT_MAXIMIZED)});
    EXPECT_TRUE(mRenderer.IsFullscreen());
    EXPECT_FALSE(mRenderer.GetPresentParams().Windowed);

    // With a current profile the settings in force go to its folder.
    mRenderer.SetFullscreen(false);
    CProfileSource profile;
    mProfiles.mCurrent = &profile;
    // Called directly this time and not through a window event.
    ApplyMaximizeCommand();
    EXPECT_TRUE(mRenderer.IsFullscreen());
    ASSERT_EQ(profile.mSaved, (std::vector<std::wstring>{L"|settings.xml"}));
    CMemoryStream stream(profile.mContent.data(), uint32_t(profile.mContent.size()));
    CSettings saved;
    // Set to the opposite first, so that the true found below can only have come from the saved
    // file.
    saved.SetFullscreen(false);
    ASSERT_TRUE(saved.LoadFromStream(&stream)) << profile.mContent;
    EXPECT_TRUE(saved.GetFullscreen());
    EXPECT_EQ(saved.GetXRes(), 1024);
}

// The engine stays not ready throughout, unlike for input and closing: the size of the back buffer
// has to follow the window regardless.
TEST_F(WindowProcedure, TheBackBufferFollowsTheWindowSystemsResizesEvenBeforeTheEngineIsReady)
{
    CRecordingDevice* device = mSystem->GetLastDevice();
    ASSERT_NE(device, nullptr);
    // Put somewhere definite, so that a rebuild which moved the camera would be noticed.
    mRenderer.GetCamera()->SetPosition(CVector2(100.0f, 100.0f));
    device->ClearCalls();

    // As a window manager does of its own accord: the window takes a wide size.
    mRenderer.GetWindow()->GetPlatformWindow().SetClientRect(TScreenRect{0, 0, 1280, 720});
    // Sends no event of its own. The pump delivers what the window system queued when the platform
    // window changed its size.
    Deliver({});
    EXPECT_EQ(device->CountCalls(EGfxCall::Reset), 1u);
    EXPECT_EQ(mRenderer.GetPresentParams().BackBufferWidth, 1280u);
    EXPECT_EQ(mRenderer.GetPresentParams().BackBufferHeight, 720u);
    EXPECT_EQ(mRenderer.GetDisplayModes()->GetCurrentMode(), (TDisplayMode{1280, 720, 32}));
    EXPECT_EQ(mRenderer.GetWindow()->GetClientRect(), (TScreenRect{0, 0, 1280, 720}));
    // The picture keeps its 4:3 shape: 720 rows allow 960 columns, and (1280 - 960) / 2 = 160 are
    // left free on each side.
    EXPECT_EQ(mRenderer.GetViewport(), (TScreenRect{160, 0, 960, 720}));
    EXPECT_TRUE(mRenderer.HasDeviceObjects());
    // As after every rebuild, the camera stays where it was put.
    EXPECT_EQ(mRenderer.GetCamera()->GetPosition(), CVector2(100.0f, 100.0f));

    // A notice of the size the back buffer has already costs no rebuild.
    Deliver({WindowEvent(WindowId(), SDL_WINDOWEVENT_SIZE_CHANGED)});
    // Still the one reset from before, so a repeated notice does not rebuild the device objects
    // again.
    EXPECT_EQ(device->CountCalls(EGfxCall::Reset), 1u);
    EXPECT_FALSE(mRenderer.IsFullscreen());
}

TEST_F(WindowProcedure, DisplayChangeRefreshesTheDesktopMode)
{
    gEngineReady = true;
    // The display changes before the event is sent, because the event carries no sizes: they have
    // to be queried anew when it arrives.
    mDisplay.mDesktop = {1280, 1024, 32};
    mDisplay.mWorkArea = {0, 0, 1280, 990};
    SDL_Event event = {};
    event.type = SDL_DISPLAYEVENT;
    event.display.event = SDL_DISPLAYEVENT_CONNECTED;
    Deliver({event});
    EXPECT_EQ(mRenderer.GetDisplayModes()->GetDesktopMode(), (TDisplayMode{1280, 1024, 32}));
    EXPECT_EQ(mRenderer.GetDisplayModes()->GetWorkArea(), (TScreenRect{0, 0, 1280, 990}));
}
} // namespace
