/*
 * Checks how the store finds the game's assets and its personal folder. The fixture builds a
 * temporary tree, points the application folder and XDG_DATA_HOME into it, records panics and
 * captures what Init prints. Init deals with the assets first, archive before folder, and with the
 * personal folder after that, so a test of the personal folder must supply assets too. Files have
 * to be in place before Init, and config.xml before the configuration object is built.
 */
#include "core/ConfigMan.h"
#include "core/FileSystemSource.h"
#include "core/MemoryStream.h"
#include "core/Source.h"
#include "core/Store.h"
#include "core/StringUtils.h"
#include "core/System.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Gives "<missing>" for a file that cannot be opened, so that it differs from an empty one, which
// gives "". The caller owns the stream Open returns, hence the unique_ptr. A null data pointer is
// treated as empty content.
std::string Read(CSource& iSource, const std::wstring& iPath)
{
    std::unique_ptr<CMemoryStream> stream(iSource.Open(iPath));
    if (!stream)
        return "<missing>";
    const uint8_t* data = stream->GetData();
    return data ? std::string(data, data + stream->GetSize()) : std::string();
}

// A temporary application folder ("app/") and application-data folder ("data/"); the configuration is read
// from app/config.xml when the test makes it (MakeConfig).
class StoreTest : public ::testing::Test
{
protected:
    StoreTest() : mApplicationFolder(mTemp.GetPath() + "app/"), mDataHome("XDG_DATA_HOME")
    {
        mTemp.WriteFile("app/program", "");
        // Keeps the personal folder inside the temporary tree and away from the user's real data.
        mDataHome.Set(mTemp.GetPath() + "data");
    }
    // The body runs before the members are destroyed, so the global pointer is cleared while
    // mConfig still exists.
    ~StoreTest() override { SetConfigMan(nullptr); }

    // Writes app/config.xml (when given) and installs a configuration read from it.
    void MakeConfig(const std::string& iConfig = std::string())
    {
        // An empty string leaves the config.xml that is already there, so a test that needs none
        // after an earlier one must remove the file itself.
        if (!iConfig.empty())
            mTemp.WriteFile("app/config.xml", iConfig);
        mConfig = std::make_unique<CConfigMan>();
        SetConfigMan(mConfig.get());
    }
    // The folder is joined as text and must end in a slash: "app/" gives "app/Assets.zip". Archive
    // and folder use the same name, probe.txt, so the content read from it tells which of the two
    // was opened.
    void WriteArchive(const std::string& iFolder, const std::string& iContent)
    {
        mTemp.WriteFile(iFolder + "Assets.zip", BuildZipArchive({{"probe.txt", iContent}}).mBytes);
    }
    void WriteFolder(const std::string& iFolder, const std::string& iContent)
    {
        mTemp.WriteFile(iFolder + "Assets/probe.txt", iContent);
    }
    // Init, with what it printed.
    bool Init(CStore& iStore, std::string& oPrinted)
    {
        // Googletest allows one capture of stdout at a time, so each must be ended before the
        // next. The result is therefore kept and returned after the capture is closed.
        testing::internal::CaptureStdout();
        bool result = iStore.Init();
        oPrinted = testing::internal::GetCapturedStdout();
        return result;
    }
    std::wstring Path(const std::string& iRelative) const { return Utf8ToWide(mTemp.GetPath() + iRelative); }

    // Declared first because the constructor takes its path for the members below. It is also
    // destroyed last, after the objects that point into the tree.
    CTempDir mTemp;
    CScopedApplicationFolder mApplicationFolder;
    CEnvironmentVariable mDataHome;
    // Collects over the whole test, so tests that call Init more than once clear it in between.
    CMessageRecorder mMessages;
    std::unique_ptr<CConfigMan> mConfig;
};
} // namespace

