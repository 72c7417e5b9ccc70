/*
 * Checks a file source that is confined to one root folder, along with the path and mask checks it
 * relies on and the lookup of the application-data folder. The fixture builds a real temporary
 * tree in which the root has a neighbouring folder, and afterwards the tests look at the disk
 * directly to see what the source did. Bad input is expected to show as false or null, with
 * existing files and output lists unchanged. The traversal and link tests aim at targets that
 * really exist, so a refusal cannot be mistaken for a file that was merely missing.
 */
#include "core/FileSystemSource.h"
#include "core/MemoryStream.h"
#include "core/PathValidator.h"
#include "platform/os/FileSystem.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Temporary paths are ASCII, so widening byte by byte gives the same path.
std::wstring Widen(const std::string& iText)
{
    // Each byte becomes one wide character, so a multi-byte UTF-8 character would come out as
    // several wrong ones.
    return std::wstring(iText.begin(), iText.end());
}

// A file that cannot be opened also reads as an empty string, so callers compare with non-empty
// text or check existence separately.
std::string ReadText(const fs::path& iPath)
{
    std::ifstream in(iPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Content(const CMemoryStream& iStream)
{
    const uint8_t* data = iStream.GetData();
    // Built from the size, so embedded NUL bytes survive the comparison.
    return data ? std::string(data, data + iStream.GetSize()) : std::string();
}

std::unique_ptr<CMemoryStream> Stream(const std::string& iText)
{
    return std::make_unique<CMemoryStream>(iText.data(), static_cast<uint32_t>(iText.size()));
}

// The names in a folder, sorted; shows leftovers such as temporary files.
std::vector<std::string> NamesIn(const fs::path& iFolder)
{
    // The iterator skips "." and ".." but includes hidden entries, and its order is unspecified,
    // hence the sort before comparing.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(iFolder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void MakeReadOnly(const fs::path& iPath)
{
    // Takes away the three write bits and leaves the rest, so 0644 becomes 0444.
    fs::permissions(iPath, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// A source over <temp>/root/ next to <temp>/outside/, which no operation on the source may ever touch.
class FileSystemSourceTest : public ::testing::Test
{
protected:
    // The root folder is created before the source over it, so the source starts out valid. The
    // outside folder gets one file and one subfolder as markers for OutsideIntact.
    FileSystemSourceTest()
    {
        mRoot = mTemp.GetPath() + "root/";
        mOutside = mTemp.GetPath() + "outside/";
        fs::create_directories(mRoot);
        mTemp.WriteFile("outside/secret.txt", "secret");
        fs::create_directories(mOutside + "inner");
        mSource = std::make_unique<CFileSystemSource>(Widen(mRoot));
    }

    // Writes through the temporary folder and not through the source, so a test's setup does not
    // depend on the code under test.
    std::string Write(const std::string& iRelative, const std::string& iContent)
    {
        return mTemp.WriteFile("root/" + iRelative, iContent);
    }

    // Notices a changed file, a removed folder and any added entry, since the complete list of
    // names has to match.
    bool OutsideIntact() const
    {
        return ReadText(mOutside + "secret.txt") == "secret" && fs::is_directory(mOutside + "inner") &&
               NamesIn(mOutside) == std::vector<std::string>({"inner", "secret.txt"});
    }

    // Declared first and therefore destroyed last, after the source that works inside it.
    CTempDir mTemp;
    std::string mRoot;
    std::string mOutside;
    std::unique_ptr<CFileSystemSource> mSource;
};
} // namespace

// ---- path checks ----

TEST(PathValidator, RefusesPathsThatCouldLeaveTheRoot)
{
    struct TCase
    {
        std::wstring mPath;
        bool mSafe;
    };
    // A "." or ".." segment is refused wherever it stands, even in "a/.." which would stay inside
    // the root, while dots within a longer name such as "..c" are fine. The NUL case passes an
    // explicit length, because a plain literal would end at the NUL and turn into the acceptable
    // path "a".
    const TCase cases[] = {
        {L"a.txt", true},  {L"a/b/c.png", true},    {L"a/", true},
        {L"a//b", true},   {L".hidden", true},      {L"a..b/..c", true},
        {L"../x", false},  {L"a/../../x", false},   {L"a/..", false},
        {L"..", false},    {L".", false},           {L"./a", false},
        {L"a/./b", false}, {L"/etc/passwd", false}, {L"/", false},
        {L"a\\b", false},  {L"..\\x", false},       {std::wstring(L"a\0b", 3), false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.mPath.begin(), c.mPath.end()));
        EXPECT_EQ(c.mSafe, IsSafeRelativePath(c.mPath, false));
        EXPECT_EQ(c.mSafe, IsSafeRelativePath(c.mPath, true));
    }
    // The flag matters for the empty path alone, which stands for the root itself; the cases above
    // give the same answer with either value.
    EXPECT_FALSE(IsSafeRelativePath(L"", false));
    EXPECT_TRUE(IsSafeRelativePath(L"", true));
}

TEST(PathValidator, NamesAreSingleSafeSegments)
{
    EXPECT_TRUE(IsSafeFileName(L"save 1.sav"));
    EXPECT_TRUE(IsSafeFileName(L".profile"));
    // Stricter than the path check: "x/" would pass there as a folder path, but a name may hold no
    // separator at all.
    for (const std::wstring& bad :
         {std::wstring(L""), std::wstring(L"x/y"), std::wstring(L"x/"), std::wstring(L"/x"),
          std::wstring(L"."), std::wstring(L".."), std::wstring(L"a\\b"), std::wstring(L"a\0b", 3)})
    {
        SCOPED_TRACE(std::string(bad.begin(), bad.end()));
        EXPECT_FALSE(IsSafeFileName(bad));
    }
}

TEST(FileMask, MatchesWildcardsIgnoringCase)
{
    struct TCase
    {
        const wchar_t* mName;
        const wchar_t* mMask;
        bool mMatch;
    };
    // "*.*" also accepts names without a dot, and "?" needs exactly one character, so ".txt" fails
    // "?.txt". Matching "abcbd" against "a*b?" takes backtracking: stopping at the first b leaves
    // "bd" over, so the star has to take "bc" for the second b and the d to fit.
    const TCase cases[] = {
        {L"a.png", L"*.*", true},
        {L"noext", L"*.*", true},
        {L"a.png", L"*.png", true},
        {L"a.png", L"*.PNG", true},
        {L"A.PnG", L"a.png", true},
        {L"a.png", L"*.jpg", false},
        {L"a.txt", L"?.txt", true},
        {L"ab.txt", L"?.txt", false},
        {L".txt", L"?.txt", false},
        {L"a.b.png", L"*.png", true},
        {L"a.png.bak", L"*.png", false},
        {L"abc", L"a*c", true},
        {L"abcbd", L"a*b?", true},
        {L"abd", L"a*c", false},
        {L"x", L"", false},
        {L"", L"*", true},
        {L"aXbXc", L"*x*x*", true},
        {L"save 1.sav", L"save*.sav", true},
    };
    for (const TCase& c : cases)
    {
        // Narrowing character by character is enough for the trace, as the names and masks are
        // ASCII.
        SCOPED_TRACE(std::string(c.mName, c.mName + wcslen(c.mName)) + " / " +
                     std::string(c.mMask, c.mMask + wcslen(c.mMask)));
        EXPECT_EQ(c.mMatch, MatchFileMask(c.mName, c.mMask));
    }
}

// ---- construction ----

TEST_F(FileSystemSourceTest, RootIsNormalisedAndValidWhenItExists)
{
    EXPECT_EQ(CSource::KindFileSystem, mSource->GetKind());
    EXPECT_TRUE(mSource->IsValid());
    EXPECT_EQ(Widen(mRoot), mSource->GetRoot());
    EXPECT_EQ(Widen(mRoot) + L"a/b.txt", mSource->GetFullPath(L"a/b.txt"));

    // Cuts off the closing slash, which the source has to put back.
    std::string withoutSlash = mRoot.substr(0, mRoot.size() - 1);
    CFileSystemSource bare(Widen(withoutSlash));
    EXPECT_TRUE(bare.IsValid());
    EXPECT_EQ(Widen(mRoot), bare.GetRoot());

    // A backslash is accepted in the root and turned into a slash, although the relative paths
    // given later may not contain one.
    CFileSystemSource backslashes(Widen(mTemp.GetPath()) + L"root\\");
    EXPECT_TRUE(backslashes.IsValid());
    EXPECT_EQ(Widen(mRoot), backslashes.GetRoot());
}

TEST_F(FileSystemSourceTest, MissingOrUnusableRootIsConstructedNotValid)
{
    // Construction succeeds for a folder that does not exist; the caller learns about it from
    // IsValid.
    CFileSystemSource missing(Widen(mTemp.GetPath() + "missing"));
    EXPECT_EQ(CSource::KindFileSystem, missing.GetKind());
    EXPECT_FALSE(missing.IsValid());

    Write("file.txt", "x");
    EXPECT_FALSE(CFileSystemSource(Widen(mRoot + "file.txt")).IsValid());

    // Neither may fall back to the current folder or to the part of the root before a NUL.
    CFileSystemSource empty(L"");
    EXPECT_FALSE(empty.IsValid());
    // On a valid source the empty path names the root and exists, so an invalid one has to refuse
    // even this.
    EXPECT_FALSE(empty.DirExists(L""));
    CFileSystemSource cut(Widen(mRoot) + std::wstring(L"\0x", 2));
    EXPECT_FALSE(cut.IsValid());
    // Cut at the NUL, the root would be the fixture's own folder, where file.txt was written
    // above, and this would wrongly succeed.
    EXPECT_FALSE(cut.FileExists(L"file.txt"));
}

// ---- reading ----

TEST_F(FileSystemSourceTest, ExistenceTellsFilesFromFolders)
{
    Write("a.txt", "a");
    Write("sub/b.txt", "b");
    fs::create_symlink(mRoot + "a.txt", mRoot + "file-link");
    fs::create_symlink(mRoot + "sub", mRoot + "folder-link");
    // Points to a name that was never created, so it must count as neither file nor folder.
    fs::create_symlink(mRoot + "gone", mRoot + "dangling");
    struct TCase
    {
        const wchar_t* mPath;
        bool mFile;
        bool mFolder;
    };
    // Links are followed and reported as what they point to. A slash after a file name is
    // tolerated, and the wildcards are taken literally, so "*.txt" does not find a.txt.
    const TCase cases[] = {
        {L"a.txt", true, false},     {L"a.txt/", true, false},       {L"sub/b.txt", true, false},
        {L"sub", false, true},       {L"sub/", false, true},         {L"", false, true},
        {L"missing", false, false},  {L"sub/missing", false, false}, {L"*.txt", false, false},
        {L"?.txt", false, false},    {L"file-link", true, false},    {L"folder-link", false, true},
        {L"dangling", false, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.mPath, c.mPath + wcslen(c.mPath)));
        EXPECT_EQ(c.mFile, mSource->FileExists(c.mPath));
        EXPECT_EQ(c.mFolder, mSource->DirExists(c.mPath));
    }
}

TEST_F(FileSystemSourceTest, OpenCopiesTheWholeFile)
{
    // The length of 8 is given explicitly: three letters, the NUL, three letters and the byte FF.
    // Without it the string would end after "bin".
    std::string bytes("bin\0ary\xff", 8);
    Write("sub/data.bin", bytes);
    Write("empty.txt", "");

    std::unique_ptr<CMemoryStream> data(mSource->Open(L"sub/data.bin"));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->IsOpen());
    EXPECT_EQ(bytes, Content(*data));
    // The stream is handed over at its start, ready to be read.
    EXPECT_EQ(0u, data->GetPosition());
    EXPECT_EQ(1024u, data->GetGrowthStep());

    std::unique_ptr<CMemoryStream> empty(mSource->Open(L"empty.txt"));
    ASSERT_TRUE(empty);
    // An empty file gives an open stream of size 0, which differs from the null pointer returned
    // for a missing one.
    EXPECT_TRUE(empty->IsOpen());
    EXPECT_EQ(0u, empty->GetSize());

    for (const wchar_t* path : {L"sub", L"sub/", L"", L"missing.txt"})
        EXPECT_EQ(nullptr, mSource->Open(path));
}

TEST_F(FileSystemSourceTest, ListFilesMatchesMasksAndSkipsFolders)
{
    for (const char* name : {"b.png", "a.png", "C.PNG", "noext", ".hidden", "x.txt", "ab.txt"})
        Write(std::string("pics/") + name, name);
    // A folder whose name fits "*.png", to show that the kind of entry is checked as well as its
    // name.
    fs::create_directories(mRoot + "pics/folder.png");
    struct TCase
    {
        const wchar_t* mMask;
        std::vector<std::wstring> mNames;
    };
    // Matching ignores case but sorting does not: "." sorts before capitals and capitals before
    // small letters, so C.PNG precedes a.png. The names come back as spelled on disk, and a mask
    // without a match is a success with an empty list.
    const TCase cases[] = {
        {L"*.*", {L".hidden", L"C.PNG", L"a.png", L"ab.txt", L"b.png", L"noext", L"x.txt"}},
        {L"*", {L".hidden", L"C.PNG", L"a.png", L"ab.txt", L"b.png", L"noext", L"x.txt"}},
        {L"*.png", {L"C.PNG", L"a.png", L"b.png"}},
        {L"*.PNG", {L"C.PNG", L"a.png", L"b.png"}},
        {L"?.txt", {L"x.txt"}},
        {L"A.PNG", {L"a.png"}},
        {L"*.jpg", {}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.mMask, c.mMask + wcslen(c.mMask)));
        // Starts with an entry that must vanish, which shows that the list is replaced and not
        // appended to.
        std::vector<std::wstring> names = {L"stale"};
        EXPECT_TRUE(mSource->ListFiles(L"pics", c.mMask, names));
        EXPECT_EQ(c.mNames, names);
        names = {L"stale"};
        EXPECT_TRUE(mSource->ListFiles(L"pics/", c.mMask, names));
        EXPECT_EQ(c.mNames, names);
    }

    Write("top.txt", "");
    std::vector<std::wstring> names;
    // Listing is not recursive: the files under pics do not appear.
    EXPECT_TRUE(mSource->ListFiles(L"", L"*.*", names));
    EXPECT_EQ(std::vector<std::wstring>({L"top.txt"}), names);

    // On failure the caller's list has to stay as it was.
    names = {L"kept"};
    EXPECT_FALSE(mSource->ListFiles(L"missing", L"*.*", names));
    EXPECT_FALSE(mSource->ListFiles(L"top.txt", L"*.*", names));
    EXPECT_EQ(std::vector<std::wstring>({L"kept"}), names);
}

