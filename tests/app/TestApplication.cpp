/*
 * Runs a whole application against small game files written for each test and checks what its
 * handlers, services, clocks and messages did. The files and the configuration must be written
 * before the start, which reads them. Script handlers append words to a Lua global, so one string
 * shows both which handlers ran and in what order. Panics are compared as recorded texts, and
 * frames also as a list of named steps. Destroying the application is part of several tests, which
 * therefore hold it in an inner block and look at the global services afterwards.
 */
#include "app/Application.h"
#include "app/GUIPack.h"
#include "app/LoaderScreen.h"
#include "core/AppServices.h"
#include "core/ConfigMan.h"
#include "core/TimeMan.h"
#include "scripting/LuaMan.h"
#include "sound/SoundMan.h"
#include "tests/app/TestGame.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// A handler text that appends the word and a comma to the global "trace".
std::string Trace(const std::string& iWord)
{
    // Trace("a") gives trace = (trace or '') .. 'a,' where the "or" covers the first call, when
    // the global is still nil. The word goes in unescaped, so it must hold no quote.
    return "trace = (trace or '') .. '" + iWord + ",'";
}

// The attribute form of Trace, for the application file.
std::string TraceAttribute(const std::string& iHandler, const std::string& iWord)
{
    // The single quotes inside the handler let it stand in a double-quoted attribute, and the
    // trailing space lets several results be joined.
    return iHandler + "=\"" + Trace(iWord) + "\" ";
}

// Gives each test a fresh game; tests that loop over cases make a further one per case so that
// messages and files do not carry over.
class ApplicationTest : public ::testing::Test
{
protected:
    CTestGame mGame;
};

TEST_F(ApplicationTest, StartUpRunsTheScriptsInListedOrderThenOnLoad)
{
    // Four entries are listed and three survive: b.lua, a.lua and missing.lua at indices 0, 1 and
    // 2. The names are out of alphabetical order so that sorting would show.
    mGame.WriteApplication(TraceAttribute("on_load", "load"),
                           "<SCRIPTS><S name=\"b.lua\"/><S name=\"\"/><S name=\"a.lua\"/>"
                           "<S name=\"missing.lua\"/></SCRIPTS>");
    mGame.WriteScript("a.lua", Trace("a"));
    mGame.WriteScript("b.lua", Trace("b"));
    auto application = mGame.Start();
    ASSERT_TRUE(application->IsStarted());
    EXPECT_EQ(CTestGame::Global("trace"), "b,a,load,");
    // An unnamed entry is dropped; a script whose file is missing keeps an empty text, and is reported.
    ASSERT_EQ(application->GetScripts().size(), 3u);
    EXPECT_EQ(application->GetScripts()[2].mName, "missing.lua");
    EXPECT_EQ(application->GetScripts()[2].mText, "");
    EXPECT_EQ(mGame.mMessages.GetTexts(),
              std::vector<std::string>{"Error in missing.lua file: no such file"});
    // The game clock runs from a fresh start once the application is loaded.
    EXPECT_FALSE(STimeMan()->IsGamePaused());
    EXPECT_TRUE(gEngineReady);
    EXPECT_EQ(SApplication(), application.get());
    EXPECT_EQ(SCloseHandler(), application.get());
}

TEST_F(ApplicationTest, AFailingScriptStopsTheListButNotTheStartUp)
{
    mGame.WriteApplication(TraceAttribute("on_load", "load"),
                           "<SCRIPTS><S name=\"a.lua\"/><S name=\"bad.lua\"/><S name=\"c.lua\"/></SCRIPTS>");
    mGame.WriteScript("a.lua", Trace("a"));
    mGame.WriteScript("bad.lua", "error('broken')");
    mGame.WriteScript("c.lua", Trace("c"));
    auto application = mGame.Start();
    EXPECT_TRUE(application->IsStarted());
    // No "c," because the list ends at the script that failed, while on_load still runs after it.
    EXPECT_EQ(CTestGame::Global("trace"), "a,load,");
    // Lua's message names the script by its path in the game's assets.
    EXPECT_EQ(mGame.mMessages.GetTexts(),
              (std::vector<std::string>{"Application/Scripts/bad.lua:1: broken", "Error in bad.lua file"}));
}

