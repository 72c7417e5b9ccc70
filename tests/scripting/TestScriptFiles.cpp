/*
 * Reads listed Lua scripts through a source, first a folder on disk and then a zip archive, and
 * checks what comes back. The fixture lays out files inside the scripts folder, beside it and
 * above the source's root. The tests hand a list of names to ReadScriptFiles(), which fills in
 * each entry's text and path, and then compare the entries and the recorded messages.
 */
#include "core/FileSystemSource.h"
#include "core/ZipSource.h"
#include "scripting/ScriptFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace
{
// Temporary paths are ASCII, so widening byte by byte gives the same path.
std::wstring Widen(const std::string& iText)
{
    return std::wstring(iText.begin(), iText.end());
}

class ScriptFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Besides two scripts to read, two real files lie out of bounds: one beside Scripts, one
        // above the root. A name that was followed out of the folder would find text there, so an
        // empty result means it was refused, not merely missing.
        mFolder.WriteFile("root/Pack/Scripts/a.lua", "a = 1");
        mFolder.WriteFile("root/Pack/Scripts/sub/b.lua", "b = 2");
        mFolder.WriteFile("root/Pack/secret.lua", "secret = 1");
        mFolder.WriteFile("outside.lua", "outside = 1");
    }

    CTempDir mFolder;
    // Initialized after mFolder, whose path it reads, so the order of the two members matters. No
    // separator is added, so GetPath() has to end in one. The root folder does not exist yet here;
    // SetUp() makes it later.
    CFileSystemSource mSource{Widen(mFolder.GetPath() + "root")};
    CMessageRecorder mMessages;
};
} // namespace

TEST_F(ScriptFiles, ListedScriptsAreReadFromTheFolderOnly)
{
    // The "stale" texts show that a failed read empties the entry. The explicit length 7 keeps the
    // zero byte inside the name; without it the string would end at "a.lua" and name a real
    // script.
    TScriptList scripts = {
        {"a.lua", ""},
        {"sub/b.lua", ""},
        {"missing.lua", "stale"},
        {"../secret.lua", "stale"},
        {"/outside.lua", "stale"},
        {"..\\secret.lua", "stale"},
        {std::string("a.lua\0x", 7), "stale"},
        {"", "stale"},
    };
    ReadScriptFiles(mSource, L"Pack/Scripts/", scripts);
    EXPECT_EQ("a = 1", scripts[0].mText);
    EXPECT_EQ("b = 2", scripts[1].mText);
    // A script read is known by its path from the source's root, which Lua's messages name.
    EXPECT_EQ("Pack/Scripts/a.lua", scripts[0].mPath);
    EXPECT_EQ("Pack/Scripts/sub/b.lua", scripts[1].mPath);
    for (size_t i = 2; i < scripts.size(); ++i)
    {
        EXPECT_EQ("", scripts[i].mText) << scripts[i].mName;
        EXPECT_EQ("", scripts[i].mPath) << scripts[i].mName;
    }
}

TEST_F(ScriptFiles, WithoutTheFolderNothingIsRead)
{
    // With no folder at all the entry keeps its text, unlike a single script that fails.
    TScriptList scripts = {{"a.lua", "kept"}};
    ReadScriptFiles(mSource, L"Other/Scripts/", scripts);
    EXPECT_EQ("kept", scripts[0].mText);
    // A listed script is missing all the same.
    EXPECT_EQ(mMessages.GetTexts(),
              std::vector<std::string>{"Error in a.lua file: no scripts folder Other/Scripts/"});

    TScriptFile script{"a.lua", ""};
    EXPECT_TRUE(ReadScriptFile(mSource, L"Pack/Scripts/", script));
    EXPECT_EQ("a = 1", script.mText);
    // The same object is used again, so the text of the first read has to be cleared by the
    // refusal.
    script.mName = "../secret.lua";
    EXPECT_FALSE(ReadScriptFile(mSource, L"Pack/Scripts/", script));
    EXPECT_EQ("", script.mText);
}

TEST_F(ScriptFiles, EachScriptThatCannotBeReadIsReportedWithItsReasonAndTheOthersAreRead)
{
    mFolder.WriteFile("root/Pack/Scripts/folder.lua/inner", "");
    const std::string fifo = mFolder.GetPath() + "root/Pack/Scripts/pipe.lua";
    // Opening a FIFO to read normally blocks until a writer comes, so a reader that did not look
    // at the file's kind first could hang here.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    TScriptList scripts = {{"missing.lua", ""},   {"a.lua", ""},       {"folder.lua", ""}, {"pipe.lua", ""},
                           {"../secret.lua", ""}, {"/etc/passwd", ""}, {"sub/b.lua", ""}};
    ReadScriptFiles(mSource, L"Pack/Scripts/", scripts);
    EXPECT_EQ("a = 1", scripts[1].mText);
    EXPECT_EQ("b = 2", scripts[6].mText);
    // Messages come in list order, and the two scripts read in between add none.
    EXPECT_EQ(mMessages.GetTexts(),
              (std::vector<std::string>{
                  "Error in missing.lua file: no such file",
                  "Error in folder.lua file: it is a folder",
                  "Error in pipe.lua file: it is not a regular file (a FIFO, a socket or a device)",
                  "Error in ../secret.lua file: the name leaves the scripts folder",
                  "Error in /etc/passwd file: the name leaves the scripts folder",
              }));
    for (const TMessage& message : mMessages.GetMessages())
        EXPECT_EQ("Panic. File: LuaMan line: 258", message.mCaption);
}

TEST_F(ScriptFiles, ACompressedArchiveEntryIsReported)
{
    const std::string archive =
        BuildZipArchive({{"Pack/Scripts/a.lua", "a = 1"}, {"Pack/Scripts/packed.lua", "xx", 8}}).mBytes;
    CZipSource zip(Widen(mFolder.WriteFile("Assets.zip", archive)));
    ASSERT_TRUE(zip.IsValid());
    // The unreadable entry comes first, to show that reading goes on after it.
    TScriptList scripts = {{"packed.lua", ""}, {"a.lua", ""}};
    ReadScriptFiles(zip, L"Pack/Scripts/", scripts);
    EXPECT_EQ("", scripts[0].mText);
    EXPECT_EQ("a = 1", scripts[1].mText);
    EXPECT_EQ(mMessages.GetTexts(),
              std::vector<std::string>{
                  "Error in packed.lua file: the archive entry cannot be read (compressed or damaged)"});
}
