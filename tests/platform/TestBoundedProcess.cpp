#include "platform/os/BoundedProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
TBoundedRun RunScript(const std::string& iScript, const std::string& iInput = std::string(),
                      double iSeconds = 30.0, size_t iMaxOutput = 1 << 20)
{
    TBoundedRun run;
    EXPECT_TRUE(RunBoundedProcess({"/bin/sh", "-c", iScript}, iInput, iSeconds, iMaxOutput, run));
    return run;
}
} // namespace

TEST(BoundedProcess, TheChildReadsItsInputAndAnswersOnItsOwnDescriptor)
{
    // Larger than a pipe holds, both ways: neither side waits for the other.
    const std::string input(3 << 20, 'x');
    const TBoundedRun run = RunScript("cat >&3; echo done >&3; exit 3", input + "\n", 30.0, 8 << 20);
    EXPECT_EQ(EBoundedEnd::Exited, run.mEnd);
    EXPECT_EQ(3, run.mCode);
    EXPECT_EQ(input + "\ndone\n", run.mOutput);
}

TEST(BoundedProcess, HowItEnded)
{
    const struct
    {
        const char* mScript;
        double mSeconds;
        size_t mMaxOutput;
        EBoundedEnd mEnd;
        int mCode;
    } cases[] = {
        {"exit 0", 30.0, 100, EBoundedEnd::Exited, 0},
        {"kill -SEGV $$", 30.0, 100, EBoundedEnd::Signalled, SIGSEGV},
        // Its processor time, not the clock on the wall: sleeping costs none, spinning does.
        {"sleep 1; exit 0", 0.2, 100, EBoundedEnd::Exited, 0},
        {"while :; do :; done", 0.3, 100, EBoundedEnd::OverBound, SIGKILL},
        {"while :; do echo 0123456789; done >&3", 30.0, 100000, EBoundedEnd::OutputTooLong, SIGKILL},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mScript);
        const TBoundedRun run = RunScript(c.mScript, std::string(), c.mSeconds, c.mMaxOutput);
        EXPECT_EQ(c.mEnd, run.mEnd);
        if (c.mEnd == EBoundedEnd::Exited || c.mEnd == EBoundedEnd::Signalled)
        {
            EXPECT_EQ(c.mCode, run.mCode);
        }
        EXPECT_LE(run.mOutput.size(), c.mMaxOutput);
        if (c.mEnd == EBoundedEnd::OverBound)
        {
            // Looked at often: it ends soon after its bound.
            EXPECT_GE(run.mCpuSeconds, c.mSeconds);
            EXPECT_LT(run.mCpuSeconds, c.mSeconds + 0.5);
        }
    }
}

TEST(BoundedProcess, AProgramThatCannotStartStartsNothing)
{
    TBoundedRun run;
    EXPECT_FALSE(RunBoundedProcess({"/nonexistent/vellomire-no-such-program"}, "", 1.0, 100, run));
    EXPECT_EQ(EBoundedEnd::NotStarted, run.mEnd);
    EXPECT_FALSE(RunBoundedProcess({}, "", 1.0, 100, run));
}

// What this process changed of its own signals, and its other descriptors, are not the child's. (The C
// library's own real-time signals, from 32 on, are its business.)
TEST(BoundedProcess, TheChildStartsAsAShellWouldStartIt)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    sigaction(SIGPIPE, &ignore, &previous);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, &blocked, &mask);
    // Without close-on-exec, and above the child's own descriptors.
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    for (int& end : ends)
    {
        const int high = fcntl(end, F_DUPFD, 20);
        close(end);
        end = high;
    }
    const std::string script = "grep -E '^Sig(Ign|Blk):' /proc/self/status | cut -c 9- >&3; for fd in " +
                               std::to_string(ends[0]) + " " + std::to_string(ends[1]) +
                               "; do [ -e /proc/$$/fd/$fd ] && echo open $fd >&3; done; exit 0";
    const TBoundedRun run = RunScript(script);
    close(ends[0]);
    close(ends[1]);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGPIPE, &previous, nullptr);
    std::istringstream output(run.mOutput);
    unsigned long long blockedSignals = ~0ull;
    unsigned long long ignoredSignals = ~0ull;
    output >> std::hex >> blockedSignals >> ignoredSignals;
    EXPECT_EQ(0u, blockedSignals & 0x7FFFFFFFu) << run.mOutput;
    EXPECT_EQ(0u, ignoredSignals & 0x7FFFFFFFu) << run.mOutput;
    EXPECT_EQ(std::string::npos, run.mOutput.find("open")) << run.mOutput;
}

TEST(BoundedProcess, AProcessEndsItselfAtItsProcessorTime)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        LimitOwnProcessorTime(0.5);
        for (volatile unsigned spin = 0;; spin = spin + 1)
        {
        }
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL) << WTERMSIG(status);
    EXPECT_FALSE(WCOREDUMP(status));
}

// The bound may grow with what the child says: each step it announces gets time of its own.
TEST(BoundedProcess, TheBoundCanGrowWithWhatTheChildWrites)
{
    TBoundedRun run;
    const BoundedProcessTime bound = [](const std::string& iOutput, double iUsed)
    { return iOutput.empty() ? 0.2 : iUsed + 0.6; };
    ASSERT_TRUE(
        RunBoundedProcess({"/bin/sh", "-c", "echo step >&3; while :; do :; done"}, "", bound, 100, run));
    EXPECT_EQ(EBoundedEnd::OverBound, run.mEnd);
    EXPECT_EQ("step\n", run.mOutput);
    EXPECT_GE(run.mCpuSeconds, 0.6);
    EXPECT_LT(run.mCpuSeconds, 1.2);
}
