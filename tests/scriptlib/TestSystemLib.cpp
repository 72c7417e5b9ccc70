// The "system" table from Lua, over a running application: the display on the recording device with a 4:3
// desktop, the system cursor, and the player's settings in the current profile's folder.

#include "app/Application.h"
#include "app/GUIMan.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/Renderer.h"
#include "scriptlib/ScriptTables.h"
#include "sound/SoundMan.h"
#include "tests/scriptlib/ScriptLibWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Binary mode keeps the line ends as they are on disk, so callers can compare the result with
// exact XML text. A file that cannot be opened gives "<missing>", which differs from the "" of an
// empty file.
std::string ReadFile(const std::string& iPath)
{
    std::ifstream file(iPath, std::ios::binary);
    if (!file)
        return "<missing>";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct TEntryCount
{
    const char* mName;
    int mCount;
};

// Kept in the order of CSystemLib::kEntries, since the names are compared as whole lists: an entry
// added, removed or moved there has to change here as well.
const std::vector<TEntryCount> kEntries = {
    {"exit", 0},
    {"getDesktopResolution", 0},
    {"getWindowResolution", 0},
    {"setWindowResolution", 2},
    {"isFullScreenMode", 0},
    {"setFullScreenMode", 1},
    {"isUseSystemCursor", 0},
    {"setUseSystemCursor", 1},
    {"getVideoModeCount", 0},
    {"getVideoModeDesc", 1},
    {"isSettingsExists", 0},
    {"saveSettings", 0},
    {"loadSettings", 0},
    {"resetSettings", 0},
};

const char* const kFullscreen = "<SETTINGS fullscreen=\"1\" sound_volume=\"0.5\"/>";
const char* const kWindowed = "<SETTINGS fullscreen=\"0\" sound_volume=\"0.5\"/>";

TEST(SystemTable, EveryEntryInOrderTakesExactlyItsArgumentCount)
{
    CScriptLibWorld world(kWindowed, true);
    ASSERT_TRUE(world.IsStarted());
    std::vector<std::string> names;
    for (const CScriptEntry* entry = CSystemLib::kEntries; entry->GetName(); ++entry)
        names.push_back(entry->GetName());
    std::vector<std::string> expected;
    for (const TEntryCount& entry : kEntries)
        expected.push_back(entry.mName);
    EXPECT_EQ(names, expected);
    for (const TEntryCount& entry : kEntries)
    {
        const std::string function = std::string("system.") + entry.mName;
        SCOPED_TRACE(function);
        std::string more;
        // Builds one ", 1" more than the entry takes: a count of 2 gives ", 1, 1, 1".
        for (int i = 0; i <= entry.mCount; ++i)
            more += ", 1";
        const std::string refused = function + ": Invalid number of arguments";
        EXPECT_EQ(world.Try(function + more), refused);
        if (entry.mCount > 0)
        {
            // Dropping six characters removes two ", 1" pieces and leaves one argument too few: a
            // count of 2 keeps one argument, a count of 1 keeps none. Entries without arguments
            // are left out because they cannot get fewer.
            EXPECT_EQ(world.Try(function + more.substr(0, more.size() - 6)), refused);
        }
    }
    // system.exit was called with an argument above; the refusal has to come before the entry
    // acts.
    EXPECT_FALSE(world.mSteps.mQuitPosted);
}

TEST(SystemTable, FullScreenTheWindowTakesTheResolutionAskedFor)
{
    CScriptLibWorld world(kFullscreen, true);
    ASSERT_TRUE(world.IsStarted());
    EXPECT_EQ(world.Value("system.isFullScreenMode()"), "true");
    EXPECT_EQ(world.Value("system.getDesktopResolution()"), "1024 768 32");
    EXPECT_EQ(world.Value("system.getWindowResolution()"), "1024 768 32");

    // Startup's own device calls are dropped here, so the Reset list below holds only what the
    // script causes.
    world.Device()->ClearCalls();
    ASSERT_TRUE(world.Run("system.setWindowResolution(800, 600)"));
    EXPECT_EQ(world.Device()->GetCallTexts(EGfxCall::Reset), std::vector<std::string>{"Reset(800, 600)"});
    EXPECT_EQ(world.Value("system.getWindowResolution()"), "800 600 32");

    // The size in use, or one whose nearest mode is in use, costs nothing.
    world.Device()->ClearCalls();
    // 810 by 590 is matched to the 800 by 600 mode already in use, so all eleven calls together
    // lead to no Reset.
    ASSERT_TRUE(world.Run("for i = 1, 10 do system.setWindowResolution(800, 600) end "
                          "system.setWindowResolution(810, 590)"));
    EXPECT_EQ(world.Device()->CountCalls(EGfxCall::Reset), 0u);
    // A width that is no number reads as 0: the nearest mode is the smallest.
    ASSERT_TRUE(world.Run("system.setWindowResolution('x', 500)"));
    EXPECT_EQ(world.Device()->GetCallTexts(EGfxCall::Reset), std::vector<std::string>{"Reset(640, 480)"});
}

TEST(SystemTable, WindowedTheWindowStays1024By768)
{
    CScriptLibWorld world(kWindowed, true);
    ASSERT_TRUE(world.IsStarted());
    world.Device()->ClearCalls();
    ASSERT_TRUE(world.Run("system.setWindowResolution(800, 600) system.setWindowResolution(1024, 768)"));
    EXPECT_EQ(world.Device()->CountCalls(EGfxCall::Reset), 0u);
    EXPECT_EQ(world.Value("system.getWindowResolution()"), "1024 768 32");
}

// Lua itself counts 1 as true in a condition, so this pins down that the entry looks at the type:
// only a real boolean true switches to full screen.
TEST(SystemTable, FullScreenModeTakesOnlyABoolean)
{
    CScriptLibWorld world(kWindowed, true);
    ASSERT_TRUE(world.IsStarted());
    ASSERT_TRUE(world.Run("system.setFullScreenMode(1)"));
    EXPECT_EQ(world.Value("system.isFullScreenMode()"), "false");
    ASSERT_TRUE(world.Run("system.setFullScreenMode(true)"));
    EXPECT_EQ(world.Value("system.isFullScreenMode()"), "true");
    // No ClearCalls comes before this, so the list also covers startup and the call with 1:
    // neither reset the device, and the switch did so once.
    EXPECT_EQ(world.Device()->GetCallTexts(EGfxCall::Reset), std::vector<std::string>{"Reset(1024, 768)"});
}

TEST(SystemTable, TheDisplayModesOfTheList)
{
    CScriptLibWorld world(kWindowed, true);
    ASSERT_TRUE(world.IsStarted());
    EXPECT_EQ(world.Value("system.getVideoModeCount()"), "3");
    EXPECT_EQ(world.Value("system.getVideoModeDesc(1)"), "800 600");
    EXPECT_EQ(world.Value("system.getVideoModeDesc('x')"), "640 480") << "a non-number reads as 0";
    // Indices count from 0, so three modes allow 0 to 2. The count itself is the first index past
    // the end, and 2.9 + 1 is 3.9, out of range with or without its fraction.
    for (const char* index : {"system.getVideoModeCount()", "-1", "2.9 + 1"})
        EXPECT_EQ(world.Try(std::string("system.getVideoModeDesc, ") + index),
                  "system.getVideoModeDesc failed: Invalid index")
            << index;
}

TEST(SystemTable, TheSystemCursorIsThePrimarySlots)
{
    CScriptLibWorld world(kWindowed);
    ASSERT_TRUE(world.IsStarted());
    CPrimaryCursorSlot& slot = SGUIMan()->GetCursorMan().GetPrimarySlot();
    EXPECT_EQ(world.Value("system.isUseSystemCursor()"), "false");
    ASSERT_TRUE(world.Run("system.setUseSystemCursor(true)"));
    EXPECT_TRUE(slot.GetUseSystemCursor());
    EXPECT_EQ(world.Value("system.isUseSystemCursor()"), "true");
    // The flag is true at this point, so false afterwards shows that a number is written as false
    // and not merely ignored.
    ASSERT_TRUE(world.Run("system.setUseSystemCursor(1)"));
    EXPECT_FALSE(slot.GetUseSystemCursor());
}

TEST(SystemTable, ExitPostsTheQuitMessage)
{
    CScriptLibWorld world;
    ASSERT_TRUE(world.IsStarted());
    ASSERT_TRUE(world.Run("system.exit()"));
    EXPECT_TRUE(world.mSteps.mQuitPosted);
}

// Closing only runs the on_exit script, which decides whether the game ends. Both scripts set the
// global "closes", which proves that the script ran even when no quit is posted.
TEST(SystemTable, AClosedWindowEndsTheGameOnlyWhenOnExitCallsExit)
{
    struct TCloseCase
    {
        const char* mOnExit;
        bool mQuits;
    };
    for (const TCloseCase& close :
         {TCloseCase{"closes = 1 system.exit()", true}, TCloseCase{"closes = 1", false}})
    {
        SCOPED_TRACE(close.mOnExit);
        // Each case gets a world of its own, so mQuitPosted from the first cannot carry over. The
        // script becomes an attribute value between double quotes and so must not contain any
        // itself.
        CScriptLibWorld world(std::string(), false, std::string("on_exit=\"") + close.mOnExit + "\"");
        ASSERT_TRUE(world.IsStarted());
        SApplication()->Close();
        EXPECT_EQ(world.Value("closes"), "1") << "the close request goes to the script";
        EXPECT_EQ(world.mSteps.mQuitPosted, close.mQuits);
    }
}

TEST(SystemTable, SettingsNeedACurrentProfile)
{
    CScriptLibWorld world(kWindowed);
    ASSERT_TRUE(world.IsStarted());
    for (const char* entry : {"isSettingsExists", "saveSettings", "loadSettings"})
        EXPECT_EQ(world.Try(std::string("system.") + entry),
                  std::string("system.") + entry + " failed: Profile does not exists");
    // resetSettings needs none: config.xml's settings go back in.
    SSoundMan()->SetSoundVolume(0.9f);
    EXPECT_EQ(world.Try("system.resetSettings"), "ok");
    EXPECT_EQ(SSoundMan()->GetSoundVolume(), 0.5f);
    EXPECT_TRUE(fs::is_empty(world.Personal("Profiles")));
}

TEST(SystemTable, SaveAndLoadSettingsInTheProfilesFolder)
{
    CScriptLibWorld world(kWindowed, true);
    ASSERT_TRUE(world.IsStarted());
    ASSERT_TRUE(world.Run("profile.create('Anna') profile.setCurrent('Anna')"));
    const std::string settings = world.Personal("Profiles/prof_0/settings.xml");
    // Making Anna current has already written her file: no saveSettings has run yet.
    EXPECT_EQ(world.Value("system.isSettingsExists()"), "true");
    // The settings in force: config.xml's sound volume, which the sound manager now holds.
    EXPECT_EQ(ReadFile(settings), "<SETTINGS fullscreen=\"0\" sound_volume=\"0.5\" />");

    // What the services hold now, over the built-in defaults.
    SSoundMan()->SetMusicVolume(0.25f);
    ASSERT_TRUE(world.Run("system.setUseSystemCursor(true) system.saveSettings()"));
    // The text is compared whole, attribute order and spacing included. The music volume and the
    // cursor flag appear only now that they have left their defaults.
    EXPECT_EQ(ReadFile(settings), "<SETTINGS fullscreen=\"0\" sound_volume=\"0.5\" music_volume=\"0.25\" "
                                  "use_system_cursor=\"1\" />");

    // Both values are moved away from the saved ones first; otherwise the checks below would pass
    // even if loadSettings did nothing.
    SSoundMan()->SetMusicVolume(1.0f);
    ASSERT_TRUE(world.Run("system.setUseSystemCursor(false) system.loadSettings()"));
    EXPECT_EQ(SSoundMan()->GetMusicVolume(), 0.25f);
    EXPECT_EQ(world.Value("system.isUseSystemCursor()"), "true");
}

TEST(SystemTable, LoadingMissingSettingsAppliesTheDefaultsAndWritesNothing)
{
    CScriptLibWorld world(kWindowed, true);
    ASSERT_TRUE(world.IsStarted());
    ASSERT_TRUE(world.Run("profile.create('Anna') profile.setCurrent('Anna')"));
    const std::string settings = world.Personal("Profiles/prof_0/settings.xml");
    fs::remove(settings);
    EXPECT_EQ(world.Value("system.isSettingsExists()"), "false");
    SSoundMan()->SetSoundVolume(1.0f);
    // Full screen and volume 1.0 both differ from kWindowed, so the return to windowed and 0.5 can
    // only come from loadSettings.
    ASSERT_TRUE(world.Run("system.setFullScreenMode(true)"));
    ASSERT_TRUE(world.Run("system.loadSettings()"));
    EXPECT_EQ(SSoundMan()->GetSoundVolume(), 0.5f);
    EXPECT_EQ(world.Value("system.isFullScreenMode()"), "false");
    EXPECT_FALSE(fs::exists(settings));
    // A file that does not parse counts as missing.
    std::ofstream(settings) << "<SETTINGS";
    // The temporary stream above is destroyed at the end of its statement, so the broken text is
    // on disk before the load. The volume is raised again because the first load brought it back
    // to 0.5.
    SSoundMan()->SetSoundVolume(1.0f);
    ASSERT_TRUE(world.Run("system.loadSettings()"));
    EXPECT_EQ(SSoundMan()->GetSoundVolume(), 0.5f);
    EXPECT_EQ(ReadFile(settings), "<SETTINGS");
}

// A player made current without settings of their own takes those in force, the last player's; the
// reference's recipe gives a new player the game's own instead: resetSettings, then saveSettings.
TEST(SystemTable, ANewPlayerTakesTheSettingsInForceUnlessResetAndSaved)
{
    CScriptLibWorld world(kWindowed, true);
    ASSERT_TRUE(world.IsStarted());
    ASSERT_TRUE(world.Run("profile.create('Anna') profile.setCurrent('Anna')"));
    SSoundMan()->SetMusicVolume(0.25f);
    ASSERT_TRUE(world.Run("system.setUseSystemCursor(true) system.saveSettings()"));
    const std::string anna = "<SETTINGS fullscreen=\"0\" sound_volume=\"0.5\" music_volume=\"0.25\" "
                             "use_system_cursor=\"1\" />";
    EXPECT_EQ(ReadFile(world.Personal("Profiles/prof_0/settings.xml")), anna);

    ASSERT_TRUE(world.Run("profile.create('Ben') profile.setCurrent('Ben')"));
    EXPECT_EQ(ReadFile(world.Personal("Profiles/prof_1/settings.xml")), anna);

    // The order matters: setCurrent gives Cleo a file with the settings in force, resetSettings
    // then changes the services, and only saveSettings brings the file in line with them.
    ASSERT_TRUE(world.Run("profile.create('Cleo') profile.setCurrent('Cleo') system.resetSettings() "
                          "system.saveSettings()"));
    EXPECT_EQ(ReadFile(world.Personal("Profiles/prof_2/settings.xml")),
              "<SETTINGS fullscreen=\"0\" sound_volume=\"0.5\" />");
    // config.xml names neither the music volume nor the cursor, so the reset takes these from the
    // built-in defaults, 1.0 and off.
    EXPECT_EQ(SSoundMan()->GetMusicVolume(), 1.0f);
    EXPECT_EQ(world.Value("system.isUseSystemCursor()"), "false");
}
} // namespace