TEST_F(StoreTest, ArchiveIsPreferredToTheFolder)
{
    // No config.xml has been written, so the assets are looked for in app/ and the personal folder
    // gets its default name.
    MakeConfig();
    WriteArchive("app/", "from archive");
    WriteFolder("app/", "from folder");
    CStore store;
    std::string printed;
    ASSERT_TRUE(Init(store, printed));
    EXPECT_TRUE(store.IsInitialised());
    EXPECT_EQ("Zip source added\n", printed);
    ASSERT_NE(nullptr, store.GetAssetsSource());
    EXPECT_EQ(CSource::KindZip, store.GetAssetsSource()->GetKind());
    EXPECT_EQ("from archive", Read(*store.GetAssetsSource(), L"probe.txt"));

    // The executable's folder and the personal folder, created in the application-data folder.
    ASSERT_NE(nullptr, store.GetExecutableFolderSource());
    EXPECT_EQ(CSource::KindFileSystem, store.GetExecutableFolderSource()->GetKind());
    EXPECT_TRUE(store.GetExecutableFolderSource()->FileExists(L"program"));
    ASSERT_NE(nullptr, store.GetPersonalSource());
    EXPECT_EQ(Path("data/Pellorin/"), store.GetPersonalSource()->GetFullPath(L""));
    EXPECT_TRUE(fs::is_directory(mTemp.GetPath() + "data/Pellorin"));
    EXPECT_EQ(0u, mMessages.GetCount());

    // Every call makes a new source the caller owns.
    std::unique_ptr<CSource> own(store.OpenAssetsSource());
    ASSERT_TRUE(own);
    EXPECT_NE(store.GetAssetsSource(), own.get());
    EXPECT_EQ("from archive", Read(*own, L"probe.txt"));
}

TEST_F(StoreTest, FolderIsUsedWhenTheArchiveIsMissingOrUnreadable)
{
    // No file, an empty file, and one that starts with the bytes of a ZIP entry but has no archive
    // behind them. The null case must come first, since the later rounds leave a file on disk.
    const char* archives[] = {nullptr, "", "PK\x03\x04 not really an archive"};
    for (const char* archive : archives)
    {
        SCOPED_TRACE(archive ? archive : "no archive");
        if (archive)
            mTemp.WriteFile("app/Assets.zip", archive);
        WriteFolder("app/", "from folder");
        MakeConfig();
        CStore store;
        std::string printed;
        ASSERT_TRUE(Init(store, printed));
        EXPECT_EQ("File system source added\n", printed);
        EXPECT_EQ(CSource::KindFileSystem, store.GetAssetsSource()->GetKind());
        EXPECT_EQ("from folder", Read(*store.GetAssetsSource(), L"probe.txt"));
        // With a usable folder beside it, a bad archive is passed over without a message.
        EXPECT_EQ(0u, mMessages.GetCount());
    }
    // A folder named like the archive is no archive either.
    fs::remove(mTemp.GetPath() + "app/Assets.zip");
    mTemp.WriteFile("app/Assets.zip/inner", "");
    CStore store;
    std::string printed;
    ASSERT_TRUE(Init(store, printed));
    EXPECT_EQ("from folder", Read(*store.GetAssetsSource(), L"probe.txt"));
}

TEST_F(StoreTest, MissingAssetsFailWithAPanic)
{
    MakeConfig();
    // A plain file named Assets must not pass for the assets folder.
    mTemp.WriteFile("app/Assets", "a file, not a folder");
    CStore store;
    std::string printed;
    EXPECT_FALSE(Init(store, printed));
    EXPECT_FALSE(store.IsInitialised());
    ASSERT_EQ(1u, mMessages.GetCount());
    TMessage panic = mMessages.GetMessages()[0];
    EXPECT_EQ("Game assets not found", panic.mText);
    EXPECT_EQ("Store", panic.mFile);
    // The number tells which step failed: 30 for missing assets, 48 for an application-data folder
    // that cannot be used, 55 for a personal folder that cannot be made.
    EXPECT_EQ(30, panic.mLine);
    EXPECT_EQ(nullptr, store.GetAssetsSource());
    EXPECT_EQ(nullptr, store.GetPersonalSource());
    EXPECT_EQ(nullptr, store.OpenAssetsSource());
    // Init stops at the assets, before it creates anything in the application-data folder.
    EXPECT_FALSE(fs::exists(mTemp.GetPath() + "data/Pellorin"));
}

