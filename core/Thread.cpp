/*
 * Provides a waitable event and a worker thread built on it. The thread signals a shared event
 * once its function has returned, which lets Join wait with a time limit that std::thread::join
 * does not offer.
 */
#include "core/Thread.h"

#include "core/Panic.h"
#include "platform/os/CrashSignals.h"

#include <exception>

CEvent::CEvent(bool iInitiallySet, bool iManualReset) : mSet(iInitiallySet), mManualReset(iManualReset)
{
}

void CEvent::Set()
{
    std::lock_guard<std::mutex> lock(mLock);
    // Changed under the lock so a waiter that has just tested the flag cannot miss the
    // notification.
    mSet = true;
    if (mManualReset)
        mChanged.notify_all();
    else
        mChanged.notify_one();
}

void CEvent::Reset()
{
    std::lock_guard<std::mutex> lock(mLock);
    mSet = false;
}

void CEvent::Wait()
{
    std::unique_lock<std::mutex> lock(mLock);
    // The predicate covers both an event set before the wait and spurious wake-ups.
    mChanged.wait(lock, [this] { return mSet; });
    // Still under the lock, so no second waiter can take the same signal.
    if (!mManualReset)
        mSet = false;
}

bool CEvent::WaitFor(std::chrono::milliseconds iTimeout)
{
    std::unique_lock<std::mutex> lock(mLock);
    if (!mChanged.wait_for(lock, iTimeout, [this] { return mSet; }))
        return false;
    if (!mManualReset)
        mSet = false;
    return true;
}

CThread::CThread(ThreadProc iProc, void* iArgument, std::chrono::milliseconds iJoinTimeout)
    : mJoinTimeout(iJoinTimeout)
{
    if (!iProc)
        return;
    // std::thread reports a failed start (no resources) only by throwing; turn it into "no thread".
    try
    {
        mFinished = std::make_shared<CEvent>(false, true);
        std::shared_ptr<CEvent> finished = mFinished;
        mThread = std::thread(
            [iProc, iArgument, finished]
            {
                {
                    // The crash handler runs on it, also after the thread's own stack overflowed.
                    CCrashSignalStack signalStack;
                    iProc(iArgument);
                }
                // Comes after the inner scope, so the signal stack object is already destroyed
                // when Join is released.
                finished->Set();
            });
        mStarted = true;
    }
    catch (const std::exception&)
    {
        mFinished.reset();
    }
}

CThread::~CThread()
{
    // Destroying a std::thread that is still joinable would terminate the program.
    if (mThread.joinable())
        mThread.detach();
}

void CThread::Join()
{
    if (!mThread.joinable())
        return;
    if (!mFinished->WaitFor(mJoinTimeout))
    {
        Panic("Thread", 18, "Thread waiting error");
        mFinished->Wait();
    }
    // The event is already set, so this only waits for the thread's last steps and releases it; a
    // second Join then returns at once.
    mThread.join();
}
