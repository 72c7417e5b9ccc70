// The player profiles in a personal folder under a temporary XDG_DATA_HOME: "profiles.bin" byte for byte,
// the folders the manager makes and removes, damaged and crafted files, and the settings of a profile that
// becomes current.

#include "app/Application.h"
#include "app/Profile.h"
#include "app/ProfileMan.h"
#include "app/SingletonHolder.h"
#include "core/ConfigMan.h"
#include "core/FileSystemSource.h"
#include "core/MemoryStream.h"
#include "core/SettingsServices.h"
#include "core/Store.h"
#include "platform/os/FileSystem.h"
#include "tests/app/TestGame.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using Bytes = std::string;

Bytes Int32(int32_t iValue)
{
    return Bytes(reinterpret_cast<const char*>(&iValue), 4);
}

// int32 byte count and the bytes.
Bytes Utf8Field(const std::string& iText)
{
    return Int32(static_cast<int32_t>(iText.size())) + iText;
}

// int32 unit count and the UTF-16LE units.
Bytes WideField(const std::wstring& iText)
{
    Bytes bytes = Int32(static_cast<int32_t>(iText.size()));
    for (wchar_t unit : iText)
    {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>((unit >> 8) & 0xFF);
    }
    return bytes;
}

// Two non-ASCII names: a Latin letter with diaeresis, and a character beyond U+FFFF as a surrogate pair.
const std::wstring kZoe = {L'Z', L'o', wchar_t(0x00EB)};
const std::wstring kSmile = {L'J', wchar_t(0xD83D), wchar_t(0xDE00)};

// Records what the settings push into the display, and answers what it holds.
class CFakeDisplay : public ISettingsDisplay
{
public:
    void SetFullscreen(bool iFullscreen) override
    {
        mCalls.push_back("fullscreen " + std::to_string(iFullscreen));
        mFullscreen = iFullscreen;
    }
    void SetResolution(int iWidth, int iHeight) override
    {
        mCalls.push_back("resolution " + std::to_string(iWidth) + "x" + std::to_string(iHeight));
    }
    bool IsFullscreen() const override { return mFullscreen; }
    void GetDisplayModeSize(int& oWidth, int& oHeight) const override
    {
        oWidth = 800;
        oHeight = 600;
    }

    bool mFullscreen = true;
    std::vector<std::string> mCalls;
};

class ProfileManTest : public ::testing::Test
{
protected:
    ProfileManTest() : mApplicationFolder(mTemp.GetPath() + "app/"), mDataHome("XDG_DATA_HOME")
    {
        mDataHome.Set(mTemp.GetPath() + "data");
        fs::create_directories(mTemp.GetPath() + "data");
        fs::create_directories(mTemp.GetPath() + "app/Assets");
        WriteConfig("<SETTINGS fullscreen=\"0\" sound_volume=\"0.5\"/>");
    }

    ~ProfileManTest() override
    {
        StopProfiles();
        SetStore(nullptr);
        mStore.reset();
        SetConfigMan(nullptr);
        mConfig.reset();
        SetSettingsDisplay(nullptr);
    }

    void WriteConfig(const std::string& iSettings)
    {
        mTemp.WriteFile("app/config.xml",
                        "<ROOT><CONFIG personal_folder_name=\"Player\"/>" + iSettings + "</ROOT>");
    }

    // The configuration and the store, then a profile manager installed and initialised.
    bool StartProfiles()
    {
        if (!mStore)
        {
            mConfig = std::make_unique<CConfigMan>();
            SetConfigMan(mConfig.get());
            mStore = std::make_unique<CStore>();
            SetStore(mStore.get());
            if (!mStore->Init())
                return false;
        }
        mProfiles = std::make_unique<CProfileMan>();
        SetProfileMan(mProfiles.get());
        return mProfiles->Init();
    }

    // The manager's end as at shutdown (a save when it was initialised).
    void StopProfiles()
    {
        SetProfileMan(nullptr);
        mProfiles.reset();
    }

    std::string Profiles(const std::string& iName = std::string()) const
    {
        return mTemp.GetPath() + "data/Player/Profiles/" + iName;
    }
    Bytes ProfilesFile() const { return CTestGame::ReadFile(Profiles("profiles.bin")); }
    void WriteProfilesFile(const Bytes& iBytes) const
    {
        std::ofstream(Profiles("profiles.bin"), std::ios::binary) << iBytes;
    }
    std::set<std::string> Folders() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Profiles()))
            if (entry.is_directory())
                names.insert(entry.path().filename().string());
        return names;
    }
    // What the call writes to the console.
    template <typename TCall> static std::string Console(TCall iCall)
    {
        testing::internal::CaptureStdout();
        iCall();
        return testing::internal::GetCapturedStdout();
    }
    // Whether the console text holds the line whole (each line the engine writes ends with a line feed).
    static bool HasLine(const std::string& iConsole, const std::string& iLine)
    {
        const std::string text = "\n" + iConsole;
        return text.find("\n" + iLine + "\n") != std::string::npos;
    }
    std::vector<std::wstring> DisplayNames() const
    {
        std::vector<std::wstring> names;
        for (uint32_t i = 0; i < mProfiles->GetProfileCount(); ++i)
            names.push_back(mProfiles->GetProfile(i)->GetDisplayName());
        return names;
    }

    CMessageRecorder mMessages;
    CTempDir mTemp;
    CScopedApplicationFolder mApplicationFolder;
    CEnvironmentVariable mDataHome;
    std::unique_ptr<CConfigMan> mConfig;
    std::unique_ptr<CStore> mStore;
    std::unique_ptr<CProfileMan> mProfiles;
};

