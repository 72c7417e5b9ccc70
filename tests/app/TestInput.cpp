#include "app/Application.h"
#include "app/GameMan.h"
#include "app/Input.h"
#include "app/SaveMan.h"
#include "core/AppServices.h"
#include "core/MemoryStream.h"
#include "core/TimeMan.h"
#include "scene/LightMask.h"
#include "scripting/LuaMan.h"
#include "tests/app/TestGame.h"
#include "tests/level/LevelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// An input handler that records what it receives (with the handler's name) and answers as told.
class CRecordingHandler : public IInputHandler
{
public:
    CRecordingHandler(const char* iName, std::vector<std::string>& oLog) : mName(iName), mLog(oLog) {}

    bool OnClick(int iButtons) override { return Take("click" + std::to_string(iButtons), mClick); }
    bool OnMouseDown(int iButtons) override { return Take("down" + std::to_string(iButtons), mDown); }
    bool OnMouseUp(int iButtons) override { return Take("up" + std::to_string(iButtons), mOthers); }
    bool OnMouseMove() override { return Take("move", mOthers); }
    bool OnMouseEnter() override { return Take("enter", mOthers); }
    bool OnMouseLeave() override { return Take("leave", mOthers); }
    bool OnKeyDown(int iKey) override
    {
        // The input state has the key down before anybody hears of it.
        const bool held = SInput() && SInput()->IsKeyDown(iKey);
        return Take("keydown" + std::to_string(iKey) + (held ? "" : "(up)"), mOthers);
    }
    bool OnKeyUp(int iKey) override { return Take("keyup" + std::to_string(iKey), mOthers); }
    bool OnChar(wchar_t iCharacter) override { return Take("char" + std::to_string(iCharacter), mOthers); }

    bool mClick = false;
    bool mDown = false;
    bool mOthers = false;

private:
    bool Take(const std::string& iEvent, bool iResult)
    {
        mLog.push_back(mName + ":" + iEvent);
        return iResult;
    }

    std::string mName;
    std::vector<std::string>& mLog;
};

// The input state over a game manager whose handlers are two recorders (the GUI's and the level's place).
class InputTest : public ::testing::Test
{
protected:
    InputTest()
        : mTimeMan([] { return gTestTicks; }, 1000), mGui("gui", mLog), mLevel("level", mLog),
          mGameMan({&mGui, &mLevel})
    {
        gTestTicks = 0;
        SetTimeMan(&mTimeMan);
        SetGameMan(&mGameMan);
        SetInput(&mInput);
    }
    ~InputTest() override
    {
        SetInput(nullptr);
        SetGameMan(nullptr);
        SetTimeMan(nullptr);
    }

    // Lets a second pass so the idle clock shows whether the event reset it.
    void Idle()
    {
        mTimeMan.Update();
        gTestTicks += 1000;
        mTimeMan.Update();
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> log;
        log.swap(mLog);
        return log;
    }

    CTimeMan mTimeMan;
    std::vector<std::string> mLog;
    CRecordingHandler mGui;
    CRecordingHandler mLevel;
    CGameMan mGameMan;
    CInput mInput;
};

TEST_F(InputTest, APressDeliversDownThenClickAndCountsWhenEitherIsHandled)
{
    struct TCase
    {
        bool mDown, mClick, mHandled;
    };
    for (const TCase& testCase : std::vector<TCase>{
             {false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}})
    {
        mGui.mDown = testCase.mDown;
        mGui.mClick = testCase.mClick;
        EXPECT_EQ(mInput.OnMouseDown(1), testCase.mHandled);
        // Both always go out; the level hears each one the GUI left.
        std::vector<std::string> expected = {"gui:down1"};
        if (!testCase.mDown)
            expected.push_back("level:down1");
        expected.push_back("gui:click1");
        if (!testCase.mClick)
            expected.push_back("level:click1");
        EXPECT_EQ(Take(), expected);
    }
    EXPECT_FALSE(mInput.OnClick(1)); // never forwarded
    EXPECT_TRUE(Take().empty());
}