TEST_F(ApplicationTest, HandlerTextsRunUnchangedAndAnErrorInOneIsReported)
{
    mGame.WriteApplication(
        "on_load=\"trace = '{0}'\" on_update=\"local x = \" on_paused=\"x = 1&#10;Missing()\"");
    auto application = mGame.Start();
    EXPECT_EQ(CTestGame::Global("trace"), "{0}");
    EXPECT_FALSE(application->RunHandler(ApplicationOnUpdate));
    EXPECT_FALSE(application->RunHandler(ApplicationOnPaused));
    // Lua's messages name the handler that failed.
    EXPECT_EQ(
        mGame.mMessages.GetTexts(),
        (std::vector<std::string>{
            "Application/Application.xml on_update:1: unexpected symbol near '<eof>'",
            "Application/Application.xml on_paused:2: attempt to call global 'Missing' (a nil value)"}));
    EXPECT_TRUE(application->RunHandler(ApplicationOnExit)); // empty: runs nothing
}

TEST_F(ApplicationTest, LoaderScreensAreFoundByName)
{
    // Each pack holds one desktop, which is enough for a loader screen to load it.
    for (const char* pack : {"a", "b"})
        mGame.WriteAsset(std::string("GUI/") + pack + "/gui.xml",
                         std::string("<ROOT><GUI><DESKTOP name=\"") + pack + "\"/></GUI></ROOT>");
    // A screen whose pack does not load is left out.
    mGame.WriteApplication("",
                           "<LOADER_SCREENS><L name=\"load\" guipack=\"a\"/><L name=\"save\" guipack=\"b\"/>"
                           "<L name=\"load\" guipack=\"b\"/><L name=\"none\"/>"
                           "<L name=\"away\" guipack=\"../a\"/></LOADER_SCREENS>");
    auto application = mGame.Start();
    ASSERT_NE(application->FindLoaderScreen("load"), nullptr);
    EXPECT_EQ(application->FindLoaderScreen("load")->GetName(), "load");
    ASSERT_NE(application->FindLoaderScreen("load")->GetPack(), nullptr);
    // Both "load" entries are valid, so the pack's name is what tells them apart.
    EXPECT_EQ(application->FindLoaderScreen("load")->GetPack()->GetName(), "a") << "the first of two wins";
    EXPECT_NE(application->FindLoaderScreen("save"), nullptr);
    // The lookup is case-sensitive.
    EXPECT_EQ(application->FindLoaderScreen("Load"), nullptr);
    EXPECT_EQ(application->FindLoaderScreen("none"), nullptr);
    EXPECT_EQ(application->FindLoaderScreen("away"), nullptr);
    // Unloading drops the screens and empties the handler texts, though the application object
    // lives on.
    application->UnloadApplication();
    EXPECT_EQ(application->FindLoaderScreen("load"), nullptr);
    EXPECT_EQ(application->GetHandler(ApplicationOnLoad).GetValue(), "");
}

TEST_F(ApplicationTest, MissingOrBrokenApplicationFileFailsTheStartUp)
{
    // A missing file, an empty one, one that does not parse, one without an element: the panic names the
    // file and says what is wrong with it.
    const std::string prefix = "Error loading application data: \"Application/Application.xml\"";
    // Null stands for a file that is not there, as opposed to the empty string, a file with no
    // content.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {nullptr, prefix + ": no such file"},
        {"", prefix + " does not parse: Error document empty."},
        {"<APPLICATION", prefix + " does not parse: Failed to read Element name (row 1, column 2)"},
        {"<!-- nothing -->", prefix + " has no element"},
    };
    for (const auto& [content, message] : cases)
    {
        SCOPED_TRACE(content ? content : "(missing)");
        CTestGame game;
        game.WriteRawApplication(content);
        {
            // The inner block ends the application's life before the checks below it, which need
            // the services to be gone.
            auto application = game.Start();
            EXPECT_FALSE(application->IsStarted());
            EXPECT_EQ(game.mMessages.GetTexts(), std::vector<std::string>{message});
            EXPECT_EQ(game.mMessages.GetMessages()[0].mFile, "Application");
            EXPECT_NE(SLuaMan(), nullptr); // the services go with the application
        }
        EXPECT_EQ(SLuaMan(), nullptr);
        EXPECT_EQ(SConfigMan(), nullptr);
        EXPECT_FALSE(gEngineReady);
    }
}

TEST_F(ApplicationTest, MissingAssetsEndTheStartUpAtTheStore)
{
    // Taken away before the start, so that the store is the step that fails.
    mGame.RemoveAssets();
    auto application = mGame.Start();
    EXPECT_FALSE(application->IsStarted());
    EXPECT_EQ(mGame.mMessages.GetTexts(), std::vector<std::string>{"Game assets not found"});
    // The services made before the store are gone again, and the later ones were never made.
    EXPECT_EQ(SConfigMan(), nullptr);
    EXPECT_EQ(STimeMan(), nullptr);
    EXPECT_EQ(SLuaMan(), nullptr);
    EXPECT_FALSE(gEngineReady);
    // A failed start leaves the object registered as the application; its destruction clears the
    // pointer.
    EXPECT_EQ(SApplication(), application.get());
    application.reset();
    EXPECT_EQ(SApplication(), nullptr);
}

