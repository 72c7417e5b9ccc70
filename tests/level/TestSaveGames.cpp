// Saved games: requests carried out at the frame's save-or-load step, the round trip of a whole game with
// its progress on the loader screen, damaged and truncated saves, save names that would leave the profile's
// folder, and a save overwritten by a process killed at random moments.
#include "app/GUIMan.h"
#include "app/GUIPack.h"
#include "app/GameMan.h"
#include "app/Input.h"
#include "app/LevelMan.h"
#include "app/LoaderScreen.h"
#include "app/LocationPack.h"
#include "app/ProfileMan.h"
#include "app/SaveMan.h"
#include "app/SavedGameCheck.h"
#include "core/MemoryStream.h"
#include "core/Registry.h"
#include "core/TimeMan.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "platform/os/FileSystem.h"
#include "render/Renderer.h"
#include "scene/GameObject.h"
#include "scene/LightMask.h"
#include "scene/ObjectTransition.h"
#include "scene/anim/AnimationMan.h"
#include "scripting/LuaMan.h"
#include "scripting/LuaPersist.h"
#include "sound/Sound.h"
#include "sound/SoundMan.h"
#include "tests/level/LevelFixture.h"
#include "tests/support/FailingNew.h"
#include "tests/support/FailingRealloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string ReadFile(const std::string& iPath)
{
    std::ifstream file(iPath, std::ios::binary);
    if (!file)
        return "<missing>";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string& iPath, const std::string& iBytes)
{
    std::ofstream file(iPath, std::ios::binary | std::ios::trunc);
    file.write(iBytes.data(), static_cast<std::streamsize>(iBytes.size()));
}

// The mark a save ends with: the game's name, its byte count, the checksum and the 8-byte tag.
size_t MarkSize(const std::string& iSave)
{
    uint32_t name = 0;
    std::memcpy(&name, iSave.data() + iSave.size() - 16, sizeof(name));
    return 16 + name;
}

// The save as saves were written before they were marked: its records alone.
std::string WithoutMark(const std::string& iSave)
{
    return iSave.substr(0, iSave.size() - MarkSize(iSave));
}

// The records marked as the game of that name marks its saves.
std::string Marked(const std::string& iRecords, const std::string& iGame)
{
    CMemoryStream stream(iRecords.data(), static_cast<uint32_t>(iRecords.size()));
    EXPECT_TRUE(AppendSaveMark(stream, iGame));
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

// Every record of the running game as its manager writes it into a save, without running any handler:
// what a save made now would hold.
std::vector<std::string> GameRecords()
{
    std::vector<std::string> records;
    for (ISerializable* record :
         std::initializer_list<ISerializable*>{STimeMan(), SInput(), SLuaMan(), SGUIMan(), SLevelMan(),
                                               SGameMan(), SAnimationMan(), SSoundMan()})
    {
        CMemoryStream stream;
        EXPECT_TRUE(record->Save(stream));
        records.emplace_back(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }
    return records;
}

// Whether the messages are the one refusal of the save of that name, whose reason begins so.
bool IsRefusal(const std::vector<std::string>& iMessages, const std::string& iName,
               const std::string& iReason)
{
    const std::string head = "Error loading state from \"" + iName + ".sav\": " + iReason;
    const std::string tail = "; nothing was changed";
    return iMessages.size() == 1 && iMessages[0].compare(0, head.size(), head) == 0 &&
           iMessages[0].size() >= tail.size() &&
           iMessages[0].compare(iMessages[0].size() - tail.size(), tail.size(), tail) == 0;
}

// The registry IDs of a game: the location and GUI packs, and every object of both registries, by name.
std::map<std::string, int32_t> RegistryIDs()
{
    std::map<std::string, int32_t> ids;
    CLevelMan* levels = SLevelMan();
    CGUIMan* guis = SGUIMan();
    for (CLocationPack* pack : levels->GetLocationPacks())
    {
        ids["pack " + pack->GetName()] = pack->GetRegistryID();
        for (const char* path : {"", "/L", "/L/s1", "/L/s2", "/L/s3", "/L/Hum"})
            ids[pack->GetName() + path] = levels->GetObjectRegistry().GetIDByName(pack->GetName() + path);
    }
    for (CGUIPack* pack : guis->GetPacks())
    {
        ids["gui " + pack->GetName()] = pack->GetRegistryID();
        ids[pack->GetName() + "/b"] = guis->GetObjectRegistry().GetIDByName(pack->GetName() + "/b");
    }
    return ids;
}

class SavedGames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteLevelFixture(mWorld);
        // Another level, to be in when a game is loaded.
        mWorld.WriteRoom("X", "<SPRITE name=\"x\" size=\"10;10\"/>");
        mWorld.WriteGUI("G3", "");
        mWorld.WriteLevel("Other",
                          "<LEVEL name=\"Other\" start_location=\"X\" on_load_state=\"other = true\">"
                          "<LOCATIONS><LOCATION name=\"X\"/></LOCATIONS><GUIS><G name=\"G3\"/></GUIS>"
                          "</LEVEL>");
        mWorld.Start();
        mWorld.TakeMessages();
        ASSERT_TRUE(Run("level.load('Main')"));
        ASSERT_TRUE(Run("a = location.getIDByName('A') s1 = object.getIDByPath('A/L/s1') "
                        "s2 = object.getIDByPath('A/L/s2') s3 = object.getIDByPath('A/L/s3') "
                        "location.setCurrent(a)"));
        mWorld.Frame();
    }

    bool Run(const std::string& iCode) { return mWorld.Run(iCode); }
    std::string Value(const std::string& iExpression) { return mWorld.Value(iExpression); }
    std::string SaveFile(const std::string& iName) const { return mWorld.ProfileFolder() + iName + ".sav"; }
    // Asks for the save or load from Lua, then runs the frame that carries it out.
    void Save(const std::string& iName)
    {
        ASSERT_TRUE(Run("game.saveState('" + iName + "')"));
        mWorld.Frame();
    }
    void Load(const std::string& iName)
    {
        ASSERT_TRUE(Run("game.loadState('" + iName + "')"));
        mWorld.Frame();
    }
    std::unique_ptr<CBarSpy> SpyOnBar()
    {
        return std::make_unique<CBarSpy>(SApplication()->FindLoaderScreen("loading")->GetProgressBar());
    }
    size_t Presents() const { return mWorld.Device()->CountCalls(EGfxCall::Present); }

    CGameWorld mWorld;
};
} // namespace

