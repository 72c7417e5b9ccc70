// The start-up's way out when the device cannot be made at the resolution of the settings in force (a
// player's "settings.xml" asking for more than the display has): config.xml's resolution, then 1024 x 768,
// each with a console line naming the file of the one that failed; the player's file stays as it is.

#include "app/ProfileMan.h"
#include "app/SingletonHolder.h"
#include "core/ConfigMan.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/Renderer.h"
#include "scripting/ScriptTable.h"
#include "tests/app/TestGame.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A device that cannot be made while the settings in force ask for a resolution wider than the display's
// widest, and a recording device otherwise.
class CNarrowSystem : public IGfxSystem
{
public:
    explicit CNarrowSystem(int iWidest) : mWidest(iWidest) {}
    GfxResult GetAdapterDisplayMode(TGfxDisplayMode* oMode) override
    {
        return mRecording.GetAdapterDisplayMode(oMode);
    }
    GfxResult CreateDevice(void* iWindow, TGfxPresentParams* ioParams, GfxDevicePtr& oDevice) override
    {
        // The width is taken from the settings in force at the moment of the call, not from
        // ioParams, so a later attempt with other settings can succeed. A width equal to mWidest
        // passes; 0 refuses any positive width.
        if (SConfigMan()->GetSettings().GetXRes() > mWidest)
            return GFXERR_NOTAVAILABLE;
        return mRecording.CreateDevice(iWindow, ioParams, oDevice);
    }

private:
    int mWidest;
    CRecordingSystem mRecording;
};

// The four bytes in the machine's own order. The explicit length keeps the zero bytes, at which a
// plain C string would end.
std::string Int32(int32_t iValue)
{
    return std::string(reinterpret_cast<const char*>(&iValue), 4);
}

// The length counts characters, not bytes: "Player" gives 6, then 12 bytes. The high byte is zero
// for any letter, so only ASCII text is encoded correctly.
std::string WideField(const std::string& iAscii)
{
    std::string bytes = Int32(static_cast<int32_t>(iAscii.size()));
    // The braces make a string of two characters; parentheses would read the letter as a repeat
    // count.
    for (char letter : iAscii)
        bytes += std::string{letter, '\0'};
    return bytes;
}

// The console line of a resolution that failed and the one tried next.
std::string Line(const std::string& iFailed, const std::string& iFile, const std::string& iNext)
{
    return "Display mode " + iFailed + " of " + iFile + " cannot be made; trying " + iNext;
}

class DisplayFallbackTest : public ::testing::Test
{
protected:
    DisplayFallbackTest() : mVideoDriver("SDL_VIDEODRIVER") { mVideoDriver.Set("offscreen"); }

    void WriteConfig(const std::string& iSettings)
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // Start reads it. Opening it truncates what an earlier case wrote.
        std::ofstream(mGame.PathOf("app/config.xml"))
            << "<ROOT><CONFIG/><SETTINGS fullscreen=\"0\" " + iSettings + "/></ROOT>";
    }
    // The player "Player" in "prof_0", current, with this settings.xml.
    void WritePlayer(const std::string& iSettings)
    {
        // A file stream makes no folders, so this comes first; a folder that already exists is no
        // error.
        std::filesystem::create_directories(Profiles() + "prof_0");
        // The 6 is the length of "prof_0" and must change with it. Binary mode keeps the bytes
        // from being translated as line ends.
        std::ofstream(Profiles() + "profiles.bin", std::ios::binary)
            << Int32(1) + Int32(6) + "prof_0" + WideField("Player") + WideField("Player");
        std::ofstream(Profiles() + "prof_0/settings.xml") << iSettings;
    }
    std::string Profiles() const { return mGame.PathOf("data/Pellorin/Profiles/"); }

    // The services up to the renderer, whose device cannot be wider than iWidest; whether they all started,
    // with what they said on the console.
    bool Start(int iWidest, std::string& oConsole)
    {
        std::vector<TServiceSpec> services;
        for (TServiceSpec& service : GetEngineServices({}))
        {
            if (std::strcmp(service.mName, "CTimeMan") == 0)
                continue;
            if (std::strcmp(service.mName, "CRenderer") == 0)
            {
                // Runs when the holder makes the renderer, once per attempt, so the counter tells
                // how many resolutions were tried. iWidest is captured by value because the holder
                // keeps living after Start returns.
                service.mCreate = [this, iWidest]() -> CSingleton*
                {
                    ++mRenderersMade;
                    CRenderer* renderer = new CRenderer(EGfxBackend::Recording);
                    renderer->UseGfxSystem(std::make_unique<CNarrowSystem>(iWidest));
                    renderer->GetDisplayModes()->SetQuery(&mDisplay);
                    return renderer;
                };
                // The renderer is the last service taken; those listed after it are not started.
                services.push_back(service);
                break;
            }
            services.push_back(service);
        }
        // The capture has to be open before the holder is constructed, since the services start
        // and print inside its constructor.
        testing::internal::CaptureStdout();
        mHolder = std::make_unique<CSingletonHolder>(services);
        oConsole = testing::internal::GetCapturedStdout();
        return mHolder->IsComplete();
    }

    // Counts only messages that begin with the text, not those that contain it further on.
    size_t DeviceErrors() const
    {
        size_t count = 0;
        for (const std::string& text : mGame.mMessages.GetTexts())
            count += text.find("DX error.") == 0 ? 1 : 0;
        return count;
    }

    CTestGame mGame;
    CEnvironmentVariable mVideoDriver;
    CFixedDisplay mDisplay;
    int mRenderersMade = 0;
    // Declared last, so destroyed first: the renderer holds a pointer to mDisplay, and the
    // services use the game's folder.
    std::unique_ptr<CSingletonHolder> mHolder;
};

