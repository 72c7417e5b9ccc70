// Level files: loading a level from its level file with the progress on a loader screen, the start order of
// its scripts and packs, and what a level that cannot be loaded leaves alone.
#include "app/GUIMan.h"
#include "app/GUIPack.h"
#include "app/GameMan.h"
#include "app/LevelMan.h"
#include "app/LoaderScreen.h"
#include "app/LocationPack.h"
#include "core/MemoryStream.h"
#include "core/StringUtils.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "scene/GameObject.h"
#include "scene/GameObjectListener.h"
#include "tests/level/LevelFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Loads levels from files written into the world's assets and checks the order in which packs and
// scripts start, the progress shown meanwhile, and the state left by files that fail. SetUp writes
// the files, starts the game and puts a CBarSpy on the progress bar of the "loading" screen. Load
// then goes through CLevelMan, and a test compares the Lua global trace, the spy's calls, the
// number of presented frames and the collected messages. Spy calls and presents add up over a
// test, so a test that loads more than once clears or subtracts the earlier ones.
class LevelFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteLevelFixture(mWorld);
        // Runs before Start, so a derived fixture's files are already there when the game starts.
        WriteExtra();
        mWorld.Start();
        mLevels = SLevelMan();
        ASSERT_NE(mLevels, nullptr);
        CLoaderScreen* screen = SApplication()->FindLoaderScreen("loading");
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(screen->GetProgressBar(), nullptr);
        // The screen and its bar are available only once the game has started, so the spy comes
        // last.
        mBar = std::make_unique<CBarSpy>(screen->GetProgressBar());
    }
    // A hook for derived fixtures. SetUp calls it on the finished object, so the override is the
    // one that runs.
    virtual void WriteExtra() {}

    // With iStart left empty, the start location comes from the level file.
    bool Load(const std::string& iStart = std::string())
    {
        return mLevels->LoadLevel(L"Levels/Main", iStart);
    }
    // The progress values set, in order.
    std::vector<float> Progress() const
    {
        std::vector<float> values;
        // The spy also records the minimum and the maximum; those are left out here.
        for (const CBarSpy::TCall& call : mBar->mCalls)
            if (call.mName == "progress")
                values.push_back(call.mValue);
        return values;
    }
    // Counts since the device was made, so tests take the difference of two readings.
    size_t Presents() const { return mWorld.Device()->CountCalls(EGfxCall::Present); }
    std::vector<std::string> PackNames() const
    {
        std::vector<std::string> names;
        for (CLocationPack* pack : mLevels->GetLocationPacks())
            names.push_back(pack->GetName());
        return names;
    }
    // Just the packs the level holds; SGUIMan()->GetPacks() lists the open ones.
    std::vector<std::string> LevelGUINames() const
    {
        std::vector<std::string> names;
        for (CGUIPack* pack : mLevels->GetLevelGUIPacks())
            names.push_back(pack->GetName());
        return names;
    }

    CGameWorld mWorld;
    CLevelMan* mLevels = nullptr;
    // Declared after mWorld and so destroyed before it, while the bar that it watches still
    // exists.
    std::unique_ptr<CBarSpy> mBar;
};
} // namespace

