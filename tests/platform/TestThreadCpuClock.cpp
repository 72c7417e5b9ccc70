// The thread's processor clock looked at through the monotonic one: the same answers as reading it each
// time, at a fraction of the cost.
#include "platform/os/Process.h"
#include "platform/os/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
// Keeps the processor busy until the thread has used iSeconds more of it.
void Spin(double iSeconds)
{
    const double until = GetThreadCpuSeconds() + iSeconds;
    while (GetThreadCpuSeconds() <= until)
    {
    }
}

// The processor seconds iLooks calls of iLook take, the least of three rounds.
template <typename TLook>
double CostOf(int iLooks, TLook iLook)
{
    double least = 1e9;
    for (int round = 0; round < 3; ++round)
    {
        const double start = GetThreadCpuSeconds();
        for (int look = 0; look < iLooks; ++look)
            iLook();
        least = std::min(least, GetThreadCpuSeconds() - start);
    }
    return least;
}
} // namespace

// A point is passed once the thread has worked past it, not when only time has passed: a sleep takes the
// bound past the point, and the clock read then says it is not passed.
TEST(ThreadCpuClock, APointIsPassedByTheThreadsWorkAlone)
{
    CThreadCpuClock clock;
    const double point = GetThreadCpuSeconds() + 0.02;
    EXPECT_FALSE(clock.IsPast(point));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(clock.IsPast(point));
    EXPECT_LE(GetThreadCpuSeconds(), point);
    Spin(0.03);
    EXPECT_TRUE(clock.IsPast(point));
    EXPECT_TRUE(clock.IsPast(point)) << "a point passed stays passed";
}

// Looked at far from its point, as a load's guard does at each call of the code, the clock costs a small
// part of reading the thread's processor clock as often, which is a system call.
TEST(ThreadCpuClock, LooksFarFromThePointCostLessThanReadingTheProcessorClock)
{
    constexpr int kLooks = 20000;
    CThreadCpuClock clock;
    const double point = GetThreadCpuSeconds() + 3600.0;
    bool past = false;
    const double looks = CostOf(kLooks, [&] { past = past || clock.IsPast(point); });
    double sum = 0.0;
    const double readings = CostOf(kLooks, [&] { sum += GetThreadCpuSeconds(); });
    EXPECT_FALSE(past);
    EXPECT_LT(looks, readings / 4) << looks << " s against " << readings << " s for " << kLooks << " readings";
}
