#include "platform/os/Spawn.h"

#include "platform/os/CrashReport.h"
#include "platform/os/ProcessWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

extern char** environ;

namespace
{
// How often a start is looked at while the child has not yet run its program.
constexpr int kStartLookMilliseconds = 10;
// How long a child killed before it ran its program is waited for before it is left to end alone.
constexpr double kKilledWaitSeconds = 2.0;

// What the child does between the fork and the exec, worked out before: there it only makes system calls,
// on memory it shares with the waiting parent, and writes nothing of it but mMoved, mError and mChild.
struct TChildPlan
{
    std::vector<std::string> mArgumentTexts;       // its own copies: a child left to end alone may read them
    std::vector<char*> mArguments;                 // null-terminated, into mArgumentTexts
    std::vector<std::string> mPaths;               // tried in turn, when mImage is -1
    int mImage = -1;                               // a descriptor of the program to run in place of a path
    std::vector<std::pair<int, int>> mDescriptors; // by the child's number, ascending
    std::vector<int> mMoved;                       // the child's copies of mDescriptors' own
    int mFirstFree = 3;                            // above every number the child's descriptors go to
    int mError = 0;                                // set by the child when it could not run the program
    std::atomic<pid_t> mChild{0};                  // set by the child first, for the watch of its start
};

// An exec failure after which the next path of a search is tried, as a shell does.
bool TryNextPath(int iError)
{
    return iError == ENOENT || iError == ENOTDIR || iError == EACCES || iError == ESTALE ||
           iError == ENODEV || iError == ETIMEDOUT;
}

// The child's descriptors: each given one copied above all the numbers they go to (so that placing one
// never closes another), then placed; every other one above 2 closed, but the program's image, kept above
// them until the exec closes it. Its number, or -1.
int PlaceDescriptors(TChildPlan& ioPlan)
{
    const int image = ioPlan.mImage >= 0 ? fcntl(ioPlan.mImage, F_DUPFD_CLOEXEC, ioPlan.mFirstFree) : -1;
    for (size_t i = 0; i < ioPlan.mDescriptors.size(); ++i)
        ioPlan.mMoved[i] = fcntl(ioPlan.mDescriptors[i].first, F_DUPFD_CLOEXEC, ioPlan.mFirstFree);
    for (size_t i = 0; i < ioPlan.mDescriptors.size(); ++i)
    {
        if (ioPlan.mMoved[i] < 0 || dup2(ioPlan.mMoved[i], ioPlan.mDescriptors[i].second) < 0)
        {
            ioPlan.mError = errno ? errno : EBADF;
            _exit(127);
        }
    }
    unsigned next = 3;
    for (const auto& descriptor : ioPlan.mDescriptors)
    {
        const unsigned number = static_cast<unsigned>(descriptor.second);
        if (number > next)
            close_range(next, number - 1, 0);
        next = std::max(next, number + 1);
    }
    if (image < 0)
    {
        close_range(next, ~0u, 0);
        return -1;
    }
    if (static_cast<unsigned>(image) > next)
        close_range(next, static_cast<unsigned>(image) - 1, 0);
    close_range(static_cast<unsigned>(image) + 1, ~0u, 0);
    return image;
}

// Every signal's default action, then none blocked: what a shell gives a program it starts. Nothing of the
// parent's handlers may run here, in its memory, so the parent blocked every signal before the fork.
void TakeDefaultSignals()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
    {
        if (signal != SIGKILL && signal != SIGSTOP)
            sigaction(signal, &action, nullptr); // the C library's own signals are refused, and stay caught
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void RunChild(TChildPlan& ioPlan)
{
    ioPlan.mChild.store(getpid());
    TakeDefaultSignals();
    const int image = PlaceDescriptors(ioPlan);
    if (ioPlan.mImage >= 0)
    {
        execveat(image, "", ioPlan.mArguments.data(), environ, AT_EMPTY_PATH);
        ioPlan.mError = errno;
        _exit(127);
    }
    int error = ENOENT;
    bool denied = false;
    for (const std::string& path : ioPlan.mPaths)
    {
        execve(path.c_str(), ioPlan.mArguments.data(), environ);
        error = errno;
        denied = denied || error == EACCES;
        if (!TryNextPath(error))
            break;
    }
    // As a shell says it: a file found but not executable rather than the last one not found.
    ioPlan.mError = denied && TryNextPath(error) ? EACCES : error;
    _exit(127);
}

// Starts the child; its id, or -1 with oError. The child shares this process's memory until it has run
// the program or given up, and this thread waits for it meanwhile.
pid_t Fork(TChildPlan& ioPlan, int& oError)
{
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    ioPlan.mError = 0;
    ioPlan.mChild = 0;
    const pid_t child = vfork();
    if (child == 0)
        RunChild(ioPlan);
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    oError = child < 0 ? error : 0;
    return child;
}

// A child that ran nothing has ended, or is about to: it is waited for here.
void ReapFailedChild(pid_t iChild)
{
    while (waitpid(iChild, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}

// The child of thread iThread, or 0 before it has one: a child stopped before it could tell its id.
pid_t ChildOfThread(pid_t iThread)
{
    if (iThread <= 0)
        return 0;
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/children", static_cast<int>(iThread));
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    char text[32] = {};
    const ssize_t got = read(file, text, sizeof(text) - 1);
    close(file);
    return got > 0 ? static_cast<pid_t>(std::atoi(text)) : 0;
}

// A fork on a thread of its own, which the child holds until it has run its program or ended (vfork).
struct TWatchedFork
{
    std::shared_ptr<TChildPlan> mPlan;
    std::mutex mLock;
    std::condition_variable mForked;
    bool mDone = false;
    bool mLeft = false; // the caller gave up on the child, which the forking thread reaps when it can
    std::atomic<pid_t> mForker{0}; // the forking thread's id
    pid_t mChild = -1;
    int mError = 0;
};

void ForkOnThread(const std::shared_ptr<TWatchedFork>& iFork)
{
    iFork->mForker = gettid();
    int error = 0;
    const pid_t child = Fork(*iFork->mPlan, error);
    const std::lock_guard<std::mutex> lock(iFork->mLock);
    iFork->mDone = true;
    iFork->mChild = child;
    iFork->mError = error;
    if (iFork->mLeft && child > 0)
        ReapFailedChild(child);
    iFork->mForked.notify_all();
}

// Fork, with the calling thread free to watch the child's start: one that makes no progress before it has
// run its program (stopped, traced, blocked) for longer than iStallSeconds is killed, oStalled set. Where
// its end does not come at once either, the child is left to the forking thread, and -1 returned.
pid_t ForkWatched(const std::shared_ptr<TChildPlan>& iPlan, double iStallSeconds, int& oError, bool& oStalled)
{
    oStalled = false;
    auto fork = std::make_shared<TWatchedFork>();
    fork->mPlan = iPlan;
    std::thread forker;
    try
    {
        forker = std::thread([fork] { ForkOnThread(fork); });
    }
    catch (const std::system_error&)
    {
        return Fork(*iPlan, oError); // no thread to spare: the fork is only not watched
    }
    std::unique_ptr<CStallWatch> watch;
    double killedAt = -1.0;
    std::unique_lock<std::mutex> lock(fork->mLock);
    while (!fork->mForked.wait_for(lock, std::chrono::milliseconds(kStartLookMilliseconds),
                                   [&fork] { return fork->mDone; }))
    {
        const pid_t child = iPlan->mChild.load() > 0 ? iPlan->mChild.load() : ChildOfThread(fork->mForker);
        if (child <= 0)
            continue;
        if (!watch)
            watch = std::make_unique<CStallWatch>(child, iStallSeconds);
        if (killedAt < 0.0 && watch->IsStalled(ProcessCpuSeconds(child), false))
        {
            kill(child, SIGKILL);
            killedAt = MonotonicSeconds();
            oStalled = true;
        }
        else if (killedAt >= 0.0 && MonotonicSeconds() - killedAt > kKilledWaitSeconds)
        {
            fork->mLeft = true;
            lock.unlock();
            forker.detach();
            oError = 0;
            return -1;
        }
    }
    lock.unlock();
    forker.join();
    oError = fork->mError;
    return fork->mChild;
}

// The paths a program name stands for: itself when it holds a "/", else each folder of PATH joined with it.
std::vector<std::string> SearchPaths(const std::string& iName)
{
    if (iName.find('/') != std::string::npos)
        return {iName};
    const char* variable = std::getenv("PATH");
    const std::string folders = variable ? variable : "/bin:/usr/bin";
    std::vector<std::string> paths;
    size_t start = 0;
    for (;;)
    {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
        paths.push_back((folder.empty() ? std::string(".") : folder) + "/" + iName);
        if (end == std::string::npos)
            return paths;
        start = end + 1;
    }
}

// Takes SIGCHLD's default action back when it is ignored: the kernel then reaps children by itself.
void TakeChildSignalsBack()
{
    struct sigaction current = {};
    if (sigaction(SIGCHLD, nullptr, &current) != 0)
        return;
    if (current.sa_handler != SIG_IGN && (current.sa_flags & SA_NOCLDWAIT) == 0)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
}

// The running program's file, opened at the start (KeepRunningImage), or -1.
int sImageFile = -1;
std::mutex sImageCopyLock;
int sImageCopy = -1;
// Set once the file could not be run: later spawns of the image go straight to the copy.
std::atomic<bool> sImageFileChanged{false};

// A copy of the running program's file in memory, made once: it runs whatever has become of the file since.
int GetRunningImageCopy()
{
    const std::lock_guard<std::mutex> lock(sImageCopyLock);
    if (sImageCopy >= 0)
        return sImageCopy;
    const int file = sImageFile >= 0 ? sImageFile : open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    struct stat status = {};
    if (file < 0 || fstat(file, &status) != 0)
        return -1;
    int copy = memfd_create("vellomire", MFD_CLOEXEC | MFD_EXEC);
    if (copy < 0 && errno == EINVAL)
        copy = memfd_create("vellomire", MFD_CLOEXEC); // a kernel that knows no MFD_EXEC runs it anyway
    char buffer[1 << 16];
    off_t at = 0;
    bool copied = copy >= 0;
    while (copied && at < status.st_size)
    {
        const ssize_t got = pread(file, buffer, sizeof(buffer), at);
        if (got < 0 && errno == EINTR)
            continue;
        copied = got > 0 && WriteAll(copy, buffer, static_cast<size_t>(got));
        at += got > 0 ? got : 0;
    }
    if (file != sImageFile)
        close(file);
    if (!copied)
    {
        if (copy >= 0)
            close(copy);
        return -1;
    }
    sImageCopy = copy;
    return copy;
}

std::string Reason(const char* iWhat, int iError)
{
    return std::string(iWhat) + ": " + std::strerror(iError);
}

// Whether an exec of the running image by its path failed for what its file is now, so that a copy of the
// image still runs.
bool ImageFileChanged(int iError)
{
    return iError == EACCES || iError == ENOENT || iError == ENOEXEC || iError == ETXTBSY || iError == EPERM;
}

// The child's plan for a request; false for bad arguments (none, or one holding NUL, which c_str would
// silently cut).
bool MakePlan(const TSpawnRequest& iRequest, TChildPlan& oPlan)
{
    if (iRequest.mArguments.empty())
        return false;
    for (const std::string& argument : iRequest.mArguments)
    {
        if (argument.find('\0') != std::string::npos)
            return false;
    }
    oPlan.mArgumentTexts = iRequest.mArguments;
    for (std::string& argument : oPlan.mArgumentTexts)
        oPlan.mArguments.push_back(argument.data());
    oPlan.mArguments.push_back(nullptr);
    oPlan.mDescriptors = iRequest.mDescriptors;
    std::sort(oPlan.mDescriptors.begin(), oPlan.mDescriptors.end(),
              [](const auto& iA, const auto& iB) { return iA.second < iB.second; });
    oPlan.mMoved.assign(oPlan.mDescriptors.size(), -1);
    for (const auto& descriptor : oPlan.mDescriptors)
        oPlan.mFirstFree = std::max(oPlan.mFirstFree, descriptor.second + 1);
    switch (iRequest.mProgram)
    {
    case ESpawnProgram::AtPath:
        oPlan.mPaths = {iRequest.mArguments[0]};
        break;
    case ESpawnProgram::OnSearchPath:
        oPlan.mPaths = SearchPaths(iRequest.mArguments[0]);
        break;
    case ESpawnProgram::RunningImage:
        // The kernel's link to what this process runs, whatever has become of its path.
        oPlan.mPaths = {"/proc/self/exe"};
        if (sImageFileChanged.load())
            oPlan.mImage = GetRunningImageCopy();
        break;
    }
    return true;
}

// Starts the plan's child; its id, or -1 with oWhy and oFailure.
pid_t StartPlanned(const std::shared_ptr<TChildPlan>& iPlan, double iStallSeconds, std::string& oWhy,
                   ESpawnFailure& oFailure)
{
    int error = 0;
    bool stalled = false;
    const pid_t child =
        iStallSeconds > 0.0 ? ForkWatched(iPlan, iStallSeconds, error, stalled) : Fork(*iPlan, error);
    if (stalled)
    {
        if (child > 0)
            ReapFailedChild(child);
        oWhy = "the program makes no progress as it starts (it is stopped or blocked)";
        oFailure = ESpawnFailure::Stalled;
        return -1;
    }
    if (child < 0)
    {
        oWhy = Reason("no process can be made", error);
        oFailure = ESpawnFailure::NoProcess;
    }
    return child;
}

int Spawn(const TSpawnRequest& iRequest, std::string& oWhy, ESpawnFailure& oFailure)
{
    oWhy.clear();
    const auto plan = std::make_shared<TChildPlan>();
    if (!MakePlan(iRequest, *plan))
    {
        oWhy = "bad arguments";
        oFailure = ESpawnFailure::BadArguments;
        return -1;
    }
    TakeChildSignalsBack();
    pid_t child = StartPlanned(plan, iRequest.mStallSeconds, oWhy, oFailure);
    if (child < 0)
        return -1;
    if (plan->mError != 0 && iRequest.mProgram == ESpawnProgram::RunningImage &&
        ImageFileChanged(plan->mError))
    {
        // Its file is no longer one the kernel runs: a copy of the image in memory is.
        ReapFailedChild(child);
        sImageFileChanged = true;
        plan->mImage = GetRunningImageCopy();
        if (plan->mImage < 0)
        {
            oWhy = Reason("the program cannot be run", plan->mError);
            oFailure = ESpawnFailure::CannotRun;
            return -1;
        }
        child = StartPlanned(plan, iRequest.mStallSeconds, oWhy, oFailure);
        if (child < 0)
            return -1;
    }
    if (plan->mError != 0)
    {
        ReapFailedChild(child);
        oWhy = Reason("the program cannot be run", plan->mError);
        oFailure = ESpawnFailure::CannotRun;
        return -1;
    }
    return child;
}
} // namespace

int SpawnProcess(const TSpawnRequest& iRequest, std::string& oWhy, ESpawnFailure* oFailure)
{
    ESpawnFailure failure = ESpawnFailure::None;
    const int child = Spawn(iRequest, oWhy, failure);
    if (oFailure)
        *oFailure = failure;
    return child;
}

void KeepRunningImage()
{
    if (sImageFile < 0)
        sImageFile = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
}