TEST_F(SavedGames, ARoundTripRestoresTheWholeGame)
{
    ASSERT_TRUE(
        Run("location.setCurrent(location.getIDByName('B')) object.setPosition(s1, 33, 44) "
            "level.setCurrentName('Renamed') "
            "lightMask.setObjectLocation(s2) lightMask.setEnabled(true) "
            "tone = sound.playSound('tone') sound.setLoop(tone, true) "
            "utility.scheduleCommand(5, \"late = 'kept'\") utility.scheduleCommand(5, 'dropped = 1', false) "
            "level.alphaObjectTransition(s2, s3, 10) "
            "b1 = object.getIDByPath('B/L/s1') object.move(b1, 0, 0, 100, 0, 10) kept = {x = 1, self = {}} "
            "kept.self.up = kept "
            "game.setOnLoadState(\"appLoaded = (appLoaded or 0) + 1\")"));
    mWorld.Frame(1.0);
    const std::map<std::string, int32_t> ids = RegistryIDs();
    ASSERT_EQ(ids.size(), 3u * 7 + 2 * 2);
    const std::string trace = mWorld.Global("trace");
    Save("slot");
    EXPECT_TRUE(mWorld.TakeMessages().empty());
    ASSERT_TRUE(fs::exists(SaveFile("slot")));
    EXPECT_EQ(mWorld.Global("trace"), trace + "level.saving ") << "the level's on_saving_state ran";

    // Somewhere else entirely: another level, other globals, the sound stopped.
    ASSERT_TRUE(Run("level.load('Other') kept = nil sound.stop(tone) lightMask.setEnabled(false)"));
    mWorld.Frame();
    ASSERT_EQ(SLevelMan()->GetName(), "Other");

    std::unique_ptr<CBarSpy> bar = SpyOnBar();
    const size_t presents = Presents();
    Load("slot");
    EXPECT_TRUE(mWorld.TakeMessages().empty());

    // 2 GUI packs, 3 location packs and 8 records: the bar's maximum is 13, and one frame shows each step.
    std::vector<float> progress;
    for (const CBarSpy::TCall& call : bar->mCalls)
        if (call.mName == "progress")
            progress.push_back(call.mValue);
    EXPECT_EQ(progress, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(bar->Last("max"), 13.0f);
    EXPECT_EQ(Presents() - presents, 14u + 1) << "the loader screen's frames, then the frame itself";
    EXPECT_EQ(SSaveMan()->GetLoaderScreen(), SApplication()->FindLoaderScreen("loading"));

    EXPECT_EQ(RegistryIDs(), ids);
    CLevelMan* levels = SLevelMan();
    EXPECT_EQ(Value("object.getPosition(s1)"), "33,44");
    EXPECT_EQ(levels->GetCurrentLocation(), levels->FindLocationPack("B"));
    EXPECT_EQ(levels->GetName(), "Renamed");
    EXPECT_EQ(levels->GetStartLocation(), "B");
    EXPECT_EQ(levels->GetOnInit(), "Log('level.init')");
    EXPECT_EQ(levels->GetOnUpdate(), "frames = (frames or 0) + 1");
    EXPECT_EQ(levels->GetOnLoadState(), "Log('level.loaded')");
    EXPECT_EQ(levels->GetLoaderScreen(), SApplication()->FindLoaderScreen("loading"));
    ASSERT_EQ(levels->GetLevelGUIPacks().size(), 2u);
    EXPECT_EQ(levels->GetLevelGUIPacks()[0]->GetName(), "G1");
    EXPECT_EQ(levels->GetLevelGUIPacks()[1]->GetName(), "G2");
    EXPECT_EQ(levels->GetLevelGUIPacks()[0]->GetListener(), levels);

    CLightMask& mask = SGameMan()->GetLightMask();
    EXPECT_TRUE(mask.IsEnabled());
    ASSERT_NE(mask.GetLightObject(), nullptr);
    EXPECT_EQ(mask.GetLightObject()->GetName(), "s2");

    CSound* tone = SSoundMan()->FindSound(std::stoi(mWorld.Global("tone")));
    ASSERT_NE(tone, nullptr);
    EXPECT_TRUE(tone->IsPlaying());
    EXPECT_TRUE(tone->GetLoop());
    EXPECT_NE(Value("sound.getIDFromLocation(object.getIDByPath('A/L/Hum'))"), "4294967295")
        << "the sound object's sound is registered again";

    CObjectTransition* transition = levels->GetTransition();
    ASSERT_NE(transition, nullptr);
    EXPECT_EQ(transition->GetBeginObject(), levels->GetObjectRegistry().Get(ids.at("A/L/s2")));
    EXPECT_EQ(transition->GetEndObject(), levels->GetObjectRegistry().Get(ids.at("A/L/s3")));
    EXPECT_TRUE(transition->IsPlaying());

    EXPECT_EQ(Value("kept.x, kept.self.up == kept"), "1,true");
    EXPECT_EQ(mWorld.Global("trace"), trace + "level.saving level.loaded ")
        << "the saved scripts' state, then the level's on_load_state";
    EXPECT_EQ(mWorld.Global("appLoaded"), "1") << "the application's on_load_state ran after the records";
    EXPECT_EQ(mWorld.Global("other"), "nil") << "the level's text is the saved level's";

    // The game goes on from where it was saved: the move goes on, the kept command comes, the other not. (The
    // first frame after a load measures no time.)
    EXPECT_EQ(Value("object.isAnimationPlaying(b1)"), "true");
    const float x = std::stof(Value("(object.getPosition(b1))"));
    EXPECT_GT(x, 5.0f);
    mWorld.Frame();
    mWorld.Frame(6.0);
    EXPECT_EQ(mWorld.Global("late"), "kept");
    EXPECT_EQ(mWorld.Global("dropped"), "nil");
    EXPECT_GT(std::stof(Value("(object.getPosition(b1))")), x);
    EXPECT_TRUE(mWorld.TakeMessages().empty());
}

TEST_F(SavedGames, RequestsAreCarriedOutAtTheFrameStepAndTheLaterOneWins)
{
    ASSERT_TRUE(Run("game.saveState('first') saved = game.isSaveExists('first')"));
    EXPECT_EQ(mWorld.Global("saved"), "false") << "written only at the frame's step";
    mWorld.Frame();
    EXPECT_EQ(Value("game.isSaveExists('first')"), "true");

    // A save and then a load in the same frame: only the load.
    ASSERT_TRUE(Run("marker = 'after' object.setPosition(s1, 1, 2) game.saveState('second') "
                    "game.loadState('first')"));
    mWorld.Frame();
    EXPECT_FALSE(fs::exists(SaveFile("second")));
    EXPECT_EQ(mWorld.Global("marker"), "nil");
    EXPECT_EQ(Value("object.getPosition(s1)"), "-100,0");
    EXPECT_FALSE(SSaveMan()->IsPending());

    // A request from the handlers that run while a game saves or loads is dropped.
    ASSERT_TRUE(Run("game.setOnLoadState(\"game.saveState('fromload')\") "
                    "game.setOnSaveState(\"game.loadState('first') fromsave = true\")"));
    Save("third");
    Load("third");
    mWorld.Frame();
    EXPECT_FALSE(fs::exists(SaveFile("fromload")));
    EXPECT_FALSE(SSaveMan()->IsPending());
    EXPECT_TRUE(mWorld.TakeMessages().empty());
}

TEST_F(SavedGames, WhatOnSaveStateChangesIsNotInTheFile)
{
    ASSERT_TRUE(Run("game.setOnSaveState('object.setPosition(s1, 999, 999) changed = true')"));
    Save("slot");
    EXPECT_EQ(Value("object.getPosition(s1)"), "999,999");
    EXPECT_EQ(mWorld.Global("changed"), "true");
    const std::string written = ReadFile(SaveFile("slot"));
    Load("slot");
    EXPECT_EQ(Value("object.getPosition(s1)"), "-100,0");
    EXPECT_EQ(mWorld.Global("changed"), "nil");
    EXPECT_EQ(Value("game.getOnSaveState()"), "object.setPosition(s1, 999, 999) changed = true")
        << "the application's texts are not in the file";
    EXPECT_EQ(ReadFile(SaveFile("slot")), written);
}

TEST_F(SavedGames, ASaveWithoutItsLoaderScreenLoadsWithoutDrawing)
{
    for (const char* screen : {"", "gone"})
    {
        SCOPED_TRACE(screen);
        ASSERT_TRUE(Run(std::string("level.setLoaderScreen('") + screen + "')"));
        Save("quiet");
        EXPECT_EQ(Value("game.getLoaderScreen('quiet')"), "");
        std::unique_ptr<CBarSpy> bar = SpyOnBar();
        const size_t presents = Presents();
        Load("quiet");
        EXPECT_EQ(Presents() - presents, 1u) << "only the frame itself";
        EXPECT_TRUE(bar->mCalls.empty());
        EXPECT_EQ(SSaveMan()->GetLoaderScreen(), nullptr);
    }
    // A save naming a screen the application no longer has: written by hand (without the mark, whose
    // checksum would refuse the change), the same.
    ASSERT_TRUE(Run("level.setLoaderScreen('loading')"));
    Save("named");
    std::string bytes = WithoutMark(ReadFile(SaveFile("named")));
    ASSERT_EQ(bytes.substr(4, 7), "loading");
    bytes.replace(4, 7, "unknown");
    WriteFile(SaveFile("named"), bytes);
    EXPECT_EQ(Value("game.getLoaderScreen('named')"), "unknown");
    const size_t presents = Presents();
    Load("named");
    EXPECT_EQ(Presents() - presents, 1u);
    EXPECT_TRUE(mWorld.TakeMessages().empty());
}

TEST_F(SavedGames, TruncatedSavesFailAndTheGameGoesOn)
{
    ASSERT_TRUE(Run("tone = sound.playSound('tone') object.setPosition(s1, 7, 8) "
                    "level.alphaObjectTransition(s2, s3, 10)"));
    Save("whole");
    const std::string whole = ReadFile(SaveFile("whole"));
    ASSERT_GT(whole.size(), 200u);
    // Inside the head, the script state, the GUI record, the level record, the tail.
    const size_t cuts[] = {3,
                           10,
                           15,
                           whole.size() / 4,
                           whole.size() / 2,
                           whole.size() * 3 / 4,
                           whole.size() - 40,
                           whole.size() - 1};
    for (size_t cut : cuts)
    {
        SCOPED_TRACE(cut);
        WriteFile(SaveFile("cut"), whole.substr(0, cut));
        Load("cut");
        EXPECT_TRUE(IsRefusal(mWorld.TakeMessages(), "cut", ""));
        EXPECT_FALSE(SSaveMan()->IsPending());
        // The game runs on as it was.
        for (int i = 0; i < 3; ++i)
            mWorld.Frame();
        EXPECT_TRUE(Run("alive = true"));
        EXPECT_TRUE(SGameMan()->IsInputEnabled());
        mWorld.TakeMessages();
    }
    // The whole save still loads over whatever a cut one left.
    Load("whole");
    EXPECT_TRUE(mWorld.TakeMessages().empty());
    EXPECT_EQ(Value("object.getPosition(s1)"), "7,8");
    EXPECT_NE(SLevelMan()->GetTransition(), nullptr);
    EXPECT_EQ(SLevelMan()->GetLocationPacks().size(), 3u);

    // A file that cannot be opened is another failure.
    Load("never");
    EXPECT_EQ(mWorld.TakeMessages(),
              (std::vector<std::string>{"Error loading state from file \"never.sav\": no such file"}));
}

TEST_F(SavedGames, TheLoaderScreenIsReadFromTheHeadAlone)
{
    Save("slot");
    std::string bytes = ReadFile(SaveFile("slot"));
    bytes.resize(11 + 20);
    bytes.append(std::string(64, '\xEE'));
    WriteFile(SaveFile("damaged"), bytes);
    EXPECT_EQ(Value("game.getLoaderScreen('damaged')"), "loading");
    WriteFile(SaveFile("short"), bytes.substr(0, 6));
    EXPECT_EQ(mWorld.Try("game.getLoaderScreen, 'short'"),
              "game.getLoaderScreen failed: Save does not exists");
    EXPECT_EQ(mWorld.Try("game.getLoaderScreen, 'missing'"),
              "game.getLoaderScreen failed: Save does not exists");
    Load("damaged");
    EXPECT_TRUE(
        IsRefusal(mWorld.TakeMessages(), "damaged", "its script state record is cut short or damaged"));
}

TEST_F(SavedGames, NamesThatWouldLeaveTheProfileFolderTouchNothing)
{
    const std::string profile = mWorld.ProfileFolder();
    ASSERT_FALSE(profile.empty());
    // A save-like file beside the profile's folder, in "Profiles".
    const std::string beside = fs::path(profile).parent_path().parent_path().string() + "/x.sav";
    WriteFile(beside, "keep");
    const auto listing = [&]
    {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(mWorld.mTemp.GetPath()))
            files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        return files;
    };
    const std::vector<std::string> before = listing();
    const struct
    {
        const char* mLua; // the name as a Lua literal
        const char* mName;
    } names[] = {{"'../x'", "../x"}, {"'..'", ".."},       {"'.'", "."},          {"''", ""},
                 {"'a/b'", "a/b"},   {"'a\\\\b'", "a\\b"}, {"'/tmp/x'", "/tmp/x"}};
    for (const auto& name : names)
    {
        SCOPED_TRACE(name.mName);
        EXPECT_EQ(Value(std::string("game.isSaveExists(") + name.mLua + ")"), "false");
        EXPECT_EQ(mWorld.Try(std::string("game.getLoaderScreen, ") + name.mLua),
                  "game.getLoaderScreen failed: Save does not exists");
        ASSERT_TRUE(Run(std::string("game.deleteSave(") + name.mLua + ") game.saveState(" + name.mLua + ")"));
        mWorld.Frame();
        ASSERT_TRUE(Run(std::string("game.loadState(") + name.mLua + ")"));
        mWorld.Frame();
        const std::vector<std::string> messages = mWorld.TakeMessages();
        EXPECT_EQ(messages,
                  std::vector<std::string>(2, "Invalid save name '" + std::string(name.mName) + "'"));
        EXPECT_FALSE(SSaveMan()->IsPending());
    }
    EXPECT_EQ(ReadFile(beside), "keep");
    EXPECT_EQ(listing(), before);
}