TEST_F(StoreTest, MissingAssetsAreNamedOnTheConsoleWithWhereToSetTheirFolder)
{
    // The box says only that there are none; the console says which folder was looked in and that
    // config.xml beside the executable names it, as when the checkout a build's config.xml names has moved.
    struct TCase
    {
        const char* mName;
        std::string mConfig;
        std::string mFolder;
    };
    // The third field is the folder as the message must name it: with a slash at the end even if
    // config.xml has none, and with a relative path taken from the executable's folder, so "empty"
    // becomes "app/empty/".
    const TCase cases[] = {
        {"no assets_path: the executable's folder", "", mTemp.GetPath() + "app/"},
        {"assets_path of a folder that has gone",
         "<ROOT><CONFIG assets_path=\"" + mTemp.GetPath() + "moved/samples\"/></ROOT>",
         mTemp.GetPath() + "moved/samples/"},
        {"assets_path of a folder that holds neither", "<ROOT><CONFIG assets_path=\"empty\"/></ROOT>",
         mTemp.GetPath() + "app/empty/"},
    };
    // Makes the configured folder exist with something in it that is neither Assets nor
    // Assets.zip.
    mTemp.WriteFile("app/empty/Other/probe.txt", "");
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        // MakeConfig with an empty string does not delete the file, so without this a leftover
        // config.xml would decide the case that needs none.
        fs::remove(mTemp.GetPath() + "app/config.xml");
        MakeConfig(c.mConfig);
        mMessages.Clear();
        CStore store;
        std::string printed;
        EXPECT_FALSE(Init(store, printed));
        // The panic stays short; folder, configuration file and remedy go to the console alone.
        EXPECT_EQ(mMessages.GetTexts(), std::vector<std::string>{"Game assets not found"});
        EXPECT_EQ("Game assets not found: no \"Assets.zip\" and no folder \"Assets/\" in " + c.mFolder +
                      "; that folder is assets_path in " + mTemp.GetPath() +
                      "app/config.xml, beside the executable: set it to the folder that holds the game's "
                      "\"Assets/\" or \"Assets.zip\"\n",
                  printed);
    }

    // An archive that is there but cannot be used is named by the panic itself, and nothing more is printed.
    mTemp.WriteFile("app/Assets.zip", "not an archive");
    // The last case pointed assets_path at app/empty/. Without the file, the search is back in
    // app/, where the bad archive lies.
    fs::remove(mTemp.GetPath() + "app/config.xml");
    MakeConfig();
    mMessages.Clear();
    CStore store;
    std::string printed;
    EXPECT_FALSE(Init(store, printed));
    EXPECT_EQ("", printed);
    ASSERT_EQ(1u, mMessages.GetCount());
    // A find result of 0 means the message begins with this text. The reason that follows is
    // compared in AnArchiveThatCannotBeUsedIsNamedWithItsReason.
    EXPECT_EQ(0u, mMessages.GetTexts()[0].find("Game assets not found: " + mTemp.GetPath() + "app/Assets.zip: "));
}

TEST_F(StoreTest, AnArchiveThatCannotBeUsedIsNamedWithItsReason)
{
    const TZipArchive stored = BuildZipArchive({{"probe.txt", "from archive"}});
    std::string zip64 = stored.mBytes;
    // The end record is the last 22 bytes of the archive, and its field at offset 16 is the
    // position of the central directory. In the ZIP format, all ones there mean that the real
    // value is in a Zip64 record.
    PatchLe32(zip64, zip64.size() - 22 + 16, 0xFFFFFFFF);
    struct TCase
    {
        const char* mName;
        std::string mBytes;
        const char* mReason;
    };
    // In the second case probe.txt itself is stored. A single compressed entry is enough to refuse
    // the whole archive.
    const TCase cases[] = {
        {"Zip64 records", zip64, "Zip64 records are not supported"},
        {"a compressed entry",
         BuildZipArchive({{"probe.txt", "from archive"}, {"Sub/packed.xml", "\x03\x00", 8}}).mBytes,
         "entry \"Sub/packed.xml\" is compressed; the archive must be stored"},
        {"no archive at all", "not an archive, and far too short for one",
         "no end-of-central-directory record (not a ZIP archive, or cut short)"},
    };
    MakeConfig();
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        // The previous round left a folder behind, which Init would take instead of failing.
        fs::remove_all(mTemp.GetPath() + "app/Assets");
        mTemp.WriteFile("app/Assets.zip", c.mBytes);
        mMessages.Clear();
        CStore store;
        std::string printed;
        EXPECT_FALSE(Init(store, printed));
        EXPECT_EQ(mMessages.GetTexts(), std::vector<std::string>{"Game assets not found: " + mTemp.GetPath() +
                                                                 "app/Assets.zip: " + c.mReason});

        // The folder beside it is taken instead, as for any archive that cannot be read.
        WriteFolder("app/", "from folder");
        // Drops the panic of the failed Init, so the count of 0 below speaks for OpenAssetsSource
        // alone.
        mMessages.Clear();
        std::string problem;
        std::unique_ptr<CSource> source(store.OpenAssetsSource(&problem));
        ASSERT_TRUE(source);
        EXPECT_EQ("from folder", Read(*source, L"probe.txt"));
        // The reason is handed out even though a source was opened, so a caller can still tell
        // that the archive was passed over.
        EXPECT_EQ(mTemp.GetPath() + "app/Assets.zip: " + c.mReason, problem);
        EXPECT_EQ(0u, mMessages.GetCount());
    }
}

