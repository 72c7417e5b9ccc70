// The "game" table from Lua, over a running game: its entries and counts, save requests and questions,
// the pause, and the application's handler texts.
#include "app/Application.h"
#include "app/GameMan.h"
#include "app/SaveMan.h"
#include "core/TimeMan.h"
#include "scriptlib/ScriptTables.h"
#include "tests/level/GameWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Checks the game script table over a started game, with kEntries as the expected order and
// argument counts of its entries. Saving, loading and unloading resources are requests: the script
// call notes them and a later mWorld.Frame() carries them out, so the tests look at the pending
// state before the frame and at the result after it. Pause and handler texts take effect at once
// and are compared both through Lua and on the C++ singletons. SetUp empties the message list, so
// a message found later comes from the test's own steps.
struct TEntryCount
{
    const char* mName;
    // The one count the entry accepts.
    int mCount;
};

// Kept in the order of CGameLib::kEntries, since names are compared by index; an entry added there
// needs its line at the same place here.
const std::vector<TEntryCount> kEntries = {
    {"saveState", 1},      {"loadState", 1},       {"isSaveExists", 1},
    {"deleteSave", 1},     {"getLoaderScreen", 1}, {"unloadUnusedResources", 0},
    {"isPaused", 0},       {"setPaused", 1},       {"isActualPaused", 0},
    {"isActive", 0},       {"getOnUpdate", 0},     {"setOnUpdate", 1},
    {"getOnExit", 0},      {"setOnExit", 1},       {"getOnPaused", 0},
    {"setOnPaused", 1},    {"getOnActivated", 0},  {"setOnActivated", 1},
    {"getOnSaveState", 0}, {"setOnSaveState", 1},  {"getOnLoadState", 0},
    {"setOnLoadState", 1}, {"getOnShiftM", 0},     {"setOnShiftM", 1},
    {"getOnShiftH", 0},    {"setOnShiftH", 1},
};

// GoogleTest builds this fixture anew for each test, so the pauses, handlers and requests of one
// test do not reach the next through mWorld.
class GameTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mWorld.Start();
        mWorld.TakeMessages();
    }
    std::string Value(const std::string& iExpression) { return mWorld.Value(iExpression); }
    std::string Try(const std::string& iCall) { return mWorld.Try(iCall); }

    CGameWorld mWorld;
};
} // namespace

TEST_F(GameTable, EveryEntryInOrderTakesExactlyItsArgumentCount)
{
    std::vector<std::string> names;
    for (const CScriptEntry* entry = CGameLib::kEntries; entry->GetName(); ++entry)
        names.push_back(entry->GetName());
    // An ASSERT, because the loop below indexes names by the positions of kEntries.
    ASSERT_EQ(names.size(), kEntries.size());
    for (size_t i = 0; i < kEntries.size(); ++i)
    {
        SCOPED_TRACE(kEntries[i].mName);
        EXPECT_EQ(names[i], kEntries[i].mName);
        // Too few and too many; the right count is exercised below, where it has an effect.
        for (int count : {kEntries[i].mCount - 1, kEntries[i].mCount + 1})
        {
            // An entry without arguments has no smaller count: for isPaused, -1 is skipped and 1
            // is tried.
            if (count < 0)
                continue;
            std::string call = std::string("game.") + kEntries[i].mName;
            // saveState, which takes one argument, is tried as "game.saveState" and as
            // "game.saveState, 'x', 'x'".
            for (int n = 0; n < count; ++n)
                call += ", 'x'";
            EXPECT_EQ(Try(call), std::string("game.") + kEntries[i].mName + ": Invalid number of arguments");
        }
    }
    // The refused calls of saveState and loadState must not have left a request behind.
    EXPECT_FALSE(SSaveMan()->IsPending());
    EXPECT_TRUE(mWorld.TakeMessages().empty());
}

TEST_F(GameTable, SavesAreWrittenAtTheFrameStepAndCanBeDeleted)
{
    // The existence check is in the same script as the request, so no frame can have written the
    // file yet.
    ASSERT_TRUE(mWorld.Run("game.saveState('slot') before = game.isSaveExists('slot')"));
    EXPECT_EQ(mWorld.Global("before"), "false");
    EXPECT_TRUE(SSaveMan()->IsPending());
    EXPECT_FALSE(SSaveMan()->IsLoadRequested());
    EXPECT_EQ(SSaveMan()->GetRequestName(), "slot");
    mWorld.Frame();
    // Save names are case-sensitive: "slot" exists, "Slot" does not.
    EXPECT_EQ(Value("game.isSaveExists('slot'), game.isSaveExists('Slot')"), "true,false");
    EXPECT_TRUE(std::filesystem::exists(mWorld.ProfileFolder() + "slot.sav"));
    // A save without a loader screen gives an empty text; a save that does not exist raises an
    // error, as checked after the deletion.
    EXPECT_EQ(Value("game.getLoaderScreen('slot')"), "");
    // A number names the save by its text.
    ASSERT_TRUE(mWorld.Run("game.saveState(7)"));
    mWorld.Frame();
    EXPECT_EQ(Value("game.isSaveExists('7')"), "true");

    EXPECT_EQ(Try("game.deleteSave, 'slot'"), "ok");
    EXPECT_EQ(Value("game.isSaveExists('slot')"), "false");
    EXPECT_EQ(Try("game.deleteSave, 'slot'"), "ok") << "nothing is reported";
    EXPECT_EQ(Try("game.getLoaderScreen, 'slot'"), "game.getLoaderScreen failed: Save does not exists");
    ASSERT_TRUE(mWorld.Run("game.loadState('7')"));
    EXPECT_TRUE(SSaveMan()->IsLoadRequested());
    // The load request is carried out in this frame, and success leaves no message.
    mWorld.Frame();
    EXPECT_TRUE(mWorld.TakeMessages().empty());
}

