// The "profile" table from Lua, over the profile manager of a running application in a temporary folder.

#include "app/ProfileMan.h"
#include "scriptlib/ScriptTables.h"
#include "tests/scriptlib/ScriptLibWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// One expected table entry: its script name and the single argument count it accepts. The count is
// exact, so one argument more or one fewer must be refused.
struct TEntryCount
{
    const char* mName;
    int mCount;
};

// The order matters: the first test compares these names one by one with the library's own table,
// so a new library entry needs a row here at the same position.
const std::vector<TEntryCount> kEntries = {
    {"exists", 1},         {"create", 1},     {"delete", 1},     {"save", 0},     {"load", 0},
    {"clear", 0},          {"getCurrent", 0}, {"setCurrent", 1}, {"getCount", 0}, {"getDirectoryName", 1},
    {"getDisplayName", 1},
};

// "" for no arguments, else ", 'x', 'x'".
std::string Arguments(int iCount)
{
    // The text starts with a comma so that it can be appended straight to a function name in the
    // form Try takes, "profile.create, 'x'". A count of 0 leaves the name alone.
    std::string text;
    for (int i = 0; i < iCount; ++i)
        text += ", 'x'";
    return text;
}

class ProfileTable : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running against an application that did not
    // start.
    void SetUp() override { ASSERT_TRUE(mWorld.IsStarted()); }

    // Takes the directory name or a path below it, such as "prof_0/one.sav", not the player's
    // display name.
    std::string Folder(const std::string& iName) const { return mWorld.Personal("Profiles/" + iName); }

    // GoogleTest builds a new fixture for each test, so profiles made in one test are not seen by
    // the next.
    CScriptLibWorld mWorld;
};

TEST_F(ProfileTable, EveryEntryInOrderTakesExactlyItsArgumentCount)
{
    std::vector<std::string> names;
    // The library's table ends with an entry whose name is null.
    for (const CScriptEntry* entry = CProfileLib::kEntries; entry->GetName(); ++entry)
        names.push_back(entry->GetName());
    std::vector<std::string> expected;
    for (const TEntryCount& entry : kEntries)
        expected.push_back(entry.mName);
    EXPECT_EQ(names, expected);
    for (const TEntryCount& entry : kEntries)
    {
        const std::string function = std::string("profile.") + entry.mName;
        SCOPED_TRACE(function);
        const std::string refused = function + ": Invalid number of arguments";
        // With the right count the call really runs and may still fail for another reason, so only
        // the refusal text is ruled out. The calls share one world: 'x' made by "create" is there
        // when "delete" runs.
        EXPECT_NE(mWorld.Try(function + Arguments(entry.mCount)), refused);
        EXPECT_EQ(mWorld.Try(function + Arguments(entry.mCount + 1)), refused);
        // With a count of 0 there is nothing fewer to try: Arguments(-1) also gives "", which is
        // the accepted call.
        if (entry.mCount > 0)
        {
            EXPECT_EQ(mWorld.Try(function + Arguments(entry.mCount - 1)), refused);
        }
    }
}

TEST_F(ProfileTable, CreateListAndAskByPosition)
{
    EXPECT_EQ(mWorld.Value("profile.getCount(), profile.getCurrent(), profile.exists('Anna')"),
              "0 nil false");
    ASSERT_EQ(mWorld.Try("profile.create, 'Anna'"), "ok");
    ASSERT_EQ(mWorld.Try("profile.create, 'Zoë 😀'"), "ok");
    ASSERT_EQ(mWorld.Try("profile.create, 7"), "ok"); // a number reads as its text
    EXPECT_EQ(mWorld.Value("profile.getCount(), profile.exists('Anna'), profile.exists('anna')"),
              "3 true false");
    // Names come back as they went in, letter case and characters.
    EXPECT_EQ(mWorld.Value("profile.getDisplayName(0), profile.getDirectoryName(0)"), "Anna prof_0");
    EXPECT_EQ(mWorld.Value("profile.getDisplayName(1)"), "Zoë 😀");
    // The string '2' is read as position 2, which holds the profile created from the number 7.
    EXPECT_EQ(mWorld.Value("profile.getDisplayName('2'), profile.getDirectoryName(2)"), "7 prof_2");
    EXPECT_TRUE(fs::is_directory(Folder("prof_1")));
    EXPECT_EQ(mWorld.Value("profile.getCurrent()"), "nil") << "a new profile does not become current";

    // A name already in the list, an empty name and a table are all refused, and the count stays
    // at 3.
    EXPECT_EQ(mWorld.Try("profile.create, 'Anna'"), "profile.create failed: Error creating profile");
    EXPECT_EQ(mWorld.Try("profile.create, ''"), "profile.create failed: Error creating profile");
    EXPECT_EQ(mWorld.Try("profile.create, {}"), "profile.create failed: Error creating profile");
    EXPECT_EQ(mWorld.Value("profile.getCount()"), "3");
}

TEST_F(ProfileTable, PositionsOutsideTheListFindNoProfile)
{
    ASSERT_EQ(mWorld.Try("profile.create, 'Anna'"), "ok");
    // Only position 0 exists. The count, 1, is the first position past the end, and 'x' and nil
    // must not be read as 0, or they would find Anna.
    for (const char* index : {"profile.getCount()", "-1", "'x'", "nil", "1e300"})
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(mWorld.Try(std::string("profile.getDirectoryName, ") + index),
                  "profile.getDirectoryName failed: profile not found");
        EXPECT_EQ(mWorld.Try(std::string("profile.getDisplayName, ") + index),
                  "profile.getDisplayName failed: profile not found");
    }
}

