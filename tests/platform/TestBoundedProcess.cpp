#include "platform/os/BoundedProcess.h"
#include "platform/os/ProcessWatch.h"
#include "platform/os/Spawn.h"
#include "platform/os/WatchedChild.h"
#include "tests/support/BusyProcessor.h"
#include "tests/support/ChildProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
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

// Runs the request as RunBoundedProcess does, with a deadline of the test's own (RunWithin).
bool RunWithin(const TBoundedRequest& iRequest, TBoundedRun& oRun)
{
    bool started = false;
    ::RunWithin(std::chrono::seconds(30), [&] { started = RunBoundedProcess(iRequest, oRun); });
    return started;
}

// A thread that spins at a real-time priority on the last processor the calling thread may use, for at most
// a few seconds, and keeps the calling thread (and the threads it starts) off that processor while it lives:
// an ordinary program pinned there waits to run, and gets the processor only for the twentieth of each second
// the kernel keeps for ordinary programs.
class CRealTimeHog
{
public:
    CRealTimeHog()
    {
        if (pthread_getaffinity_np(pthread_self(), sizeof(mPrevious), &mPrevious) != 0 ||
            CPU_COUNT(&mPrevious) < 2)
            return;
        int processor = CPU_SETSIZE - 1;
        while (!CPU_ISSET(processor, &mPrevious))
            --processor;
        cpu_set_t others = mPrevious;
        CPU_CLR(processor, &others);
        pthread_setaffinity_np(pthread_self(), sizeof(others), &others);
        mThread = std::thread([this, processor] { Spin(processor); });
        while (mStarted.load() == 0)
            std::this_thread::yield();
        if (mStarted.load() > 0)
            mProcessor = processor;
    }
    ~CRealTimeHog()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        if (CPU_COUNT(&mPrevious) >= 2)
            pthread_setaffinity_np(pthread_self(), sizeof(mPrevious), &mPrevious);
    }
    CRealTimeHog(const CRealTimeHog&) = delete;
    CRealTimeHog& operator=(const CRealTimeHog&) = delete;

    // The processor it holds; -1 when it holds none (one processor only, or no real-time priority allowed).
    int GetProcessor() const { return mProcessor; }

private:
    void Spin(int iProcessor)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(iProcessor, &one);
        const sched_param priority = {1};
        if (pthread_setaffinity_np(pthread_self(), sizeof(one), &one) != 0 ||
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) != 0)
        {
            mStarted = -1;
            return;
        }
        mStarted = 1;
        // Ends by itself, should nothing else hold it: a kernel that gives ordinary programs none of the
        // processor would otherwise hold the child, and the test, for good.
        const double end = MonotonicSeconds() + 5.0;
        while (!mStop.load() && MonotonicSeconds() < end)
        {
        }
    }

    cpu_set_t mPrevious = {};
    int mProcessor = -1;
    std::atomic<bool> mStop{false};
    std::atomic<int> mStarted{0}; // 1 once it spins, -1 when it may not
    std::thread mThread;
};