TEST_F(FileSystemSourceTest, ListDirsGivesSubFoldersOnly)
{
    // The nested folder must not be listed, as only direct children count.
    fs::create_directories(mRoot + "saves/b/deeper");
    fs::create_directories(mRoot + "saves/a");
    fs::create_directories(mRoot + "saves/.c");
    Write("saves/file.txt", "");

    std::vector<std::wstring> names = {L"stale"};
    EXPECT_TRUE(mSource->ListDirs(L"saves", names));
    EXPECT_EQ(std::vector<std::wstring>({L".c", L"a", L"b"}), names);
    // The list still holds three names from the call before, so an empty result has to clear it.
    EXPECT_TRUE(mSource->ListDirs(L"saves/a/", names));
    EXPECT_TRUE(names.empty());

    names = {L"kept"};
    EXPECT_FALSE(mSource->ListDirs(L"missing", names));
    EXPECT_FALSE(mSource->ListDirs(L"saves/file.txt", names));
    EXPECT_EQ(std::vector<std::wstring>({L"kept"}), names);
}

// ---- writing ----

TEST_F(FileSystemSourceTest, SaveFileCreatesAndReplacesWholeFiles)
{
    // SaveFile does not create missing folders, so the target folder is made beforehand.
    fs::create_directories(mRoot + "saves");
    auto first = Stream("first version, longer");
    EXPECT_TRUE(mSource->SaveFile(L"saves", L"game.sav", first.get()));
    EXPECT_EQ("first version, longer", ReadText(mRoot + "saves/game.sav"));
    EXPECT_EQ(fs::perms(0644), fs::status(mRoot + "saves/game.sav").permissions() & fs::perms::mask);

    // Replacing keeps the file's own permissions and leaves no temporary file behind.
    fs::permissions(mRoot + "saves/game.sav", fs::perms(0600));
    // Shorter than the first version on purpose: overwriting in place without truncation would
    // leave "secondversion, longer".
    auto second = Stream("second");
    EXPECT_TRUE(mSource->SaveFile(L"saves/", L"game.sav", second.get()));
    EXPECT_EQ("second", ReadText(mRoot + "saves/game.sav"));
    // The mode was set to 0600 above, so a replacement that took the 0644 of a new file would be
    // caught.
    EXPECT_EQ(fs::perms(0600), fs::status(mRoot + "saves/game.sav").permissions() & fs::perms::mask);
    EXPECT_EQ(std::vector<std::string>({"game.sav"}), NamesIn(mRoot + "saves"));

    // An empty stream is valid content and gives a file of zero bytes, unlike the closed stream
    // that the next test expects to be refused.
    CMemoryStream empty;
    EXPECT_TRUE(mSource->SaveFile(L"", L"empty.bin", &empty));
    EXPECT_TRUE(fs::is_regular_file(mRoot + "empty.bin"));
    EXPECT_EQ(0u, fs::file_size(mRoot + "empty.bin"));
}

