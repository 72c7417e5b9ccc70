#include "platform/os/ChildStart.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

extern char** environ;

namespace
{
// An exec failure after which the next path of a search is tried, as a shell does.
bool TryNextPath(int iError)
{
    return iError == ENOENT || iError == ENOTDIR || iError == EACCES || iError == ESTALE ||
           iError == ENODEV || iError == ETIMEDOUT;
}

[[noreturn]] void GiveUp(TChildPlan& ioPlan, int iError)
{
    ioPlan.mError = iError ? iError : EBADF;
    _exit(127);
}

// The child's descriptors: each given one copied above all the numbers they go to (so that placing one never
// closes another), then placed; the image, when there is one, at mFirstFree (closed by the exec when the
// child runs it itself, kept open for the program otherwise); every other one above 2 closed.
void PlaceDescriptors(TChildPlan& ioPlan)
{
    const int image = ioPlan.mImage >= 0 ? fcntl(ioPlan.mImage, F_DUPFD_CLOEXEC, ioPlan.mFirstFree) : -1;
    if (ioPlan.mImage >= 0 && image < 0)
        GiveUp(ioPlan, errno);
    for (size_t i = 0; i < ioPlan.mDescriptors.size(); ++i)
        ioPlan.mMoved[i] = fcntl(ioPlan.mDescriptors[i].first, F_DUPFD_CLOEXEC, ioPlan.mFirstFree);
    for (size_t i = 0; i < ioPlan.mDescriptors.size(); ++i)
    {
        if (ioPlan.mMoved[i] < 0 || dup2(ioPlan.mMoved[i], ioPlan.mDescriptors[i].second) < 0)
            GiveUp(ioPlan, errno);
    }
    unsigned next = 3;
    for (const auto& descriptor : ioPlan.mDescriptors)
    {
        const unsigned number = static_cast<unsigned>(descriptor.second);
        if (number > next)
            close_range(next, number - 1, 0);
        next = std::max(next, number + 1);
    }
    if (image >= 0)
    {
        const int flags = ioPlan.mRunImage ? FD_CLOEXEC : 0;
        if (image == ioPlan.mFirstFree ? fcntl(image, F_SETFD, flags) != 0
                                       : dup3(image, ioPlan.mFirstFree, ioPlan.mRunImage ? O_CLOEXEC : 0) < 0)
            GiveUp(ioPlan, errno);
        next = static_cast<unsigned>(ioPlan.mFirstFree) + 1;
    }
    close_range(next, ~0u, 0);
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
    PlaceDescriptors(ioPlan);
    if (ioPlan.mRunImage)
    {
        execveat(ioPlan.mFirstFree, "", ioPlan.mArguments.data(), environ, AT_EMPTY_PATH);
        GiveUp(ioPlan, errno);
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
    GiveUp(ioPlan, denied && TryNextPath(error) ? EACCES : error);
}
} // namespace

bool TChildPlan::SetArguments(const std::vector<std::string>& iArguments)
{
    if (iArguments.empty())
        return false;
    for (const std::string& argument : iArguments)
    {
        if (argument.find('\0') != std::string::npos)
            return false;
    }
    mArgumentTexts = iArguments;
    mArguments.clear();
    for (std::string& argument : mArgumentTexts)
        mArguments.push_back(argument.data());
    mArguments.push_back(nullptr);
    return true;
}

void TChildPlan::SetDescriptors(const std::vector<std::pair<int, int>>& iDescriptors)
{
    mDescriptors = iDescriptors;
    std::sort(mDescriptors.begin(), mDescriptors.end(),
              [](const auto& iA, const auto& iB) { return iA.second < iB.second; });
    mMoved.assign(mDescriptors.size(), -1);
    mFirstFree = 3;
    for (const auto& descriptor : mDescriptors)
        mFirstFree = std::max(mFirstFree, descriptor.second + 1);
}

pid_t ForkChild(TChildPlan& ioPlan, int& oError)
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
