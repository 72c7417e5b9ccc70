#pragma once

#include <sys/types.h>

// The monotonic clock, in seconds.
double MonotonicSeconds();

// The processor time process iProcess has used; -1 when it cannot be read.
double ProcessCpuSeconds(pid_t iProcess);

// The process's state letter from /proc ('R' running or waiting to run, 'S' and 'D' blocked, 'T' stopped,
// 't' stopped by a tracer, 'Z' ended); 0 when it cannot be read.
char ProcessState(pid_t iProcess);

// The child that thread iThread of this process has made, from /proc; 0 while it has none, or when it
// cannot be read. A child stopped before it could tell its id is found so.
pid_t ThreadChild(pid_t iThread);

// What the watch of a child reads of the system: the clock and what /proc tells of a process. A test gives
// one of its own to show a watch what the system shows seldom and never on demand (a child that waits to run
// for long, a watcher that did not run for a while).
class IProcessView
{
public:
    virtual ~IProcessView() = default;

    virtual double Now() const = 0;                       // MonotonicSeconds
    virtual double CpuSeconds(pid_t iProcess) const = 0;  // ProcessCpuSeconds
    virtual char State(pid_t iProcess) const = 0;         // ProcessState
    virtual pid_t ChildOfThread(pid_t iThread) const = 0; // ThreadChild
};

// The system as it is.
class CSystemProcessView final : public IProcessView
{
public:
    double Now() const override { return MonotonicSeconds(); }
    double CpuSeconds(pid_t iProcess) const override { return ProcessCpuSeconds(iProcess); }
    char State(pid_t iProcess) const override { return ProcessState(iProcess); }
    pid_t ChildOfThread(pid_t iThread) const override { return ThreadChild(iThread); }

    // The one every watch uses unless given another.
    static const CSystemProcessView& Get();
};