TEST_F(SavedGames, WithoutACurrentProfileNothingIsWrittenOrRead)
{
    Save("slot");
    const std::string slot = SaveFile("slot");
    const std::string written = ReadFile(slot);
    SProfileMan()->SetCurrentProfile(nullptr);
    mWorld.TakeMessages();
    EXPECT_EQ(Value("game.isSaveExists('slot')"), "false");
    EXPECT_EQ(mWorld.TakeMessages(), (std::vector<std::string>{"Profile does not exist"}));
    EXPECT_EQ(mWorld.Try("game.getLoaderScreen, 'slot'"),
              "game.getLoaderScreen failed: Save does not exists");
    EXPECT_EQ(mWorld.TakeMessages(), (std::vector<std::string>{"Profile does not exist"}));
    ASSERT_TRUE(Run("game.deleteSave('slot')"));
    EXPECT_EQ(mWorld.TakeMessages(), (std::vector<std::string>{"Profile does not exist"}));
    EXPECT_EQ(ReadFile(slot), written);
    ASSERT_TRUE(Run("object.setPosition(s1, 5, 5)"));
    for (const char* request : {"game.saveState('other')", "game.loadState('slot')"})
    {
        ASSERT_TRUE(Run(request));
        mWorld.Frame();
        EXPECT_EQ(mWorld.TakeMessages(), (std::vector<std::string>{"Profile does not exists"}));
        EXPECT_FALSE(SSaveMan()->IsPending());
    }
    EXPECT_EQ(Value("object.getPosition(s1)"), "5,5");
    EXPECT_EQ(ReadFile(slot), written);
}