TEST_F(LevelFiles, ALevelLoadsItsPacksAndScriptsWithTheBarRunningToItsTotal)
{
    const size_t presents = Presents();
    ASSERT_TRUE(Load());
    EXPECT_TRUE(mWorld.TakeMessages().empty());

    // 3 locations, 2 GUI packs and 4 scripts: a total of 10, known from the first step of the file on.
    EXPECT_EQ(Progress(), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // One for the level file, plus 3 locations, 2 GUI packs and 4 scripts: 1 + 3 + 2 + 4 = 10.
    EXPECT_EQ(mBar->Last("max"), 10.0f);
    EXPECT_EQ(mBar->Last("min"), 0.0f);
    EXPECT_EQ(mBar->mCalls.front().mName, "min");
    EXPECT_EQ(mBar->mCalls[1].mValue, 1.0f) << "the first frame's total of 1 shows as a maximum of 1";
    // The values 0 to 10 are eleven steps: the first frame, nine packs and scripts, and the end.
    EXPECT_EQ(Presents() - presents, 11u) << "one frame of the loader screen per step";
    for (const CBarSpy::TCall& call : mBar->mCalls)
        EXPECT_FALSE(call.mInputEnabled) << "input is refused while the level loads";
    EXPECT_TRUE(SGameMan()->IsInputEnabled());

    // The trace holds what the fixture's scripts and handlers logged, in order, so a changed start
    // order shows here.
    EXPECT_EQ(mWorld.Global("trace"), kLevelStartTrace);
    EXPECT_EQ(mLevels->GetName(), "Main");
    EXPECT_EQ(mLevels->GetStartLocation(), "B");
    EXPECT_EQ(mLevels->GetOnSavingState(), "Log('level.saving')");
    EXPECT_EQ(mLevels->GetOnLoadState(), "Log('level.loaded')");
    EXPECT_EQ(PackNames(), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_NE(mLevels->GetCurrentLocation(), nullptr);
    EXPECT_EQ(mLevels->GetCurrentLocation()->GetName(), "B");
    EXPECT_EQ(LevelGUINames(), (std::vector<std::string>{"G1", "G2"}));
    EXPECT_EQ(SGUIMan()->GetPacks().size(), 2u) << "the level's GUI packs are open";
    EXPECT_EQ(mLevels->GetLoaderScreen(), SApplication()->FindLoaderScreen("loading"));
    // Objects are registered under their path, pack first; -1 would mean that no such object is
    // known.
    EXPECT_NE(mLevels->GetObjectRegistry().GetIDByName("A/L/s1"), -1);
    // Loading leaves a request to unload unused resources, which waits for a later frame.
    EXPECT_TRUE(SGameMan()->IsUnloadRequested());

    // The level's on_update runs with the frame.
    mWorld.Frame();
    mWorld.Frame();
    EXPECT_EQ(mWorld.Global("frames"), "2");
}

TEST_F(LevelFiles, AnOpenGUIPackIsTakenAsItIs)
{
    ASSERT_TRUE(SGUIMan()->OpenGUI("G1"));
    CGUIPack* open = SGUIMan()->FindPack("G1");
    // Emptied after G1 was opened, so what G1 logged at its own start is not in the trace compared
    // below.
    ASSERT_TRUE(mWorld.Run("trace = ''"));
    ASSERT_TRUE(Load());
    EXPECT_EQ(mWorld.Global("trace"),
              "s1 s2 s3 s4 level.init A.script A.init B.script B.init C.script C.init "
              "G2.init level.load A.load B.load C.load G2.load B.current ")
        << "neither started again";
    EXPECT_EQ(SGUIMan()->FindPack("G1"), open) << "nor loaded again";
    EXPECT_EQ(mLevels->GetLevelGUIPacks().front(), open);
    // No step for it: 2 to 3 of the location packs, then G2, then the scripts; the end is the total.
    EXPECT_EQ(Progress(), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10}));
    // G1 still counts in the total, but makes no step: 0, then 1 to 8 for eight items, then the
    // end jumps from 8 to 10.
    EXPECT_EQ(mBar->Last("max"), 10.0f);
}

TEST_F(LevelFiles, AStartLocationGivenWinsAndIsWhatAGameRecords)
{
    ASSERT_TRUE(Load("C"));
    ASSERT_NE(mLevels->GetCurrentLocation(), nullptr);
    EXPECT_EQ(mLevels->GetCurrentLocation()->GetName(), "C");
    EXPECT_EQ(mLevels->GetStartLocation(), "C");
    CMemoryStream record;
    ASSERT_TRUE(mLevels->Save(record));
    // Loading with the file's start location in between sets it back to "B", so the "C" found
    // below can come only from the record.
    ASSERT_TRUE(Load());
    EXPECT_EQ(mLevels->GetStartLocation(), "B");
    // The stream stands at its end after saving and has to go back to the start to be read.
    record.Seek(0, 0);
    ASSERT_TRUE(mLevels->Load(record));
    EXPECT_EQ(mLevels->GetStartLocation(), "C");
    EXPECT_EQ(mLevels->GetCurrentLocation()->GetName(), "C");

    // A start location that names no pack of the level: the level loads with none current.
    ASSERT_TRUE(Load("Nowhere"));
    EXPECT_EQ(mLevels->GetCurrentLocation(), nullptr);
    EXPECT_EQ(PackNames().size(), 3u);
    EXPECT_TRUE(mWorld.TakeMessages().empty());
}

