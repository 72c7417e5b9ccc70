// A program that crashes on purpose, for the crash handler's tests:
//   crash_helper <how> <application folder>
// It installs the crash handler, opens the store (so the personal folder under XDG_DATA_HOME receives the
// crash files; not with "early") and faults as <how> says: null, divide, trap, abort, thread (a null write
// on an engine thread), overflow (a stack overflow on an engine thread), early (a null write before the
// store exists), fullscreen and windowed (a null write with a window minimiser that notes "minimised" in the
// box log; full screen or not), hang (full screen, and the minimiser never returns). Started with the crash
// box's reserved argument, it writes the box's caption and text to the file named by CRASH_HELPER_BOX_LOG
// instead of showing a box. Exit status 2 for bad arguments, 3 when the store cannot open, 4 when no crash
// happened.

#include "app/CrashHandler.h"
#include "core/ConfigMan.h"
#include "core/Panic.h"
#include "core/Store.h"
#include "core/StringUtils.h"
#include "core/System.h"
#include "core/Thread.h"
#include "platform/os/CrashSignals.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

// The faulting functions carry no sanitizer: the test build's checks would catch the null write and the
// division before the processor does. Plain C names, so the report names them as written here.
extern "C"
{
    int* volatile gNowhere = nullptr;
    volatile int gZero = 0;
    volatile int gSeven = 7;
    volatile int gDeepest = 1 << 30;

    __attribute__((noinline, no_sanitize("address", "undefined"))) void CrashByNullWrite()
    {
        *gNowhere = 1;
    }

    __attribute__((noinline, no_sanitize("address", "undefined"))) int CrashByDivision()
    {
        return gSeven / gZero;
    }

    __attribute__((noinline)) void CrashByTrap()
    {
        __builtin_trap();
    }

    __attribute__((noinline)) void CrashByAbort()
    {
        std::abort();
    }

    __attribute__((noinline, no_sanitize("address", "undefined"))) int CrashByRecursion(int iDepth)
    {
        volatile char frame[4096];
        frame[0] = static_cast<char>(iDepth);
        if (iDepth > gDeepest)
            return frame[0];
        return CrashByRecursion(iDepth + 1) + frame[0];
    }
}

namespace
{
void WriteBoxLog(const TMessage& iMessage)
{
    const char* path = std::getenv("CRASH_HELPER_BOX_LOG");
    if (!path)
        return;
    std::ofstream log(path, std::ios::binary | std::ios::app);
    log << iMessage.mCaption << "\n" << iMessage.mText;
}

// Called from the crash handler: only what a signal handler may do.
void NoteMinimised(void* iLogPath)
{
    const char* path = static_cast<const char*>(iLogPath);
    const int log = path ? open(path, O_WRONLY | O_CREAT | O_APPEND, 0600) : -1;
    if (log < 0)
        return;
    const char kText[] = "minimised\n";
    // A note that is not written fails the test that reads it.
    const ssize_t written = write(log, kText, sizeof(kText) - 1);
    (void)written;
    close(log);
}

void NeverReturn(void*)
{
    for (;;)
        pause();
}

void RunOnThread(void (*iFault)(void*))
{
    CThread thread(iFault, nullptr);
    thread.Join();
}
} // namespace

int main(int iArgc, char** iArgv)
{
    SetMessageSink(WriteBoxLog);
    if (HandleCrashBoxArguments(iArgc, iArgv))
        return 0;
    if (iArgc < 3)
        return 2;
    const std::string how = iArgv[1];
    SetApplicationFolder(Utf8ToWide(iArgv[2]));
    InstallCrashHandler();

    std::unique_ptr<CConfigMan> config;
    std::unique_ptr<CStore> store;
    if (how != "early")
    {
        config.reset(new CConfigMan());
        SetConfigMan(config.get());
        store.reset(new CStore());
        SetStore(store.get());
        if (!store->Init())
            return 3;
    }

    if (how == "fullscreen" || how == "windowed" || how == "hang")
    {
        SetCrashWindowMinimiser(how == "hang" ? NeverReturn : NoteMinimised,
                                std::getenv("CRASH_HELPER_BOX_LOG"));
        SetCrashFullscreen(how != "windowed");
    }

    if (how == "null" || how == "early" || how == "fullscreen" || how == "windowed" || how == "hang")
        CrashByNullWrite();
    else if (how == "divide")
        return CrashByDivision();
    else if (how == "trap")
        CrashByTrap();
    else if (how == "abort")
        CrashByAbort();
    else if (how == "thread")
        RunOnThread([](void*) { CrashByNullWrite(); });
    else if (how == "overflow")
        RunOnThread([](void*) { CrashByRecursion(0); });
    else
        return 2;
    return 4;
}
