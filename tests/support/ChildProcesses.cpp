/*
 * Finds this process's children through /proc and acts on those that were not there before. The
 * deadline runner and the stopper both take a list of children first and compare later lists with
 * it, so older children are spared. The stopper polls on a thread of its own and shares its
 * results under a lock.
 */
#include "tests/support/ChildProcesses.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

std::vector<int> ChildProcesses()
{
    std::vector<int> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        std::ifstream file(task.path() / "children");
        for (int child = 0; file >> child;)
            children.push_back(child);
    }
    return children;
}

bool RunWithin(std::chrono::seconds iDeadline, const std::function<void()>& iWork)
{
    const std::vector<int> before = ChildProcesses();
    std::mutex lock;
    std::condition_variable ended;
    bool returned = false;
    std::thread work(
        [&]
        {
            iWork();
            // Setting the flag under the lock keeps the wake-up from falling between the waiter's
            // check and its sleep.
            const std::lock_guard<std::mutex> hold(lock);
            returned = true;
            ended.notify_all();
        });
    bool inTime = false;
    {
        std::unique_lock<std::mutex> hold(lock);
        inTime = ended.wait_for(hold, iDeadline, [&returned] { return returned; });
    }
    if (!inTime)
    {
        ADD_FAILURE() << "the work did not end in " << iDeadline.count() << " s";
        // Killing the new children lets work that waits for one of them return, which the join
        // below depends on.
        for (int child : ChildProcesses())
        {
            if (std::find(before.begin(), before.end(), child) == before.end())
                kill(child, SIGKILL);
        }
    }
    work.join();
    return inTime;
}

// The thread is declared last, so the members Run() uses exist before it starts.
CChildStopper::CChildStopper() : mBefore(ChildProcesses()), mThread([this] { Run(); })
{
}

CChildStopper::~CChildStopper()
{
    mEnd = true;
    mThread.join();
}

std::vector<int> CChildStopper::GetStopped() const
{
    const std::lock_guard<std::mutex> lock(mLock);
    return mStopped;
}

void CChildStopper::Run()
{
    while (!mEnd.load())
    {
        for (int child : ChildProcesses())
        {
            const std::lock_guard<std::mutex> lock(mLock);
            const bool known = std::find(mBefore.begin(), mBefore.end(), child) != mBefore.end() ||
                               std::find(mStopped.begin(), mStopped.end(), child) != mStopped.end();
            // Recorded only if the signal was delivered; a recorded child is not signalled again.
            if (!known && kill(child, SIGSTOP) == 0)
                mStopped.push_back(child);
        }
        std::this_thread::yield();
    }
}