TEST_F(FileSystemSourceTest, SaveFileFailsWithoutTouchingTheOldFile)
{
    Write("saves/game.sav", "old");
    Write("saves/locked.sav", "locked");
    MakeReadOnly(mRoot + "saves/locked.sav");
    fs::create_directories(mRoot + "saves/folder.sav");
    auto content = Stream("new");
    CBindableMemoryStream closed(nullptr, 0);

    // Each of these calls breaks one condition: the folder is missing, the stream is null, the
    // stream is closed, the name is empty, the target is read-only, or a folder has the target's
    // name.
    EXPECT_FALSE(mSource->SaveFile(L"missing", L"game.sav", content.get()));
    EXPECT_FALSE(mSource->SaveFile(L"saves", L"game.sav", nullptr));
    EXPECT_FALSE(mSource->SaveFile(L"saves", L"game.sav", &closed));
    EXPECT_FALSE(mSource->SaveFile(L"saves", L"", content.get()));
    // Root bypasses permission bits, so this holds only because the owner bit is checked.
    EXPECT_FALSE(mSource->SaveFile(L"saves", L"locked.sav", content.get()));
    EXPECT_FALSE(mSource->SaveFile(L"saves", L"folder.sav", content.get()));

    EXPECT_EQ("old", ReadText(mRoot + "saves/game.sav"));
    EXPECT_EQ("locked", ReadText(mRoot + "saves/locked.sav"));
    EXPECT_TRUE(fs::is_directory(mRoot + "saves/folder.sav"));
    // The complete listing also shows that no failed save left a temporary file behind.
    EXPECT_EQ(std::vector<std::string>({"folder.sav", "game.sav", "locked.sav"}), NamesIn(mRoot + "saves"));
    // The save into the missing folder must not end up in the root instead.
    EXPECT_FALSE(fs::exists(mRoot + "game.sav"));
}