TEST_F(ProfileManTest, FirstStartMakesTheFolderAndHasNoProfile)
{
    ASSERT_TRUE(StartProfiles());
    EXPECT_TRUE(fs::is_directory(Profiles()));
    EXPECT_FALSE(fs::exists(Profiles("profiles.bin")));
    EXPECT_EQ(mProfiles->GetProfileCount(), 0u);
    EXPECT_EQ(mProfiles->GetCurrentProfile(), nullptr);
    EXPECT_EQ(SProfileFolder(), mProfiles.get());
    EXPECT_EQ(SProfileFolder()->GetCurrentProfileSource(), nullptr);
    StopProfiles();
    EXPECT_EQ(SProfileFolder(), nullptr);
    // The last save writes the empty list: no profile, no current one.
    EXPECT_EQ(ProfilesFile(), Int32(0) + WideField(L""));
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

TEST_F(ProfileManTest, ProfilesFileGoldenBytes)
{
    ASSERT_TRUE(StartProfiles());
    ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
    ASSERT_TRUE(mProfiles->CreateProfile(kZoe));
    ASSERT_TRUE(mProfiles->CreateProfile(kSmile));
    ASSERT_TRUE(mProfiles->Save());
    const Bytes list = Int32(3) + Utf8Field("prof_0") + WideField(L"Anna") + Utf8Field("prof_1") +
                       WideField(kZoe) + Utf8Field("prof_2") + WideField(kSmile);
    EXPECT_EQ(ProfilesFile(), list + WideField(L""));

    mProfiles->SetCurrentProfileByName(kZoe);
    ASSERT_TRUE(mProfiles->Save());
    EXPECT_EQ(ProfilesFile(), list + WideField(kZoe));

    // Read back: the same list in the same order, the same current profile.
    StopProfiles();
    ASSERT_TRUE(StartProfiles());
    EXPECT_EQ(DisplayNames(), (std::vector<std::wstring>{L"Anna", kZoe, kSmile}));
    ASSERT_NE(mProfiles->GetCurrentProfile(), nullptr);
    EXPECT_EQ(mProfiles->GetCurrentProfile()->GetDisplayName(), kZoe);
    EXPECT_EQ(mProfiles->GetProfile(2)->GetFolderName(), L"prof_2");
    EXPECT_EQ(mProfiles->GetProfile(3), nullptr);
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

TEST_F(ProfileManTest, NamesAreUniqueAndFolderNamesAreReused)
{
    ASSERT_TRUE(StartProfiles());
    EXPECT_FALSE(mProfiles->CreateProfile(L""));
    ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
    EXPECT_FALSE(mProfiles->CreateProfile(L"Anna"));
    ASSERT_TRUE(mProfiles->CreateProfile(L"anna")); // names compare exactly
    EXPECT_EQ(mProfiles->GetCurrentProfile(), nullptr) << "a new profile does not become current";
    EXPECT_EQ(Folders(), (std::set<std::string>{"prof_0", "prof_1"}));

    // The first free name is taken again once its folder is gone.
    ASSERT_TRUE(mProfiles->DeleteProfile(L"Anna"));
    EXPECT_FALSE(mProfiles->DeleteProfile(L"Anna"));
    EXPECT_FALSE(mProfiles->DeleteProfile(L""));
    EXPECT_EQ(Folders(), (std::set<std::string>{"prof_1"}));
    ASSERT_TRUE(mProfiles->CreateProfile(L"Ben"));
    EXPECT_EQ(mProfiles->FindProfile(L"Ben")->GetFolderName(), L"prof_0");
    EXPECT_EQ(DisplayNames(), (std::vector<std::wstring>{L"anna", L"Ben"}));
    // A folder of another letter case is another name.
    fs::create_directories(Profiles("PROF_2"));
    EXPECT_EQ(mProfiles->GetUniqueDirectoryName(), L"prof_2");

    // A listed player's folder removed while the game runs is not given to a new player, who would share
    // it: the list written after names each folder once, keeps the player, and the next start reads it and
    // makes the folder again.
    fs::remove_all(Profiles("prof_0"));
    ASSERT_TRUE(mProfiles->CreateProfile(L"Cleo"));
    EXPECT_EQ(mProfiles->FindProfile(L"Cleo")->GetFolderName(), L"prof_2");
    StopProfiles();
    EXPECT_EQ(ProfilesFile(), Int32(3) + Utf8Field("prof_1") + WideField(L"anna") + Utf8Field("prof_0") +
                                  WideField(L"Ben") + Utf8Field("prof_2") + WideField(L"Cleo") +
                                  WideField(L""));
    ASSERT_TRUE(StartProfiles());
    EXPECT_EQ(DisplayNames(), (std::vector<std::wstring>{L"anna", L"Ben", L"Cleo"}));
    EXPECT_TRUE(fs::is_directory(Profiles("prof_0")));
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

TEST_F(ProfileManTest, DeletingTheCurrentProfileTakesItsFolderWithTheSavedGames)
{
    ASSERT_TRUE(StartProfiles());
    ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
    mProfiles->SetCurrentProfileByName(L"Anna");
    std::ofstream(Profiles("prof_0/slot1.sav")) << "saved";
    ASSERT_TRUE(mProfiles->DeleteProfile(L"Anna"));
    EXPECT_EQ(mProfiles->GetCurrentProfile(), nullptr);
    EXPECT_FALSE(fs::exists(Profiles("prof_0")));
}

// A player's folder removed by hand is made again at the start, so the player stays; a folder the engine
// never made stays as it is, and an empty "prof_<n>" folder of no player goes.
TEST_F(ProfileManTest, FoldersRemovedByHandAreMadeAgainAndForeignFoldersStay)
{
    ASSERT_TRUE(StartProfiles());
    ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
    ASSERT_TRUE(mProfiles->CreateProfile(L"Ben"));
    StopProfiles();

    fs::remove_all(Profiles("prof_0"));
    fs::create_directories(Profiles("stray/inner"));
    std::ofstream(Profiles("stray/inner/file.txt")) << "x";
    fs::create_directories(Profiles("prof_7"));
    const std::string console = Console([this] { ASSERT_TRUE(StartProfiles()); });
    EXPECT_EQ(DisplayNames(), (std::vector<std::wstring>{L"Anna", L"Ben"}));
    EXPECT_TRUE(HasLine(console, "The folder " + Profiles("prof_0") +
                                     " of the player \"Anna\" was missing and is made again"))
        << console;
    EXPECT_TRUE(HasLine(console, "The empty folder " + Profiles("prof_7") + " of no player is removed"))
        << console;
    ASSERT_TRUE(mProfiles->Save());
    EXPECT_EQ(ProfilesFile(), Int32(2) + Utf8Field("prof_0") + WideField(L"Anna") + Utf8Field("prof_1") +
                                  WideField(L"Ben") + WideField(L""));
    // The engine never made it, nor read it in a list: it may be a player's.
    EXPECT_EQ(Folders(), (std::set<std::string>{"prof_0", "prof_1", "stray"}));
    EXPECT_TRUE(fs::exists(Profiles("stray/inner/file.txt")));

    // A profile whose folder goes while the game runs stays in the file, also as the current one, and the
    // next start makes its folder again.
    mProfiles->SetCurrentProfileByName(L"Ben");
    fs::remove_all(Profiles("prof_1"));
    ASSERT_TRUE(mProfiles->Save());
    EXPECT_EQ(ProfilesFile(), Int32(2) + Utf8Field("prof_0") + WideField(L"Anna") + Utf8Field("prof_1") +
                                  WideField(L"Ben") + WideField(L"Ben"));
    StopProfiles();
    const std::string again = Console([this] { ASSERT_TRUE(StartProfiles()); });
    EXPECT_EQ(DisplayNames(), (std::vector<std::wstring>{L"Anna", L"Ben"}));
    EXPECT_TRUE(HasLine(again, "The folder " + Profiles("prof_1") +
                                   " of the player \"Ben\" was missing and is made again"))
        << again;
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

// A file or a link (dangling, or to a file) named like the lowest free folder keeps no new player from being
// made: the next free name is taken, and what stands there stays as it was.
TEST_F(ProfileManTest, ANameTakenByAFileOrALinkIsPassedOver)
{
    mTemp.WriteFile("outside.txt", "keep");
    const struct
    {
        const char* mCase;
        void (*mPut)(const std::string& iPath, const std::string& iOutside);
    } blockers[] = {
        {"a plain file",
         [](const std::string& iPath, const std::string&) { std::ofstream(iPath) << "mine"; }},
        {"a dangling link", [](const std::string& iPath, const std::string& iOutside)
         { fs::create_symlink(iOutside + ".gone", iPath); }},
        {"a link to a file",
         [](const std::string& iPath, const std::string& iOutside) { fs::create_symlink(iOutside, iPath); }},
    };
    for (const auto& blocker : blockers)
    {
        SCOPED_TRACE(blocker.mCase);
        fs::remove_all(Profiles());
        ASSERT_TRUE(StartProfiles());
        ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
        blocker.mPut(Profiles("prof_1"), mTemp.GetPath() + "outside.txt");
        const fs::file_status before = fs::symlink_status(Profiles("prof_1"));
        ASSERT_TRUE(mProfiles->CreateProfile(L"Ben"));
        ASSERT_TRUE(mProfiles->CreateProfile(L"Cleo"));
        EXPECT_EQ(mProfiles->FindProfile(L"Ben")->GetFolderName(), L"prof_2");
        EXPECT_EQ(mProfiles->FindProfile(L"Cleo")->GetFolderName(), L"prof_3");
        EXPECT_TRUE(fs::is_directory(Profiles("prof_3")));
        StopProfiles();
        EXPECT_EQ(fs::symlink_status(Profiles("prof_1")).type(), before.type());
        EXPECT_EQ(CTestGame::ReadFile(mTemp.GetPath() + "outside.txt"), "keep");
        EXPECT_EQ(mMessages.GetTexts(), std::vector<std::string>{});
    }
}

// A listed player whose folder is gone and cannot be made at a start (a file in its way) stays listed, with a
// console line: the list written after keeps the player, and a later start makes the folder again.
TEST_F(ProfileManTest, AListedPlayerWhoseFolderCannotBeMadeStaysListed)
{
    ASSERT_TRUE(StartProfiles());
    ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
    ASSERT_TRUE(mProfiles->CreateProfile(L"Ben"));
    mProfiles->SetCurrentProfileByName(L"Anna");
    StopProfiles();
    const Bytes list = Int32(2) + Utf8Field("prof_0") + WideField(L"Anna") + Utf8Field("prof_1") +
                       WideField(L"Ben") + WideField(L"Anna");
    ASSERT_EQ(ProfilesFile(), list);
    fs::remove_all(Profiles("prof_0"));
    std::ofstream(Profiles("prof_0")) << "in the way";

    const std::string console = Console([this] { ASSERT_TRUE(StartProfiles()); });
    EXPECT_TRUE(
        HasLine(console, "The folder " + Profiles("prof_0") +
                             " of the player \"Anna\" is missing and cannot be made: the player stays "
                             "listed without it"))
        << console;
    EXPECT_EQ(DisplayNames(), (std::vector<std::wstring>{L"Anna", L"Ben"}));
    ASSERT_NE(mProfiles->GetCurrentProfile(), nullptr);
    EXPECT_EQ(mProfiles->GetCurrentProfile()->GetDisplayName(), L"Anna");
    // Its folder's name is not given to a new player.
    ASSERT_TRUE(mProfiles->CreateProfile(L"Cleo"));
    EXPECT_EQ(mProfiles->FindProfile(L"Cleo")->GetFolderName(), L"prof_2");
    ASSERT_TRUE(mProfiles->DeleteProfile(L"Cleo"));
    StopProfiles();
    EXPECT_EQ(ProfilesFile(), list);
    EXPECT_EQ(CTestGame::ReadFile(Profiles("prof_0")), "in the way");

    fs::remove(Profiles("prof_0"));
    const std::string later = Console([this] { ASSERT_TRUE(StartProfiles()); });
    EXPECT_TRUE(HasLine(later, "The folder " + Profiles("prof_0") +
                                   " of the player \"Anna\" was missing and is made again"))
        << later;
    EXPECT_EQ(DisplayNames(), (std::vector<std::wstring>{L"Anna", L"Ben"}));
    EXPECT_TRUE(fs::is_directory(Profiles("prof_0")));
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

TEST_F(ProfileManTest, ClearThenSaveRemovesEveryFolder)
{
    ASSERT_TRUE(StartProfiles());
    ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
    ASSERT_TRUE(mProfiles->CreateProfile(L"Ben"));
    mProfiles->SetCurrentProfileByName(L"Ben");
    ASSERT_TRUE(mProfiles->Clear());
    EXPECT_EQ(mProfiles->GetProfileCount(), 0u);
    EXPECT_EQ(mProfiles->GetCurrentProfile(), nullptr);
    EXPECT_EQ(Folders().size(), 2u) << "the folders stay until the save";
    ASSERT_TRUE(mProfiles->Save());
    EXPECT_TRUE(Folders().empty());
}

TEST_F(ProfileManTest, CraftedFolderNamesReachNothingOutsideProfiles)
{
    ASSERT_TRUE(StartProfiles());
    StopProfiles();
    fs::create_directories(Profiles("prof_0"));
    fs::create_directories(mTemp.GetPath() + "data/Player/keep");
    fs::create_directories(mTemp.GetPath() + "data/keep");
    fs::create_directories(Profiles("a/b"));
    const Bytes crafted = Int32(6) + Utf8Field("..") + WideField(L"Up") + Utf8Field("a/b") +
                          WideField(L"Nested") + Utf8Field("/x") + WideField(L"Rooted") + Utf8Field("") +
                          WideField(L"Empty") + Utf8Field("prof_0") + WideField(L"Anna") +
                          Utf8Field("prof_0") + WideField(L"Twin") + WideField(L"Up");
    WriteProfilesFile(crafted);
    EXPECT_FALSE(StartProfiles());
    EXPECT_EQ(mProfiles->GetProfileCount(), 0u);
    StopProfiles();
    EXPECT_TRUE(fs::is_directory(mTemp.GetPath() + "data/Player/keep"));
    EXPECT_TRUE(fs::is_directory(mTemp.GetPath() + "data/keep"));
    EXPECT_EQ(Folders(), (std::set<std::string>{"a", "prof_0"}));
    EXPECT_EQ(ProfilesFile(), crafted);
    ASSERT_EQ(mMessages.GetCount(), 1u);
    EXPECT_EQ(mMessages.GetTexts()[0], "Error loading profiles: " + Profiles("profiles.bin") +
                                           ": the folder name of profile 1 is not a profile folder's");
}

// "profiles.bin" damaged so that it still reads to its end, or nearly: every such list is refused at the
// start, with a message naming the file and why, and every folder and file stays as it was.
TEST_F(ProfileManTest, AListOutOfOrderIsRefusedAndEveryFileStays)
{
    ASSERT_TRUE(StartProfiles());
    ASSERT_TRUE(mProfiles->CreateProfile(L"Player"));
    ASSERT_TRUE(mProfiles->CreateProfile(L"Other"));
    mProfiles->SetCurrentProfileByName(L"Player");
    StopProfiles();
    std::ofstream(Profiles("prof_0/slot1.sav")) << "saved";
    std::ofstream(Profiles("prof_1/slot1.sav")) << "saved too";
    // What a killed save left: a start on a refused list removes nothing.
    std::ofstream(Profiles("prof_1/.vmtmp-Ab12Cd")) << "cut";
    const std::vector<std::string> files = {"prof_0/settings.xml", "prof_0/slot1.sav", "prof_1/slot1.sav",
                                            "prof_1/.vmtmp-Ab12Cd"};
    const Bytes player = Utf8Field("prof_0") + WideField(L"Player");
    const Bytes other = Utf8Field("prof_1") + WideField(L"Other");
    const Bytes current = WideField(L"Player");
    ASSERT_EQ(ProfilesFile(), Int32(2) + player + other + current);

    const struct
    {
        Bytes mBytes;
        std::string mWhy;
    } damaged[] = {
        // One bit of the first folder name flipped: "prof_0" read as "0rof_0".
        {Int32(2) + Utf8Field("0rof_0") + WideField(L"Player") + other + current,
         "the folder name of profile 1 is not a profile folder's"},
        // The count zeroed or lowered: the rest is read as the current name and what follows it.
        {Int32(0) + player + other + current, "50 bytes follow the list"},
        {Int32(0) + WideField(L"") + player, "26 bytes follow the list"},
        {Int32(1) + player + other + current, "24 bytes follow the list"},
        {Int32(2) + player + Utf8Field("prof_1") + WideField(L"Player") + current,
         "profile 2 has no name or one listed before"},
        {Int32(2) + player + Utf8Field("prof_1") + WideField(L"") + current,
         "profile 2 has no name or one listed before"},
        {Int32(2) + player + other + current + "x", "1 bytes follow the list"},
        {Int32(2) + Utf8Field("prof_00") + WideField(L"Player") + other + current,
         "the folder name of profile 1 is not a profile folder's"},
        {Int32(2) + player + Utf8Field("prof_10000") + WideField(L"Other") + current,
         "the folder name of profile 2 is not a profile folder's"},
        {Int32(3) + player + other + current, "it ends inside profile 3 of 3"},
    };
    for (const auto& list : damaged)
    {
        SCOPED_TRACE(list.mWhy);
        mMessages.Clear();
        WriteProfilesFile(list.mBytes);
        EXPECT_FALSE(StartProfiles());
        StopProfiles();
        EXPECT_EQ(mMessages.GetTexts(),
                  std::vector<std::string>{"Error loading profiles: " + Profiles("profiles.bin") + ": " +
                                           list.mWhy});
        EXPECT_EQ(ProfilesFile(), list.mBytes);
        EXPECT_EQ(Folders(), (std::set<std::string>{"prof_0", "prof_1"}));
        for (const std::string& file : files)
            EXPECT_TRUE(fs::exists(Profiles(file))) << file;
    }
}

// Lists that earlier versions of the engine wrote start: what of them is left aside is said on the console,
// and no folder is touched.
TEST_F(ProfileManTest, ListsEarlierVersionsWroteStart)
{
    const Bytes player = Utf8Field("prof_0") + WideField(L"Player");
    const std::string file = Profiles("profiles.bin");
    const struct
    {
        const char* mCase;
        Bytes mBytes;
        std::vector<std::wstring> mNames;
        std::wstring mCurrent;
        std::vector<std::string> mLines;
    } lists[] = {
        // The current player's folder was gone when the list was written: the player was left out, the name
        // stayed.
        {"a current player left out",
         Int32(1) + player + WideField(L"Gone"),
         {L"Player"},
         L"",
         {"The current player \"Gone\" of " + file + " is none of its players: no player is current"}},
        {"a current player alone left out",
         Int32(0) + WideField(L"Gone"),
         {L"prof_0"},
         L"",
         {"The current player \"Gone\" of " + file + " is none of its players: no player is current"}},
        // A player made while another's folder was gone got that folder's name: both were written with it.
        // The first keeps it, as those versions read it.
        {"a folder listed twice",
         Int32(2) + player + Utf8Field("prof_0") + WideField(L"Late") + WideField(L"Late"),
         {L"Player"},
         L"",
         {"The player \"Late\" of " + file + " names the folder prof_0 of a player before it and is left out",
          "The current player \"Late\" of " + file + " is none of its players: no player is current"}},
        {"a folder listed twice, the first current",
         Int32(2) + player + Utf8Field("prof_0") + WideField(L"Late") + WideField(L"Player"),
         {L"Player"},
         L"Player",
         {"The player \"Late\" of " + file +
          " names the folder prof_0 of a player before it and is left out"}},
    };
    for (const auto& list : lists)
    {
        SCOPED_TRACE(list.mCase);
        fs::remove_all(Profiles());
        fs::create_directories(Profiles("prof_0"));
        std::ofstream(Profiles("prof_0/slot1.sav")) << "saved";
        std::ofstream(Profiles("prof_0/settings.xml")) << "<SETTINGS />";
        WriteProfilesFile(list.mBytes);
        const std::string console = Console([this] { EXPECT_TRUE(StartProfiles()); });
        EXPECT_EQ(DisplayNames(), list.mNames);
        CProfile* current = mProfiles->GetCurrentProfile();
        EXPECT_EQ(current ? current->GetDisplayName() : std::wstring(), list.mCurrent);
        for (const std::string& line : list.mLines)
            EXPECT_TRUE(HasLine(console, line)) << line << "\nin:" << console;
        StopProfiles();
        EXPECT_EQ(Folders(), std::set<std::string>{"prof_0"});
        EXPECT_EQ(CTestGame::ReadFile(Profiles("prof_0/slot1.sav")), "saved");
        // What the last save wrote starts again, without a word.
        EXPECT_EQ(Console([this] { EXPECT_TRUE(StartProfiles()); }), "");
        EXPECT_EQ(DisplayNames(), list.mNames);
        StopProfiles();
    }
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

// "Profiles" as a start finds it when a list in good order names another folder than the player's (a flipped
// digit), with "prof_<n>" folders beside it that no list names (players made by a game that was killed before
// it wrote the list, an empty folder, a folder holding no player's file), names the engine never gives, and a
// link of a player's folder's name.
class ProfileManFoldersOfNoList : public ProfileManTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartProfiles());
        ASSERT_TRUE(mProfiles->CreateProfile(L"Player"));
        ASSERT_TRUE(mProfiles->CreateProfile(L"Other"));
        StopProfiles();
        // Other is listed by the name "prof_3": the name given to that folder is another.
        WriteProfilesFile(Int32(2) + Utf8Field("prof_2") + WideField(L"Player") + Utf8Field("prof_1") +
                          WideField(L"prof_3") + WideField(L"Player"));
        for (const auto& entry : mFiles)
            mTemp.WriteFile("data/Player/Profiles/" + entry.first, entry.second);
        fs::create_directories(Profiles("prof_4")); // made, and killed before anything was written into it
        // A link of the engine's form is left as it is, whatever it points to.
        mTemp.WriteFile("elsewhere/slot1.sav", "saved");
        fs::create_directory_symlink(mTemp.GetPath() + "elsewhere", Profiles("prof_6"));
    }

    const std::map<std::string, std::string> mFiles = {
        {"prof_0/slot1.sav", "saved"},
        {"prof_3/settings.xml", "<SETTINGS />"}, // made current, and killed before the list was written
        {"prof_10/autosave.sav", "saved"},
        {"prof_5/notes.txt", "mine"},           // no player's file in it
        {"prof_01/slot1.sav", "saved"},         // not a name the engine gives
        {"stray/settings.xml", "<SETTINGS />"}, // nor this
    };
};

// The player of the list keeps the entry, in a folder made again, and the player's real folder comes back
// into the list under its own name. So does every "prof_<n>" folder that holds a player's files but is in no
// list; an empty one goes, and anything else stays as it is. The console names each.
TEST_F(ProfileManFoldersOfNoList, AStartListsEveryFolderWithAPlayersFiles)
{
    const std::string console = Console([this] { ASSERT_TRUE(StartProfiles()); });
    EXPECT_EQ(DisplayNames(),
              (std::vector<std::wstring>{L"Player", L"prof_3", L"prof_0", L"prof_3 (2)", L"prof_10"}));
    std::vector<std::wstring> folders;
    for (uint32_t i = 0; i < mProfiles->GetProfileCount(); ++i)
        folders.push_back(mProfiles->GetProfile(i)->GetFolderName());
    EXPECT_EQ(folders, (std::vector<std::wstring>{L"prof_2", L"prof_1", L"prof_0", L"prof_3", L"prof_10"}));
    ASSERT_NE(mProfiles->GetCurrentProfile(), nullptr);
    EXPECT_EQ(mProfiles->GetCurrentProfile()->GetDisplayName(), L"Player");
    const std::vector<std::string> lines = {
        "The folder " + Profiles("prof_2") + " of the player \"Player\" was missing and is made again",
        "The folder " + Profiles("prof_0") +
            " holds a player's files but is in no list: it is listed as "
            "the player \"prof_0\"",
        "The folder " + Profiles("prof_3") +
            " holds a player's files but is in no list: it is listed as "
            "the player \"prof_3 (2)\"",
        "The folder " + Profiles("prof_10") +
            " holds a player's files but is in no list: it is listed as "
            "the player \"prof_10\"",
        "The empty folder " + Profiles("prof_4") + " of no player is removed",
    };
    for (const std::string& line : lines)
        EXPECT_TRUE(HasLine(console, line)) << line << "\nin:" << console;
    StopProfiles();
    for (const auto& entry : mFiles)
        EXPECT_EQ(CTestGame::ReadFile(Profiles(entry.first)), entry.second) << entry.first;
    EXPECT_EQ(Folders(), (std::set<std::string>{"prof_0", "prof_01", "prof_1", "prof_10", "prof_2", "prof_3",
                                                "prof_5", "prof_6", "stray"}));
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

// Once a start has listed them, the folders it took in are their players': the next start finds them listed
// and says nothing, and they go with their players, while what no player has stays.
TEST_F(ProfileManFoldersOfNoList, FoldersTakenInAreListedQuietlyAfterAndGoWithTheirPlayers)
{
    Console([this] { ASSERT_TRUE(StartProfiles()); });
    StopProfiles();
    EXPECT_EQ(Console([this] { ASSERT_TRUE(StartProfiles()); }), "");
    EXPECT_EQ(DisplayNames().size(), 5u);
    ASSERT_TRUE(mProfiles->Clear());
    ASSERT_TRUE(mProfiles->Save());
    EXPECT_EQ(Folders(), (std::set<std::string>{"prof_01", "prof_5", "prof_6", "stray"}));
    EXPECT_EQ(CTestGame::ReadFile(mTemp.GetPath() + "elsewhere/slot1.sav"), "saved");
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

// A folder taken into the list is in no written list yet: when a script reads the list again (profile.load)
// or clears it before the list is written, the save after keeps the folder with the player's files, and the
// next start takes it in again.
TEST_F(ProfileManTest, AFolderTakenInIsKeptUntilAListNamesIt)
{
    mTemp.WriteFile("data/Player/Profiles/prof_0/slot1.sav", "saved");
    const struct
    {
        const char* mCase;
        bool (CProfileMan::*mCall)();
    } calls[] = {{"the list read again", &CProfileMan::Load}, {"the list cleared", &CProfileMan::Clear}};
    for (const auto& call : calls)
    {
        SCOPED_TRACE(call.mCase);
        ASSERT_TRUE(StartProfiles());
        ASSERT_EQ(DisplayNames(), std::vector<std::wstring>{L"prof_0"});
        ASSERT_TRUE((mProfiles.get()->*call.mCall)());
        ASSERT_TRUE(mProfiles->Save());
        StopProfiles();
        EXPECT_EQ(CTestGame::ReadFile(Profiles("prof_0/slot1.sav")), "saved");
        fs::remove(Profiles("profiles.bin"));
    }
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

// What killed saves leave in the players' folders and in "Profiles" goes at the start, with the care of the
// save's own cleanup: only files of the temporary files' exact name form that no writer holds, no link.
TEST_F(ProfileManTest, AStartRemovesTheTemporaryFilesOfKilledSaves)
{
    ASSERT_TRUE(StartProfiles());
    ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
    ASSERT_TRUE(mProfiles->CreateProfile(L"Ben"));
    StopProfiles();
    mTemp.WriteFile("outside.txt", "keep");
    const std::vector<std::string> stale = {"prof_0/.vmtmp-Ab12Cd", "prof_1/.vmtmp-000000", ".vmtmp-zZzZzZ",
                                            "prof_7/.vmtmp-abcdef"};
    const std::vector<std::string> kept = {
        "prof_0/.vmtmp-Held01", "prof_0/.vmtmp-abc",   "prof_0/x.vmtmp-abcdef", "prof_1/.vmtmp-abcdef.sav",
        "prof_1/.VMTMP-abcdef", "stray/.vmtmp-Other1", "../.vmtmp-Other2"};
    for (const std::string& name : stale)
        mTemp.WriteFile("data/Player/Profiles/" + name, std::string(name == stale[0] ? 1 << 20 : 10, 'x'));
    for (const std::string& name : kept)
        mTemp.WriteFile("data/Player/Profiles/" + name, "keep");
    fs::create_directory(Profiles("prof_0/.vmtmp-Folder"));
    fs::create_symlink(mTemp.GetPath() + "outside.txt", Profiles("prof_1/.vmtmp-Link12"));
    const int held = open(Profiles("prof_0/.vmtmp-Held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    const std::string console = Console([this] { ASSERT_TRUE(StartProfiles()); });
    close(held);
    for (const std::string& name : stale)
    {
        EXPECT_FALSE(fs::exists(Profiles(name))) << name;
        EXPECT_TRUE(HasLine(console, "The temporary file " + Profiles(name) +
                                         " left by a write that was cut off is removed"))
            << name << "\nin:" << console;
    }
    // A line for each file removed, none for what stays.
    size_t lines = 0;
    for (size_t at = console.find("The temporary file "); at != std::string::npos;
         at = console.find("The temporary file ", at + 1))
        ++lines;
    EXPECT_EQ(lines, stale.size()) << console;
    for (const std::string& name : kept)
        EXPECT_EQ(CTestGame::ReadFile(Profiles(name)), "keep") << name;
    EXPECT_TRUE(fs::is_directory(Profiles("prof_0/.vmtmp-Folder")));
    EXPECT_TRUE(fs::is_symlink(Profiles("prof_1/.vmtmp-Link12")));
    EXPECT_EQ(CTestGame::ReadFile(mTemp.GetPath() + "outside.txt"), "keep");
    // A folder that held nothing but a killed save's temporary file is an empty folder of no player.
    EXPECT_FALSE(fs::exists(Profiles("prof_7")));
    EXPECT_EQ(DisplayNames(), (std::vector<std::wstring>{L"Anna", L"Ben"}));
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

// An unlisted "prof_<n>" folder whose files cannot be read is neither listed nor removed, and the console
// names it. The superuser reads every folder: the start is made as the unprivileged user "nobody" there.
TEST_F(ProfileManTest, AnUnlistedFolderThatCannotBeReadIsNamed)
{
    mTemp.WriteFile("data/Player/Profiles/prof_3/slot1.sav", "saved");
    mTemp.WriteFile("data/Player/Profiles/prof_3/settings.xml", "<SETTINGS />");
    const std::string consoleFile = mTemp.GetPath() + "console.txt";
    if (geteuid() == 0)
    {
        ASSERT_EQ(chown(mTemp.GetPath().c_str(), 65534, 65534), 0);
        for (const auto& entry : fs::recursive_directory_iterator(mTemp.GetPath()))
            ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(Profiles("prof_3").c_str(), 0), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        bool started = false;
        const std::string console = Console([this, &started] { started = StartProfiles(); });
        std::ofstream(consoleFile) << console;
        _exit(!started ? 1 : mProfiles->GetProfileCount() != 0 ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_EQ(chmod(Profiles("prof_3").c_str(), 0755), 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no start, 2: a player listed, 3: no unprivileged user";
    const std::string console = CTestGame::ReadFile(consoleFile);
    EXPECT_TRUE(HasLine(console, "The folder " + Profiles("prof_3") +
                                     " is in no list and its files cannot be read: it stays as it is, no "
                                     "player's"))
        << console;
    EXPECT_EQ(CTestGame::ReadFile(Profiles("prof_3/slot1.sav")), "saved");
    EXPECT_EQ(CTestGame::ReadFile(Profiles("prof_3/settings.xml")), "<SETTINGS />");
}

// A player's folder replaced by a FIFO holds no player's files and stays as it is, but the console says what
// stands there. A FIFO of a name the engine never gives and a file of a player's folder's name are passed
// over without a word.
TEST_F(ProfileManTest, AnUnlistedFifoInPlaceOfAPlayersFolderIsNamed)
{
    ASSERT_TRUE(StartProfiles());
    StopProfiles();
    ASSERT_EQ(mkfifo(Profiles("prof_2").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(Profiles("prof_02").c_str(), 0600), 0);
    std::ofstream(Profiles("prof_3")) << "mine";
    const std::string console = Console([this] { ASSERT_TRUE(StartProfiles()); });
    EXPECT_EQ(console,
              "The entry " + Profiles("prof_2") +
                  " is in no list and is no folder (a FIFO, a socket or a device): it stays as it is, "
                  "no player's\n");
    EXPECT_EQ(mProfiles->GetProfileCount(), 0u);
    StopProfiles();
    EXPECT_EQ(fs::symlink_status(Profiles("prof_2")).type(), fs::file_type::fifo);
    EXPECT_EQ(CTestGame::ReadFile(Profiles("prof_3")), "mine");
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

// A listed player whose folder is a link (moved elsewhere by hand) is played, but nothing is written or
// removed through the link: its target lies outside "Profiles". The settings in force are not written there,
// no write's clean-up enters it, and deleting the player removes the link alone.
TEST_F(ProfileManTest, NothingIsWrittenOrRemovedThroughALinkedPlayerFolder)
{
    ASSERT_TRUE(StartProfiles());
    ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
    StopProfiles();
    fs::remove_all(Profiles("prof_0"));
    const std::string elsewhere = mTemp.GetPath() + "elsewhere/";
    mTemp.WriteFile("elsewhere/slot1.sav", "saved");
    mTemp.WriteFile("elsewhere/.vmtmp-Ab12Cd", "theirs");
    fs::create_directory_symlink(elsewhere, Profiles("prof_0"));
    // The entry is the link, also named with a trailing "/".
    EXPECT_EQ(GetLinkKind(Profiles("prof_0/")), PathKindLink);

    ASSERT_TRUE(StartProfiles());
    EXPECT_EQ(DisplayNames(), std::vector<std::wstring>{L"Anna"});
    const std::string console = Console([this] { mProfiles->SetCurrentProfileByName(L"Anna"); });
    const std::string refusal = "the player's folder " + Profiles("prof_0") +
                                " is a link: nothing is written "
                                "through it";
    EXPECT_TRUE(HasLine(console, "The settings in force are not written: " + refusal)) << console;
    EXPECT_FALSE(fs::exists(elsewhere + "settings.xml"));
    ASSERT_NE(mProfiles->GetCurrentProfileSource(), nullptr);
    EXPECT_EQ(RefuseWritingInto(*mProfiles->GetCurrentProfileSource()), refusal);
    // A player's file (a saved game) is neither written there nor cleaned up after killed writes.
    CMemoryStream content(nullptr, 0, 16);
    ASSERT_TRUE(content.WriteString("game"));
    std::string why;
    EXPECT_FALSE(WritePlayerFile(*mProfiles->GetCurrentProfileSource(), L"slot2.sav", &content, why));
    EXPECT_EQ(why, refusal);
    EXPECT_FALSE(fs::exists(elsewhere + "slot2.sav"));
    EXPECT_EQ(CTestGame::ReadFile(elsewhere + ".vmtmp-Ab12Cd"), "theirs");
    // Nor are the settings a switch of the screen mode or system.saveSettings writes.
    std::string settingsConsole;
    settingsConsole = Console([&] { EXPECT_FALSE(mProfiles->SaveCurrentSettings(content)); });
    EXPECT_TRUE(HasLine(settingsConsole, "The settings in force are not written: " + refusal))
        << settingsConsole;
    EXPECT_FALSE(fs::exists(elsewhere + "settings.xml"));
    // Nor does the clean-up of the platform enter a folder that is a link.
    RemoveStaleTemporaries(Profiles("prof_0/"));
    EXPECT_EQ(CTestGame::ReadFile(elsewhere + ".vmtmp-Ab12Cd"), "theirs");

    ASSERT_TRUE(mProfiles->DeleteProfile(L"Anna"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Profiles("prof_0"))));
    EXPECT_EQ(CTestGame::ReadFile(elsewhere + "slot1.sav"), "saved");
    EXPECT_EQ(CTestGame::ReadFile(elsewhere + ".vmtmp-Ab12Cd"), "theirs");
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

// A player's folder reached through no link takes writes, and what killed writes left there goes first, each
// file named on the console; a file only named alike stays.
TEST_F(ProfileManTest, AWriteIntoAPlayersFolderFirstRemovesWhatKilledWritesLeft)
{
    ASSERT_TRUE(StartProfiles());
    CMemoryStream content(nullptr, 0, 16);
    ASSERT_TRUE(content.WriteString("game"));
    std::string why;
    ASSERT_TRUE(mProfiles->CreateProfile(L"Ben"));
    mTemp.WriteFile("data/Player/Profiles/prof_0/.vmtmp-000000", "cut");
    mTemp.WriteFile("data/Player/Profiles/prof_0/.vmtmp-abc", "keep");
    CSource& ben = *mProfiles->FindProfile(L"Ben")->GetSource();
    EXPECT_EQ(RefuseWritingInto(ben), "");
    const std::string written =
        Console([&] { EXPECT_TRUE(WritePlayerFile(ben, L"slot2.sav", &content, why)) << why; });
    EXPECT_EQ(written, "The temporary file " + Profiles("prof_0/.vmtmp-000000") +
                           " left by a write that was cut off is removed\n");
    EXPECT_TRUE(fs::exists(Profiles("prof_0/slot2.sav")));
    EXPECT_FALSE(fs::exists(Profiles("prof_0/.vmtmp-000000")));
    EXPECT_EQ(CTestGame::ReadFile(Profiles("prof_0/.vmtmp-abc")), "keep");
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

// A player's settings file that does not read is the player's to mend: it stays as it is, a console line
// names it, and config.xml's settings are in force.
TEST_F(ProfileManTest, ASettingsFileThatDoesNotReadStays)
{
    ASSERT_TRUE(StartProfiles());
    ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
    const std::string damaged = "<SETTINGS xres=\"800\"";
    std::ofstream(Profiles("prof_0/settings.xml")) << damaged;
    testing::internal::CaptureStdout();
    mProfiles->SetCurrentProfileByName(L"Anna");
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CTestGame::ReadFile(Profiles("prof_0/settings.xml")), damaged);
    EXPECT_NE(console.find("The settings in " + Profiles("prof_0/settings.xml") + " are not used: "),
              std::string::npos)
        << console;
    EXPECT_EQ(mConfig->GetSettings().GetSoundVolume(), 0.5f);
    EXPECT_EQ(mConfig->GetSettings().GetXRes(), 1024);
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

// A settings file that is no regular file (a FIFO, a link to a device) is never read, so nothing waits on it;
// the console line says what it is, it stays, and config.xml's settings are in force.
TEST_F(ProfileManTest, ASettingsFileThatIsNoRegularFileIsNamedSo)
{
    const struct
    {
        const char* mWhat;
        std::function<void(const std::string&)> mMake;
    } cases[] = {
        {"a FIFO", [](const std::string& iPath) { ASSERT_EQ(0, mkfifo(iPath.c_str(), 0600)); }},
        {"a link to a device", [](const std::string& iPath) { fs::create_symlink("/dev/zero", iPath); }},
    };
    ASSERT_TRUE(StartProfiles());
    ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
    ASSERT_TRUE(mProfiles->CreateProfile(L"Ben"));
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.mWhat);
        mProfiles->SetCurrentProfileByName(L"Ben");
        const std::string settings = Profiles("prof_0/settings.xml");
        fs::remove(settings);
        test.mMake(settings);
        const std::string console = Console([&] { mProfiles->SetCurrentProfileByName(L"Anna"); });
        EXPECT_TRUE(
            HasLine(console, "The settings in " + settings +
                                 " are not used: it is not a regular file (a FIFO, a socket or a device)"))
            << console;
        EXPECT_FALSE(fs::is_regular_file(settings));
        EXPECT_EQ(mConfig->GetSettings().GetXRes(), 1024);
    }
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

TEST_F(ProfileManTest, APartialLoadKeepsWhatItReadAndSavesNothing)
{
    ASSERT_TRUE(StartProfiles());
    for (const wchar_t* name : {L"Anna", L"Ben", L"Cleo"})
        ASSERT_TRUE(mProfiles->CreateProfile(name));
    mProfiles->SetCurrentProfileByName(L"Anna");
    ASSERT_TRUE(mProfiles->Save());
    const Bytes whole = ProfilesFile();
    // Cut inside Ben's display name.
    const Bytes damaged = whole.substr(0, 4 + 10 + 12 + 10 + 6);
    WriteProfilesFile(damaged);

    EXPECT_FALSE(mProfiles->Load());
    EXPECT_EQ(DisplayNames(), std::vector<std::wstring>{L"Anna"});
    EXPECT_EQ(mProfiles->GetCurrentProfile(), nullptr);
    // The folders of the profiles not read are not taken for strays, and the file stays as it is.
    EXPECT_FALSE(mProfiles->Save());
    EXPECT_EQ(Folders(), (std::set<std::string>{"prof_0", "prof_1", "prof_2"}));
    EXPECT_EQ(ProfilesFile(), damaged);
    StopProfiles();
    EXPECT_EQ(mMessages.GetTexts(), std::vector<std::string>{"Error saving profiles"});
    EXPECT_EQ(Folders().size(), 3u);
    EXPECT_EQ(ProfilesFile(), damaged);

    // A load that succeeds again makes saving possible.
    WriteProfilesFile(whole);
    ASSERT_TRUE(StartProfiles());
    EXPECT_EQ(DisplayNames().size(), 3u);
    EXPECT_TRUE(mProfiles->Save());
}

TEST_F(ProfileManTest, ATruncatedFileFailsInitAndTouchesNothing)
{
    ASSERT_TRUE(StartProfiles());
    ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
    StopProfiles();
    fs::create_directories(Profiles("stray"));
    const std::vector<Bytes> damaged = {
        Bytes(),
        Int32(1).substr(0, 3),
        Int32(1) + Utf8Field("prof_0"),
        Int32(1) + Utf8Field("prof_0") + WideField(L"Anna"),
        Int32(-1) + WideField(L""),
        Int32(0x7FFFFFFF) + Utf8Field("prof_0") + WideField(L"Anna"),
    };
    for (const Bytes& bytes : damaged)
    {
        SCOPED_TRACE(bytes.size());
        mMessages.Clear();
        WriteProfilesFile(bytes);
        EXPECT_FALSE(StartProfiles());
        ASSERT_EQ(mMessages.GetCount(), 1u);
        EXPECT_EQ(
            mMessages.GetTexts()[0].rfind("Error loading profiles: " + Profiles("profiles.bin") + ": ", 0),
            0u)
            << mMessages.GetTexts()[0];
        EXPECT_EQ(mMessages.GetMessages()[0].mFile, "ProfileMan");
        StopProfiles();
        EXPECT_EQ(mMessages.GetCount(), 1u);
        EXPECT_EQ(ProfilesFile(), bytes);
        EXPECT_EQ(Folders(), (std::set<std::string>{"prof_0", "stray"}));
    }
}

TEST_F(ProfileManTest, AnUnreadableFileIsNotAnEmptyList)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    ASSERT_TRUE(StartProfiles());
    ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
    StopProfiles();
    fs::permissions(Profiles("profiles.bin"), fs::perms::none);
    EXPECT_FALSE(StartProfiles());
    StopProfiles();
    fs::permissions(Profiles("profiles.bin"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Folders(), std::set<std::string>{"prof_0"});
}

TEST_F(ProfileManTest, ASaveThatCannotListTheFoldersWritesNothing)
{
    ASSERT_TRUE(StartProfiles());
    ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
    fs::remove_all(Profiles());
    EXPECT_FALSE(mProfiles->Save());
    EXPECT_FALSE(fs::exists(Profiles()));
    EXPECT_EQ(mProfiles->GetUniqueDirectoryName(), L"");
    EXPECT_EQ(mMessages.GetTexts(), std::vector<std::string>{"Error retrieving directory list"});
    EXPECT_FALSE(mProfiles->CreateProfile(L"Ben"));
    mMessages.Clear();
    StopProfiles();
    EXPECT_EQ(mMessages.GetTexts(), std::vector<std::string>{"Error saving profiles"});
}

TEST_F(ProfileManTest, NoRoomForProfilesFailsInit)
{
    fs::create_directories(mTemp.GetPath() + "data/Player");
    std::ofstream(mTemp.GetPath() + "data/Player/Profiles") << "a file";
    EXPECT_FALSE(StartProfiles());
    EXPECT_EQ(mMessages.GetTexts(), std::vector<std::string>{"Error creating profile folder"});
}

TEST_F(ProfileManTest, ACurrentProfileWithoutSettingsWritesTheSettingsInForce)
{
    ASSERT_TRUE(StartProfiles());
    ASSERT_TRUE(mProfiles->CreateProfile(L"Anna"));
    ASSERT_TRUE(mProfiles->CreateProfile(L"Ben"));
    // No service holds settings yet (as at start-up): config.xml's SETTINGS are in force.
    mProfiles->SetCurrentProfileByName(L"Anna");
    EXPECT_EQ(CTestGame::ReadFile(Profiles("prof_0/settings.xml")),
              "<SETTINGS fullscreen=\"0\" sound_volume=\"0.5\" />");
    EXPECT_EQ(mConfig->GetSettings().GetSoundVolume(), 0.5f);

    // With a display running: what it holds, the rest from config.xml.
    CFakeDisplay display;
    SetSettingsDisplay(&display);
    mProfiles->SetCurrentProfileByName(L"Ben");
    EXPECT_EQ(CTestGame::ReadFile(Profiles("prof_1/settings.xml")),
              "<SETTINGS xres=\"800\" yres=\"600\" sound_volume=\"0.5\" />");
    EXPECT_TRUE(display.mCalls.empty());

    // Making it current again, or none and it again, imposes its file.
    mProfiles->SetCurrentProfileByName(L"Ben");
    EXPECT_TRUE(display.mCalls.empty());
    mProfiles->SetCurrentProfile(nullptr);
    mProfiles->SetCurrentProfileByName(L"Ben");
    EXPECT_EQ(display.mCalls, (std::vector<std::string>{"fullscreen 1", "resolution 800x600"}));
    // The settings in force are the current profile's.
    EXPECT_EQ(mConfig->GetSettings().GetXRes(), 800);
    mProfiles->SetCurrentProfileByName(L"nobody");
    EXPECT_EQ(mProfiles->GetCurrentProfile(), nullptr);
    EXPECT_EQ(mConfig->GetSettings().GetXRes(), 1024);
}

TEST(Profile, ItsFolderMustBeExactlyItsOwnName)
{
    CMessageRecorder messages;
    CTempDir temp;
    fs::create_directories(temp.GetPath() + "Profiles/prof_0");
    fs::create_directories(temp.GetPath() + "Profiles/xprof_0");
    {
        CProfile profile(L"prof_0", L"Anna",
                         std::wstring(temp.GetPath().begin(), temp.GetPath().end()) + L"Profiles/prof_0");
        EXPECT_TRUE(profile.IsValid());
        EXPECT_EQ(profile.GetDisplayName(), L"Anna");
    }
    EXPECT_EQ(messages.GetCount(), 0u);
    const std::wstring root(temp.GetPath().begin(), temp.GetPath().end());
    const std::vector<std::pair<std::wstring, std::wstring>> refused = {
        {L"prof_0", root + L"Profiles/xprof_0"},
        {L"prof_0", root + L"Profiles/prof_0/other"},
        {L"..", root + L"Profiles/.."},
        {L"a/b", root + L"Profiles/a/b"},
        {L"", root + L"Profiles/"},
    };
    for (const auto& names : refused)
    {
        messages.Clear();
        CProfile profile(names.first, L"X", names.second);
        EXPECT_FALSE(profile.IsValid());
        EXPECT_EQ(profile.GetSource(), nullptr);
        ASSERT_EQ(messages.GetTexts(), std::vector<std::string>{"Rootdir does not match dirname"});
        EXPECT_EQ(messages.GetMessages()[0].mFile, "Profile");
    }
}

// The whole start-up with the profile manager in its place among the services.
std::vector<TServiceSpec> ServicesWithProfiles()
{
    std::vector<TServiceSpec> services = CTestGame::Services();
    services.insert(services.begin() + 3, MakeServiceSpec<CProfileMan, SetProfileMan>("CProfileMan"));
    return services;
}

TEST(ProfileStartUp, ADamagedProfilesFileEndsTheStartUpWithoutTouchingAnything)
{
    CTestGame game;
    CRecordingSteps steps;
    const std::string personal = game.PathOf("data/Pellorin/Profiles/");
    fs::create_directories(personal + "prof_0");
    const Bytes damaged = Int32(2) + Utf8Field("prof_0");
    std::ofstream(personal + "profiles.bin", std::ios::binary) << damaged;
    {
        CApplication application({"prog"}, ServicesWithProfiles(), steps);
        EXPECT_FALSE(application.IsStarted());
        EXPECT_EQ(SProfileMan(), nullptr);
    }
    EXPECT_EQ(game.mMessages.GetTexts(),
              std::vector<std::string>{"Error loading profiles: " + personal +
                                       "profiles.bin: it ends inside profile 1 of 2"});
    EXPECT_EQ(CTestGame::ReadFile(personal + "profiles.bin"), damaged);
    EXPECT_TRUE(fs::is_directory(personal + "prof_0"));
}

TEST(ProfileStartUp, TheCurrentProfilesSettingsAreInForceWhenTheLaterServicesStart)
{
    CTestGame game;
    CRecordingSteps steps;
    const std::string personal = game.PathOf("data/Pellorin/Profiles/");
    fs::create_directories(personal + "prof_0");
    std::ofstream(personal + "profiles.bin", std::ios::binary)
        << Int32(1) + Utf8Field("prof_0") + WideField(L"Anna") + WideField(L"Anna");
    std::ofstream(personal + "prof_0/settings.xml") << "<SETTINGS xres=\"640\" music_volume=\"0.25\"/>";
    CApplication application({"prog"}, ServicesWithProfiles(), steps);
    ASSERT_TRUE(application.IsStarted());
    ASSERT_NE(SProfileMan()->GetCurrentProfile(), nullptr);
    EXPECT_EQ(SConfigMan()->GetSettings().GetXRes(), 640);
    EXPECT_EQ(SConfigMan()->GetSettings().GetMusicVolume(), 0.25f);
    EXPECT_EQ(game.mMessages.GetCount(), 0u);
}
} // namespace
