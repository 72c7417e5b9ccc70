#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// An unnamed event that threads wait on. A manual-reset event stays set until Reset and releases every
// waiter; an auto-reset event releases one waiter and resets itself.
class CEvent
{
public:
    CEvent(bool iInitiallySet, bool iManualReset);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    // Waits without limit until the event is set.
    void Wait();
    // Waits at most iTimeout; true when the event was set (and, auto-reset, taken by this waiter).
    bool WaitFor(std::chrono::milliseconds iTimeout);

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mSet;
    bool mManualReset;
};

// The function a CThread runs, with the argument given at construction.
using ThreadProc = void (*)(void* iArgument);

// A worker thread, running from construction, with the crash handler's alternate signal stack. The owner
// joins it, then deletes it.
class CThread
{
public:
    static constexpr std::chrono::milliseconds kDefaultJoinTimeout{10000};

    // Starts iProc(iArgument) at once. When the thread cannot be started (or iProc is null) there is no
    // thread and Join returns at once. iJoinTimeout is how long Join waits before its panic (tests shorten
    // it).
    CThread(ThreadProc iProc, void* iArgument, std::chrono::milliseconds iJoinTimeout = kDefaultJoinTimeout);
    // A thread that was never joined is left to finish on its own.
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Waits for the thread to end. After the join timeout it shows the panic "Thread waiting error" and
    // keeps waiting without limit.
    void Join();
    // Whether a thread was started.
    bool IsStarted() const { return mStarted; }

private:
    std::thread mThread;
    // Set by the thread as its last step; shared so a thread left running never touches a deleted wrapper.
    std::shared_ptr<CEvent> mFinished;
    std::chrono::milliseconds mJoinTimeout;
    bool mStarted = false;
};