TEST_F(StoreTest, AnArchiveOfTheAssetsFolderItselfIsNamedWithHowToMakeIt)
{
    // Every entry under "Assets/": the game's files are not where the engine looks for them. The folder
    // beside it does not stand in: the archive is the one the game ships.
    MakeConfig();
    mTemp.WriteFile("app/Assets.zip", BuildZipArchive({{"Assets/", ""},
                                                       {"Assets/Animations/Animations.xml", "<ROOT/>"},
                                                       {"Assets/probe.txt", "from archive"}})
                                          .mBytes);
    // This folder would be enough if the archive were missing or unreadable. The archive can be
    // read and is merely laid out wrongly, so Init fails instead of falling back.
    WriteFolder("app/", "from folder");
    CStore store;
    std::string printed;
    EXPECT_FALSE(Init(store, printed));
    EXPECT_EQ(mMessages.GetTexts(),
              std::vector<std::string>{"Game assets not found: " + mTemp.GetPath() +
                                       "app/Assets.zip: its entries must be named from inside \"Assets/\" "
                                       "(\"Animations/Animations.xml\"), not under an \"Assets/\" folder "
                                       "(\"Assets/Animations/Animations.xml\")"});
    EXPECT_EQ(nullptr, store.GetPersonalSource());

    // An archive with the game's files at its top level is taken.
    mTemp.WriteFile(
        "app/Assets.zip",
        BuildZipArchive({{"Animations/Animations.xml", "<ROOT/>"}, {"Assets/probe.txt", "x"}}).mBytes);
    // This archive still has an entry under "Assets/". With Animations/Animations.xml at the top
    // level, that does not count against it.
    mMessages.Clear();
    // The same store is used again: a failed Init does not keep a later one from succeeding.
    ASSERT_TRUE(Init(store, printed));
    EXPECT_EQ("Zip source added\n", printed);
    EXPECT_EQ(0u, mMessages.GetCount());
}

TEST_F(StoreTest, AssetsAreLookedForUnderTheConfiguredPath)
{
    // Backslashes and slashes both separate folders, and a missing slash at the end is added.
    // Relative paths start at app/, so "..\shared\" leads to shared/ beside it; an absolute path
    // is used as it stands.
    struct TCase
    {
        std::string mAssetsPath; // as written in config.xml
        std::string mFolder;     // where the assets are put
    } cases[] = {
        {"game\\data", "app/game/data/"},
        {"..\\shared\\", "shared/"},
        {"game/data", "app/game/data/"},
        {mTemp.GetPath() + "elsewhere\\assets", "elsewhere/assets/"},
    };
    for (const TCase& item : cases)
    {
        SCOPED_TRACE(item.mAssetsPath);
        // Assets beside the program must not be what is found.
        WriteFolder("app/", "beside the program");
        // Both places hold probe.txt, so reading "configured" proves that the path was followed.
        WriteArchive(item.mFolder, "configured");
        MakeConfig("<CONFIG_ROOT><CONFIG assets_path=\"" + item.mAssetsPath + "\"/></CONFIG_ROOT>");
        CStore store;
        std::string printed;
        ASSERT_TRUE(Init(store, printed));
        EXPECT_EQ("Zip source added\n", printed);
        // The store's path may still contain the "..", as in app/../shared/, so it is normalised
        // before the comparison. An archive's full path for an empty name ends in "Assets.zip/".
        EXPECT_EQ(fs::path(mTemp.GetPath() + item.mFolder + "Assets.zip/"),
                  fs::path(WideToUtf8(store.GetAssetsSource()->GetFullPath(L""))).lexically_normal());
        EXPECT_EQ("configured", Read(*store.GetAssetsSource(), L"probe.txt"));
        // The first and third cases use the same folder. Without this, the third could succeed on
        // the archive of the first.
        fs::remove_all(mTemp.GetPath() + item.mFolder);
    }
}