TEST_F(InputTest, TheFirstMoveAfterComingInEntersFirst)
{
    mGui.mOthers = true;
    mInput.SetMousePosition(12, 34);
    EXPECT_TRUE(mInput.OnMouseMove());
    mInput.OnMouseMove();
    EXPECT_EQ(Take(), (std::vector<std::string>{"gui:enter", "gui:move", "gui:move"}));
    EXPECT_TRUE(mInput.IsMouseInside());
    EXPECT_EQ(mInput.GetMouseX(), 12);
    EXPECT_EQ(mInput.GetMouseY(), 34);
    mInput.OnMouseLeave();
    EXPECT_FALSE(mInput.IsMouseInside());
    mInput.OnMouseMove();
    EXPECT_EQ(Take(), (std::vector<std::string>{"gui:leave", "gui:enter", "gui:move"}));
}

TEST_F(InputTest, KeysAreHeldBeforeTheyAreForwardedAndOnlyInRange)
{
    mInput.OnKeyDown(65);
    EXPECT_TRUE(mInput.IsKeyDown(65));
    mInput.OnKeyDown(300);
    mInput.OnKeyDown(-1);
    EXPECT_FALSE(mInput.IsKeyDown(300));
    mInput.OnKeyUp(65);
    EXPECT_FALSE(mInput.IsKeyDown(65));
    EXPECT_EQ(Take(), (std::vector<std::string>{"gui:keydown65", "level:keydown65", "gui:keydown300(up)",
                                                "level:keydown300(up)", "gui:keydown-1(up)",
                                                "level:keydown-1(up)", "gui:keyup65", "level:keyup65"}));
}

TEST_F(InputTest, EveryEventButCharactersEnterAndLeaveResetsTheIdleClock)
{
    struct TCase
    {
        const char* mName;
        std::function<void(CInput&)> mEvent;
        bool mResets;
    };
    const std::vector<TCase> cases = {
        {"down", [](CInput& i) { i.OnMouseDown(2); }, true},
        {"up", [](CInput& i) { i.OnMouseUp(4); }, true},
        {"move", [](CInput& i) { i.OnMouseMove(); }, true},
        {"key down", [](CInput& i) { i.OnKeyDown(13); }, true},
        {"key up", [](CInput& i) { i.OnKeyUp(13); }, true},
        {"char", [](CInput& i) { i.OnChar(L'x'); }, false},
        {"enter", [](CInput& i) { i.OnMouseEnter(); }, false},
        {"leave", [](CInput& i) { i.OnMouseLeave(); }, false},
    };
    for (const TCase& testCase : cases)
    {
        Idle();
        ASSERT_GT(mTimeMan.GetIdleTime(), 0.0);
        testCase.mEvent(mInput);
        EXPECT_EQ(mTimeMan.GetIdleTime() == 0.0, testCase.mResets) << testCase.mName;
    }
}

TEST_F(InputTest, WithoutAGameManagerNothingIsHandled)
{
    mGui.mDown = mGui.mClick = mGui.mOthers = true;
    SetGameMan(nullptr);
    EXPECT_FALSE(mInput.OnMouseDown(1));
    EXPECT_FALSE(mInput.OnMouseMove());
    EXPECT_FALSE(mInput.OnKeyDown(65));
    EXPECT_FALSE(mInput.OnChar(L'a'));
    EXPECT_TRUE(mInput.IsKeyDown(65));
    EXPECT_TRUE(Take().empty());
}

TEST_F(InputTest, TheSavedRecordIsEmpty)
{
    CMemoryStream stream(nullptr, 0, 16);
    EXPECT_TRUE(mInput.Serialize(stream));
    EXPECT_EQ(stream.GetSize(), 0u);
    EXPECT_TRUE(mInput.Deserialize(stream));
}