TEST_F(ApplicationTest, ASecondApplicationObjectStaysInert)
{
    auto first = mGame.Start();
    {
        // Destroyed at the end of the block, so the checks after it show that neither making nor
        // destroying the second object touched the globals of the first.
        auto second = mGame.Start();
        EXPECT_FALSE(second->IsStarted());
        EXPECT_EQ(mGame.mMessages.GetTexts(),
                  std::vector<std::string>{"One copy of application already created"});
    }
    EXPECT_EQ(SApplication(), first.get());
    EXPECT_EQ(SCloseHandler(), first.get());
    EXPECT_TRUE(gEngineReady);
    EXPECT_NE(SLuaMan(), nullptr);
}

TEST_F(ApplicationTest, ShutdownRunsOnFinishWhileTheServicesExist)
{
    // The result goes through a file because the Lua state no longer exists when the test can
    // look.
    const std::string path = mGame.PathOf("finish.txt");
    mGame.WriteApplication("on_finish=\"local f = io.open('" + path +
                           "', 'w') f:write(tostring(trace)) f:close()\" " +
                           TraceAttribute("on_load", "load"));
    {
        auto application = mGame.Start();
        ASSERT_TRUE(application->IsStarted());
    }
    // The word left by on_load shows that on_finish ran in the same, still living Lua state; a
    // fresh one would have written "nil".
    EXPECT_EQ(CTestGame::ReadFile(path), "load,");
    EXPECT_FALSE(gEngineReady);
    EXPECT_EQ(SApplication(), nullptr);
    EXPECT_EQ(SCloseHandler(), nullptr);
    EXPECT_EQ(SLuaMan(), nullptr);
}

// The command line, read once at start-up; config.xml names a start level, so whenever the command line is
// not recognised the configuration's level is tried (and fails with its panic, as no level exists).
struct TCommandLineCase
{
    // The program's name comes first, as in argv.
    std::vector<std::string> mArguments;
    // The expected answer to whether deferred loading is allowed.
    bool mDeferredLoading;
    // The exact messages expected, in order.
    std::vector<std::string> mPanics;
};

TEST_F(ApplicationTest, CommandLineStartTargets)
{
    // The first argument picks the target and the second may be "drle"; a later "level=X" is
    // ignored. Deferred loading stays on when "drle" is absent or exactly "true", so "TRUE", "no"
    // and an empty value turn it off, even after an unrecognised first argument. The value is all
    // that follows the first equals sign: "level= a=b " asks for the level " a=b ", spaces
    // included.
    const std::vector<TCommandLineCase> cases = {
        {{"prog"}, true, {"Error loading level: Cfg"}},
        {{"prog", "level=L"}, true, {"Error loading level: L"}},
        {{"prog", "level=L", "drle=false"}, false, {"Error loading level: L"}},
        {{"prog", "level=L", "drle=true"}, true, {"Error loading level: L"}},
        {{"prog", "level=L", "drle=TRUE"}, false, {"Error loading level: L"}},
        {{"prog", "level=L", "other=false"}, true, {"Error loading level: L"}},
        {{"prog", "x=1", "drle=no"}, false, {"Error loading level: Cfg"}},
        {{"prog", "gui=G"}, true, {"Error loading GUI pack 'G'"}},
        {{"prog", "location=Room", "drle="}, false, {"Error loading location: Room"}},
        {{"prog", "Level=L"}, true, {"Error loading level: Cfg"}},
        {{"prog", "level"}, true, {"Error loading level: Cfg"}},
        {{"prog", "noequals", "drle=false"}, false, {"Error loading level: Cfg"}},
        {{"prog", "level= a=b "}, true, {"Error loading level:  a=b "}},
        {{"prog", "gui=G", "drle=false", "level=X"}, false, {"Error loading GUI pack 'G'"}},
    };
    for (const TCommandLineCase& testCase : cases)
    {
        CTestGame game;
        // The name "Cfg" appears in no command line, so a panic that mentions it proves the
        // fallback was taken.
        game.WriteConfig("start_level=\"Cfg\"");
        auto application = game.Start(testCase.mArguments);
        SCOPED_TRACE(testCase.mArguments.size() > 1 ? testCase.mArguments[1] : "(none)");
        // A start target that fails to load is reported but does not fail the start-up.
        EXPECT_TRUE(application->IsStarted());
        EXPECT_EQ(application->IsDeferredLoadingAllowed(), testCase.mDeferredLoading);
        EXPECT_EQ(game.mMessages.GetTexts(), testCase.mPanics);
    }
}