TEST_F(ProfileTable, TheCurrentProfileByName)
{
    ASSERT_EQ(mWorld.Try("profile.create, 'Anna'"), "ok");
    ASSERT_TRUE(mWorld.Run("profile.setCurrent('Anna')"));
    EXPECT_EQ(mWorld.Value("profile.getCurrent()"), "Anna");
    EXPECT_TRUE(fs::exists(Folder("prof_0/settings.xml")))
        << "a profile without settings takes those in force";
    // An unknown name raises no error but leaves no profile current, instead of keeping Anna.
    ASSERT_TRUE(mWorld.Run("profile.setCurrent('Nobody')"));
    EXPECT_EQ(mWorld.Value("profile.getCurrent()"), "nil");
}

TEST_F(ProfileTable, DeletingTheCurrentProfileTakesItsFolderAndSavedGames)
{
    ASSERT_EQ(mWorld.Try("profile.create, 'Anna'"), "ok");
    ASSERT_TRUE(mWorld.Run("profile.setCurrent('Anna')"));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the profile is deleted.
    std::ofstream(Folder("prof_0/one.sav")) << "saved";
    EXPECT_EQ(mWorld.Try("profile.delete, 'Anna'"), "ok");
    EXPECT_EQ(mWorld.Value("profile.getCurrent(), profile.getCount()"), "nil 0");
    EXPECT_FALSE(fs::exists(Folder("prof_0")));
    // The failure text names the entry "delete_", although scripts call it as "delete".
    EXPECT_EQ(mWorld.Try("profile.delete, 'Anna'"), "profile.delete_ failed: Error deleting profile");
    EXPECT_EQ(mWorld.Try("profile.delete, ''"), "profile.delete_ failed: Error deleting profile");
}

// A player whose folder is a link (its files moved elsewhere by hand): deleting it removes the link and
// leaves what it leads to, without an error; the player leaves the list.
TEST_F(ProfileTable, DeletingAPlayerWhoseFolderIsALinkRemovesTheLinkAlone)
{
    ASSERT_EQ(mWorld.Try("profile.create, 'Anna'"), "ok");
    ASSERT_EQ(mWorld.Try("profile.create, 'Ben'"), "ok");
    const std::string elsewhere = mWorld.Personal("elsewhere");
    // The real folder has to go first, because a link cannot be created over an existing path.
    fs::remove_all(Folder("prof_0"));
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere + "/one.sav") << "saved";
    fs::create_directory_symlink(elsewhere, Folder("prof_0"));
    ASSERT_TRUE(mWorld.Run("profile.setCurrent('Anna')"));
    EXPECT_EQ(mWorld.Try("profile.delete, 'Anna'"), "ok");
    // Ben moves up to position 0 but keeps his folder prof_1, so position and folder number no
    // longer match.
    EXPECT_EQ(mWorld.Value("profile.getCount(), profile.getCurrent(), profile.getDisplayName(0)"),
              "1 nil Ben");
    // symlink_status looks at the link itself. A plain exists would follow it, and would also
    // report false for a link left behind with its target gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Folder("prof_0"))));
    EXPECT_TRUE(fs::exists(elsewhere + "/one.sav"));
    EXPECT_TRUE(fs::is_directory(Folder("prof_1")));
    EXPECT_EQ(mWorld.mMessages.GetTexts(), std::vector<std::string>{});
}

TEST_F(ProfileTable, ClearSaveAndLoad)
{
    ASSERT_EQ(mWorld.Try("profile.create, 'Anna'"), "ok");
    ASSERT_EQ(mWorld.Try("profile.create, 'Ben'"), "ok");
    // The save comes before the clear so that the file holds both profiles, with Ben current, for
    // the load below.
    ASSERT_TRUE(mWorld.Run("profile.setCurrent('Ben') profile.save() profile.clear()"));
    EXPECT_EQ(mWorld.Value("profile.getCount(), profile.getCurrent()"), "0 nil");
    EXPECT_TRUE(fs::is_directory(Folder("prof_0"))) << "the folders stay until the next save";
    ASSERT_TRUE(mWorld.Run("profile.load()"));
    EXPECT_EQ(mWorld.Value("profile.getCount(), profile.getCurrent(), profile.getDisplayName(1)"),
              "2 Ben Ben");
    // Saving the emptied list is what removes the folders, and the load after it finds no
    // profiles.
    ASSERT_TRUE(mWorld.Run("profile.clear() profile.save()"));
    EXPECT_FALSE(fs::exists(Folder("prof_0")));
    EXPECT_FALSE(fs::exists(Folder("prof_1")));
    ASSERT_TRUE(mWorld.Run("profile.load()"));
    EXPECT_EQ(mWorld.Value("profile.getCount()"), "0");
}

TEST_F(ProfileTable, ADamagedFileReadByLoadCostsNoFolder)
{
    ASSERT_EQ(mWorld.Try("profile.create, 'Anna'"), "ok");
    ASSERT_EQ(mWorld.Try("profile.create, 'Ben'"), "ok");
    ASSERT_TRUE(mWorld.Run("profile.save()"));
    // Cut inside Ben's entry.
    fs::resize_file(Folder("profiles.bin"), 40);
    // The cut file still loads without an error and gives the one profile that was read.
    EXPECT_EQ(mWorld.Try("profile.load"), "ok");
    EXPECT_EQ(mWorld.Value("profile.getCount()"), "1");
    // Unlike a save after clear, this one must not remove the folder of a profile missing from the
    // list. The file also keeps the 40 bytes it was cut to.
    EXPECT_EQ(mWorld.Try("profile.save"), "ok");
    EXPECT_TRUE(fs::is_directory(Folder("prof_1")));
    EXPECT_EQ(fs::file_size(Folder("profiles.bin")), 40u);
}
} // namespace
