#include "platform/os/WatchedChild.h"

#include "platform/os/ChildStart.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace
{
// How often a start is looked at while the child has not yet run its program, and a killed child for its end.
constexpr int kLookMilliseconds = 10;
// How long a killed child is waited for before it is left to be reaped in the background.
constexpr double kKilledWaitSeconds = 2.0;
// The most one look counts towards a stall: a longer gap is the watcher having been stopped or starved.
constexpr double kMostStallStep = 0.1;

void WaitUntilReaped(pid_t iChild)
{
    while (waitpid(iChild, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace

// A fork on a thread of its own, which the child holds until it has run its program or ended (vfork).
struct CWatchedChild::TStart
{
    std::shared_ptr<TChildPlan> mPlan;
    std::mutex mLock;
    std::condition_variable mForked;
    bool mDone = false;
    bool mLeft = false; // the owner gave up on the child, which the forking thread reaps when it can
    std::atomic<pid_t> mForker{0}; // the forking thread's id
    pid_t mChild = -1;
    int mError = 0;

    void Run()
    {
        mForker = gettid();
        int error = 0;
        const pid_t child = ForkChild(*mPlan, error);
        const std::lock_guard<std::mutex> lock(mLock);
        mDone = true;
        mChild = child;
        mError = error;
        if (mLeft && child > 0)
            WaitUntilReaped(child);
        mForked.notify_all();
    }
};

CWatchedChild::CWatchedChild(const IProcessView& iView) : mView(iView)
{
}

CWatchedChild::~CWatchedChild()
{
    Kill();
}

bool CWatchedChild::Start(const std::shared_ptr<TChildPlan>& iPlan, double iStallSeconds, int& oError)
{
    oError = 0;
    if (mState == EState::Running)
    {
        oError = EBUSY;
        return false;
    }
    mState = EState::NotStarted;
    mPid = -1;
    mStallLimit = iStallSeconds;
    mLastLook = mView.Now();
    mLastCpu = -1.0;
    mCpuSeconds = 0.0;
    mStalledSeconds = 0.0;
    mHasStalled = false;
    pid_t child = -1;
    if (iStallSeconds <= 0.0)
        child = ForkChild(*iPlan, oError);
    else
    {
        auto start = std::make_shared<TStart>();
        start->mPlan = iPlan;
        std::thread forker;
        try
        {
            forker = std::thread([start] { start->Run(); });
        }
        catch (const std::system_error&)
        {
            start->Run(); // no thread to spare: the start is only not watched
        }
        if (forker.joinable() && !WatchStart(start, forker))
            return false;
        child = start->mChild;
        oError = start->mError;
    }
    if (child <= 0)
    {
        mPid = -1;
        return false;
    }
    mPid = child;
    mState = EState::Running;
    if (!mHasStalled)
        return true;
    Kill(); // killed as it started, or just after it ran its program
    return false;
}

bool CWatchedChild::WatchStart(const std::shared_ptr<TStart>& iStart, std::thread& ioForker)
{
    double killedAt = -1.0;
    std::unique_lock<std::mutex> lock(iStart->mLock);
    while (!iStart->mForked.wait_for(lock, std::chrono::milliseconds(kLookMilliseconds),
                                     [&iStart] { return iStart->mDone; }))
    {
        const pid_t told = iStart->mPlan->mChild.load();
        mPid = told > 0 ? told : mView.ChildOfThread(iStart->mForker.load());
        if (mPid <= 0)
            continue;
        if (killedAt < 0.0 && Look(false))
        {
            kill(mPid, SIGKILL);
            killedAt = MonotonicSeconds();
        }
        else if (killedAt >= 0.0 && MonotonicSeconds() - killedAt > kKilledWaitSeconds)
        {
            // Killed, and still not gone: the forking thread reaps it once its fork returns.
            iStart->mLeft = true;
            lock.unlock();
            ioForker.detach();
            mPid = -1;
            mState = EState::Gone;
            return false;
        }
    }
    lock.unlock();
    ioForker.join();
    return true;
}

pid_t CWatchedChild::GetPid() const
{
    return mState == EState::Running ? mPid : -1;
}

bool CWatchedChild::Look(bool iWrote)
{
    const double now = mView.Now();
    const double step = std::min(std::max(now - mLastLook, 0.0), kMostStallStep);
    mLastLook = now;
    if (mPid <= 0)
        return mHasStalled;
    const double cpu = mView.CpuSeconds(mPid);
    mCpuSeconds = std::max(mCpuSeconds, cpu);
    if (mStallLimit <= 0.0 || mHasStalled)
        return mHasStalled;
    if (iWrote || cpu > mLastCpu)
    {
        mLastCpu = cpu;
        mStalledSeconds = 0.0;
        return false;
    }
    // Waiting to run is progress: a busy machine slows the child, nothing holds it. An ended one is reaped.
    const char state = mView.State(mPid);
    if (state == 'R' || state == 'Z' || state == 'X' || state == 0)
    {
        mStalledSeconds = 0.0;
        return false;
    }
    mStalledSeconds += step;
    mHasStalled = mStalledSeconds > mStallLimit;
    return mHasStalled;
}

bool CWatchedChild::HasEnded(bool iWait, int& oStatus)
{
    oStatus = -1;
    if (mState != EState::Running)
        return true;
    int status = 0;
    pid_t done;
    do
        done = waitpid(mPid, &status, iWait ? 0 : WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done == 0 || (done < 0 && errno != ECHILD))
        return false;
    oStatus = done < 0 ? -1 : status;
    mPid = -1;
    mState = EState::Gone;
    return true;
}

void CWatchedChild::Kill()
{
    if (mState != EState::Running)
        return;
    kill(mPid, SIGKILL);
    const double until = MonotonicSeconds() + kKilledWaitSeconds;
    int status = 0;
    while (!HasEnded(false, status))
    {
        if (MonotonicSeconds() > until)
        {
            LeaveToBackground();
            return;
        }
        const timespec pause = {0, kLookMilliseconds * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

void CWatchedChild::LeaveToBackground()
{
    const pid_t child = mPid;
    mPid = -1;
    mState = EState::Gone;
    try
    {
        std::thread([child] { WaitUntilReaped(child); }).detach();
    }
    catch (const std::exception&)
    {
        WaitUntilReaped(child); // no thread to spare: waited for here
    }
}

pid_t CWatchedChild::Release()
{
    if (mState != EState::Running)
        return -1;
    const pid_t child = mPid;
    mPid = -1;
    mState = EState::Gone;
    return child;
}