TEST_F(SavedGames, ARecordThatFailsPartWayChangesNothing)
{
    ASSERT_TRUE(Run("level.alphaObjectTransition(s2, s3, 10) object.move(s1, 0, 0, 50, 50, 5) "
                    "camera.zoom(1, 2, 5)"));
    mWorld.Frame();
    Save("slot");
    // Without the mark, whose checksum would refuse any change at once: the records themselves are read.
    std::string bytes = WithoutMark(ReadFile(SaveFile("slot")));
    // The level record's location-pack count, found after the GUI record: a count the file cannot hold.
    CMemoryStream probe;
    ASSERT_TRUE(SLevelMan()->Save(probe));
    const std::string level(reinterpret_cast<const char*>(probe.GetData()), probe.GetSize());
    const size_t at = bytes.find(level.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    bytes[at] = '\x7F';
    bytes[at + 3] = '\x7F';
    WriteFile(SaveFile("bad"), bytes);
    CGameObject* camera = dynamic_cast<CGameObject*>(SRenderer()->GetCamera());
    ASSERT_NE(camera, nullptr);
    const size_t cameraAnimations = camera->GetAnimations().GetCount();
    ASSERT_GT(cameraAnimations, 0u);
    const std::map<std::string, int32_t> ids = RegistryIDs();
    const std::vector<std::string> records = GameRecords();
    const size_t presents = Presents();

    SSaveMan()->RequestLoad("bad");
    SSaveMan()->ProcessRequest();
    EXPECT_TRUE(IsRefusal(mWorld.TakeMessages(), "bad", "its level record is cut short or damaged"));
    EXPECT_EQ(Presents(), presents) << "no loader screen for a save that is refused";
    EXPECT_EQ(GameRecords(), records);
    EXPECT_EQ(RegistryIDs(), ids);
    EXPECT_EQ(SLevelMan()->GetLocationPacks().size(), 3u);
    EXPECT_NE(SLevelMan()->GetTransition(), nullptr);
    EXPECT_EQ(SGUIMan()->GetPacks().size(), 2u);
    EXPECT_EQ(camera->GetAnimations().GetCount(), cameraAnimations) << "the camera's animations go on";
    EXPECT_FALSE(SAnimationMan()->GetAutoreleaseQueue().empty());

    // The game can be saved as before, and the whole save loads.
    Save("again");
    EXPECT_TRUE(mWorld.TakeMessages().empty());
    for (int i = 0; i < 5; ++i)
        mWorld.Frame(1.0);
    Load("slot");
    EXPECT_TRUE(mWorld.TakeMessages().empty());
    EXPECT_EQ(SLevelMan()->GetLocationPacks().size(), 3u);
    EXPECT_EQ(Value("object.isAnimationPlaying(s1)"), "true");
    for (int i = 0; i < 6; ++i)
        mWorld.Frame(2.0);
    EXPECT_EQ(Value("object.getPosition(s1)"), "50,50");
    EXPECT_TRUE(mWorld.TakeMessages().empty());
}

TEST_F(SavedGames, ADamagedOrCutSaveChangesNothing)
{
    ASSERT_TRUE(
        Run("tone = sound.playSound('tone') sound.setLoop(tone, true) object.move(s1, 0, 0, 50, 50, 5) "
            "level.alphaObjectTransition(s2, s3, 10) lightMask.setObjectLocation(s2) "
            "lightMask.setEnabled(true) utility.scheduleCommand(5, 'late = 1') kept = {1, 2, 3}"));
    mWorld.Frame(1.0);
    // Saved and read back with no frame between, so that each record of the file is what its manager
    // writes now.
    SSaveMan()->RequestSave("whole");
    SSaveMan()->ProcessRequest();
    ASSERT_TRUE(mWorld.TakeMessages().empty());
    const std::string whole = ReadFile(SaveFile("whole"));
    const std::vector<std::string> records = GameRecords();
    const std::map<std::string, int32_t> ids = RegistryIDs();

    // The file's sections: the head, each record, the mark.
    const char* const names[] = {"head",  "time", "input",     "script state", "GUI",
                                 "level", "game", "animation", "sound",        "mark"};
    std::vector<size_t> ends;
    uint32_t screen = 0;
    std::memcpy(&screen, whole.data(), sizeof(screen));
    ends.push_back(4 + screen + 8);
    std::string rebuilt = whole.substr(0, ends.back());
    for (const std::string& record : records)
    {
        rebuilt += record;
        ends.push_back(rebuilt.size());
    }
    ASSERT_EQ(Marked(rebuilt, "GameWorld"), whole) << "the file is the head, the records and the mark";
    ends.push_back(whole.size());

    struct TCase
    {
        std::string mWhat;
        std::string mBytes;
        std::string mReason;
    };
    std::vector<TCase> cases;
    size_t start = 0;
    for (size_t i = 0; i < ends.size(); ++i)
    {
        const size_t end = ends[i];
        if (end == start)
        {
            continue; // the input state's record is empty
        }
        const std::string name = names[i];
        std::string flipped = whole;
        flipped[(start + end) / 2] ^= 0x10;
        cases.push_back({"a bit flipped in the " + name, flipped, "it is damaged (its checksum"});
        // Cut inside a record, that record is short; cut inside the mark, its first bytes follow the records.
        const size_t cut = (start + end) / 2;
        cases.push_back({"cut inside the " + name, whole.substr(0, cut),
                         i + 1 < ends.size()
                             ? "its " + name + " record is cut short"
                             : std::to_string(cut - ends[ends.size() - 2]) + " bytes follow"});
        start = end;
    }
    cases.push_back({"empty", std::string(), "its head record is cut short"});
    cases.push_back({"marked by another game", Marked(rebuilt, "Elsewhere"),
                     "it was saved by another game (\"Elsewhere\", this is \"GameWorld\")"});
    std::string later = whole;
    later.back() = '\x02';
    cases.push_back({"of a later format", later, "it is of a later save format"});

    for (const TCase& test : cases)
    {
        SCOPED_TRACE(test.mWhat);
        WriteFile(SaveFile("bad"), test.mBytes);
        SSaveMan()->RequestLoad("bad");
        SSaveMan()->ProcessRequest();
        const std::vector<std::string> messages = mWorld.TakeMessages();
        EXPECT_TRUE(IsRefusal(messages, "bad", test.mReason)) << (messages.empty() ? "" : messages.back());
        EXPECT_FALSE(SSaveMan()->IsPending());
        EXPECT_EQ(GameRecords(), records);
        EXPECT_EQ(RegistryIDs(), ids);
    }

    // After all of them the game runs and saves as before; the save without its mark is one of the
    // format from before the mark, and loads like the marked one.
    mWorld.Frame(1.0);
    Save("after");
    EXPECT_TRUE(mWorld.TakeMessages().empty());
    WriteFile(SaveFile("unmarked"), rebuilt);
    for (const char* name : {"unmarked", "whole"})
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Run("kept = nil object.setPosition(s1, 1, 1)"));
        Load(name);
        EXPECT_TRUE(mWorld.TakeMessages().empty());
        EXPECT_EQ(Value("#kept"), "3");
        EXPECT_EQ(RegistryIDs(), ids);
        EXPECT_NE(SLevelMan()->GetTransition(), nullptr);
    }
}

