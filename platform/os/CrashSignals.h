#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The crash handler: the program's last line of defence against a fatal signal on any thread.

// The first argument of the fresh copy of the program that the crash handler starts to show its box:
// "<program> --vellomire-crash-box <report>".
constexpr const char* kCrashBoxArgument = "--vellomire-crash-box";

// Installs CrashFilter for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT (SA_SIGINFO, SA_ONSTACK,
// SA_RESETHAND; the six blocked while it runs, so a fault inside it takes the default action), primes the
// stack walker and gives the calling thread its alternate signal stack. On a fatal signal CrashFilter writes
// the report (platform/os/CrashReport.h) to stderr and, when a crash folder is set, "Dump.txt" and
// "Dump.dmp" into it (mode 0600, replacing older ones); minimises a full-screen window under a 3-second
// alarm; with iStartBox starts a fresh copy of the executable with kCrashBoxArgument and the report and waits
// for it to end; then the signal's default action ends the process. A fatal signal on another thread
// meanwhile waits for that end. Allocates nothing after installation. A second call only updates iStartBox.
void InstallCrashSignalHandlers(bool iStartBox);

// The folder (UTF-8, absolute, with or without a trailing "/") that receives "Dump.txt" and "Dump.dmp";
// empty for none (a crash then writes no file). False, and no folder, when the paths would not fit the fixed
// buffers or hold a NUL.
bool SetCrashReportFolder(const std::string& iFolder);
// Whether the game's window runs full screen now.
void SetCrashFullscreen(bool iFullscreen);
// How the crash handler minimises the full-screen window: iMinimise(iContext) on the crashing thread; null
// for no window.
void SetCrashWindowMinimiser(void (*iMinimise)(void* iContext), void* iContext);

// The crashing thread's alternate signal stack, so that CrashFilter runs even when the thread's own stack
// has overflowed, and the stack bounds it uses to tell a stack overflow. Made and destroyed on the thread it
// serves (every engine thread holds one for its whole run). A thread that already has an alternate stack of
// at least kMinimumSize bytes (the sanitizers give one) keeps it.
class CCrashSignalStack
{
public:
    static constexpr size_t kMinimumSize = 32 * 1024;
    static constexpr size_t kSize = 64 * 1024;

    CCrashSignalStack();
    // Gives the thread back the alternate stack it had before and frees this one's.
    ~CCrashSignalStack();
    CCrashSignalStack(const CCrashSignalStack&) = delete;
    CCrashSignalStack& operator=(const CCrashSignalStack&) = delete;

private:
    void* mMemory = nullptr; // the stack made here, or null when the thread kept its own
    void* mPrevious = nullptr;
    size_t mPreviousSize = 0;
    int mPreviousFlags = 0;
};

// Whether the calling thread has an enabled alternate signal stack of at least kMinimumSize bytes.
bool HasCrashSignalStack();
