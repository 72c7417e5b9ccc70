// The font tool (vellomire-makefont) run as a person runs it: what it says when FreeType cannot give the
// face at the size asked for, and that it writes a font that loads when it can.
#include "render/Font.h"
#include "tests/render/FontTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace
{
std::string ReadAll(const std::string& iPath)
{
    std::ifstream file(iPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class MakeFontTool : public ::testing::Test
{
protected:
    // Runs the tool on the face file with the arguments; its exit status, with what it wrote to stderr in
    // mErrors.
    int Run(const std::string& iFace, const std::string& iArguments)
    {
        const std::string errors = mTemp.GetPath() + "errors.txt";
        const std::string command = std::string("'") + VELLOMIRE_MAKEFONT + "' '" + iFace + "' '" +
                                    mTemp.GetPath() + "out.fnt' " + iArguments + " 2>'" + errors + "'";
        const int status = std::system(command.c_str());
        mErrors = ReadAll(errors);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    CTempDir mTemp;
    std::string mErrors;
};
} // namespace

TEST_F(MakeFontTool, ABitmapFaceAtASizeItLacksNamesTheSizesItHas)
{
    const std::string face = mTemp.WriteFile("mono.bdf", MonoBitmapFace());
    EXPECT_EQ(1, Run(face, "16"));
    EXPECT_EQ(face + ": it holds bitmaps only, and none of 16 pixels: its sizes are 8\n", mErrors);

    // At its own size it makes a font that loads.
    EXPECT_EQ(0, Run(face, "8"));
    EXPECT_EQ("", mErrors);
    CScopedFreeType freeType;
    EXPECT_TRUE(MakeFont(ReadAll(mTemp.GetPath() + "out.fnt")));
}

TEST_F(MakeFontTool, AFileThatIsNoFontIsSaidToBeNone)
{
    const std::string face = mTemp.WriteFile("notes.txt", "no font at all");
    EXPECT_EQ(1, Run(face, "16"));
    EXPECT_EQ(face + ": FreeType cannot open it: it is no font file FreeType reads\n", mErrors);
}