TEST_F(SavedGames, ASaveOfPacksOrALevelThisGameLacksIsRefused)
{
    Save("slot");
    const std::string records = WithoutMark(ReadFile(SaveFile("slot")));
    const std::string assets = mWorld.mTemp.GetPath() + "app/Assets/";
    const auto refused = [&](const std::string& iSave, const std::string& iReason)
    {
        const std::vector<std::string> before = GameRecords();
        WriteFile(SaveFile("foreign"), iSave);
        SSaveMan()->RequestLoad("foreign");
        SSaveMan()->ProcessRequest();
        const std::vector<std::string> messages = mWorld.TakeMessages();
        EXPECT_TRUE(IsRefusal(messages, "foreign", iReason)) << (messages.empty() ? "" : messages.back());
        EXPECT_EQ(GameRecords(), before);
    };

    // A location pack or a GUI pack whose folder is gone, in a save with or without the mark.
    fs::rename(assets + "Locations/B", assets + "B.away");
    refused(records, "it holds the location pack \"B\", which this game does not have");
    refused(Marked(records, "GameWorld"), "it holds the location pack \"B\"");
    fs::rename(assets + "B.away", assets + "Locations/B");
    fs::rename(assets + "GUI/G2", assets + "G2.away");
    refused(records, "it holds the GUI pack \"G2\", which this game does not have");
    // A pack whose folder has another name than its root is found by its root's name.
    fs::rename(assets + "G2.away", assets + "GUI/Second");
    fs::rename(assets + "Locations/B", assets + "Locations/Bee");
    Load("slot");
    EXPECT_TRUE(mWorld.TakeMessages().empty());

    // A level with no location pack: its name must be a level of this game, unless the game's mark vouches
    // for it (scripts may rename the level).
    ASSERT_TRUE(
        Run("for _, name in ipairs({'A', 'B', 'C'}) do location.unload(location.getIDByName(name)) end "
            "level.setCurrentName('Nowhere')"));
    mWorld.Frame();
    Save("bare");
    const std::string bare = ReadFile(SaveFile("bare"));
    refused(WithoutMark(bare), "it holds the level \"Nowhere\", which this game does not have");
    Load("bare");
    EXPECT_TRUE(mWorld.TakeMessages().empty());
    EXPECT_EQ(SLevelMan()->GetName(), "Nowhere");

    // No level and no pack at all: without the mark nothing shows that the save is this game's.
    ASSERT_TRUE(Run("level.unload()"));
    mWorld.Frame();
    ASSERT_TRUE(SGUIMan()->GetPacks().empty());
    ASSERT_TRUE(SLevelMan()->GetName().empty());
    Save("empty");
    const std::string empty = ReadFile(SaveFile("empty"));
    ASSERT_TRUE(Run("level.load('Main')"));
    mWorld.Frame();
    mWorld.TakeMessages(); // the location pack whose folder was renamed above
    refused(WithoutMark(empty), "it has no mark of this game and holds no level or pack of it");
    EXPECT_EQ(SLevelMan()->GetName(), "Main");
    Load("empty");
    EXPECT_TRUE(mWorld.TakeMessages().empty());
    EXPECT_TRUE(SLevelMan()->GetName().empty());
}

