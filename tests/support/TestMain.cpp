// The main of every test program: a test program that checks a saved game starts itself again as the check
// process, as the game's executable does.
#include "platform/os/BoundedProcess.h"
#include "platform/os/MemoryFile.h"
#include "platform/os/Process.h"
#include "scripting/ScriptStateCheck.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
std::string ReadWhole(const char* iPath)
{
    std::ifstream file(iPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The check process a test stands in: with VELLOMIRE_TEST_CHECK_ANSWER naming a file, it answers that file's
// bytes as they are, whatever it was asked, writes those of the file VELLOMIRE_TEST_CHECK_MADE names where a
// check writes what a save's code made (its descriptor 4), and then, with VELLOMIRE_TEST_CHECK_SPIN set,
// works on until it is ended; so the tests see what the game makes of answers no real check gives.
int AnswerAsTold(const char* iAnswerFile)
{
    if (const char* madeFile = std::getenv("VELLOMIRE_TEST_CHECK_MADE"))
    {
        const std::string made = ReadWhole(madeFile);
        if (!CMemoryFile(4).Append(made.data(), made.size()))
            return 1;
    }
    const std::string answer = ReadWhole(iAnswerFile);
    if (!WriteBoundedOutput(answer.data(), answer.size()))
        return 1;
    if (!std::getenv("VELLOMIRE_TEST_CHECK_SPIN"))
        return 0;
    // The kernel ends it, should the test's game not.
    LimitOwnProcessorTime(20.0);
    for (volatile unsigned spin = 0;; spin = spin + 1)
    {
    }
}

// Mesa's software driver allocates a block once per process that only its own data points to, and is
// unloaded when the last GL display closes: the leak checker then sees the block with nothing left to reach
// it from. Kept loaded (it never is unloaded then), its data still does.
void KeepSoftwareGLDriver()
{
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
}
} // namespace

int main(int iArgc, char** iArgv)
{
    PrepareProcess();
    if (IsScriptStateCheckCall(iArgc, iArgv))
    {
        if (const char* answer = std::getenv("VELLOMIRE_TEST_CHECK_ANSWER"))
            return AnswerAsTold(answer);
        return RunScriptStateCheck();
    }
    KeepSoftwareGLDriver();
    testing::InitGoogleTest(&iArgc, iArgv);
    return RUN_ALL_TESTS();
}