// Routing in the game manager: the GUI first, then the level, the first that handles it ends it.
TEST_F(InputTest, TheGameRoutesToTheGuiThenTheLevelWhileInputIsEnabled)
{
    struct TCase
    {
        bool mEnabled, mGui, mLevel;
        std::vector<std::string> mSeen;
        bool mHandled;
    };
    const std::vector<TCase> cases = {
        {true, true, false, {"gui:up1"}, true},
        {true, true, true, {"gui:up1"}, true},
        {true, false, true, {"gui:up1", "level:up1"}, true},
        {true, false, false, {"gui:up1", "level:up1"}, false},
        {false, true, true, {}, false},
    };
    for (const TCase& testCase : cases)
    {
        mGameMan.SetInputEnabled(testCase.mEnabled);
        mGui.mOthers = testCase.mGui;
        mLevel.mOthers = testCase.mLevel;
        EXPECT_EQ(mGameMan.OnMouseUp(1), testCase.mHandled);
        EXPECT_EQ(Take(), testCase.mSeen);
    }
    // Refused events leave the input state's own bookkeeping alone.
    mGameMan.SetInputEnabled(false);
    EXPECT_FALSE(mInput.OnKeyDown(70));
    EXPECT_FALSE(mInput.OnChar(L'f'));
    EXPECT_FALSE(mInput.OnMouseMove());
    EXPECT_TRUE(mInput.IsKeyDown(70));
    EXPECT_TRUE(mInput.IsMouseInside());
    EXPECT_TRUE(Take().empty());
}

// From the moment a saved game's load is asked for until it is carried out (or another request replaces
// it), the presses, clicks and typed text are refused; moves and releases still come.
TEST_F(InputTest, PressesAreRefusedFromTheMomentASavedGamesLoadIsAskedFor)
{
    struct CInstalledSaveMan : CSaveMan
    {
        CInstalledSaveMan() { SetSaveMan(this); }
        ~CInstalledSaveMan() override { SetSaveMan(nullptr); }
    } saveMan;
    ASSERT_TRUE(saveMan.RequestLoad("slot"));
    EXPECT_FALSE(mInput.OnMouseDown(1));
    EXPECT_FALSE(mInput.OnKeyDown(65));
    EXPECT_FALSE(mInput.OnChar(L'a'));
    EXPECT_TRUE(mInput.IsKeyDown(65)) << "the input state knows the key is held";
    mInput.OnMouseMove();
    mInput.OnMouseUp(1);
    mInput.OnKeyUp(65);
    EXPECT_EQ(Take(), (std::vector<std::string>{"gui:enter", "level:enter", "gui:move", "level:move",
                                                "gui:up1", "level:up1", "gui:keyup65", "level:keyup65"}));

    ASSERT_TRUE(saveMan.RequestSave("slot"));
    mInput.OnMouseDown(1);
    mInput.OnChar(L'a');
    EXPECT_EQ(Take(), (std::vector<std::string>{"gui:down1", "level:down1", "gui:click1", "level:click1",
                                                "gui:char97", "level:char97"}));
}

TEST_F(InputTest, TheGameRecordIsTheInputSwitch)
{
    CMemoryStream stream(nullptr, 0, 16);
    mGameMan.SetInputEnabled(false);
    ASSERT_TRUE(mGameMan.Serialize(stream));
    // The input byte, then the light mask's record.
    CMemoryStream mask;
    ASSERT_TRUE(mGameMan.GetLightMask().Serialize(mask));
    ASSERT_EQ(stream.GetSize(), 1u + mask.GetSize());
    EXPECT_EQ(stream.GetData()[0], 0);
    EXPECT_EQ(0, std::memcmp(stream.GetData() + 1, mask.GetData(), mask.GetSize()));
    mGameMan.SetInputEnabled(true);
    stream.Seek(0, 0);
    ASSERT_TRUE(mGameMan.Deserialize(stream));
    EXPECT_FALSE(mGameMan.IsInputEnabled());
}