TEST_F(SavedGames, TwoObjectsOfASaveWithOneIDAreRefused)
{
    Save("slot");
    const std::string records = WithoutMark(ReadFile(SaveFile("slot")));
    // An object's record begins with its type code and its ID: the second object is given the first one's.
    const auto sameID = [&](CRegistry& iRegistry, const std::string& iFirst, const std::string& iSecond)
    {
        const int32_t first = iRegistry.GetIDByName(iFirst);
        const int32_t second = iRegistry.GetIDByName(iSecond);
        const int32_t type = dynamic_cast<CGameObject*>(iRegistry.Get(second))->GetTypeCode();
        const auto bytes = [type](int32_t iID)
        {
            const int32_t fields[2] = {type, iID};
            return std::string(reinterpret_cast<const char*>(fields), sizeof(fields));
        };
        const size_t at = records.find(bytes(second));
        EXPECT_NE(at, std::string::npos);
        EXPECT_EQ(records.find(bytes(second), at + 1), std::string::npos)
            << "the object's record is found once";
        return std::string(records).replace(at, 8, bytes(first));
    };
    const struct
    {
        const char* mWhat;
        std::string mSave;
        const char* mReason;
    } cases[] = {
        {"two objects of the level", sameID(SLevelMan()->GetObjectRegistry(), "A/L/s1", "B/L/s1"),
         "its level record is cut short or damaged (ID already exists)"},
        {"two objects of the GUI", sameID(SGUIMan()->GetObjectRegistry(), "G1/b", "G2/b"),
         "its GUI record is cut short or damaged (ID already exists)"},
    };
    const std::vector<std::string> before = GameRecords();
    const std::map<std::string, int32_t> ids = RegistryIDs();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mWhat);
        WriteFile(SaveFile("twice"), c.mSave);
        SSaveMan()->RequestLoad("twice");
        SSaveMan()->ProcessRequest();
        const std::vector<std::string> messages = mWorld.TakeMessages();
        EXPECT_TRUE(IsRefusal(messages, "twice", c.mReason)) << (messages.empty() ? "" : messages.back());
        EXPECT_EQ(GameRecords(), before);
        EXPECT_EQ(RegistryIDs(), ids);
    }
}

TEST_F(SavedGames, TheCodeOfASaveReachesNoGameWhileTheSaveIsChecked)
{
    // The functions __persist gave run when the save is checked: the game's tables are not theirs to call.
    for (const char* call : {"level.load('Other')", "pcall(level.load, 'Other')"})
    {
        SCOPED_TRACE(call);
        ASSERT_TRUE(Run(std::string("box = setmetatable({}, {__persist = function() return function() ") +
                        call + " return {} end end})"));
        Save("slot");
        ASSERT_TRUE(mWorld.TakeMessages().empty());
        ASSERT_TRUE(Run("box = nil"));
        const std::vector<std::string> records = GameRecords();
        const std::map<std::string, int32_t> ids = RegistryIDs();
        SSaveMan()->RequestLoad("slot");
        SSaveMan()->ProcessRequest();
        const std::vector<std::string> messages = mWorld.TakeMessages();
        EXPECT_TRUE(IsRefusal(messages, "slot", "its script state calls level.load while it makes box"))
            << (messages.empty() ? "" : messages.back());
        EXPECT_EQ(SLevelMan()->GetName(), "Main");
        EXPECT_EQ(GameRecords(), records);
        EXPECT_EQ(RegistryIDs(), ids);
        // The game saves as before.
        Save("after");
        EXPECT_TRUE(mWorld.TakeMessages().empty());
        EXPECT_TRUE(fs::exists(SaveFile("after")));
        fs::remove(SaveFile("after"));
    }
}

TEST_F(SavedGames, TheCodeOfASaveRunsOnlyAtTheCheck)
{
    const std::string folder = mWorld.ProfileFolder();
    const struct
    {
        const char* mCode;   // what the function that makes box runs first
        const char* mReason; // what the refusal says it did
    } cases[] = {
        {"profile.delete('Player')", "calls profile.delete while it makes box"},
        {"system.exit()", "calls system.exit while it makes box"},
        {"location.unload(a)", "calls location.unload while it makes box"},
        {"game.saveState('made')", "calls game.saveState while it makes box"},
        {"rawset(level, 'load', nil)", "changes level.load"},
        {"getmetatable('').__index = {}", "changes <string metatable>.__index"},
        {"local f = io.open(s1, 'w')", "calls io.open while it makes box"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mCode);
        ASSERT_TRUE(Run(std::string("box = setmetatable({}, {__persist = function() return function() ") +
                        c.mCode + " return {} end end})"));
        Save("slot");
        ASSERT_TRUE(mWorld.TakeMessages().empty());
        ASSERT_TRUE(Run("box = nil marker = 'running'"));
        const std::vector<std::string> records = GameRecords();
        const std::map<std::string, int32_t> ids = RegistryIDs();
        const std::string save = ReadFile(SaveFile("slot"));

        // At the check.
        SSaveMan()->RequestLoad("slot");
        SSaveMan()->ProcessRequest();
        const std::vector<std::string> messages = mWorld.TakeMessages();
        EXPECT_TRUE(IsRefusal(messages, "slot", std::string("its script state ") + c.mReason))
            << (messages.empty() ? "" : messages.back());

        // The load itself runs none of it: it loads what the check made of it, and without that refuses it.
        CMemoryStream stream(save.data(), static_cast<uint32_t>(save.size() - MarkSize(save)));
        uint32_t end = 0;
        std::string reason;
        EXPECT_FALSE(LoadSavedScriptState(stream, TSavedGameContents(), end, reason));
        EXPECT_EQ(reason, "its script state holds code that runs on load, which only its check runs");
        EXPECT_TRUE(mWorld.TakeMessages().empty());

        EXPECT_EQ(SLevelMan()->GetName(), "Main");
        EXPECT_EQ(GameRecords(), records);
        EXPECT_EQ(RegistryIDs(), ids);
        EXPECT_EQ(Value("marker"), "running");
        EXPECT_EQ(Value("getmetatable('').__index == string and type(level.load)"), "function");
        EXPECT_TRUE(fs::exists(folder + "slot.sav"));
        EXPECT_FALSE(fs::exists(folder + "made.sav"));
    }
}

TEST_F(SavedGames, TheGameLoadsWhatASavesCodeMadeAtTheCheck)
{
    // The code deletes the player when its number is the second of seed 1's sequence: were its numbers the
    // game's, a second run would draw the second and delete. It runs once, in the check, which draws from a
    // sequence of its own; the game loads what it made.
    ASSERT_TRUE(
        Run("math.randomseed(1) first, second = math.random(), math.random() "
            "box = setmetatable({}, {__persist = function() local f, s = first, second "
            "return function() if math.random() == s and s ~= f then profile.delete(profile.getCurrent()) "
            "end return {} end end})"));
    Save("slot");
    ASSERT_TRUE(mWorld.TakeMessages().empty());
    ASSERT_TRUE(Run("box = nil marker = 'running' math.randomseed(1)"));
    SSaveMan()->RequestLoad("slot");
    SSaveMan()->ProcessRequest();
    EXPECT_TRUE(mWorld.TakeMessages().empty());
    EXPECT_EQ(Value("profile.exists('Player') and type(box)"), "table");
    // The game's own numbers go on where they stood.
    EXPECT_EQ(Value("math.random() == first"), "true");
}