TEST_F(FileSystemSourceTest, DeleteFileRemovesFilesAndLinksOnly)
{
    Write("a.txt", "a");
    Write("locked.txt", "b");
    MakeReadOnly(mRoot + "locked.txt");
    fs::create_directories(mRoot + "sub");
    fs::create_symlink(mOutside + "secret.txt", mRoot + "link.txt");

    EXPECT_TRUE(mSource->DeleteFile(L"a.txt"));
    EXPECT_FALSE(fs::exists(mRoot + "a.txt"));
    // On POSIX, removing a file needs write permission on its folder, not on the file, so the
    // read-only bit does not prevent it.
    EXPECT_TRUE(mSource->DeleteFile(L"locked.txt"));
    EXPECT_FALSE(fs::exists(mRoot + "locked.txt"));
    // Removes the link itself. Its target lies outside the root and is checked at the end.
    EXPECT_TRUE(mSource->DeleteFile(L"link.txt"));
    EXPECT_FALSE(fs::is_symlink(mRoot + "link.txt"));

    EXPECT_FALSE(mSource->DeleteFile(L"a.txt"));
    EXPECT_FALSE(mSource->DeleteFile(L"sub"));
    EXPECT_FALSE(mSource->DeleteFile(L""));
    EXPECT_TRUE(fs::is_directory(mRoot + "sub"));
    EXPECT_TRUE(OutsideIntact());
}