// A press goes to what is under the mouse where it was pressed. The hover step runs once a frame before the
// events: a move that comes in the same frame as the press, or a press that brings its own position (a touch
// screen), has not been hit-tested yet.
TEST(PressTest, APressReachesWhatIsUnderTheMouseWhereItWasPressed)
{
    CLevelWorld world;
    world.StartRenderer();
    world.WriteRoom(
        "Room",
        "<SPRITE name=\"A\" position=\"312;384\" size=\"200;200\" on_click=\"trace = trace .. 'A'\"/>"
        "<SPRITE name=\"B\" position=\"712;384\" size=\"200;200\" on_click=\"trace = trace .. 'B'\"/>");
    ASSERT_TRUE(world.mLevelMan->LoadLocationPack("Room"));
    ASSERT_TRUE(world.mLevelMan->SetCurrentLocation(world.mLevelMan->FindLocationPack("Room")));
    CWindowProc& window = *world.mRenderer->GetWindowProc();
    gEngineReady = true;
    struct TCase
    {
        const char* mName;
        std::function<void()> mEvents;
        const char* mClicked;
    };
    const std::vector<TCase> cases = {
        {"a press where the hover step looked", [&] { window.OnMouseButtonDown(1, 312, 384); }, "A"},
        {"a move and a press in one frame",
         [&]
         {
             window.OnMouseMove(712, 384);
             window.OnMouseButtonDown(1, 712, 384);
         },
         "B"},
        {"a press that brings its own position", [&] { window.OnMouseButtonDown(1, 712, 384); }, "B"},
        {"a press in the frame of a move onto nothing",
         [&]
         {
             window.OnMouseMove(512, 700);
             window.OnMouseButtonDown(1, 512, 700);
         },
         ""},
    };
    for (const TCase& testCase : cases)
    {
        world.MoveMouse(312, 384); // the frame's hover step, over A
        EXPECT_TRUE(world.Run("trace = ''"));
        testCase.mEvents();
        window.OnMouseButtonUp(1, world.mInput->GetMouseX(), world.mInput->GetMouseY());
        EXPECT_EQ(world.Global("trace"), testCase.mClicked) << testCase.mName;
    }
    gEngineReady = false;
}

// The hot keys, on the keys held, with the application's Shift+M and Shift+H texts.
class HotkeyTest : public InputTest
{
protected:
    void SetUp() override
    {
        mApplication = mGame.Start();
        ASSERT_TRUE(mApplication->IsStarted());
        // The test's input state and game manager stand in for the application's.
        SetGameMan(&mGameMan);
        SetInput(&mInput);
    }
    void TearDown() override
    {
        SetInput(nullptr);
        SetGameMan(nullptr);
    }
    void SetTexts(const std::string& iShiftM, const std::string& iShiftH)
    {
        mApplication->GetHandler(ApplicationOnShiftM).Set(iShiftM);
        mApplication->GetHandler(ApplicationOnShiftH).Set(iShiftH);
    }
    // Presses the keys in order (none released); returns the trace and the press results.
    std::string Press(const std::vector<int>& iKeys, std::vector<bool>* oResults = nullptr)
    {
        SLuaMan()->RunString("trace = ''");
        for (int key : iKeys)
        {
            bool handled = mInput.OnKeyDown(key);
            if (oResults)
                oResults->push_back(handled);
        }
        for (int key : iKeys)
            mInput.OnKeyUp(key);
        return CTestGame::Global("trace");
    }

    CTestGame mGame;
    std::unique_ptr<CApplication> mApplication;
};

TEST_F(HotkeyTest, ShiftMAndShiftHRunTheirTextsAndSwallowTheKey)
{
    SetTexts("trace = trace .. 'm'", "trace = trace .. 'h'");
    std::vector<bool> results;
    EXPECT_EQ(Press({16, 77}, &results), "m");
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    // The GUI and the level heard Shift but not M.
    std::vector<std::string> log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "gui:keydown77"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "gui:keydown16"), 1);

    EXPECT_EQ(Press({16, 72}), "h");
    EXPECT_EQ(Press({16, 72, 77}), "hm"); // M wins once both are held
    EXPECT_EQ(Press({77, 16}), "m");      // Shift pressed while M is held
    results.clear();
    EXPECT_EQ(Press({16, 77, 65}, &results), "mm"); // a third key fires again and is swallowed
    EXPECT_EQ(results, (std::vector<bool>{false, true, true}));
    Take();
    EXPECT_EQ(Press({77}), "");
    EXPECT_EQ(Press({17, 77}), "");
    mGameMan.SetInputEnabled(false);
    EXPECT_EQ(Press({16, 77}), "");
}

TEST_F(HotkeyTest, AnEmptyTextLetsTheKeyThroughAndAFailingOneStillSwallowsIt)
{
    SetTexts("", "error('hot')");
    Press({16, 77});
    std::vector<std::string> log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "level:keydown77"), 1);

    std::vector<bool> results;
    Press({16, 72}, &results);
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "gui:keydown72"), 0);
    EXPECT_EQ(mGame.mMessages.GetCount(), 1u);
}
} // namespace
