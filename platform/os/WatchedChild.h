#pragma once

#include "platform/os/ProcessWatch.h"

#include <memory>
#include <sys/types.h>
#include <thread>

struct TChildPlan;

// A child process watched from its start to its end: it is started on a thread of its own while the caller
// watches the start, looked at for the processor time it uses and for progress, and killed and reaped once.
// A child that makes no progress while it could (it uses no processor time, writes nothing and does not wait
// to run: stopped, traced or blocked) for longer than its stall time has stalled. Only time the watcher looks
// counts, at most a tenth of a second for one look, so that a stop or a starvation of the watcher (which
// stops or starves the child as well, or not) is never taken for the child's. One still there when the owner
// goes is killed and reaped; one that does not go at once is reaped in the background, so nothing waits on
// it.
class CWatchedChild
{
public:
    explicit CWatchedChild(const IProcessView& iView = CSystemProcessView::Get());
    ~CWatchedChild();
    CWatchedChild(const CWatchedChild&) = delete;
    CWatchedChild& operator=(const CWatchedChild&) = delete;

    // Starts the plan's child; iStallSeconds: the seconds it may go without progress, from now on (0 for no
    // limit). The thread that forks is held until the child has run its program or given up (the plan's
    // mError), and it is watched meanwhile: one that stalls there is killed, and false returned with
    // HasStalled set. False with oError when no process was made. Again only once the child before has gone
    // (reaped, left or released).
    bool Start(const std::shared_ptr<TChildPlan>& iPlan, double iStallSeconds, int& oError);

    // Its id while it is this owner's; -1 before its start and once it has been reaped, left or released.
    pid_t GetPid() const;

    // Looks at it: the processor time it has used (GetCpuSeconds) and its progress. iWrote: whether it wrote
    // anything since the last look. True once it has stalled.
    bool Look(bool iWrote);
    double GetCpuSeconds() const { return mCpuSeconds; }
    bool HasStalled() const { return mHasStalled; }

    // Whether it has ended (with iWait, once it has): true once it is reaped, with its wait status in oStatus
    // (-1 when it was reaped elsewhere, and how it ended is lost), or when it is no longer this owner's.
    bool HasEnded(bool iWait, int& oStatus);

    // Kills it (SIGKILL) and reaps it; one that does not go within a short while (blocked in the kernel) is
    // reaped in the background.
    void Kill();

    // Hands it to the caller, who waits for it: its id, or -1 when there is none.
    pid_t Release();

private:
    struct TStart;
    enum class EState
    {
        NotStarted,
        Running, // started, not yet reaped
        Gone,    // reaped, left to the background or released
    };

    // Waits for the forking thread, watching the start; false when the child stalled there and was left to
    // it.
    bool WatchStart(const std::shared_ptr<TStart>& iStart, std::thread& ioForker);
    void LeaveToBackground();

    const IProcessView& mView;
    EState mState = EState::NotStarted;
    pid_t mPid = -1;
    double mStallLimit = 0.0;
    double mLastLook = 0.0;
    double mLastCpu = -1.0;
    double mCpuSeconds = 0.0;
    double mStalledSeconds = 0.0;
    bool mHasStalled = false;
};
