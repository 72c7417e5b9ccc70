// The watch of a child, shown what the system shows seldom and never on demand: a child that waits to run for
// long, a watcher that did not look for a while. The child is real (a sleeping program); what the watch reads
// of it is the test's.
#include "platform/os/Spawn.h"
#include "platform/os/WatchedChild.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace
{
// A clock that moves only when the test moves it, and a child that does what the test says.
class CScriptedView : public IProcessView
{
public:
    double Now() const override { return mNow; }
    double CpuSeconds(pid_t) const override { return mCpuSeconds; }
    char State(pid_t) const override { return mState; }
    pid_t ChildOfThread(pid_t iThread) const override
    {
        return CSystemProcessView::Get().ChildOfThread(iThread);
    }

    double mNow = 100.0;
    double mCpuSeconds = 0.0;
    char mState = 'S';
};

constexpr double kStallSeconds = 1.0;
constexpr double kLookSeconds = 0.05;

// Starts a sleeping program, watched through the view with a stall time of a second.
void StartSleeper(CWatchedChild& oChild)
{
    TSpawnRequest request;
    request.mArguments = {"/bin/sleep", "60"};
    request.mStallSeconds = kStallSeconds;
    std::string why;
    ASSERT_TRUE(SpawnWatched(request, oChild, why)) << why;
}

// Looks at the child iLooks times, the clock moved by a twentieth of a second before each, the child's
// processor time by iCpuStep; whether it had stalled by the last look.
bool LookRepeatedly(CScriptedView& ioView, CWatchedChild& ioChild, int iLooks, double iCpuStep = 0.0,
                    bool iWrote = false)
{
    bool stalled = false;
    for (int look = 0; look < iLooks; ++look)
    {
        ioView.mNow += kLookSeconds;
        ioView.mCpuSeconds += iCpuStep;
        stalled = ioChild.Look(iWrote);
    }
    return stalled;
}
} // namespace

// A child that waits to run makes progress as far as it can: a machine too busy to run it holds it, however
// long, and that is no stall. One stopped, traced or blocked while it uses no processor time and writes
// nothing has stalled once that has lasted longer than its stall time, and not before; one that uses
// processor time or writes has not.
TEST(WatchedChild, OnlyAChildThatCouldRunAndDoesNothingStalls)
{
    const struct
    {
        const char* mWhat;
        char mState;
        double mCpuStep;
        bool mWrote;
        bool mStalls;
    } cases[] = {
        {"waits to run", 'R', 0.0, false, false},
        {"blocked", 'S', 0.0, false, true},
        {"blocked in the kernel", 'D', 0.0, false, true},
        {"stopped", 'T', 0.0, false, true},
        {"stopped by a tracer", 't', 0.0, false, true},
        {"ended, not yet reaped", 'Z', 0.0, false, false},
        {"blocked between looks while it works", 'S', 0.001, false, false},
        {"blocked between looks while it writes", 'S', 0.0, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mWhat);
        CScriptedView view;
        view.mState = c.mState;
        CWatchedChild child(view);
        StartSleeper(child);
        const int justUnder = static_cast<int>(kStallSeconds / kLookSeconds) - 1;
        EXPECT_FALSE(LookRepeatedly(view, child, justUnder, c.mCpuStep, c.mWrote));
        EXPECT_EQ(c.mStalls, LookRepeatedly(view, child, justUnder, c.mCpuStep, c.mWrote));
        EXPECT_EQ(c.mStalls, child.HasStalled());
        EXPECT_GT(child.GetPid(), 0) << "a look kills nothing";
    }
}

// A gap between two looks (the watcher stopped with its child, or given no processor time itself) counts as
// one look: a game stopped and continued with its check, which may still be stopped when the game looks
// first, waits for it.
TEST(WatchedChild, AGapBetweenLooksCountsAsOneLook)
{
    CScriptedView view;
    view.mState = 'T';
    CWatchedChild child(view);
    StartSleeper(child);
    EXPECT_FALSE(LookRepeatedly(view, child, 1));
    view.mNow += 600.0;
    EXPECT_FALSE(child.Look(false));
    // The gap counted a tenth of a second, and the looks since then the rest: 0.1 + 16 * 0.05 is 0.9 s (0.95
    // where the start took a look too), and three looks more pass the stall time, clear of it either way.
    EXPECT_FALSE(LookRepeatedly(view, child, 16));
    EXPECT_TRUE(LookRepeatedly(view, child, 3));
}

// The child is the owner's from its start to its end: killed and reaped once, whatever asks; an owner that
// goes leaves no child behind.
TEST(WatchedChild, AChildIsKilledAndReapedOnce)
{
    pid_t pid = -1;
    {
        CWatchedChild child;
        StartSleeper(child);
        pid = child.GetPid();
        ASSERT_GT(pid, 0);
        int status = 0;
        EXPECT_FALSE(child.HasEnded(false, status));
        child.Kill();
        EXPECT_EQ(-1, child.GetPid());
        EXPECT_TRUE(child.HasEnded(false, status));
        child.Kill();
        EXPECT_NE(0, kill(pid, 0)) << "the killed child is still there";
    }
    {
        CWatchedChild child;
        StartSleeper(child);
        pid = child.GetPid();
    }
    EXPECT_NE(0, kill(pid, 0)) << "the owner left its child behind";
}
