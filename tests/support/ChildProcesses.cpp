#include "tests/support/ChildProcesses.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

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
            if (!known && kill(child, SIGSTOP) == 0)
                mStopped.push_back(child);
        }
        std::this_thread::yield();
    }
}