TEST_F(FileSystemSourceTest, CreateDirMakesOneFolderInAnExistingParent)
{
    EXPECT_TRUE(mSource->CreateDir(L"", L"Profiles"));
    EXPECT_TRUE(fs::is_directory(mRoot + "Profiles"));
    EXPECT_TRUE(mSource->CreateDir(L"Profiles/", L"Anna"));
    EXPECT_TRUE(fs::is_directory(mRoot + "Profiles/Anna"));
    // A folder that already exists counts as success, so callers need not test for it first; a
    // file of that name, as below, is a failure.
    EXPECT_TRUE(mSource->CreateDir(L"Profiles", L"Anna"));

    Write("Profiles/file", "");
    EXPECT_FALSE(mSource->CreateDir(L"Profiles", L"file"));
    // Only the last level is created: with "missing" absent the call fails and must not create the
    // parent either.
    EXPECT_FALSE(mSource->CreateDir(L"missing", L"x"));
    EXPECT_FALSE(mSource->CreateDir(L"Profiles", L""));
    EXPECT_FALSE(fs::exists(mRoot + "missing"));
}

TEST_F(FileSystemSourceTest, DeleteDirRemovesAWholeTreeWithReadOnlyParts)
{
    Write("Profiles/Anna/settings.xml", "s");
    Write("Profiles/Anna/.hidden", "h");
    Write("Profiles/Anna/Saves/1.sav", "1");
    Write("Profiles/Anna/Locked/a.txt", "a");
    fs::create_directories(mRoot + "Profiles/Anna/Empty");
    MakeReadOnly(mRoot + "Profiles/Anna/settings.xml");
    MakeReadOnly(mRoot + "Profiles/Anna/Saves/1.sav");
    // Without the write bit on this folder an ordinary user cannot remove a.txt from it, so the
    // deletion has to restore that permission before descending.
    fs::permissions(mRoot + "Profiles/Anna/Locked", fs::perms(0500));
    // A sibling that must survive, which shows that deletion stops at the named folder.
    Write("Profiles/Ben/keep.txt", "k");

    EXPECT_TRUE(mSource->DeleteDir(L"Profiles/Anna"));
    EXPECT_FALSE(fs::exists(mRoot + "Profiles/Anna"));
    EXPECT_EQ("k", ReadText(mRoot + "Profiles/Ben/keep.txt"));

    fs::create_directories(mRoot + "empty");
    EXPECT_TRUE(mSource->DeleteDir(L"empty/"));
    EXPECT_FALSE(fs::exists(mRoot + "empty"));

    Write("file.txt", "f");
    EXPECT_FALSE(mSource->DeleteDir(L"file.txt"));
    EXPECT_FALSE(mSource->DeleteDir(L"missing"));
    EXPECT_TRUE(fs::exists(mRoot + "file.txt"));
}

