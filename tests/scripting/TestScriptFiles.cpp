#include "core/FileSystemSource.h"
#include "scripting/ScriptFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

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
        mFolder.WriteFile("root/Pack/Scripts/a.lua", "a = 1");
        mFolder.WriteFile("root/Pack/Scripts/sub/b.lua", "b = 2");
        mFolder.WriteFile("root/Pack/secret.lua", "secret = 1");
        mFolder.WriteFile("outside.lua", "outside = 1");
    }

    CTempDir mFolder;
    CFileSystemSource mSource{Widen(mFolder.GetPath() + "root")};
};
} // namespace

TEST_F(ScriptFiles, ListedScriptsAreReadFromTheFolderOnly)
{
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
    for (size_t i = 2; i < scripts.size(); ++i)
        EXPECT_EQ("", scripts[i].mText) << scripts[i].mName;
}

TEST_F(ScriptFiles, WithoutTheFolderNothingIsRead)
{
    TScriptList scripts = {{"a.lua", "kept"}};
    ReadScriptFiles(mSource, L"Other/Scripts/", scripts);
    EXPECT_EQ("kept", scripts[0].mText);

    TScriptFile script{"a.lua", ""};
    EXPECT_TRUE(ReadScriptFile(mSource, L"Pack/Scripts/", script));
    EXPECT_EQ("a = 1", script.mText);
    script.mName = "../secret.lua";
    EXPECT_FALSE(ReadScriptFile(mSource, L"Pack/Scripts/", script));
    EXPECT_EQ("", script.mText);
}