// Whether the child ends within iSeconds of the clock on the wall, its wait status then in oStatus.
bool EndsWithin(CWatchedChild& ioChild, double iSeconds, int& oStatus)
{
    const double end = MonotonicSeconds() + iSeconds;
    while (!ioChild.HasEnded(false, oStatus))
    {
        if (MonotonicSeconds() > end)
            return false;
        const timespec pause = {0, 5000000L};
        nanosleep(&pause, nullptr);
    }
    return true;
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
        // Should the run not end it, the shell's own limit does, and the case fails instead of hanging.
        {"ulimit -t 20; while :; do :; done", 0.3, 100, EBoundedEnd::OverBound, SIGKILL},
        {"ulimit -t 20; while :; do echo 0123456789; done >&3", 30.0, 100000, EBoundedEnd::OutputTooLong,
         SIGKILL},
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
    EXPECT_EQ("the program cannot be run: No such file or directory", run.mWhy);
    EXPECT_FALSE(RunBoundedProcess({}, "", 1.0, 100, run));
    EXPECT_EQ("bad arguments", run.mWhy);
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

// The bound may grow with what the child says: the caller reads its answer as it comes.
TEST(BoundedProcess, TheBoundCanGrowWithWhatTheChildWrites)
{
    std::string told;
    TBoundedRequest request;
    request.mArguments = {"/bin/sh", "-c", "ulimit -t 20; echo step >&3; while :; do :; done"};
    request.mCpuBound = [&told] { return told.empty() ? 0.2 : 0.6; };
    request.mOnOutput = [&told](const char* iData, size_t iSize, double)
    {
        told.append(iData, iSize);
        return true;
    };
    TBoundedRun run;
    ASSERT_TRUE(RunBoundedProcess(request, run));
    EXPECT_EQ(EBoundedEnd::OverBound, run.mEnd);
    EXPECT_EQ("step\n", told);
    EXPECT_TRUE(run.mOutput.empty());
    EXPECT_GE(run.mCpuSeconds, 0.6);
    EXPECT_LT(run.mCpuSeconds, 1.2);
}

TEST(BoundedProcess, AnAnswerTheCallerRefusesEndsTheChild)
{
    TBoundedRequest request;
    request.mArguments = {"/bin/sh", "-c", "echo no >&3; exec sleep 30"};
    request.mOnOutput = [](const char*, size_t, double) { return false; };
    TBoundedRun run;
    ASSERT_TRUE(RunBoundedProcess(request, run));
    EXPECT_EQ(EBoundedEnd::Refused, run.mEnd);
}

// A child that makes no progress while it could (stopped, or blocked) is ended after its stall time; one
// that waits its turn on a busy processor is not, however slowly its work goes.
TEST(BoundedProcess, AChildThatMakesNoProgressIsEndedButAStarvedOneIsNot)
{
    const struct
    {
        const char* mScript;
        double mCpuSeconds;
        EBoundedEnd mEnd;
    } cases[] = {
        {"kill -STOP $$", 30.0, EBoundedEnd::Stalled},
        {"exec sleep 60", 30.0, EBoundedEnd::Stalled},
        {"exec taskset -c 0 sh -c 'ulimit -t 20; while :; do :; done'", 0.4, EBoundedEnd::OverBound},
    };
    const CBusyFirstProcessor busy(3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mScript);
        TBoundedRequest request;
        request.mArguments = {"/bin/sh", "-c", c.mScript};
        request.mCpuSeconds = c.mCpuSeconds;
        request.mStallSeconds = 0.3;
        TBoundedRun run;
        ASSERT_TRUE(RunWithin(request, run));
        EXPECT_EQ(c.mEnd, run.mEnd);
    }
}

// Beside a real-time program on its processor, a child gets no processor time for most of a second at a time
// while it waits to run: it is waited for, and ends at its processor time, not taken for stalled.
TEST(BoundedProcess, AChildThatWaitsToRunIsNotTakenForStalled)
{
    const CRealTimeHog hog;
    if (hog.GetProcessor() < 0)
        GTEST_SKIP() << "no processor can be held at a real-time priority here";
    TBoundedRequest request;
    request.mArguments = {"/bin/sh", "-c",
                          "exec taskset -c " + std::to_string(hog.GetProcessor()) +
                              " sh -c 'ulimit -t 20; while :; do :; done'"};
    request.mCpuSeconds = 0.1;
    request.mStallSeconds = 0.3;
    TBoundedRun run;
    ASSERT_TRUE(RunWithin(request, run));
    EXPECT_EQ(EBoundedEnd::OverBound, run.mEnd);
}

TEST(BoundedProcess, AChildIsWaitedForEvenWhereSIGCHLDWasIgnored)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    sigaction(SIGCHLD, &ignore, &previous);
    const TBoundedRun run = RunScript("echo answer >&3; exit 7");
    sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_EQ(EBoundedEnd::Exited, run.mEnd);
    EXPECT_EQ(7, run.mCode);
    EXPECT_EQ("answer\n", run.mOutput);
}

// A program that ends with its waiter (EndWithWaiter) runs on while its answer is read, and ends at once,
// asleep as it is, when no one reads it any more (the waiter ended, or closed its end of the pipe).
TEST(BoundedProcess, AProcessEndsWithTheReaderOfItsAnswer)
{
    int ends[2];
    ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
    TSpawnRequest request;
    request.mArguments = {VELLOMIRE_SPAWN_HELPER, "--end-with-waiter"};
    request.mDescriptors = {{ends[1], 3}};
    CWatchedChild child;
    std::string why;
    const bool started = SpawnWatched(request, child, why);
    close(ends[1]);
    if (!started)
        close(ends[0]);
    ASSERT_TRUE(started) << why;
    // Its waiting thread runs once it says so; a child that ended first has closed the pipe.
    char told[8] = {};
    const ssize_t got = read(ends[0], told, sizeof(told));
    EXPECT_EQ("ready", std::string(told, got > 0 ? got : 0));
    int status = 0;
    EXPECT_FALSE(EndsWithin(child, 0.3, status)) << "it ended while its answer was read, with " << status;
    close(ends[0]);
    ASSERT_TRUE(EndsWithin(child, 30.0, status)) << "it went on with no one to read its answer";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(kWaiterGoneStatus, WEXITSTATUS(status));
}