TEST_F(DisplayFallbackTest, APlayersResolutionTheDeviceRefusesFallsBackToConfigThenTheDefault)
{
    const std::string player = "<SETTINGS fullscreen=\"0\" xres=\"16384\" yres=\"768\"/>";
    const std::string playerFile = Profiles() + "prof_0/settings.xml";
    const std::string configFile = mGame.PathOf("app/config.xml");
    const struct
    {
        const char* mConfig;
        int mWidest;
        int mResolution; // the width in force once started
        // Also sets the expected number of attempts. In the second case 16384 and 9000 both exceed
        // 4096 and 1024 does not: two lines, two device errors, three renderers. In the third,
        // config.xml repeats the player's resolution, which is not tried twice: one line, two
        // renderers.
        std::vector<std::string> mLines;
    } cases[] = {
        {"xres=\"800\" yres=\"600\"", 4096, 800, {Line("16384x768", playerFile, "800x600")}},
        {"xres=\"9000\" yres=\"700\"",
         4096,
         1024,
         {Line("16384x768", playerFile, "9000x700"), Line("9000x700", configFile, "1024x768")}},
        {"xres=\"16384\" yres=\"768\"", 4096, 1024, {Line("16384x768", playerFile, "1024x768")}},
        {"xres=\"800\" yres=\"600\"", 20000, 16384, {}},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.mConfig);
        // The cases share one fixture, so messages and counter start afresh or the counts would
        // add up.
        mGame.mMessages.Clear();
        mRenderersMade = 0;
        WriteConfig(test.mConfig);
        WritePlayer(player);
        std::string console;
        ASSERT_TRUE(Start(test.mWidest, console)) << console;
        // A current profile shows that the player's list was read, so the first width tried came
        // from the player's file.
        ASSERT_NE(SProfileMan()->GetCurrentProfile(), nullptr);
        EXPECT_EQ(SConfigMan()->GetSettings().GetXRes(), test.mResolution);
        EXPECT_EQ(mRenderersMade, int(test.mLines.size()) + 1);
        EXPECT_EQ(DeviceErrors(), test.mLines.size());
        for (const std::string& line : test.mLines)
            EXPECT_NE(console.find("\n" + line), std::string::npos) << console;
        // Ends the services before the file is compared, so a write during shutdown would be
        // noticed too. It also keeps the next Start from constructing a second holder while this
        // one is alive.
        mHolder.reset();
        EXPECT_EQ(CTestGame::ReadFile(playerFile), player);
    }
}

// No player is written, so config.xml's 9000 is tried first and 1024 is the second and last
// attempt.
TEST_F(DisplayFallbackTest, ConfigsOwnResolutionFallsBackToTheDefault)
{
    WriteConfig("xres=\"9000\" yres=\"700\"");
    std::string console;
    ASSERT_TRUE(Start(4096, console)) << console;
    EXPECT_EQ(SProfileMan()->GetCurrentProfile(), nullptr);
    EXPECT_NE(console.find("\n" + Line("9000x700", mGame.PathOf("app/config.xml"), "1024x768")),
              std::string::npos)
        << console;
    EXPECT_EQ(SConfigMan()->GetSettings().GetXRes(), 1024);
    EXPECT_EQ(mRenderersMade, 2);
}

TEST_F(DisplayFallbackTest, WhenNoResolutionCanBeMadeTheStartUpEndsAfterTheLast)
{
    WriteConfig("xres=\"800\" yres=\"600\"");
    WritePlayer("<SETTINGS fullscreen=\"0\" xres=\"16384\" yres=\"768\"/>");
    std::string console;
    // With a widest of 0 the widths 16384, 800 and 1024 are refused in turn, hence three renderers
    // and three errors.
    EXPECT_FALSE(Start(0, console));
    EXPECT_EQ(mRenderersMade, 3);
    EXPECT_EQ(DeviceErrors(), 3u);
    // The holder object still exists here, yet a start-up that failed leaves no configuration
    // service behind.
    EXPECT_EQ(SConfigMan(), nullptr);
    // Nothing was written: the player's file and list stay.
    EXPECT_EQ(CTestGame::ReadFile(Profiles() + "prof_0/settings.xml"),
              "<SETTINGS fullscreen=\"0\" xres=\"16384\" yres=\"768\"/>");
}
TEST_F(DisplayFallbackTest, WithoutADisplayNothingIsTriedAgain)
{
    WriteConfig("xres=\"800\" yres=\"600\"");
    WritePlayer("<SETTINGS fullscreen=\"0\" xres=\"16384\" yres=\"768\"/>");
    // Undoes the constructor's "offscreen", which would otherwise stand in for a display.
    mVideoDriver.Unset();
    CEnvironmentVariable display("DISPLAY");
    CEnvironmentVariable wayland("WAYLAND_DISPLAY");
    display.Unset();
    wayland.Unset();
    std::string console;
    // 16384 is not wider than the widest, so the device would accept the player's resolution; the
    // failure comes from the missing display, and a smaller resolution would not help.
    EXPECT_FALSE(Start(16384, console));
    EXPECT_EQ(mRenderersMade, 1);
    EXPECT_EQ(console.find("Display mode"), std::string::npos) << console;
}
} // namespace