TEST_F(StoreTest, PersonalFolderIsNamedByTheConfiguration)
{
    WriteFolder("app/", "x");
    // The folder exists before Init, which must take it as it is and keep its files.
    mTemp.WriteFile("data/My Saves/profiles.bin", "kept");
    MakeConfig("<R><CONFIG personal_folder_name=\"My Saves\"/></R>");
    CStore store;
    std::string printed;
    ASSERT_TRUE(Init(store, printed));
    EXPECT_EQ("kept", Read(*store.GetPersonalSource(), L"profiles.bin"));
    EXPECT_FALSE(fs::exists(mTemp.GetPath() + "data/Pellorin"));

    // Without a configuration the defaults serve.
    SetConfigMan(nullptr);
    CStore defaults;
    ASSERT_TRUE(Init(defaults, printed));
    EXPECT_EQ(Path("data/Pellorin/"), defaults.GetPersonalSource()->GetFullPath(L""));
    EXPECT_EQ("x", Read(*defaults.GetAssetsSource(), L"probe.txt"));
}

TEST_F(StoreTest, PersonalFolderNameMustBeOneFolderName)
{
    WriteFolder("app/", "x");
    // Used as a path, these would mean the application-data folder itself, its parent, a nested
    // folder or an absolute place. A backslash counts as a separator even where the file system
    // would allow it in a name.
    const char* names[] = {"", ".", "..", "../escape", "inner/folder", "back\\slash", "/tmp"};
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        mMessages.Clear();
        MakeConfig(std::string("<R><CONFIG personal_folder_name=\"") + name + "\"/></R>");
        CStore store;
        std::string printed;
        EXPECT_FALSE(Init(store, printed));
        EXPECT_FALSE(store.IsInitialised());
        EXPECT_EQ(nullptr, store.GetPersonalSource());
        ASSERT_EQ(1u, mMessages.GetCount());
        EXPECT_EQ("Error creating personal folder", mMessages.GetMessages()[0].mText);
        EXPECT_EQ(55, mMessages.GetMessages()[0].mLine);
    }
    std::vector<std::string> created;
    for (const auto& entry : fs::directory_iterator(mTemp.GetPath()))
        created.push_back(entry.path().filename().string());
    // The order of a directory iterator is unspecified, so the names are sorted before they are
    // compared.
    std::sort(created.begin(), created.end());
    // A folder made from "../escape" would appear here as a third name. The check after it shows
    // that nothing was made inside data/ either.
    EXPECT_EQ(std::vector<std::string>({"app", "data"}), created);
    EXPECT_TRUE(fs::is_empty(mTemp.GetPath() + "data"));

    // A file in the way of the folder.
    mMessages.Clear();
    mTemp.WriteFile("data/Pellorin", "a file");
    // Replaces the last refused name. With no CONFIG element the default name applies, and the
    // file just written occupies it.
    MakeConfig("<R/>");
    CStore store;
    std::string printed;
    EXPECT_FALSE(Init(store, printed));
    ASSERT_EQ(1u, mMessages.GetCount());
    EXPECT_EQ("Error creating personal folder", mMessages.GetTexts()[0]);
}

TEST_F(StoreTest, UnusableApplicationDataFolderFailsWithAPanic)
{
    WriteFolder("app/", "x");
    mTemp.WriteFile("blocked", "a file");
    // A folder cannot be created below a plain file, so the application-data folder itself is what
    // fails.
    mDataHome.Set(mTemp.GetPath() + "blocked/data");
    MakeConfig();
    CStore store;
    std::string printed;
    EXPECT_FALSE(Init(store, printed));
    // The assets had already been found: the failure belongs to the later step.
    EXPECT_EQ("File system source added\n", printed);
    ASSERT_EQ(1u, mMessages.GetCount());
    EXPECT_EQ("Error creating personal folder", mMessages.GetMessages()[0].mText);
    EXPECT_EQ("Store", mMessages.GetMessages()[0].mFile);
    // 48 and not 55: Init gives up at the application-data folder, before it tries the personal
    // folder inside it.
    EXPECT_EQ(48, mMessages.GetMessages()[0].mLine);
    EXPECT_EQ(nullptr, store.GetPersonalSource());
}

TEST(DefaultAssetsPath, IsTheApplicationFolder)
{
    CTempDir temp;
    {
        // The folder is given without a slash at the end, and the path that comes back has one.
        CScopedApplicationFolder folder(temp.GetPath() + "game");
        EXPECT_EQ(Utf8ToWide(temp.GetPath() + "game/"), GetDefaultAssetsPath());
    }
    // The override ended with the scope above, so both functions answer for the real executable
    // again.
    EXPECT_EQ(GetExecutableFolder(), GetDefaultAssetsPath());
}