TEST_F(FileSystemSourceTest, DeleteDirNeverFollowsLinksOutOfTheTree)
{
    Write("tree/own.txt", "o");
    // A recursive delete that followed this link would empty the outside folder; the link must be
    // removed as an entry in its own right.
    fs::create_symlink(mOutside, mRoot + "tree/to-outside");
    fs::create_symlink(mOutside + "secret.txt", mRoot + "tree/to-secret");
    fs::create_symlink(mOutside, mRoot + "link");

    EXPECT_TRUE(mSource->DeleteDir(L"tree"));
    EXPECT_FALSE(fs::exists(mRoot + "tree"));
    EXPECT_TRUE(OutsideIntact());

    // A link named as the folder, or on the way to it, is not a folder of this tree.
    EXPECT_FALSE(mSource->DeleteDir(L"link"));
    // Resolved through the link, this names a real folder outside, so each step of the path has to
    // be checked and not just the last.
    EXPECT_FALSE(mSource->DeleteDir(L"link/inner"));
    EXPECT_TRUE(fs::is_symlink(mRoot + "link"));
    EXPECT_TRUE(OutsideIntact());
}

TEST_F(FileSystemSourceTest, DeleteDirNeverDeletesTheRootOrAnythingOutside)
{
    Write("a.txt", "a");
    for (const wchar_t* path : {L"", L"/", L"//", L"."})
        EXPECT_FALSE(mSource->DeleteDir(path));
    // This call takes full paths, so it needs its own check against the root. The last one begins
    // with the text of the root yet leads out of it, which a plain prefix comparison would let
    // through.
    for (const std::string& full : {mRoot, mRoot.substr(0, mRoot.size() - 1), mOutside, mRoot + "../outside"})
        EXPECT_FALSE(mSource->DeleteFolderRecursive(Widen(full)));
    EXPECT_EQ("a", ReadText(mRoot + "a.txt"));
    EXPECT_TRUE(OutsideIntact());
}

