#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The ids of this process's children, of every thread.
std::vector<int> ChildProcesses();

// Runs iWork on a thread of its own with a deadline of the test's own: work still going then (a child of it
// that neither ended nor was ended for a bound) fails the test, and the children started meanwhile are killed
// so that it ends. False when it was late.
bool RunWithin(std::chrono::seconds iDeadline, const std::function<void()>& iWork);

// Stops (SIGSTOP) every child this process starts while it lives, as soon as it sees it: often before the
// child has run its program. Children there before it are left alone.
class CChildStopper
{
public:
    CChildStopper();
    ~CChildStopper();
    CChildStopper(const CChildStopper&) = delete;
    CChildStopper& operator=(const CChildStopper&) = delete;

    // The children it has stopped so far.
    std::vector<int> GetStopped() const;

private:
    void Run();

    std::vector<int> mBefore;
    mutable std::mutex mLock;
    std::vector<int> mStopped;
    std::atomic<bool> mEnd{false};
    std::thread mThread;
};