// The game scans a saved blob once, to give its check the time of its steps, and its own load takes that scan
// (the check process scans for itself): a load that scanned the blob again would pay twice for a large save.
TEST_F(SavedGames, TheGameScansASavedScriptStateOnce)
{
    ASSERT_TRUE(Run("kept = {} for i = 1, 100 do kept[i] = {name = 'n' .. i} end"));
    Save("slot");
    ASSERT_TRUE(mWorld.TakeMessages().empty());
    ASSERT_TRUE(Run("kept = nil"));
    const uint64_t scans = CountPersistBlobScans();
    Load("slot");
    EXPECT_TRUE(mWorld.TakeMessages().empty());
    EXPECT_EQ(1u, CountPersistBlobScans() - scans);
    EXPECT_EQ(Value("kept[100].name"), "n100");
}

TEST_F(SavedGames, ACodeErrorOfASaveIsNamedAsSuch)
{
    // A load function that calls a function of the game, whose globals are not back yet while it runs.
    ASSERT_TRUE(
        Run("function helper() return {} end "
            "box = setmetatable({}, {__persist = function() return function() return helper() end end})"));
    Save("slot");
    ASSERT_TRUE(mWorld.TakeMessages().empty());
    ASSERT_TRUE(Run("box = nil marker = 'running'"));
    SSaveMan()->RequestLoad("slot");
    SSaveMan()->ProcessRequest();
    const std::vector<std::string> messages = mWorld.TakeMessages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_NE(
        std::string::npos,
        messages[0].find("\"slot.sav\": its script state raises an error while it makes box: \"[string "))
        << messages[0];
    EXPECT_NE(std::string::npos,
              messages[0].find("attempt to call global 'helper' (a nil value)\"; nothing was changed"))
        << messages[0];
    EXPECT_EQ(Value("marker"), "running");
}

TEST_F(SavedGames, TheCodeOfAnotherGamesSaveDoesNotRun)
{
    // Its code would refuse it: the mark refuses it first, naming the game.
    ASSERT_TRUE(Run("box = setmetatable({}, {__persist = function() return function() os.exit(3) end end})"));
    Save("slot");
    ASSERT_TRUE(Run("box = nil"));
    WriteFile(SaveFile("foreign"), Marked(WithoutMark(ReadFile(SaveFile("slot"))), "Elsewhere"));
    SSaveMan()->RequestLoad("foreign");
    SSaveMan()->ProcessRequest();
    const std::vector<std::string> messages = mWorld.TakeMessages();
    EXPECT_TRUE(
        IsRefusal(messages, "foreign", "it was saved by another game (\"Elsewhere\", this is \"GameWorld\")"))
        << (messages.empty() ? "" : messages.back());
}

TEST_F(SavedGames, APlayerDeletedWhileTheGameIsSavedGetsNoSave)
{
    const struct
    {
        const char* mWhat;
        const char* mCode;
    } cases[] = {
        {"by on_save_state", "game.setOnSaveState('profile.delete(profile.getCurrent())')"},
        {"by a __persist function",
         "box = setmetatable({}, {__persist = function() profile.delete(profile.getCurrent()) "
         "return function() return {} end end})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mWhat);
        ASSERT_TRUE(Run("profile.create('Doomed') profile.setCurrent('Doomed')"));
        const std::string folder = mWorld.ProfileFolder();
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(Run(c.mCode));
        Save("slot");
        EXPECT_EQ(mWorld.TakeMessages(), (std::vector<std::string>{"Profile does not exists"}));
        EXPECT_FALSE(fs::exists(folder + "slot.sav"));
        EXPECT_EQ(Value("profile.exists('Doomed')"), "false");
        // The game goes on, and saves for another player.
        ASSERT_TRUE(Run("game.setOnSaveState('') box = nil profile.setCurrent('Player')"));
        Save("slot");
        EXPECT_TRUE(mWorld.TakeMessages().empty());
        EXPECT_TRUE(fs::exists(SaveFile("slot")));
    }
}

// A save that lacks memory says so, wherever it lacked it: the stream it is gathered in cannot grow at its
// first record or in the middle of the script state, or a container of the script state's writer cannot be
// made. Nothing is written, the game goes on, and it saves once the memory is there.
TEST_F(SavedGames, ASaveThatLacksMemorySaysSoAndWritesNothing)
{
    ASSERT_TRUE(Run("object.setPosition(s1, 7, 8) kept = {} for i = 1, 2000 do kept[i] = {i} end"));
    const std::string lacks = "Error saving state: not enough memory";
    const std::string scriptLacks = "Script state not saved: not enough memory";
    const size_t growthStep = size_t(3) << 20; // the save stream's first growth
    const struct
    {
        const char* mWhat;
        const char* mCode;
        size_t mReallocs; // the size from which reallocs fail
        size_t mNews;     // the size from which C++ allocations fail
        std::vector<std::string> mMessages;
    } cases[] = {
        {"the stream's first growth", "big = nil", growthStep, 0, {lacks}},
        {"the stream's growth in the script state",
         "big = string.rep('x', 3 * 2^20)",
         growthStep + 1,
         0,
         {scriptLacks, "Serialization error", lacks}},
        {"a container of the script state's writer",
         "big = nil",
         0,
         size_t(16) << 10,
         {scriptLacks, "Serialization error", lacks}},
    };
    const std::string folder = mWorld.ProfileFolder();
    const auto files = [&folder]
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = files();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mWhat);
        ASSERT_TRUE(Run(c.mCode));
        ASSERT_TRUE(SSaveMan()->RequestSave("slot"));
        {
            const CFailingRealloc reallocs(c.mReallocs);
            const CFailingNew news(c.mNews);
            SSaveMan()->ProcessRequest();
            EXPECT_EQ(c.mReallocs != 0, reallocs.GetFailures() > 0) << "the test shows nothing";
            EXPECT_EQ(c.mNews != 0, news.GetFailures() > 0) << "the test shows nothing";
        }
        EXPECT_EQ(mWorld.TakeMessages(), c.mMessages);
        EXPECT_FALSE(SSaveMan()->IsPending());
        EXPECT_EQ(files(), before) << "a save that failed wrote nothing";
        // The game goes on.
        mWorld.Frame();
        EXPECT_TRUE(Run("alive = true"));
        EXPECT_TRUE(mWorld.TakeMessages().empty());
    }
    ASSERT_TRUE(Run("big = nil"));
    Save("slot");
    EXPECT_TRUE(mWorld.TakeMessages().empty());
    ASSERT_TRUE(Run("object.setPosition(s1, 0, 0) kept = nil"));
    Load("slot");
    EXPECT_TRUE(mWorld.TakeMessages().empty());
    EXPECT_EQ(Value("object.getPosition(s1)"), "7,8");
    EXPECT_EQ(Value("kept[2000][1]"), "2000");
}

