#include "platform/os/Spawn.h"

#include "platform/os/ChildStart.h"
#include "platform/os/RunningImage.h"
#include "platform/os/WatchedChild.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
// Set once the running program's file could not be run: later spawns of the image go straight to a copy.
std::atomic<bool> sImageFileChanged{false};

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

// Why a spawn started nothing.
struct TFailure
{
    std::string& mWhy;
    ESpawnFailure& mFailure;

    bool Set(ESpawnFailure iFailure, const std::string& iWhy)
    {
        mFailure = iFailure;
        mWhy = iWhy;
        return false;
    }
};

// Starts the plan's child, owned by oChild once it has run its program; false with the failure otherwise
// (the plan's mError for a program that could not be run).
bool Run(const std::shared_ptr<TChildPlan>& iPlan, double iStallSeconds, CWatchedChild& oChild,
         TFailure& oFailure)
{
    oFailure.Set(ESpawnFailure::None, std::string());
    int error = 0;
    if (!oChild.Start(iPlan, iStallSeconds, error))
    {
        if (oChild.HasStalled())
            return oFailure.Set(ESpawnFailure::Stalled,
                                "the program makes no progress as it starts (it is stopped or blocked)");
        return oFailure.Set(ESpawnFailure::NoProcess, Reason("no process can be made", error));
    }
    if (iPlan->mError == 0)
        return true;
    int status = 0;
    oChild.HasEnded(true, status); // it gave up before it ran the program
    return oFailure.Set(ESpawnFailure::CannotRun, Reason("the program cannot be run", iPlan->mError));
}

bool CouldNotRun(const std::shared_ptr<TChildPlan>& iPlan, const TFailure& iFailure)
{
    return iFailure.mFailure == ESpawnFailure::CannotRun && ImageFileChanged(iPlan->mError);
}

// The running program: by the kernel's link to what this process runs, whatever has become of its path;
// once its file no longer runs, a copy of what it loads, run by the system or, where the system runs no
// program from memory, by the program's dynamic loader. The copy goes once the child has run it.
bool SpawnRunningImage(const TSpawnRequest& iRequest, const std::shared_ptr<TChildPlan>& iPlan,
                       CWatchedChild& oChild, TFailure& oFailure)
{
    if (!sImageFileChanged.load())
    {
        iPlan->mPaths = {"/proc/self/exe"};
        if (Run(iPlan, iRequest.mStallSeconds, oChild, oFailure) || !CouldNotRun(iPlan, oFailure))
            return oFailure.mFailure == ESpawnFailure::None;
        sImageFileChanged = true;
    }
    const CRunningImageCopy copy;
    if (copy.GetDescriptor() < 0)
        return oFailure.Set(ESpawnFailure::CannotRun, Reason("the program cannot be run", copy.GetError()));
    iPlan->mImage = copy.GetDescriptor();
    if (copy.IsExecutable())
    {
        iPlan->mRunImage = true;
        if (Run(iPlan, iRequest.mStallSeconds, oChild, oFailure) || !CouldNotRun(iPlan, oFailure) ||
            copy.GetLoader().empty())
            return oFailure.mFailure == ESpawnFailure::None;
    }
    if (copy.GetLoader().empty())
        return oFailure.Set(ESpawnFailure::CannotRun, Reason("the program cannot be run", EACCES));
    iPlan->mRunImage = false;
    iPlan->mPaths = {copy.GetLoader()};
    iPlan->SetArguments(LoaderArguments(copy.GetLoader(), iPlan->mFirstFree, iRequest.mArguments));
    return Run(iPlan, iRequest.mStallSeconds, oChild, oFailure);
}

bool Spawn(const TSpawnRequest& iRequest, CWatchedChild& oChild, TFailure& oFailure)
{
    oFailure.Set(ESpawnFailure::None, std::string());
    const auto plan = std::make_shared<TChildPlan>();
    if (!plan->SetArguments(iRequest.mArguments))
        return oFailure.Set(ESpawnFailure::BadArguments, "bad arguments");
    plan->SetDescriptors(iRequest.mDescriptors);
    TakeChildSignalsBack();
    switch (iRequest.mProgram)
    {
    case ESpawnProgram::AtPath:
        plan->mPaths = {iRequest.mArguments[0]};
        break;
    case ESpawnProgram::OnSearchPath:
        plan->mPaths = SearchPaths(iRequest.mArguments[0]);
        break;
    case ESpawnProgram::RunningImage:
        return SpawnRunningImage(iRequest, plan, oChild, oFailure);
    }
    return Run(plan, iRequest.mStallSeconds, oChild, oFailure);
}
} // namespace

bool SpawnWatched(const TSpawnRequest& iRequest, CWatchedChild& oChild, std::string& oWhy,
                  ESpawnFailure* oFailure)
{
    ESpawnFailure failure = ESpawnFailure::None;
    TFailure why{oWhy, failure};
    const bool started = Spawn(iRequest, oChild, why);
    if (oFailure)
        *oFailure = failure;
    return started;
}

int SpawnProcess(const TSpawnRequest& iRequest, std::string& oWhy, ESpawnFailure* oFailure)
{
    CWatchedChild child;
    return SpawnWatched(iRequest, child, oWhy, oFailure) ? child.Release() : -1;
}