// ---- path traversal ----

TEST_F(FileSystemSourceTest, PathsLeavingTheRootAreRefusedEverywhere)
{
    // Each path would name something real if it reached the file system unchecked.
    Write("a/b", "b");
    // With a/b above this gives the dotted paths something to hit: "a/./b" would resolve to a/b,
    // and "a/./c" to this folder.
    Write("a/c/d.txt", "d");
    Write("x", "x");
    // On POSIX a backslash is an ordinary character in a file name, so this is a real file in the
    // root, and it is refused for its name alone.
    Write("a\\b", "backslash");
    const std::wstring outside = Widen(mOutside);
    const std::vector<std::wstring> paths = {
        L"../outside/secret.txt",
        L"a/../../outside/secret.txt",
        outside + L"secret.txt",
        L"a\\b",
        L"a/./b",
        std::wstring(L"x\0y", 3),
        L"./x",
    };
    // "a/../a" would end inside the root and is refused all the same, because ".." is rejected
    // without being resolved.
    const std::vector<std::wstring> folders = {
        L"../outside", L"a/../../outside",       L"a/../a", outside, L"/", L"a/./c", L".",
        L"..",         std::wstring(L"a\0z", 3),
    };
    auto content = Stream("new");
    // Shared by all the listing calls below; since each of them must fail, the entry has to be
    // there unchanged at the end.
    std::vector<std::wstring> names = {L"kept"};
    for (const std::wstring& path : paths)
    {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        EXPECT_FALSE(mSource->FileExists(path));
        EXPECT_EQ(nullptr, mSource->Open(path));
        EXPECT_FALSE(mSource->DeleteFile(path));
        // Here the path goes in as the file name, while the folder loop tests the folder argument
        // with a good name.
        EXPECT_FALSE(mSource->SaveFile(L"", path, content.get()));
        EXPECT_FALSE(mSource->CreateDir(L"", path));
    }
    for (const std::wstring& folder : folders)
    {
        SCOPED_TRACE(std::string(folder.begin(), folder.end()));
        EXPECT_FALSE(mSource->DirExists(folder));
        EXPECT_FALSE(mSource->ListFiles(folder, L"*.*", names));
        EXPECT_FALSE(mSource->ListDirs(folder, names));
        EXPECT_FALSE(mSource->SaveFile(folder, L"new.txt", content.get()));
        EXPECT_FALSE(mSource->CreateDir(folder, L"new"));
        EXPECT_FALSE(mSource->DeleteDir(folder));
    }
    // Names are single segments.
    EXPECT_FALSE(mSource->SaveFile(L"a", L"c/new.txt", content.get()));
    // The folder a/c exists, so this would succeed if the name were simply joined to the path.
    EXPECT_FALSE(mSource->CreateDir(L"a", L"c/new"));

    EXPECT_EQ(std::vector<std::wstring>({L"kept"}), names);
    EXPECT_TRUE(OutsideIntact());
    EXPECT_EQ("b", ReadText(mRoot + "a/b"));
    EXPECT_EQ("x", ReadText(mRoot + "x"));
    EXPECT_EQ("backslash", ReadText(mRoot + "a\\b"));
    // The three full listings show that none of the refused calls created or removed anything
    // inside the root.
    EXPECT_EQ(std::vector<std::string>({"a", "a\\b", "x"}), NamesIn(mRoot));
    EXPECT_EQ(std::vector<std::string>({"b", "c"}), NamesIn(mRoot + "a"));
    EXPECT_EQ(std::vector<std::string>({"d.txt"}), NamesIn(mRoot + "a/c"));
}