TEST_F(ApplicationTest, ConfigurationStartKeysInOrderOfPrecedence)
{
    // Each case takes away the key that won the one before: GUI pack, then location, then level.
    // With no key left nothing is loaded and nothing reported.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"start_GUI=\"G\" start_location=\"Loc\" start_level=\"Lev\"", {"Error loading GUI pack 'G'"}},
        {"start_location=\"Loc\" start_level=\"Lev\"", {"Error loading location: Loc"}},
        {"start_level=\"Lev\"", {"Error loading level: Lev"}},
        {"", {}},
    };
    for (const auto& testCase : cases)
    {
        CTestGame game;
        game.WriteConfig(testCase.first);
        auto application = game.Start();
        EXPECT_EQ(game.mMessages.GetTexts(), testCase.second) << testCase.first;
    }
}

// Pause and activation, seen through the handlers and the clocks.
class PauseTest : public ApplicationTest
{
protected:
    // A fatal failure here keeps the test body from running, so the tests may use the application
    // without checking it.
    void SetUp() override
    {
        // The on_paused handler runs on pausing and on resuming alike, so "paused" in a trace
        // means a change of state, not its direction.
        mGame.WriteApplication(TraceAttribute("on_paused", "paused") +
                               TraceAttribute("on_activated", "activated") +
                               TraceAttribute("on_update", "update"));
        mApplication = mGame.Start();
        ASSERT_TRUE(mApplication->IsStarted());
    }

    // One frame after the clock moved by 100 ms; returns what the handlers traced during it.
    std::string Frame()
    {
        // Emptied rather than set to nil, so a frame without handlers returns an empty string
        // instead of "nil".
        SLuaMan()->RunString("trace = ''");
        gTestTicks += 100;
        // Leaves the steps of this one frame for the test to compare.
        mGame.mSteps.mSteps.clear();
        EXPECT_TRUE(mApplication->Frame());
        return CTestGame::Global("trace");
    }

    // A member of the derived class, so it is destroyed before the game in the base class that it
    // runs on.
    std::unique_ptr<CApplication> mApplication;
};

TEST_F(PauseTest, FocusChangesPauseTheGameTheSecondClockAndTheSound)
{
    EXPECT_EQ(Frame(), "update,"); // the baseline
    mGame.mSteps.mForeground = false;
    // The change is noticed inside the frame and takes effect at once: the same frame no longer
    // runs on_update.
    EXPECT_EQ(Frame(), "paused,activated,");
    EXPECT_FALSE(mApplication->IsActive());
    EXPECT_TRUE(STimeMan()->IsGamePaused());
    EXPECT_TRUE(SSoundMan()->IsPaused());
    const double game = STimeMan()->GetGameTime();
    const double second = STimeMan()->GetSecondClockTime();
    // The tick count moves on by 100 ms here, yet both clocks must read exactly what they did
    // before.
    EXPECT_EQ(Frame(), "");
    EXPECT_EQ(STimeMan()->GetGameTime(), game);
    EXPECT_EQ(STimeMan()->GetSecondClockTime(), second);
    mGame.mSteps.mForeground = true;
    // Regaining the foreground also works within the frame, so the update follows the two
    // handlers.
    EXPECT_EQ(Frame(), "paused,activated,update,");
    EXPECT_FALSE(STimeMan()->IsGamePaused());
    EXPECT_FALSE(SSoundMan()->IsPaused());
    EXPECT_EQ(Frame(), "update,");
    EXPECT_GT(STimeMan()->GetSecondClockTime(), second);
}

TEST_F(PauseTest, AScriptPauseKeepsFocusChangesFromRunningOnPaused)
{
    // Runs on_paused right away, without waiting for a frame.
    mApplication->SetPausedByScript(true);
    EXPECT_EQ(CTestGame::Global("trace"), "paused,");
    EXPECT_TRUE(STimeMan()->IsGamePaused());
    EXPECT_EQ(Frame(), "");
    mGame.mSteps.mForeground = false;
    // The game was paused already, so losing the focus changes just the activation and on_paused
    // stays silent.
    EXPECT_EQ(Frame(), "activated,");
    mApplication->SetPausedByScript(false); // still inactive: nothing changes
    // The trace is still the one of the last frame, which shows that no handler ran in between.
    EXPECT_EQ(CTestGame::Global("trace"), "activated,");
    EXPECT_TRUE(STimeMan()->IsGamePaused());
    mApplication->SetPausedByScript(true);
    mGame.mSteps.mForeground = true;
    // The script's pause outlasts the return of the focus: no "paused" and no "update" in this
    // frame.
    EXPECT_EQ(Frame(), "activated,");
    // Cleared by hand because the next call happens outside a frame.
    SLuaMan()->RunString("trace = ''");
    mApplication->SetPausedByScript(false);
    EXPECT_EQ(CTestGame::Global("trace"), "paused,");
    EXPECT_FALSE(STimeMan()->IsGamePaused());
}