TEST_F(LevelFiles, ALevelThatCannotBeLoadedChangesNothing)
{
    ASSERT_TRUE(Load());
    // "x" at the asset root is a level folder, but not one of "Levels".
    mWorld.WriteAsset("x/level.xml", "<LEVEL name=\"Escaped\"/>");
    mWorld.WriteAsset("Levels/Empty/readme.txt", "no level file");
    mWorld.WriteLevel("Broken", "<LEVEL name=\"Broken\"><LOCATIONS>");
    // The first load has filled the spy; from here on a single call would show that a refused
    // level reached the loader screen.
    mBar->mCalls.clear();
    const size_t presents = Presents();
    // "Levels/../x" and "../x" are refused although a level file lies in "x", and "Levels\\Main"
    // although "Levels/Main" exists: a folder has to be given with forward slashes and stay inside
    // "Levels".
    for (const wchar_t* folder : {L"Levels/Missing", L"Levels/../x", L"../x", L"/x", L"Levels/Empty",
                                  L"Levels/Broken", L"Levels\\Main", L""})
    {
        SCOPED_TRACE(WideToUtf8(folder));
        // The start location "A" differs from the current "B", so a load that failed after
        // changing the location would be noticed.
        EXPECT_FALSE(mLevels->LoadLevel(folder, "A"));
        EXPECT_EQ(mLevels->GetName(), "Main");
        EXPECT_EQ(PackNames(), (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_EQ(mLevels->GetCurrentLocation()->GetName(), "B");
        EXPECT_TRUE(SGameMan()->IsInputEnabled());
    }
    EXPECT_TRUE(mBar->mCalls.empty());
    // The checks come before the first step, so no frame of the loader screen is drawn for a level
    // that is refused.
    EXPECT_EQ(Presents(), presents);
}

TEST_F(LevelFiles, NamelessAndForeignEntriesCountButLoadNothing)
{
    // The root's own name does not matter, as ODD shows, and LOCATIONS may appear twice: "C" comes
    // from the second one. An entry without a name, the PLACE element and everything under OTHER
    // load nothing and give no message.
    mWorld.WriteLevel("Odd",
                      "<ODD name=\"Odd\" loader_screen=\"loading\" start_location=\"A\">"
                      "<LOCATIONS><LOCATION name=\"A\"/><LOCATION/><PLACE name=\"B\"/>"
                      "<LOCATION name=\"Nowhere\"/><LOCATION name=\"../Locations/C\"/></LOCATIONS>"
                      "<GUIS><G name=\"\"/><G name=\"Missing\"/></GUIS>"
                      "<SCRIPTS><S/><S name=\"gone.lua\"/></SCRIPTS><OTHER><LOCATION name=\"C\"/></OTHER>"
                      "<LOCATIONS><LOCATION name=\"C\"/></LOCATIONS></ODD>");
    ASSERT_TRUE(mLevels->LoadLevel(L"Levels/Odd", ""));
    // Each named pack that does not load is told of, with its file and why.
    EXPECT_EQ(mWorld.TakeMessages(),
              (std::vector<std::string>{
                  "Error loading location pack 'Nowhere' of the level 'Odd': no folder \"Locations/Nowhere\"",
                  "Error loading location pack '../Locations/C' of the level 'Odd': not a folder name inside "
                  "\"Locations\"",
                  "Error loading GUI pack 'Missing' of the level 'Odd': no folder \"GUI/Missing\""}));
    EXPECT_EQ(mLevels->GetName(), "Odd");
    EXPECT_EQ(PackNames(), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(mLevels->GetLevelGUIPacks().empty());
    ASSERT_EQ(mLevels->GetScripts().size(), 1u) << "the nameless script is not listed";
    // A script is listed by its name even if its file does not exist, and no message tells of it.
    EXPECT_EQ(mLevels->GetScripts().front().mName, "gone.lua");
    // 1 + 5 + 2 + 2 + 1: every child of LOCATIONS, GUIS and SCRIPTS counts; OTHER does not. A, then C.
    EXPECT_EQ(mBar->Last("max"), 11.0f);
    // Entries that load nothing make no step: 0 for the first frame, 1 for "A", 2 for "C", then
    // the end goes straight to the total of 11.
    EXPECT_EQ(Progress(), (std::vector<float>{0, 1, 2, 11}));
    EXPECT_EQ(mLevels->GetCurrentLocation()->GetName(), "A");
}

TEST_F(LevelFiles, APackThatCannotBeLoadedIsToldOfAndLeftOut)
{
    std::string deep;
    // A thousand nested elements, none of them closed: the parser has to give up with a message.
    for (int i = 0; i < 1000; ++i)
        deep += "<L>";
    // Breaks off inside LAYER, so the file does not parse.
    mWorld.WriteAsset("Locations/Short/location.xml", "<ROOT><LOCATION name=\"Short\"><LAYER name=\"L\">");
    mWorld.WriteAsset("Locations/Deep/location.xml", "<ROOT><LOCATION name=\"Deep\">" + deep);
    // Parses, but has no LOCATION to build a pack from.
    mWorld.WriteAsset("Locations/Bare/location.xml", "<ROOT><SCRIPTS/></ROOT>");
    // The SPRITE is the second element inside LOCATION, and the message counts from 1, hence
    // "element 2".
    mWorld.WriteAsset("Locations/Stray/location.xml",
                      "<ROOT>\n<LOCATION name=\"Stray\">\n<LAYER name=\"L\"/>\n<SPRITE name=\"Lamp\"/>\n"
                      "</LOCATION></ROOT>");
    mWorld.WriteAsset("Locations/Empty/readme.txt", "no location file");
    mWorld.WriteAsset("GUI/Cut/gui.xml", "<ROOT><GUI><DESKTOP name=\"Cut\">");
    // Well-formed, but GUI has to begin with a DESKTOP.
    mWorld.WriteAsset("GUI/NoDesk/gui.xml", "<ROOT><GUI><BUTTON name=\"b\"/></GUI></ROOT>");
    // The good packs "A" and "G1" stand between faulty ones, so the load has to go on after a
    // failure to reach them.
    mWorld.WriteLevel(
        "Faulty",
        "<LEVEL name=\"Faulty\" start_location=\"A\"><LOCATIONS><LOCATION name=\"Short\"/>"
        "<LOCATION name=\"A\"/><LOCATION name=\"Deep\"/><LOCATION name=\"Bare\"/><LOCATION name=\"Stray\"/>"
        "<LOCATION name=\"Empty\"/></LOCATIONS><GUIS><G name=\"Cut\"/>"
        "<G name=\"G1\"/><G name=\"NoDesk\"/></GUIS></LEVEL>");
    ASSERT_TRUE(mLevels->LoadLevel(L"Levels/Faulty", ""));
    const std::vector<std::string> messages = mWorld.TakeMessages();
    // Beginnings of the messages, in loading order: locations as listed in the file, then GUI
    // packs. Where a file does not parse, the parser's own words follow and are not compared.
    const std::vector<std::string> starts = {
        "Error loading location pack 'Short' of the level 'Faulty': \"Locations/Short/location.xml\" does "
        "not "
        "parse: ",
        "Error loading location pack 'Deep' of the level 'Faulty': \"Locations/Deep/location.xml\" does not "
        "parse: ",
        "Error loading location pack 'Bare' of the level 'Faulty': no LOCATION element",
        // The element that refuses a location is named, with its place.
        "Error loading location pack 'Stray' of the level 'Faulty': LOCATION's element 2 is SPRITE \"Lamp\", "
        "not a LAYER: every element directly inside LOCATION must be a LAYER",
        "Error loading location pack 'Empty' of the level 'Faulty': no file \"Locations/Empty/location.xml\"",
        "Error loading GUI pack 'Cut' of the level 'Faulty': \"GUI/Cut/gui.xml\" does not parse: ",
        "Error loading GUI pack 'NoDesk' of the level 'Faulty': the first element inside GUI is not a "
        "DESKTOP"};
    // An ASSERT, since the loop reads messages by the index of starts.
    ASSERT_EQ(messages.size(), starts.size());
    for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_EQ(messages[i].substr(0, starts[i].size()), starts[i]);
    // The rest of the level is there.
    EXPECT_EQ(PackNames(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(LevelGUINames(), (std::vector<std::string>{"G1"}));
    EXPECT_EQ(mLevels->GetCurrentLocation()->GetName(), "A");
}

TEST_F(LevelFiles, ALevelFileThatCannotBeReadIsToldOfOnTheConsole)
{
    mWorld.WriteAsset("Levels/Empty/readme.txt", "no level file");
    mWorld.WriteLevel("Broken", "<LEVEL name=\"Broken\"><LOCATIONS>");
    const struct
    {
        const char* mName;
        const char* mLine;
    } cases[] = {
        {"Missing", "Level \"Levels/Missing\" not loaded: no folder \"Levels/Missing\""},
        {"Empty", "Level \"Levels/Empty\" not loaded: no file \"Levels/Empty/level.xml\""},
        {"Broken", "Level \"Levels/Broken\" not loaded: \"Levels/Broken/level.xml\" does not parse: "},
    };
    // The script gives the bare name, and the lookup is under "Levels/", as the expected lines
    // show.
    ASSERT_TRUE(mWorld.Run("level.load('Main')"));
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.mName);
        testing::internal::CaptureStdout();
        // The call does not raise an error: the script runs on, and the console line is how the
        // failure shows.
        ASSERT_TRUE(mWorld.Run(std::string("level.load('") + test.mName + "')"));
        const std::string output = testing::internal::GetCapturedStdout();
        // Searched for within the output, as the parser's reason may follow and other lines may be
        // printed.
        EXPECT_NE(output.find(test.mLine), std::string::npos) << output;
        // The level loaded before stays in place, with its packs.
        EXPECT_EQ(mLevels->GetName(), "Main");
        EXPECT_EQ(PackNames(), (std::vector<std::string>{"A", "B", "C"}));
    }
}

// A start location that names none of the level's locations (a letter's case is enough), from the file or
// from level.load, leaves none current, and the console says so; without one, or with a right one, nothing is
// said.
TEST_F(LevelFiles, AStartLocationThatNamesNoLocationIsToldOfOnTheConsole)
{
    // The file says "a" and the location is "A": the difference in case is enough for no match.
    mWorld.WriteLevel("Cased", "<LEVEL name=\"Cased\" start_location=\"a\"><LOCATIONS><LOCATION name=\"A\"/>"
                               "</LOCATIONS></LEVEL>");
    mWorld.WriteLevel("None", "<LEVEL name=\"None\"><LOCATIONS><LOCATION name=\"A\"/></LOCATIONS></LEVEL>");
    const struct
    {
        const char* mCall;
        const char* mLine; // empty: no line about the start location
        const char* mCurrent;
    } cases[] = {
        {"level.load('Cased')",
         "The start location \"a\" of the level \"Cased\" is none of its locations: no location is current",
         ""},
        {"level.load('Main', 'Cellar')",
         "The start location \"Cellar\" of the level \"Main\" is none of its locations: no location is "
         "current",
         ""},
        {"level.load('None')", "", ""},
        {"level.load('Main', 'A')", "", "A"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.mCall);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(mWorld.Run(test.mCall));
        const std::string output = testing::internal::GetCapturedStdout();
        // With a line expected, the added line break makes sure that nothing follows it. With none
        // expected, the search is for the words that such a line begins with, whatever names it
        // has.
        if (*test.mLine)
            EXPECT_NE(output.find(std::string(test.mLine) + "\n"), std::string::npos) << output;
        else
            EXPECT_EQ(output.find("The start location"), std::string::npos) << output;
        CLocationPack* current = mLevels->GetCurrentLocation();
        // No current location is compared as an empty name, which is what mCurrent holds for those
        // cases.
        EXPECT_EQ(current ? current->GetName() : std::string(), test.mCurrent);
    }
}

namespace
{
// Counts the destructions of the objects it watches.
class CDestroyCounter : public IGameObjectListener
{
public:
    // Counts calls without looking at the object, so a counter belongs on one object at a time.
    void OnObjectDestroyed(CGameObject* iObject) override { ++mCount; }
    int mCount = 0;
};
} // namespace

// A location pack of the level that a script unloads, or loads again, is destroyed once, whatever ends the
// level afterwards.
TEST(LevelPacks, APackOfTheLevelUnloadedOrLoadedAgainIsDestroyedOnce)
{
    // Both drop the watched pack "A". After the second, a new "A" takes its place, which the
    // counter does not watch.
    const char* const drops[] = {"location.unload(location.getIDByName('A'))", "location.load('A')"};
    // The last entry is not a script: it is recognised below, and the end of the world's block
    // does the work.
    const char* const ends[] = {"level.load('Main')", "level.unload()", "game.loadState('slot')",
                                "the game ends"};
    for (const char* drop : drops)
    {
        for (const char* end : ends)
        {
            SCOPED_TRACE(std::string(drop) + ", then " + end);
            // Declared outside the block, so it outlives the world, whose destruction may still
            // report to it.
            CDestroyCounter counter;
            {
                CGameWorld world;
                WriteLevelFixture(world);
                world.Start();
                // The save is asked for in every round, since "game.loadState('slot')" is one of
                // the ends; the frame after it writes the file.
                ASSERT_TRUE(world.Run("level.load('Main') game.saveState('slot')"));
                world.Frame();
                CLevelMan* levels = SLevelMan();
                // Put on the root before the drop, so it is the original pack's destruction that
                // counts.
                levels->FindLocationPack("A")->GetRoot()->AddDestroyListener(&counter);
                ASSERT_TRUE(world.Run(drop));
                // A dropped pack waits in a queue until it is destroyed. If the level's list still
                // held it, the end of the level would reach it a second time.
                for (CLocationPack* pack : levels->GetLevelLocationPacks())
                    EXPECT_FALSE(levels->IsPackQueued(pack)) << "a pack of the level file is queued";
                world.Frame();
                // One frame after the drop the pack has been destroyed, before the level itself
                // ends.
                EXPECT_EQ(counter.mCount, 1);
                if (std::string(end) != "the game ends")
                {
                    ASSERT_TRUE(world.Run(end));
                    // A load request is carried out in a frame and not in the call, so the packs
                    // are counted after the frames.
                    world.Frame();
                    world.Frame();
                    // Each end but level.unload() brings back the three locations of "Main", also
                    // when "A" was unloaded before.
                    EXPECT_EQ(levels->GetLocationPacks().size(),
                              std::string(end) == "level.unload()" ? 0u : 3u);
                }
                world.TakeMessages();
            }
            // Still 1 after the level and the whole world are gone; 2 would mean a second
            // destruction.
            EXPECT_EQ(counter.mCount, 1);
        }
    }
}

TEST_F(LevelFiles, ALevelWithoutLoaderScreenDrawsNothingWhileItLoads)
{
    // An empty screen name and an unknown one behave alike: the level loads, with no loader screen
    // set.
    for (const char* screen : {"", "unknown"})
    {
        SCOPED_TRACE(screen);
        mWorld.WriteLevel("Quiet", std::string("<LEVEL name=\"Quiet\" loader_screen=\"") + screen +
                                       "\"><LOCATIONS><LOCATION name=\"A\"/></LOCATIONS></LEVEL>");
        const size_t presents = Presents();
        ASSERT_TRUE(mLevels->LoadLevel(L"Levels/Quiet", ""));
        EXPECT_EQ(Presents(), presents);
        EXPECT_EQ(mLevels->GetLoaderScreen(), nullptr);
        EXPECT_EQ(mLevels->GetCurrentLocation(), nullptr) << "no start location";
    }
    EXPECT_TRUE(mBar->mCalls.empty());

    // A screen whose bar is named without "/" draws its pack, with no bar to set.
    mWorld.WriteLevel("Plain", "<LEVEL loader_screen=\"plain\"><SCRIPTS><S name=\"a\"/></SCRIPTS></LEVEL>");
    // Read again, since the comparison below is for this one load.
    const size_t presents = Presents();
    ASSERT_TRUE(mLevels->LoadLevel(L"Levels/Plain", ""));
    EXPECT_EQ(Presents() - presents, 2u) << "the first step and the end; no scripts folder, no step";
    EXPECT_TRUE(mBar->mCalls.empty());
    EXPECT_EQ(SApplication()->FindLoaderScreen("plain")->GetProgressBar(), nullptr);
}

TEST_F(LevelFiles, AFileWithoutRootElementUnloadsTheOldLevelAndFails)
{
    // A level has to be open first, as the test is about what becomes of it.
    ASSERT_TRUE(Load());
    // Only a comment: it parses, but holds no element.
    mWorld.WriteLevel("Hollow", "<!-- nothing here -->");
    // Unlike a file that does not parse, this one passes the parser, and the old level is already
    // unloaded by the time the missing root ends the load.
    EXPECT_FALSE(mLevels->LoadLevel(L"Levels/Hollow", ""));
    // The failure path, too, has to give back the input that was refused for the load.
    EXPECT_TRUE(SGameMan()->IsInputEnabled());
    EXPECT_EQ(mLevels->GetName(), "");
    EXPECT_TRUE(mLevels->GetLocationPacks().empty());
    mWorld.Frame();
    // Checked after a frame, so nothing left from the old level makes a location current again.
    EXPECT_EQ(mLevels->GetCurrentLocation(), nullptr);
}

namespace
{
// Two location packs whose roots share a name, and a GUI pack listed twice.
class LevelFilesTwins : public LevelFiles
{
protected:
    void WriteExtra() override
    {
        // The folder is "Twin", but its root is named "A" like the one of folder "A"; the registry
        // goes by the root's name.
        mWorld.WriteAsset("Locations/Twin/location.xml",
                          "<ROOT><LOCATION name=\"A\" on_init=\"Log('twin.init')\"/></ROOT>");
        // "A" comes before "Twin", and so is the one that keeps the name.
        mWorld.WriteLevel("Twins", "<LEVEL start_location=\"A\"><LOCATIONS><LOCATION name=\"A\"/>"
                                   "<LOCATION name=\"Twin\"/></LOCATIONS>"
                                   "<GUIS><G name=\"G1\"/><G name=\"G1\"/></GUIS></LEVEL>");
    }
};
} // namespace

TEST_F(LevelFilesTwins, PacksTheRegistriesRefuseAreDroppedUnstarted)
{
    ASSERT_TRUE(mWorld.Run("trace = ''"));
    ASSERT_TRUE(mLevels->LoadLevel(L"Levels/Twins", ""));
    // "twin.init" is missing and G1 appears once for each handler: a refused pack is dropped
    // before its scripts or handlers run.
    EXPECT_EQ(mWorld.Global("trace"), "A.script A.init G1.init A.load G1.load A.current ");
    EXPECT_EQ(PackNames(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(LevelGUINames(), (std::vector<std::string>{"G1"}));
    // The second G1 is not left open in the GUI manager either.
    EXPECT_EQ(SGUIMan()->GetPacks().size(), 1u);
    mWorld.TakeMessages(); // the registries' own panics about the names
    // A frame runs after the drop, to show that the pack which was kept stays in the level's list.
    mWorld.Frame();
    EXPECT_EQ(mLevels->GetLevelGUIPacks().size(), 1u);
}