TEST_F(GameTable, OnlyABooleanPausesAndTheActualPauseFollows)
{
    // The order matters: "1" and "'true'" are tried on a running game and must not pause it, while
    // nil and false each follow a true and must lift the pause.
    const struct
    {
        const char* mArgument;
        const char* mPaused;
    } cases[] = {{"1", "false"},   {"'true'", "false"}, {"true", "true"},
                 {"nil", "false"}, {"true", "true"},    {"false", "false"}};
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.mArgument);
        ASSERT_TRUE(mWorld.Run(std::string("game.setPaused(") + entry.mArgument + ")"));
        EXPECT_EQ(Value("game.isPaused()"), entry.mPaused);
        EXPECT_EQ(Value("game.isActualPaused()"), entry.mPaused);
        EXPECT_EQ(STimeMan()->IsGamePaused(), std::string(entry.mPaused) == "true");
    }
    // The window in the background pauses the game too, the script's pause staying off.
    SApplication()->SetActive(false);
    // The two pauses are separate states. isPaused tells the script's own, isActualPaused also
    // counts the window's inactivity, and returning to the window clears just the latter.
    EXPECT_EQ(Value("game.isPaused(), game.isActualPaused(), game.isActive()"), "false,true,false");
    SApplication()->SetActive(true);
    EXPECT_EQ(Value("game.isPaused(), game.isActualPaused(), game.isActive()"), "false,false,true");
}

TEST_F(GameTable, TheHandlerTextsAreReadAndReplaced)
{
    const std::vector<std::pair<const char*, EApplicationHandler>> handlers = {
        {"OnUpdate", ApplicationOnUpdate},       {"OnExit", ApplicationOnExit},
        {"OnPaused", ApplicationOnPaused},       {"OnActivated", ApplicationOnActivated},
        {"OnSaveState", ApplicationOnSaveState}, {"OnLoadState", ApplicationOnLoadState},
        {"OnShiftM", ApplicationOnShiftM},       {"OnShiftH", ApplicationOnShiftH},
    };
    for (const auto& handler : handlers)
    {
        SCOPED_TRACE(handler.first);
        const std::string text = std::string("x = '") + handler.first + "'";
        // The text contains single quotes, as in x = 'OnExit', so the Lua argument is put in
        // double quotes.
        ASSERT_TRUE(mWorld.Run(std::string("game.set") + handler.first + "(\"" + text + "\")"));
        EXPECT_EQ(Value(std::string("game.get") + handler.first + "()"), text);
        EXPECT_EQ(SApplication()->GetHandler(handler.second).GetValue(), text);
        // A value that is not text gives an empty text.
        ASSERT_TRUE(mWorld.Run(std::string("game.set") + handler.first + "({})"));
        // A table is passed as the value; it replaces the text set before instead of being
        // refused.
        EXPECT_EQ(Value(std::string("game.get") + handler.first + "()"), "");
    }

    // The new on_update is the one the next frame runs.
    ASSERT_TRUE(mWorld.Run("game.setOnUpdate('ticks = (ticks or 0) + 1')"));
    mWorld.Frame();
    mWorld.Frame();
    // The counter starts from nil, so 2 means one run for each of the two frames.
    EXPECT_EQ(mWorld.Global("ticks"), "2");

    // With on_exit emptied, a close request quits.
    ASSERT_TRUE(mWorld.Run("game.setOnExit('closing = true')"));
    SApplication()->Close();
    // A handler with text takes the request over: its code runs and no quit is posted, so leaving
    // is up to the script.
    EXPECT_FALSE(mWorld.mSteps.mQuitPosted);
    EXPECT_EQ(mWorld.Global("closing"), "true");
    ASSERT_TRUE(mWorld.Run("game.setOnExit('')"));
    SApplication()->Close();
    EXPECT_TRUE(mWorld.mSteps.mQuitPosted);
}

TEST_F(GameTable, UnusedResourcesGoAtThePostUpdate)
{
    // A frame first uses up any request left from the start, so the flag seen below comes from the
    // script's call.
    mWorld.Frame();
    EXPECT_FALSE(SGameMan()->IsUnloadRequested());
    ASSERT_TRUE(mWorld.Run("game.unloadUnusedResources()"));
    EXPECT_TRUE(SGameMan()->IsUnloadRequested());
    mWorld.Frame();
    // The frame clears the request, so one call stands for one unloading.
    EXPECT_FALSE(SGameMan()->IsUnloadRequested());
}