// ---- application-data folder ----

TEST(AppDataSource, UsesXdgDataHomeElseHomeAndCreatesTheFolder)
{
    CTempDir temp;
    CEnvironmentVariable xdg("XDG_DATA_HOME");
    CEnvironmentVariable home("HOME");
    home.Set(temp.GetPath() + "home");

    // Neither xdg nor data exists yet, so both levels have to be created, and both are expected to
    // be private to the user.
    xdg.Set(temp.GetPath() + "xdg/data/");
    std::unique_ptr<CFileSystemSource> source(OpenAppDataSource());
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->IsValid());
    EXPECT_EQ(Widen(temp.GetPath() + "xdg/data/"), source->GetRoot());
    EXPECT_EQ(fs::perms(0700), fs::status(temp.GetPath() + "xdg/data").permissions() & fs::perms::mask);
    EXPECT_EQ(fs::perms(0700), fs::status(temp.GetPath() + "xdg").permissions() & fs::perms::mask);

    // A relative XDG_DATA_HOME is ignored, as is an empty one.
    for (const char* ignored : {"relative/data", ""})
    {
        xdg.Set(ignored);
        source.reset(OpenAppDataSource());
        ASSERT_TRUE(source);
        // The fallback is .local/share under HOME, and those folders did not exist beforehand
        // either.
        EXPECT_EQ(Widen(temp.GetPath() + "home/.local/share/"), source->GetRoot());
        EXPECT_TRUE(source->IsValid());
    }
    // Using the relative value would have created a folder in the current directory.
    EXPECT_FALSE(fs::exists("relative"));

    // Without a usable HOME the home comes from the password database (checked without creating anything
    // there).
    xdg.Unset();
    // The record belongs to the C library: it must not be freed, and a later lookup may overwrite
    // it.
    const struct passwd* user = getpwuid(getuid());
    ASSERT_NE(nullptr, user);
    for (const char* unusable : {"relative-home", ""})
    {
        home.Set(unusable);
        EXPECT_EQ(std::string(user->pw_dir), GetHomeFolder());
    }
    home.Unset();
    EXPECT_EQ(std::string(user->pw_dir), GetHomeFolder());
    // Given with a closing slash, which GetHomeFolder is expected to drop.
    home.Set(temp.GetPath() + "home/");
    EXPECT_EQ(temp.GetPath() + "home", GetHomeFolder());

    // A file where the folder should be cannot be created over.
    temp.WriteFile("blocked", "");
    xdg.Set(temp.GetPath() + "blocked/data");
    // The parent is a regular file, so the folder cannot be made. The result is null, not a source
    // that reports itself invalid.
    EXPECT_EQ(nullptr, OpenAppDataSource());
}
