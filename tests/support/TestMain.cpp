// The main of every test program: a test program that checks a saved game starts itself again as the check
// process, as the game's executable does.
#include "scripting/ScriptStateCheck.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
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
    if (IsScriptStateCheckCall(iArgc, iArgv))
        return RunScriptStateCheck();
    KeepSoftwareGLDriver();
    testing::InitGoogleTest(&iArgc, iArgv);
    return RUN_ALL_TESTS();
}