TEST_F(PauseTest, AWindowStartingInTheBackgroundCountsAsActiveUntilItLosesTheForeground)
{
    // The window has not been seen in the foreground yet, so being in the background is no loss of
    // focus and the game runs.
    mGame.mSteps.mForeground = false;
    EXPECT_EQ(Frame(), "update,");
    EXPECT_TRUE(mApplication->IsActive());
    mGame.mSteps.mForeground = true;
    EXPECT_EQ(Frame(), "update,");
    // Now that the foreground was seen once, the same state counts as a loss.
    mGame.mSteps.mForeground = false;
    EXPECT_EQ(Frame(), "paused,activated,");
    EXPECT_FALSE(mApplication->IsActive());
}

TEST_F(PauseTest, APausedFrameSkipsTheGameButSoundsDrawsAndSleepsWhileInactive)
{
    // Its trace is of no interest; it fills the step list that is compared next.
    Frame();
    const std::vector<std::string> running = {"time",  "cursor", "pump",        "game", "camera",  "commands",
                                              "sound", "post",   "autorelease", "save", "deliver", "draw"};
    EXPECT_EQ(mGame.mSteps.mSteps, running);

    mApplication->SetPausedByScript(true);
    EXPECT_EQ(Frame(), "");
    // The running list without "game", "camera" and "commands"; the sound and the drawing go on.
    const std::vector<std::string> paused = {"time",        "cursor", "pump",    "sound", "post",
                                             "autorelease", "save",   "deliver", "draw"};
    EXPECT_EQ(mGame.mSteps.mSteps, paused);

    // Lifting the script's pause first makes the missing focus the sole reason for the pause, so
    // the added sleep can be put down to it.
    mApplication->SetPausedByScript(false);
    mGame.mSteps.mForeground = false;
    Frame();
    std::vector<std::string> inactive = paused;
    inactive.push_back("sleep50");
    EXPECT_EQ(mGame.mSteps.mSteps, inactive);
}

TEST_F(PauseTest, TheQuitMessageEndsTheFrameAtThePump)
{
    mApplication->Quit();
    mGame.mSteps.mSteps.clear();
    // Calls the application directly instead of the fixture's helper, which expects the frame to
    // go on and would set the trace.
    EXPECT_FALSE(mApplication->Frame());
    EXPECT_EQ(mGame.mSteps.mSteps, (std::vector<std::string>{"time", "cursor", "pump"}));
    // The global was not set by anything, so no handler ran, on_update included.
    EXPECT_EQ(CTestGame::Global("trace"), "nil");
}

// A close request (the window's close box) handed to the application during the message pump.
struct TCloseCase
{
    // The text of the on_exit handler; it must hold no double quote, as it is pasted into an
    // attribute.
    const char* mOnExit;
    // What the frame returns: true when the close was held back.
    bool mKeepsRunning;
    size_t mPanics;
};

TEST_F(ApplicationTest, CloseQuitsUnlessOnExitRunsWithoutError)
{
    // A handler that runs without error takes over the decision and the game goes on. An empty
    // one, one that raises an error and one that does not parse all let the close quit, the last
    // two with one message each.
    const std::vector<TCloseCase> cases = {
        {"", false, 0},
        {"trace = 'asked'", true, 0},
        {"error('no')", false, 1},
        {"this is not lua", false, 1},
    };
    for (const TCloseCase& testCase : cases)
    {
        CTestGame game;
        game.WriteApplication(std::string("on_exit=\"") + testCase.mOnExit + "\"");
        auto application = game.Start();
        // The quit posted by the close is taken by the same pump.
        game.mSteps.mOnPump = [] { SCloseHandler()->Close(); };
        EXPECT_EQ(application->Frame(), testCase.mKeepsRunning) << testCase.mOnExit;
        EXPECT_EQ(game.mMessages.GetCount(), testCase.mPanics) << testCase.mOnExit;
    }
}
} // namespace