TEST_F(SavedGames, TheTemporaryFilesOfKilledSavesGoAtTheNextSave)
{
    const std::string folder = mWorld.ProfileFolder();
    const std::string profiles = fs::path(folder).parent_path().parent_path().string() + "/";
    const std::string outside = mWorld.mTemp.GetPath() + "outside.txt";
    WriteFile(outside, "keep");
    // What killed saves leave: temporary files no writer holds (one as large as a save).
    const std::vector<std::string> stale = {".vmtmp-Ab12Cd", ".vmtmp-000000", ".vmtmp-zZzZzZ"};
    for (const std::string& name : stale)
        WriteFile(folder + name, std::string(name == stale[0] ? 1 << 20 : 10, 'x'));
    // Everything else stays: a temporary file a writer still holds, names that only look alike, a folder,
    // a link (and what it points to), and a stale file in another folder.
    const std::vector<std::string> kept = {".vmtmp-Held01",  ".vmtmp-abc",    ".vmtmp-abcdefg",
                                           "x.vmtmp-abcdef", ".vmtmp-abcd-f", ".vmtmp-abcdef.sav",
                                           ".VMTMP-abcdef"};
    for (const std::string& name : kept)
        WriteFile(folder + name, "keep");
    fs::create_directory(folder + ".vmtmp-Folder");
    fs::create_symlink(outside, folder + ".vmtmp-Link12");
    WriteFile(profiles + ".vmtmp-Other1", "keep");
    const int held = open((folder + ".vmtmp-Held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    ASSERT_TRUE(Run("object.setPosition(s1, 9, 9)"));
    Save("slot");
    EXPECT_TRUE(mWorld.TakeMessages().empty());
    close(held);
    for (const std::string& name : stale)
        EXPECT_FALSE(fs::exists(folder + name)) << name;
    for (const std::string& name : kept)
        EXPECT_EQ(ReadFile(folder + name), "keep") << name;
    EXPECT_TRUE(fs::is_directory(folder + ".vmtmp-Folder"));
    EXPECT_TRUE(fs::is_symlink(folder + ".vmtmp-Link12"));
    EXPECT_EQ(ReadFile(outside), "keep");
    EXPECT_EQ(ReadFile(profiles + ".vmtmp-Other1"), "keep");
    ASSERT_TRUE(Run("object.setPosition(s1, 0, 0)"));
    Load("slot");
    EXPECT_TRUE(mWorld.TakeMessages().empty());
    EXPECT_EQ(Value("object.getPosition(s1)"), "9,9");
}

// ---- A save overwritten by a process that is killed

namespace
{
// The game of the kill test: the level, and a large string in the script state so that writing takes a while.
void StartLargeGame(CGameWorld& ioWorld, int iGeneration)
{
    WriteLevelFixture(ioWorld);
    ioWorld.Start();
    ioWorld.Run("level.load('Main') big = string.rep('0123456789abcdef', 512 * 1024) generation = " +
                std::to_string(iGeneration));
}

// The child: overwrites the save again and again with new generations; writes one byte to iReady before its
// first save. Never returns.
[[noreturn]] void OverwriteForever(const std::string& iRoot, int iReady)
{
    CGameWorld world(iRoot);
    StartLargeGame(world, 1);
    const char ready = 'r';
    if (write(iReady, &ready, 1) != 1)
        _exit(2);
    for (int generation = 1;; ++generation)
    {
        world.Run("generation = " + std::to_string(generation));
        SSaveMan()->RequestSave("large");
        SSaveMan()->ProcessRequest();
    }
}

// What the folder holds: each file's name with its size and time of last change (settings.xml aside, which
// the profile may write when it starts).
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Listing(const std::string& iFolder)
{
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(iFolder, error))
    {
        const std::string name = entry.path().filename().string();
        if (name == "settings.xml")
            continue;
        std::error_code gone;
        const uintmax_t size = entry.file_size(gone);
        const fs::file_time_type time = entry.last_write_time(gone);
        files[name] = {size, time};
    }
    return files;
}
} // namespace

TEST(SaveKill, AnOverwriteKilledAtAnyMomentLeavesASaveThatLoads)
{
    CTempDir shared;
    const std::string root = shared.GetPath();
    std::string folder;
    {
        CGameWorld world(root);
        StartLargeGame(world, 0);
        SSaveMan()->RequestSave("large");
        SSaveMan()->ProcessRequest();
        ASSERT_TRUE(world.TakeMessages().empty());
        folder = world.ProfileFolder();
        ASSERT_GT(fs::file_size(folder + "large.sav"), 8u * 1024 * 1024);
    }

    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<std::string> generations;
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto before = Listing(folder);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0)
        {
            close(ready[0]);
            OverwriteForever(root, ready[1]);
        }
        close(ready[1]);
        // The child is ready once its game has started (generous: a busy machine is slow).
        pollfd wait{ready[0], POLLIN, 0};
        char byte = 0;
        const bool started = poll(&wait, 1, 300000) == 1 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        // The moment: once the child has begun to write to the folder (a file appears or changes), plus up to
        // 40 ms; the earliest rounds anywhere in the first 40 ms after it started.
        bool writing = false;
        if (started)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (round >= 2 && !writing && std::chrono::steady_clock::now() < deadline)
            {
                writing = Listing(folder) != before;
                if (!writing)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
        }
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(started) << "the child did not start its game";
        ASSERT_TRUE(round < 2 || writing) << "the child did not write";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        CGameWorld world(root);
        StartLargeGame(world, -1);
        world.TakeMessages();
        SSaveMan()->RequestLoad("large");
        SSaveMan()->ProcessRequest();
        EXPECT_TRUE(world.TakeMessages().empty());
        EXPECT_EQ(world.Value("string.len(big)"), std::to_string(16 * 512 * 1024));
        const std::string generation = world.Global("generation");
        EXPECT_NE(generation, "-1") << "the save was read";
        generations.push_back(generation);
        // What the kill left beside the save goes at the next save.
        SSaveMan()->RequestSave("large");
        SSaveMan()->ProcessRequest();
        EXPECT_TRUE(world.TakeMessages().empty());
        for (const auto& entry : Listing(folder))
            EXPECT_FALSE(IsTemporaryFileName(entry.first)) << entry.first;
    }
    // Old or new, each time a whole one.
    for (const std::string& generation : generations)
        EXPECT_TRUE(generation == "0" || std::stoi(generation) >= 1) << generation;
}
